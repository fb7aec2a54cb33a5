// The one walk of a WAVE file's chunks, on files built here; the table of
// shapes both readers take alike is in the play-out's probe tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/mm/wave_file.h"
#include "riff_files.h"

namespace {

// A form of many empty chunks before its sound (64 MiB of them made a short
// list take a minute) costs a read per window of headers, not per chunk.
TEST(WaveLayout, ManySmallChunksAreWalkedAWindowAtATime) {
  const std::string fmt = Chunk("fmt ", Le32(0x00020001) + Le32(48000) + Le32(192000) + Le32(0x00100004));
  std::string body = "WAVE";
  constexpr int kJunk = 200000;  // 1.6 MB of 8-byte chunks
  body.reserve(8 * kJunk + 64);
  for (int i = 0; i < kJunk; ++i) body += Chunk("JUNK", "");
  body += fmt + Chunk("data", std::string(4800, '\1'));
  const std::string file = "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;

  int reads = 0;
  const vantor::mm::WaveReadAt read = [&](std::uint64_t at, void* to, std::size_t n) {
    ++reads;
    if (at > file.size() || n > file.size() - at) return false;
    std::memcpy(to, file.data() + at, n);
    return true;
  };
  vantor::mm::WaveLayout layout;
  std::string why;
  ASSERT_TRUE(vantor::mm::ReadWaveLayout(read, file.size(), layout, why)) << why;
  EXPECT_EQ(layout.dataAt, file.size() - 4800);
  EXPECT_EQ(layout.dataBytes, 4800u);
  EXPECT_EQ(layout.Format().nSamplesPerSec, 48000u);
  EXPECT_LE(reads, static_cast<int>(file.size() / 65536) + 4);
}

}  // namespace
