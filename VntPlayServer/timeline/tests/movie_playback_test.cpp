// An AVI clip of board frames with PCM audio played end to end: the movie
// class indexes it, a super-clip takes it with its audio, a timeline made by
// the server plays it on the emulated board, and the board's recording shows
// each frame's two fields on the right lines and the clip's tone in the WAV
// from the frame the pictures start.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "VntPlayServer/module/play_server.h"
#include "VntPlayServer/timeline/tests/playback_fixture.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "vantor/testing/files.h"

namespace vnt::timeline {
namespace {

using vantor::com::ComPtr;
using namespace vnt::timeline::testing;

TEST_F(MoviePlaybackTest, AnAviClipWithAudioIsRecordedFrameByFrameWithItsTone) {
  ComPtr<IVntPlayServer> playServer;
  ASSERT_EQ(vnt::playserver::CreatePlayServer(nullptr, IID_IVntPlayServer, playServer.OutVoid()), S_OK);
  ComPtr<IVntPlayMovie> movie = OpenClip();

  ComPtr<IVntPlaySuperClip> clip;
  ASSERT_EQ(playServer->get_SuperClip(static_cast<VntPlayDataType>(VntPlayYCrCb | VntPlayAudio), VntPlayShowB, clip.Out()),
            S_OK);
  ASSERT_EQ(clip->AddMovieWithAudio(movie.Get(), 1.0, 0.0, 0.0, DeclickNone), S_OK);
  // Room for the whole clip: preparing reads it all, so the stepped clock never outruns the reading.
  ComPtr<IVntPlayTimeline> timeline;
  ASSERT_EQ(playServer->CreateAVTimeline(0, 614400, 16 << 20, 12 << 20, VntPlayRealtimeFifo, timeline.Out()), S_OK);
  ASSERT_EQ(timeline->AddSuperClip(clip.Get()), S_OK);
  ASSERT_EQ(playServer->put_MixerValue(0, vdc_mixer_blender, 1), S_OK);  // bank B on air

  const std::string video = File("out.y4m");
  ASSERT_TRUE(server().StartRecording(video));
  server().Step(2);
  ASSERT_EQ(timeline->put_State(VntPlaybackPrepared), S_OK);
  ASSERT_EQ(timeline->put_State(VntPlaybackPlaying), S_OK);
  server().Step(kFrames + 4);
  double rest = -1;
  ASSERT_EQ(timeline->get_RestTime(&rest), S_OK);
  EXPECT_LE(rest, 0.01);
  server().StopRecording();

  const auto y4m = vantor::testing::ReadBytes(video);
  const std::size_t header = std::string(y4m.begin(), y4m.begin() + 64).find('\n') + 1;
  const std::size_t recorded = (y4m.size() - header) / kY4mFrame;
  ASSERT_GE(recorded, static_cast<std::size_t>(kFrames + 2));
  // Lines of the picture alternate fields: line 0 is field 0's, line 1 field 1's.
  auto luma = [&](std::size_t frame, int line) { return y4m[header + frame * kY4mFrame + 6 + line * 720 + 360]; };
  std::size_t start = 0;
  while (start < recorded && luma(start, 100) != Luma(0, 0)) ++start;
  ASSERT_LT(start + kFrames, recorded) << "the clip's first frame was never shown";
  for (int k = 0; k < kFrames; ++k) {
    EXPECT_EQ(luma(start + k, 100), Luma(k, 0)) << k;
    EXPECT_EQ(luma(start + k, 101), Luma(k, 1)) << k;
  }
  EXPECT_EQ(luma(start + kFrames, 101), Luma(kFrames - 1, 1));  // held on the last frame

  // The tone lies where the pictures are: from their first frame, for their frames.
  const std::vector<std::int16_t> left = RecordedLeft(video);
  const std::size_t first = start * kSamplesPerFrame;
  EXPECT_FALSE(Loud(left, first - kSamplesPerFrame, kSamplesPerFrame)) << "sound before the pictures";
  for (int k = 0; k < kFrames; ++k) EXPECT_TRUE(Loud(left, first + k * kSamplesPerFrame, kSamplesPerFrame)) << k;
  EXPECT_NEAR(Crossings(left, first, kFrames * kSamplesPerFrame), 2 * 1000 * kFrames / 25, 10);  // 1 kHz, 0.4 s
  EXPECT_FALSE(Loud(left, first + (kFrames + 1) * kSamplesPerFrame, kSamplesPerFrame)) << "sound after the clip";
}

TEST_F(MoviePlaybackTest, TheAudioOfAClipPlaysAloneOnAnAudioTimeline) {
  ComPtr<IVntPlayServer> playServer;
  ASSERT_EQ(vnt::playserver::CreatePlayServer(nullptr, IID_IVntPlayServer, playServer.OutVoid()), S_OK);
  ComPtr<IVntPlayMovie> movie = OpenClip();
  ComPtr<IVntPlaySuperClip> clip;
  ASSERT_EQ(playServer->get_SuperClip(static_cast<VntPlayDataType>(VntPlayYCrCb | VntPlayAudio), VntPlayShowB,
                                      clip.Out()),
            S_OK);
  ASSERT_EQ(clip->AddMovieFragmentWithAudio(movie.Get(), 0.08, 0.2, 1.0, 0.0, 0.0, DeclickNone), S_OK);
  ComPtr<IVntPlayTimeline> timeline;
  ASSERT_EQ(playServer->CreateAudioTimeline(0, 614400, 409600, VntPlayRealtimeFifo, timeline.Out()), S_OK);
  ASSERT_EQ(timeline->AddSuperClip(clip.Get()), S_OK);
  double free = 0;
  ASSERT_EQ(timeline->get_FreeTime(&free), S_OK);
  EXPECT_DOUBLE_EQ(free, 0.2);

  const std::string video = File("out.y4m");
  ASSERT_TRUE(server().StartRecording(video));
  ASSERT_EQ(timeline->put_State(VntPlaybackPrepared), S_OK);
  ASSERT_EQ(timeline->put_State(VntPlaybackPlaying), S_OK);
  server().Step(8);
  server().StopRecording();
  double rest = -1;
  ASSERT_EQ(timeline->get_RestTime(&rest), S_OK);
  EXPECT_LE(rest, 0.01);
  const std::vector<std::int16_t> left = RecordedLeft(video);
  std::size_t first = 0;
  while (first < left.size() && !Loud(left, first, 480)) first += 480;
  ASSERT_LT(first, left.size()) << "no sound";
  // Five frames' worth of the tone, from 0.08 s into the clip.
  EXPECT_NEAR(Crossings(left, first, 5 * kSamplesPerFrame), 2 * 1000 * 5 / 25, 12);
  EXPECT_FALSE(Loud(left, first + 6 * kSamplesPerFrame, kSamplesPerFrame));
}

}  // namespace
}  // namespace vnt::timeline
