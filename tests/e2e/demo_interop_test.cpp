// vantor-demo's AVI file read by ffmpeg and ffprobe: every segment, every
// packet, the tone exactly and the pictures as the standard decoder sees them.
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/demo/test_pattern.h"

namespace e2e {
namespace {

using vantor::demo::kHeight;
using vantor::demo::kWidth;

class DemoInterop : public FreshRoot {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot::SetUp());
    if (RunProgram("/usr/bin/ffmpeg", {"-version"}).exitCode != 0 ||
        RunProgram("/usr/bin/ffprobe", {"-version"}).exitCode != 0)
      GTEST_SKIP() << "ffmpeg/ffprobe are not installed";
    const RunResult reg = Register();
    ASSERT_EQ(reg.exitCode, 0) << reg.output;
  }

  // Frame n of the file as top-down BGR, decoded by ffmpeg's MPEG-2 decoder
  // (it has no name for the KVIF tag, so the decoder is named).
  std::vector<std::uint8_t> FfmpegFrame(const std::string& avi, int n) {
    const std::string out = File("frame" + std::to_string(n) + ".bgr");
    const RunResult r =
        RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-c:v", "mpeg2video", "-i", avi, "-vf",
                                       "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f", "rawvideo",
                                       "-pix_fmt", "bgr24", "-y", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ReadBytes(out);
  }
};

// The pattern's bottom-up frame turned top-down, as ffmpeg writes raw video.
std::vector<std::uint8_t> TopDownPattern(int frame) {
  const std::vector<std::uint8_t> up = vantor::demo::BarsFrameBgr(frame);
  std::vector<std::uint8_t> down(up.size());
  const std::size_t row = static_cast<std::size_t>(kWidth) * 3;
  for (int y = 0; y < kHeight; ++y)
    std::copy_n(up.begin() + static_cast<long>((kHeight - 1 - y) * row), row, down.begin() + static_cast<long>(y * row));
  return down;
}

TEST_F(DemoInterop, FfmpegReadsEverySegmentPacketAndSample) {
  const int frames = 12;
  const std::string avi = File("demo.avi");
  // Small segments, so that even a short run spans several of them.
  const RunResult demo = Demo({"--frames", std::to_string(frames), "--out", avi},
                              {{"VANTOR_AVRIX_SEGMENT_LIMIT", "131072"}});
  ASSERT_EQ(demo.exitCode, 0) << demo.output;
  EXPECT_NE(demo.output.find("ffprobe: avi, 0.480000 s; video KVIF, 720x576, 25/1 fps; audio pcm_s16le, 48000 Hz, 2 ch"),
            std::string::npos)
      << demo.output;
  EXPECT_NE(demo.output.find("RIFF segments"), std::string::npos) << demo.output;

  const RunResult packets = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v",
                                                            "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                                                            avi});
  EXPECT_EQ(packets.output, std::to_string(frames) + "\n");

  // The audio, decoded back to raw samples, is the tone without a byte lost.
  const std::string pcm = File("tone.raw");
  const RunResult audio =
      RunProgram("/usr/bin/ffmpeg",
                 {"-nostdin", "-v", "error", "-i", avi, "-map", "0:a", "-f", "s16le", "-c:a", "pcm_s16le", "-y", pcm});
  ASSERT_EQ(audio.exitCode, 0) << audio.output;
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < frames; ++i) {
    const std::vector<std::int16_t> t = vantor::demo::ToneChunk(i);
    const auto* b = reinterpret_cast<const std::uint8_t*>(t.data());
    expected.insert(expected.end(), b, b + t.size() * 2);
  }
  EXPECT_TRUE(ReadBytes(pcm) == expected);
}

TEST_F(DemoInterop, TheStandardDecoderSeesTheMovingPictures) {
  const std::string avi = File("demo.avi");
  const RunResult demo = Demo({"--frames", "10"});
  ASSERT_EQ(demo.exitCode, 0) << demo.output;
  const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
  for (int n : {0, 9}) {
    const std::vector<std::uint8_t> decoded = FfmpegFrame(avi, n);
    ASSERT_EQ(decoded.size(), pixels * 3) << "frame " << n;
    const std::vector<std::uint8_t> same = TopDownPattern(n);
    const std::vector<std::uint8_t> other = TopDownPattern(n == 0 ? 9 : 0);
    const double match = vantor::demo::LumaPsnrBgr(same.data(), decoded.data(), pixels);
    EXPECT_GT(match, 40.0) << "frame " << n;
    // The box has moved: the other frame's picture fits clearly worse.
    EXPECT_LT(vantor::demo::LumaPsnrBgr(other.data(), decoded.data(), pixels), match - 10.0) << "frame " << n;
  }
}

}  // namespace
}  // namespace e2e
