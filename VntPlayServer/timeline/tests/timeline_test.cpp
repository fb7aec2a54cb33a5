// The timeline on the emulated board (all-images FIFO, stepped clock):
// queued pauses and super-clips, the states and the board moving them, the
// times with the rest time's extrapolation, a failed pass, and many
// start/stop cycles.
#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "VntPlayServer/module/object_root.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/timeline/super_clip.h"
#include "VntPlayServer/timeline/timeline.h"
#include "emu/board/tests/board_server_fixture.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/win/time.h"

namespace vnt::timeline {
namespace {

using vantor::com::ComPtr;
using vantor::emu::testing::BoardServerTest;

class TimelineTest : public BoardServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardServerTest::SetUp());
    // The fourth argument is two thirds of the third; multiplying first keeps the precision,
    // giving 4194304 / 3 = 1398101.
    ASSERT_EQ(CreateTimeline(board_, 0, 2 << 20, (2 << 20) * 2 / 3, VntPlayFifoAllImages, timeline_.Out()), S_OK);
  }
  void TearDown() override {
    // Releases the timeline while the board it was created on still exists.
    timeline_.Reset();
    BoardServerTest::TearDown();
  }
  LONG State() {
    // Preset to the error state, so a getter that wrote nothing could not pass for a normal state.
    VntPlaybackState s = VntPlaybackStopOnError;
    EXPECT_EQ(timeline_->get_State(&s), S_OK);
    return s;
  }
  // Calls any of the timeline's getters for a time through a member pointer. The preset -1 shows
  // up in the caller's comparison if the getter writes nothing.
  double Get(HRESULT (STDMETHODCALLTYPE IVntPlayTimelineOld::*get)(double*)) {
    double v = -1;
    EXPECT_EQ((timeline_.Get()->*get)(&v), S_OK);
    return v;
  }
  double FreeTime() { return Get(&IVntPlayTimelineOld::get_FreeTime); }
  double RestTime() { return Get(&IVntPlayTimelineOld::get_RestTime); }
  double CurrentTime() { return Get(&IVntPlayTimelineOld::get_CurrentTime); }

  // The timeline's board FIFO, through its data interface.
  ComPtr<IVntFifo> Fifo() {
    ComPtr<IVntPlayTimelineData> data;
    ComPtr<IUnknown> unknown;
    ComPtr<IVntFifo> fifo;
    EXPECT_EQ(timeline_.As(IID_IVntPlayTimelineData, data), S_OK);
    if (data) {
      EXPECT_EQ(data->GetFifo(unknown.Out()), S_OK);
    }
    if (unknown) {
      EXPECT_EQ(unknown.As(IID_IVntFifo, fifo), S_OK);
    }
    return fifo;
  }

  // A super-clip of one picture of `seconds`, shown in bank B.
  ComPtr<IVntPlaySuperClip> PictureClip(double seconds, ComPtr<IVntPlayYCrCbImage>* picture = nullptr) {
    ComPtr<IVntPlayYCrCbImage> img;
    EXPECT_EQ(vnt::pictures::CreateYCrCbImage(nullptr, IID_IVntPlayYCrCbImage, img.OutVoid()), S_OK);
    ComPtr<IVntPlayYCrCbImageData> data;
    EXPECT_EQ(img.As(IID_IVntPlayYCrCbImageData, data), S_OK);
    std::vector<BYTE> bytes = Field(720, 576, 180);
    // Half as much again adds one key byte to the two colour bytes of each pixel: 829440 becomes
    // 1244160 bytes.
    bytes.resize(bytes.size() * 3 / 2, 255);  // and an opaque key
    EXPECT_EQ(data->SetImageData(VntPlayYCrCbAlpha, 720, 576, bytes.data(), static_cast<LONG>(bytes.size())), S_OK);
    ComPtr<IVntPlaySuperClip> clip;
    // The clip asks for colour only, so the key in the picture is not queued.
    EXPECT_EQ(CreateSuperClip(VntPlayYCrCb, VntPlayShowB, clip.Out()), S_OK);
    EXPECT_EQ(clip->AddYCrCbImage(img.Get(), seconds), S_OK);
    // Hands out the very picture that was queued, so that a test can change it between queuing and
    // playing.
    if (picture) *picture = img;
    return clip;
  }

  ComPtr<IVntPlayTimeline> timeline_;
};

