// A file of our own AVI writer past 1 GiB: the frames in its "AVIX"
// extension segments are reached through the OpenDML indexes, at the
// positions ffprobe reads them from.
#include <gtest/gtest.h>

#include <map>

#include "VntPlayServer/media/avi_index.h"
#include "VntPlayServer/media/read_only_file.h"
#include "avi_test_util.h"
#include "aviwriter/avi_writer.h"
#include "media_test_util.h"

namespace vps::test {
namespace {

// Writes numbered frames and sound until the file is well past 1 GiB, then indexes it and compares
// the entries with ffprobe's packets, joined as in the smaller index tests. Last, it reads the
// marks of three frames back through the indexed positions. The writer is closed and gone before
// the file is read.
TEST_F(MediaTest, OpenDmlFilePastOneGiB) {
  constexpr std::size_t kFrame = 400 * 1024;
  constexpr std::size_t kAudio = 7680;
  // 1100 MiB, at 417,280 bytes a round, gives 2765 frames.
  constexpr std::uint64_t kTarget = 1100ull << 20;
  const std::string path = File("large.avi");
  DWORD frames = 0;
  {
    avrix::CAviWriter w;
    const auto mh = avrix::test::MainHeader();
    w.Open(path, mh.data(), 56);
    const FOURCC vntd = MAKEFOURCC('v', 'n', 't', 'd');
    const auto vh = avrix::test::VideoHeader(vntd);
    const auto bi = avrix::test::BitmapInfo(vntd);
    w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
    const auto ah = avrix::test::AudioHeader();
    const auto wf = avrix::test::WaveFormat();
    w.CreateAudioStream(ah.data(), 56, wf.data(), 18);
    std::vector<BYTE> frame = avrix::test::Pattern(kFrame, 1);
    const auto audio = avrix::test::Pattern(kAudio, 2);
    for (std::uint64_t written = 0; written < kTarget; written += kFrame + kAudio) {
      std::memcpy(frame.data(), &frames, 4);
      // Sizes vary so that a misplaced entry shows.
      w.WriteVideo(frame.data(), static_cast<UINT>(kFrame - (frames % 7) * 2), avrix::kKeyFrameFlag);
      w.WriteAudio(audio.data(), kAudio);
      ++frames;
    }
    w.Close();
  }
  AviIndex index;
  ASSERT_EQ(IndexAviFile(path, &index), S_OK);
  ASSERT_GT(index.file_size, 1ull << 30);
  ASSERT_EQ(index.streams.size(), 2u);
  const auto& video = index.streams[0].chunks;
  ASSERT_EQ(video.size(), frames);
  // Shows that the last frame really lies beyond the first GiB.
  EXPECT_GT(video.back().position, 1ull << 30);

  std::map<int, std::vector<Packet>> probe;
  for (const Packet& p : ProbePackets(path)) {
    auto& list = probe[p.stream];
    if (!list.empty() && list.back().pos + list.back().size == p.pos)
      list.back().size += p.size;
    else
      list.push_back(p);
  }
  for (int s = 0; s < 2; ++s) {
    const auto& chunks = index.streams[s].chunks;
    ASSERT_EQ(chunks.size(), probe[s].size()) << "stream " << s;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      ASSERT_EQ(chunks[i].position, probe[s][i].pos) << s << " " << i;
      ASSERT_EQ(chunks[i].size, probe[s][i].size) << s << " " << i;
    }
  }
  ReadOnlyFile file;
  ASSERT_EQ(file.Open(path), S_OK);
  // First, middle and last frame, so that positions both near the start and past 1 GiB are
  // followed into the file.
  for (DWORD i : {DWORD{0}, frames / 2, frames - 1}) {
    DWORD mark = ~0u;
    ASSERT_TRUE(file.ReadExact(video[i].position, &mark, 4));
    EXPECT_EQ(mark, i);
    EXPECT_EQ(video[i].size, kFrame - (i % 7) * 2);
  }
}

}  // namespace
}  // namespace vps::test
