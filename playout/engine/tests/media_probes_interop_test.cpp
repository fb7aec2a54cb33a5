// The AVI and WAV probes against ffprobe: files made by ffmpeg (its WAV
// files carry a LIST chunk before the data) and a two-segment AVI of sparse
// frames from the system's own AVI writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "VntPlayServer/media/movie_file.h"
#include "VntPlayServer/media/tests/media_test_util.h"
#include "aviwriter/avi_writer.h"
#include "aviwriter/tests/avi_test_util.h"
#include "playout/engine/items/play_item.h"
#include "playout/engine/probes/media_probes.h"

namespace {

// What ffprobe gives as the duration of the first stream of a kind ("v" or
// "a"), in seconds; -1 when it gives none.
double FfprobeDuration(const std::string& path, const char* kind) {
  const auto r = vantor::testing::RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", std::string(kind) + ":0",
                                                                   "-show_entries", "stream=duration", "-of",
                                                                   "default=nw=1:nk=1", path});
  char* end = nullptr;
  const double d = std::strtod(r.output.c_str(), &end);
  return end == r.output.c_str() ? -1 : d;
}

class ProbeInteropTest : public vps::test::MediaTest {};

TEST_F(ProbeInteropTest, AviFromFfmpeg) {
  const struct {
    const char* rate;
    const char* seconds;
  } rows[] = {{"25", "3"}, {"30000/1001", "2.5"}, {"24", "1.5"}};
  for (const auto& r : rows) {
    const std::string path = File("f.avi");
    ASSERT_NO_FATAL_FAILURE(vps::test::Ffmpeg({"-f", "lavfi", "-i", std::string("testsrc=size=96x64:rate=") + r.rate, "-f",
                                               "lavfi", "-i", "sine=sample_rate=48000", "-t", r.seconds, "-c:v",
                                               "mpeg4", "-c:a", "pcm_s16le", path}));
    double seconds = 0;
    ASSERT_TRUE(ProbeAviDuration(aStrd(path), seconds, false)) << r.rate;
    const double oracle = FfprobeDuration(path, "v");
    ASSERT_GT(oracle, 0) << r.rate;
    EXPECT_NEAR(seconds, oracle, 0.0005) << r.rate;
  }
}

TEST_F(ProbeInteropTest, WavFromFfmpeg) {
  const struct {
    const char* rate;
    const char* channels;
    const char* codec;
    const char* seconds;
  } rows[] = {{"44100", "2", "pcm_s16le", "1.5"}, {"48000", "1", "pcm_u8", "0.7"}, {"32000", "6", "pcm_s24le", "2.25"}};
  for (const auto& r : rows) {
    const std::string path = File("f.wav");
    ASSERT_NO_FATAL_FAILURE(vps::test::Ffmpeg({"-f", "lavfi", "-i", std::string("sine=sample_rate=") + r.rate, "-t",
                                               r.seconds, "-ac", r.channels, "-c:a", r.codec, path}));
    double seconds = 0;
    ASSERT_TRUE(ProbeWavDuration(aStrd(path), seconds, false)) << r.codec;
    const double oracle = FfprobeDuration(path, "a");
    ASSERT_GT(oracle, 0) << r.codec;
    EXPECT_NEAR(seconds, oracle, 0.0005) << r.codec;

    ChnItem sound;
    sound.Init(ikSound, 0, aStrd(path));
    ASSERT_TRUE(ProbeItem(sound, false));
    EXPECT_EQ(sound.duration, static_cast<std::int32_t>(seconds * 1000)) << r.codec;
  }
}