TEST_F(TimelineTest, PausesAndSuperClipsQueueWholeFrames) {
  // 0.01 s * 25 frames/s = 0.25 rounds to no frame at all, which is refused. 0.02 s gives 0.5,
  // which rounds to one frame of 0.04 s.
  EXPECT_EQ(timeline_->AddEmpty(0.01), E_INVALIDARG);  // 0.25 frames
  EXPECT_EQ(timeline_->AddEmpty(-1.0), E_INVALIDARG);
  EXPECT_DOUBLE_EQ(FreeTime(), 0.0);
  ASSERT_EQ(timeline_->AddEmpty(0.02), S_OK);  // half a frame rounds up
  EXPECT_DOUBLE_EQ(FreeTime(), 0.04);
  ASSERT_EQ(timeline_->Reset(VntPlayFifoAllImages), S_OK);
  EXPECT_DOUBLE_EQ(FreeTime(), 0.0);

  EXPECT_EQ(timeline_->AddSuperClip(nullptr), E_POINTER);
  ASSERT_EQ(timeline_->AddSuperClip(PictureClip(4.0).Get()), S_OK);
  // The free time is the end of what is queued; after the Reset it is counted from 0 again.
  EXPECT_DOUBLE_EQ(FreeTime(), 4.0);
  ASSERT_EQ(timeline_->AddEmpty(1.0), S_OK);
  VntPlayDataType kinds = VntPlayNone;
  VntPlayShowType banks = VntPlayShowA;
  ASSERT_EQ(timeline_->GetFilledDataInfo(0.0, 4.0, &kinds, &banks), S_OK);
  EXPECT_EQ(kinds, VntPlayYCrCb);
  EXPECT_EQ(banks, VntPlayShowB);
  EXPECT_EQ(timeline_->GetFilledDataInfo(0.0, 1.0, nullptr, nullptr), E_POINTER);

  // Preset to another type, so that the comparison fails if the call writes nothing.
  VntPlayFifoType type = VntPlayRealtimeFifo;
  ASSERT_EQ(timeline_->GetFifoType(&type), S_OK);
  EXPECT_EQ(type, VntPlayFifoAllImages);
  EXPECT_TRUE(Fifo());
}

// Times a client or a file may give that no frame count holds: they are
// bounded, never overflowed (the sanitizer build runs this too).
TEST_F(TimelineTest, HugeAndUndefinedTimesAreBounded) {
  // NaN compares false with every number, so a plain "too small" check would let it through; it
  // has to be refused all the same.
  EXPECT_EQ(timeline_->AddEmpty(std::nan("")), E_INVALIDARG);
  EXPECT_EQ(timeline_->AddEmpty(-1e300), E_INVALIDARG);
  ASSERT_EQ(timeline_->AddSuperClip(PictureClip(4.0).Get()), S_OK);
  VntPlayDataType all = VntPlayNone;
  ASSERT_EQ(timeline_->GetFilledDataInfo(0.0, 1e300, &all, nullptr), S_OK);
  EXPECT_EQ(all, VntPlayYCrCb);
  // Even 3e9 s is beyond a 32-bit count before it is multiplied by the frame rate, and converting
  // a double that does not fit an integer type is undefined in C++. Which answer comes back is
  // left open: the clip's kind or none, but no other bits and no error.
  for (const double start : {-1e300, -3e9, 0.0, 3e9, 1e300}) {
    for (const double length : {1e300, 3e9, std::nan("")}) {
      VntPlayDataType kinds = VntPlayNone;
      ASSERT_EQ(timeline_->GetFilledDataInfo(start, length, &kinds, nullptr), S_OK) << start << " " << length;
      EXPECT_TRUE(kinds == VntPlayYCrCb || kinds == VntPlayNone) << start << " " << length;
    }
  }
}

