// A DV clip made by ffmpeg played through a timeline on the emulated board:
// the DV source's decode thread writes each frame into the FIFO, and the
// recording matches ffmpeg's own decoding of the clip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "VntPlayServer/media/play_problem.h"
#include "VntPlayServer/module/module_settings.h"
#include "VntPlayServer/module/play_server.h"
#include "VntPlayServer/timeline/tests/playback_fixture.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace vnt::timeline {
namespace {

using vantor::com::ComPtr;
using namespace vnt::timeline::testing;

class DvPlaybackTest : public MoviePlaybackTest {
 protected:
  // A 0.4 s DV clip with a 1 kHz tone; `reference`, when given, receives ffmpeg's decoding as 4:2:2 planes.
  std::string DvClip(const std::string& reference = "") {
    const std::string clip = File("dv.avi");
    auto made = vantor::testing::RunProgram(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi",
                            "-i", "sine=frequency=1000:sample_rate=48000", "-t", "0.4", "-c:v", "dvvideo", "-pix_fmt",
                            "yuv420p", "-vtag", "dvsd", "-c:a", "pcm_s16le", "-ac", "2", clip});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    if (!reference.empty()) {
      auto decoded = vantor::testing::RunProgram(
          "/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", clip, "-f", "rawvideo", "-pix_fmt", "yuv422p", reference});
      EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
    }
    return clip;
  }
  ComPtr<IVntPlayMovie> Open(const std::string& clip) {
    vnt::playserver::LoadModuleSettings();  // "dvsd" among the DV codes
    ComPtr<IVntPlayMovie> movie;
    EXPECT_EQ(vps::CreateVntPlayMovie(nullptr, IID_IVntPlayMovie, movie.OutVoid()), S_OK);
    BSTR name = vantor::com::BstrFromUtf8(clip);
    EXPECT_EQ(movie->OpenFile(name), S_OK);
    SysFreeString(name);
    return movie;
  }
};