// What a broadcast user brings: ffmpeg's broadcast WAVE files ("bext" before
// "fmt ", metadata, "-rf64 auto" with its "JUNK", RF64 itself) and files it
// wrote to a pipe. The probe and the play server take each alike, for
// ffprobe's length; an AVI written to a pipe is refused by both as one.
TEST_F(ProbeInteropTest, BroadcastWaveAndStreamedFilesFromFfmpeg) {
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=sample_rate=48000:frequency=1000", "-t", "1.5",
                                         "-ac", "2", "-c:a", "pcm_s16le"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = tone;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  auto piped = [&](const std::vector<std::string>& args, const std::string& path) {
    std::string command = "/usr/bin/ffmpeg -v error -nostdin -y";
    for (const std::string& a : args) command += " '" + a + "'";
    const auto r = vantor::testing::RunProgram("/bin/sh", {"-c", command + " pipe: > '" + path + "'"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool toPipe;
  } waves[] = {
      {"bext with metadata", with({"-write_bext", "1", "-metadata", "description=Morning news bed", "-metadata",
                                   "originator=Studio 2", "-metadata", "coding_history=A=PCM,F=48000,W=16,M=stereo"}),
       false},
      {"-rf64 auto", with({"-rf64", "auto"}), false},
      {"-rf64 always", with({"-rf64", "always", "-write_bext", "1"}), false},
      {"to a pipe", with({"-f", "wav"}), true},
  };
  for (const auto& w : waves) {
    SCOPED_TRACE(w.what);
    const std::string path = File("b.wav");
    if (w.toPipe) {
      ASSERT_NO_FATAL_FAILURE(piped(w.args, path));
    } else {
      std::vector<std::string> args = w.args;
      args.push_back(path);
      ASSERT_NO_FATAL_FAILURE(vps::test::Ffmpeg(args));
    }
    double seconds = 0;
    std::string why;
    ASSERT_TRUE(ProbeWavDuration(aStrd(path), seconds, false, &why)) << why;
    EXPECT_NEAR(seconds, 1.5, 1e-9);
    vps::MovieFile movie;
    ASSERT_EQ(movie.OpenFile(path), S_OK) << movie.Reason();
    EXPECT_EQ(movie.AudioDuration(), seconds);
    if (!w.toPipe) EXPECT_NEAR(FfprobeDuration(path, "a"), seconds, 0.0005);
  }
  const std::vector<std::string> avis[] = {
      with({"-f", "avi"}),
      {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "1", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-f",
       "avi"},
  };
  for (const auto& args : avis) {
    const std::string path = File("s.avi");
    ASSERT_NO_FATAL_FAILURE(piped(args, path));
    double seconds = 0;
    std::string why;
    EXPECT_FALSE(ProbeAviDuration(aStrd(path), seconds, false, &why));
    EXPECT_EQ(why, vps::kStreamedAviReason);
    vps::MovieFile movie;
    EXPECT_EQ(movie.OpenFile(path), vps::kMovieBadFormat);
    EXPECT_EQ(movie.Reason(), vps::kStreamedAviReason);
    ChnItem item;
    item.Init(ikMovie, 0, aStrd(path));
    EXPECT_EQ(ProbeFailureReason(item), vps::kStreamedAviReason);
  }
}

// Raw frames of zeros with PCM silence, through the writer with a small
// segment limit: the file spans two RIFF segments.
TEST_F(ProbeInteropTest, SparseTwoSegmentAviFromTheWriter) {
  using namespace avrix::test;
  constexpr LONG kWidth = 160, kHeight = 120;
  constexpr int kFrames = 100;
  const std::string path = File("sparse.avi");
  {
    avrix::CAviWriter writer(nullptr, 4u << 20);
    const auto main = MainHeader(kWidth, kHeight);
    writer.Open(path, main.data(), static_cast<UINT>(main.size()));
    const auto vh = VideoHeader(0);
    const auto bi = BitmapInfo(0, kWidth, kHeight);
    writer.CreateVideoStream(vh.data(), static_cast<UINT>(vh.size()), bi.data(), static_cast<UINT>(bi.size()), nullptr,
                             0);
    const auto ah = AudioHeader(2, 48000);
    const auto wf = WaveFormat(2, 48000);
    writer.CreateAudioStream(ah.data(), static_cast<UINT>(ah.size()), wf.data(), static_cast<UINT>(wf.size()));
    const std::vector<BYTE> frame(kWidth * kHeight * 3, 0), audio(48000 / 25 * 4, 0);
    for (int i = 0; i < kFrames; ++i) {
      writer.WriteVideo(frame.data(), static_cast<UINT>(frame.size()), avrix::kKeyFrameFlag);
      writer.WriteAudio(audio.data(), static_cast<UINT>(audio.size()));
    }
    writer.Close();
  }
  // Two segments: the first "AVI " and one "AVIX".
  const std::vector<BYTE> bytes = vantor::testing::ReadBytes(path);
  std::size_t segments = 0;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    ASSERT_EQ(std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4), "RIFF");
    ++segments;
    at += 8 + (bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | static_cast<std::size_t>(bytes[at + 7]) << 24);
  }
  ASSERT_EQ(segments, 2u);

  double seconds = 0;
  ASSERT_TRUE(ProbeAviDuration(aStrd(path), seconds, false));
  EXPECT_NEAR(seconds, kFrames / 25.0, 1e-9);
  EXPECT_NEAR(seconds, FfprobeDuration(path, "v"), 0.0005);

  // One byte short, the last segment claims more than the file holds.
  std::vector<BYTE> cut = bytes;
  cut.pop_back();
  ASSERT_TRUE(vantor::testing::WriteBytes(File("cut.avi"), cut));
  EXPECT_FALSE(ProbeAviDuration(aStrd(File("cut.avi")), seconds, false));
}

}  // namespace