TEST_F(TimelineTest, APictureClipPlaysItsFramesAndTheStatesFollowTheBoard) {
  SetMixer(vdc_mixer_blender, 1);
  ASSERT_EQ(timeline_->AddSuperClip(PictureClip(4.0).Get()), S_OK);
  // From the stopped state, playing must go through prepared; a direct jump to paused or playing
  // is refused, and so is a value that is no state.
  EXPECT_EQ(timeline_->put_State(VntPlaybackPaused), E_INVALIDARG);
  EXPECT_EQ(timeline_->put_State(VntPlaybackPlaying), E_INVALIDARG);
  EXPECT_EQ(timeline_->put_State(static_cast<VntPlaybackState>(7)), E_INVALIDARG);
  ASSERT_EQ(timeline_->put_State(VntPlaybackPrepared), S_OK);
  EXPECT_EQ(State(), VntPlaybackPrepared);
  EXPECT_DOUBLE_EQ(RestTime(), 4.0);  // prepared, never started: all of it
  EXPECT_DOUBLE_EQ(CurrentTime(), 0.0);

  ASSERT_EQ(timeline_->put_State(VntPlaybackPlaying), S_OK);
  server().Step(50);
  EXPECT_EQ(State(), VntPlaybackPlaying);
  // 50 frames at 25 frames/s are 2 s, which leaves 2 of the clip's 4 s.
  EXPECT_DOUBLE_EQ(CurrentTime(), 2.0);
  EXPECT_DOUBLE_EQ(RestTime(), 2.0);
  EXPECT_EQ(server().LastFrame().Y(360, 300), 180);

  // The board moving the FIFO by itself.
  ComPtr<IVntFifo> fifo = Fifo();
  ASSERT_TRUE(fifo);
  // Sets the state on the FIFO itself, behind the timeline's back. The timeline must then report
  // what the FIFO does and not the state it was last given.
  ASSERT_EQ(fifo->SetState(1), S_OK);
  EXPECT_EQ(State(), VntPlaybackPaused);
  ASSERT_EQ(timeline_->put_State(VntPlaybackPrepared), S_OK);  // a held FIFO keeps its data
  EXPECT_EQ(State(), VntPlaybackPrepared);
  ASSERT_EQ(timeline_->put_State(VntPlaybackPlaying), S_OK);
  // 50 frames are left, so 70 steps run past the end; the timeline falls back to prepared and not
  // to stopped.
  server().Step(70);  // past the end: the board holds the FIFO
  EXPECT_EQ(State(), VntPlaybackPrepared);
  EXPECT_LE(RestTime(), 0.01);

  LONG marks = 0, pictureBlocks = 0;
  for (const auto& b : server().Consumed()) {
    if (b.kind == VntKindEndOfFrame) ++marks;
    // Counts the field blocks of frame 0 only, by adding the comparison's 0 or 1.
    if (b.kind == VntKindField) pictureBlocks += b.frame == 0;
  }
  // 4 s * 25 = 100 end marks: holding and resuming the FIFO halfway neither repeated nor lost a
  // frame. The picture itself went out once, as two fields.
  EXPECT_EQ(marks, 100);
  EXPECT_EQ(pictureBlocks, 2);

  ASSERT_EQ(timeline_->put_State(VntPlaybackStopped), S_OK);
  EXPECT_EQ(State(), VntPlaybackStopped);
  EXPECT_DOUBLE_EQ(CurrentTime(), 4.0);  // stopped: what the reading thread took
  EXPECT_DOUBLE_EQ(RestTime(), 0.0);
}