TEST_F(DvPlaybackTest, ADvClipIsDecodedIntoTheFifoFrameByFrame) {
  const std::string reference = File("dv.yuv");
  ComPtr<IVntPlayMovie> movie = Open(DvClip(reference));
  const auto ref = vantor::testing::ReadBytes(reference);
  const std::size_t refFrame = 720 * 576 * 2;
  ASSERT_EQ(ref.size(), kFrames * refFrame);

  ComPtr<IVntPlayServer> playServer;
  ASSERT_EQ(vnt::playserver::CreatePlayServer(nullptr, IID_IVntPlayServer, playServer.OutVoid()), S_OK);
  VntPlayDataType type = VntPlayNone;
  ASSERT_EQ(movie->GetMovieInfo(nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(type & VntPlayDVMovie, VntPlayDVMovie);

  ComPtr<IVntPlaySuperClip> superClip;
  ASSERT_EQ(playServer->get_SuperClip(static_cast<VntPlayDataType>(VntPlayYCrCb | VntPlayAudio), VntPlayShowB,
                                      superClip.Out()),
            S_OK);
  ASSERT_EQ(superClip->AddMovieWithAudio(movie.Get(), 1.0, 0.0, 0.0, DeclickNone), S_OK);
  ComPtr<IVntPlayTimeline> timeline;
  ASSERT_EQ(playServer->CreateAVTimeline(0, 614400, 16 << 20, 12 << 20, VntPlayRealtimeFifo, timeline.Out()), S_OK);
  ASSERT_EQ(timeline->AddSuperClip(superClip.Get()), S_OK);
  ASSERT_EQ(playServer->put_MixerValue(0, vdc_mixer_blender, 1), S_OK);

  const std::string video = File("out.y4m");
  ASSERT_TRUE(server().StartRecording(video));
  ASSERT_EQ(timeline->put_State(VntPlaybackPrepared), S_OK);
  ASSERT_EQ(timeline->put_State(VntPlaybackPlaying), S_OK);
  server().Step(kFrames + 3);
  server().StopRecording();
  timeline.Reset();  // the source's decode thread ends before its buffers go

  const auto y4m = vantor::testing::ReadBytes(video);
  const std::size_t header = std::string(y4m.begin(), y4m.begin() + 64).find('\n') + 1;
  ASSERT_GE((y4m.size() - header) / kY4mFrame, static_cast<std::size_t>(kFrames + 1));
  auto recorded = [&](std::size_t frame, int line, int x) {
    return y4m[header + frame * kY4mFrame + 6 + static_cast<std::size_t>(line) * 720 + x];
  };
  auto expected = [&](int k, int line, int x) { return ref[k * refFrame + static_cast<std::size_t>(line) * 720 + x]; };
  // Frame k of the clip on board frame k + 1 (the first was shown before the start).
  for (int k = 0; k < kFrames; ++k) {
    double error = 0;
    std::size_t n = 0;
    for (int line = 0; line < 574; ++line) {
      // Field 1 (odd lines) reaches the board one line higher.
      const int from = line % 2 ? line + 2 : line;
      for (int x = 0; x < 720; x += 3, ++n) {
        const double d = double(recorded(k + 1, line, x)) - expected(k, from, x);
        error += d * d;
      }
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 * n / std::max(error, 1.0));
    EXPECT_GT(psnr, 35.0) << "frame " << k;
    EXPECT_EQ(recorded(k + 1, 575, 360), 0) << "the black line closing field 1";
  }
  const std::vector<std::int16_t> left = RecordedLeft(video);
  EXPECT_TRUE(Loud(left, kSamplesPerFrame * 2, kSamplesPerFrame));
}

// A frame the decoder cannot read (its header damaged) ends the fill; the
// timeline says which frame of which file and why.
TEST_F(DvPlaybackTest, AFrameThatCannotBeDecodedIsNamedWithItsFile) {
  const std::string clip = DvClip();
  ComPtr<IVntPlayMovie> movie = Open(clip);
  ComPtr<IVntPlayMovieData> data;
  ASSERT_EQ(movie->QueryInterface(IID_IVntPlayMovieData, data.OutVoid()), S_OK);
  ULONG size = 0, low = 0;
  LONG high = 0;
  ASSERT_EQ(data->GetVideoPosition(5 / 25.0, &size, &low, &high), S_OK);
  std::vector<std::uint8_t> bytes = vantor::testing::ReadBytes(clip);
  ASSERT_GT(bytes.size(), low);
  bytes[low] ^= 0xFF;  // the first DIF block's section type: no DV frame starts there
  ASSERT_TRUE(vantor::testing::WriteBytes(clip, bytes));

  ComPtr<IVntPlayServer> playServer;
  ASSERT_EQ(vnt::playserver::CreatePlayServer(nullptr, IID_IVntPlayServer, playServer.OutVoid()), S_OK);
  ComPtr<IVntPlaySuperClip> superClip;
  ASSERT_EQ(playServer->get_SuperClip(VntPlayYCrCb, VntPlayShowB, superClip.Out()), S_OK);
  ASSERT_EQ(superClip->AddMovie(movie.Get()), S_OK);
  ComPtr<IVntPlayTimeline> timeline;
  ASSERT_EQ(playServer->CreateTimeline(0, 16 << 20, 12 << 20, VntPlayRealtimeFifo, timeline.Out()), S_OK);
  ASSERT_EQ(timeline->AddSuperClip(superClip.Get()), S_OK);
  EXPECT_EQ(timeline->put_State(VntPlaybackPrepared), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
  ComPtr<IVntPlayProblem> problem;
  ASSERT_EQ(timeline->QueryInterface(IID_IVntPlayProblem, problem.OutVoid()), S_OK);
  BSTR file = nullptr, why = nullptr;
  ASSERT_EQ(problem->GetProblem(&file, &why), S_OK);
  EXPECT_EQ(vantor::com::Utf8FromBstr(file), clip);
  const std::string text = vantor::com::Utf8FromBstr(why);
  SysFreeString(file);
  SysFreeString(why);
  const std::string lead = "its frame 5 cannot be decoded: ";
  EXPECT_EQ(text.substr(0, lead.size()), lead);
  EXPECT_GT(text.size(), lead.size()) << "the decoder's reason follows";
  timeline.Reset();
}

// A DV source let go while its decode thread works: the thread ends before
// its buffers and decoder are freed (the sanitizer build sees any use after).
TEST_F(DvPlaybackTest, ATimelineResetOrDestroyedWhileDecodingEndsTheDecodeThreadFirst) {
  ComPtr<IVntPlayServer> playServer;
  ASSERT_EQ(vnt::playserver::CreatePlayServer(nullptr, IID_IVntPlayServer, playServer.OutVoid()), S_OK);
  ComPtr<IVntPlayMovie> movie = Open(DvClip());
  ComPtr<IVntPlaySuperClip> superClip;
  ASSERT_EQ(playServer->get_SuperClip(VntPlayYCrCb, VntPlayShowB, superClip.Out()), S_OK);
  ASSERT_EQ(superClip->AddMovie(movie.Get()), S_OK);
  for (int i = 0; i < 20; ++i) {
    ComPtr<IVntPlayTimeline> timeline;
    ASSERT_EQ(playServer->CreateTimeline(0, 2 << 20, 1 << 20, VntPlayRealtimeFifo, timeline.Out()), S_OK);
    ASSERT_EQ(timeline->AddSuperClip(superClip.Get()), S_OK);
    ASSERT_EQ(timeline->AddSuperClip(superClip.Get()), S_OK);
    ASSERT_EQ(timeline->put_State(VntPlaybackPreparing), S_OK);
    if (i % 2) {
      ASSERT_EQ(timeline->Reset(VntPlayRealtimeFifo), S_OK);
      double free = -1;
      ASSERT_EQ(timeline->get_FreeTime(&free), S_OK);
      EXPECT_EQ(free, 0.0);
    }
  }
}

}  // namespace
}  // namespace vnt::timeline
