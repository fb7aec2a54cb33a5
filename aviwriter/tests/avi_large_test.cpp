// A real file past 4 GiB: 64-bit positions in the super indexes, full-size
// segments, and ffprobe finding every frame.
#include <gtest/gtest.h>

#include <cstring>

#include "avi_test_util.h"
#include "avi_walker.h"
#include "aviwriter/avi_writer.h"
#include "platform/win/process.h"
#include "vantor/testing/temp_root.h"

namespace avrix::test {
namespace {

constexpr FOURCC kXvid = MAKEFOURCC('X', 'V', 'I', 'D');

class AviLargeTest : public TempRootTest {};

TEST_F(AviLargeTest, WritesPastFourGiB) {
  constexpr std::size_t kFrame = 400 * 1024;
  constexpr std::size_t kAudio = 7680;  // 40 ms of 48 kHz stereo
  // 4600 MiB, well over the 4096 MiB of 4 GiB. The loop counts payload only, so headers and
  // indexes come on top. At 417280 bytes a round it takes 11560 rounds.
  constexpr std::uint64_t kTarget = 4600ull << 20;
  const std::string path = File("large.avi");
  CAviWriter w;
  const auto mh = MainHeader();
  w.Open(path, mh.data(), 56);
  const auto vh = VideoHeader(kXvid);
  const auto bi = BitmapInfo(kXvid);
  w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
  const auto ah = AudioHeader();
  const auto wf = WaveFormat();
  w.CreateAudioStream(ah.data(), 56, wf.data(), 18);

  // The buffer is reused for all frames; only its first bytes change, where the loop stores the
  // frame number.
  std::vector<BYTE> frame = Pattern(kFrame, 1);
  const std::vector<BYTE> audio = Pattern(kAudio, 2);
  std::size_t frames = 0;
  for (std::uint64_t written = 0; written < kTarget; written += kFrame + kAudio) {
    // Every frame carries its number, so that misplaced chunks show.
    std::memcpy(frame.data(), &frames, sizeof frames);
    w.WriteVideo(frame.data(), kFrame, frames % 25 == 0 ? kKeyFrameFlag : 0);
    w.WriteAudio(audio.data(), kAudio);
    ++frames;
  }
  w.Close();

  const WalkedAvi a = WalkAvi(path);
  ASSERT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  EXPECT_GT(a.file_size, 4ull << 30);
  EXPECT_EQ(a.segment_starts.size(), 5u);
  // A RIFF size leaves out its own 8-byte header, which does count towards the limit.
  for (std::uint32_t size : a.segment_sizes) EXPECT_LE(size + 8ull, kDefaultSegmentLimit);
  ASSERT_EQ(a.streams[0].chunks.size(), frames);
  // The first field of "dmlh" holds the frame total over all segments.
  EXPECT_EQ(Le32(a.dmlh, 0), frames);
  for (std::size_t i : {std::size_t{0}, frames / 2, frames - 1}) {
    const auto& c = a.streams[0].chunks[i];
    std::size_t n = 0;
    // The walker lists chunks in index order, so the number stored in chunk i must be i. A swapped
    // or misplaced chunk would show another one.
    const auto head = ReadAt(path, c.data, sizeof n);
    std::memcpy(&n, head.data(), sizeof n);
    EXPECT_EQ(n, i);
    EXPECT_EQ(c.key, i % 25 == 0);
  }
  // The last frame lies where a 32-bit position cannot reach, so finding it proves that the 64-bit
  // index bases are right.
  EXPECT_GT(a.streams[0].chunks.back().data, 4ull << 30);

  // Standard output alone: the made-up frames draw decoder complaints on standard error.
  vantor::win::SpawnOptions options;
  // Keeping the streams apart leaves just the count and a newline in this file, which allows the
  // exact comparison below.
  options.stdoutPath = File("count.txt");
  options.stderrPath = "/dev/null";
  DWORD code = 1;
  ASSERT_TRUE(vantor::win::RunProcess("/usr/bin/ffprobe",
                                      {"-v", "error", "-count_packets", "-select_streams", "v", "-show_entries",
                                       "stream=nb_read_packets", "-of", "csv=p=0", path},
                                      options, INFINITE, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(vantor::testing::ReadText(File("count.txt")), std::to_string(frames) + "\n");
}

}  // namespace
}  // namespace avrix::test