TEST_F(TimelineTest, RestTimeCountsOnAFrameTheBoardIsLateToReport) {
  ASSERT_EQ(timeline_->AddSuperClip(PictureClip(4.0).Get()), S_OK);
  ASSERT_EQ(timeline_->put_State(VntPlaybackPrepared), S_OK);
  ASSERT_EQ(timeline_->put_State(VntPlaybackPlaying), S_OK);
  server().Step(10);
  // Ten steps are 0.4 s, taken from the clip's 4.0 s.
  EXPECT_DOUBLE_EQ(RestTime(), 3.6);
  const DWORD offset = vantor::win::TickCountOffset();
  // Moves the tick count on by 100 ms without stepping the board. The rest time drops by one frame
  // of 0.04 s, to 3.56, and not by the 0.1 s that passed: the extrapolation stops at one frame.
  vantor::win::SetTickCountOffset(offset + 100);  // 2.5 frame periods without a new frame
  EXPECT_DOUBLE_EQ(RestTime(), 3.56);
  // Puts the clock back for the tests that follow. The check above is not fatal, so this runs even
  // when it fails.
  vantor::win::SetTickCountOffset(offset);
}

TEST_F(TimelineTest, AFailedPassStopsOnErrorUntilTheNextStop) {
  ComPtr<IVntPlayYCrCbImage> picture;
  ASSERT_EQ(timeline_->AddSuperClip(PictureClip(1.0, &picture).Get()), S_OK);
  // The super-clip refers to the picture and holds no copy, so the change reaches the item already
  // queued and its colour can no longer be read.
  ASSERT_EQ(picture->ChangeDataType(VntPlayAlpha), S_OK);  // nothing left of the colour it was queued for
  HRESULT error = S_OK;
  BSTR text = nullptr;
  // S_FALSE means that no error has been recorded yet.
  EXPECT_EQ(timeline_->GetPlaybackErrorDescription(&error, &text), S_FALSE);
  // Asking for prepared returns the error of the pass itself, here the E_UNEXPECTED of a picture
  // without the wanted data.
  EXPECT_EQ(timeline_->put_State(VntPlaybackPrepared), E_UNEXPECTED);
  EXPECT_EQ(State(), VntPlaybackStopOnError);
  ASSERT_EQ(timeline_->GetPlaybackErrorDescription(&error, &text), S_OK);
  EXPECT_EQ(error, E_UNEXPECTED);
  EXPECT_EQ(vantor::com::Utf8FromBstr(text), "Was error reading/coping data from file/memory to VANTOR fifo");
  SysFreeString(text);
  // The error state is kept: a new attempt returns the same error until the timeline is stopped.
  EXPECT_EQ(timeline_->put_State(VntPlaybackPrepared), E_UNEXPECTED);
  ASSERT_EQ(timeline_->put_State(VntPlaybackStopped), S_OK);
  EXPECT_EQ(State(), VntPlaybackStopped);
}

TEST_F(TimelineTest, ManyStartStopCyclesEndCleanly) {
  // Nothing is queued, so each pass is as short as it can be and the weight is on starting and
  // ending it. Odd rounds stop while playing, even ones straight from prepared.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(timeline_->put_State(VntPlaybackPrepared), S_OK) << i;
    if (i % 2) {
      ASSERT_EQ(timeline_->put_State(VntPlaybackPlaying), S_OK) << i;
    }
    ASSERT_EQ(timeline_->put_State(VntPlaybackStopped), S_OK) << i;
  }
  // One more left preparing: destruction ends its pass and its thread.
  ASSERT_EQ(timeline_->AddEmpty(1.0), S_OK);
  // Asks for preparing instead of prepared, so that the release can come while the pass is still
  // running.
  ASSERT_EQ(timeline_->put_State(VntPlaybackPreparing), S_OK);
  timeline_.Reset();
  // S_OK is COM's answer for a module with no objects left in use, so neither the timeline nor its
  // pass may still hold one.
  EXPECT_EQ(vnt::playserver::Module().CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace vnt::timeline
