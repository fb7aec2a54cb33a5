// The super-clip player on the emulated board (stepped clock): its set-up
// rules, the times before, during and after the playback, the wait for the
// end, the show in banks with its window and mixer, and the end on a failed
// playback.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "VntPlayServer/module/play_server.h"
#include "VntPlayServer/module/tests/server_probes.h"
#include "VntPlayServer/timeline/super_clip.h"
#include "VntPlayServer/timeline/super_clip_player.h"
#include "VntPlayServer/timeline/tests/fake_movie.h"
#include "emu/board/tests/board_server_fixture.h"
#include "platform/com/com_ptr.h"
#include "platform/win/sync.h"

namespace vnt::timeline {
namespace {

using vantor::com::ComPtr;
using vantor::emu::testing::BoardServerTest;

// The server as the player sees it, with an output width of our choosing:
// timelines and the board come from the real server. Lives as long as the test.
class OutputServer final : public vantor::com::DispatchWithoutTypeInfo<IVntPlayServer> {
 public:
  // Borrows `real` without taking a reference, so the real server must outlive this object; the
  // fixture's TearDown drops this one first.
  explicit OutputServer(IVntPlayServer* real) : real_(real) {}
  // What GetOutputFormat reports as the width. A test changes it before it makes a player.
  LONG width = 720;

  // Hands out the pointer without counting a reference, which fits the fixed counts below. Any
  // other interface is refused with the out pointer already null.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IVntPlayServer)) return E_NOINTERFACE;
    *ppv = static_cast<IVntPlayServer*>(this);
    return S_OK;
  }
  // The counts are constants, so no Release destroys the object: the fixture's unique_ptr owns it,
  // and players must be gone before that is reset.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The real server answers first and only the width is replaced, so height, rate and result stay
  // those of the emulated board.
  STDMETHODIMP GetOutputFormat(LONG board, LONG* w, LONG* h, double* rate) override {
    const HRESULT hr = real_->GetOutputFormat(board, w, h, rate);
    if (w) *w = width;
    return hr;
  }
  // Timelines and the board interface are passed through, so a player made on this wrapper really
  // plays on the emulated board.
  STDMETHODIMP CreateTimeline(LONG b, LONG size, LONG min, VntPlayFifoType t, IVntPlayTimeline** out) override {
    return real_->CreateTimeline(b, size, min, t, out);
  }
  STDMETHODIMP CreateAVTimeline(LONG b, LONG a, LONG v, LONG min, VntPlayFifoType t, IVntPlayTimeline** out) override {
    return real_->CreateAVTimeline(b, a, v, min, t, out);
  }
  STDMETHODIMP CreateAudioTimeline(LONG b, LONG size, LONG min, VntPlayFifoType t, IVntPlayTimeline** out) override {
    return real_->CreateAudioTimeline(b, size, min, t, out);
  }
  STDMETHODIMP GetBoardInterface(LONG b, IVntBoard** out) override { return real_->GetBoardInterface(b, out); }
  // From here on the methods answer E_NOTIMPL and leave their out parameters untouched. The window
  // and mixer values the tests read back from `real_` therefore cannot have been set through this
  // wrapper.
  STDMETHODIMP get_Version(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Status(VntStatusType*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BoardsNumber(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP get_InputValue(LONG, VntInputValuesType, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_InputValue(LONG, VntInputValuesType, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputValueRange(LONG, VntInputValuesType, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputScale(LONG, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetInputScale(LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputNames(LONG, BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_OutputValue(LONG, VntOutputValuesType, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_OutputValue(LONG, VntOutputValuesType, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputValueRange(LONG, VntOutputValuesType, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MixerValue(LONG, VntMixerValuesType, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_MixerValue(LONG, VntMixerValuesType, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetMixerValueRange(LONG, VntMixerValuesType, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP get_InterconnectValue(LONG, VntInterconnectValuesType, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_InterconnectValue(LONG, VntInterconnectValuesType, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetInterconnectValueRange(LONG, VntInterconnectValuesType, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetVantorDriver(IUnknown*) override { return E_NOTIMPL; }
  STDMETHODIMP ShowYCrCbImage(LONG, VntPlayShowType, IUnknown*, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_SuperClip(VntPlayDataType, VntPlayShowType, IVntPlaySuperClip**) override { return E_NOTIMPL; }
  STDMETHODIMP get_SuperClipPlayer(LONG, IUnknown*, LONG, VntPlayDataType, VntPlayShowType, LONG, LONG, IVntPlaySuperClipPlayer**) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoviePlayer(LONG, IUnknown*, LONG, VntPlayDataType, VntPlayShowType, LONG, LONG, IVntPlaySuperClipPlayer**) override { return E_NOTIMPL; }
  STDMETHODIMP LockResource(LONG, VntResourcesBits) override { return E_NOTIMPL; }
  STDMETHODIMP FreeResource(LONG, VntResourcesBits) override { return E_NOTIMPL; }
  STDMETHODIMP FreeAllResources(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioFormat(LONG, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAudioFormat(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetResampleParam(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetResampleParam(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_BoardTime(LONG, double*) override { return E_NOTIMPL; }
  STDMETHODIMP get_TitleMove(LONG, double, LONG, LONG, LONG, LONG, LONG, LONG, double, double, IVntPlayTitleMove**) override { return E_NOTIMPL; }
  STDMETHODIMP get_SlideShow(LONG, LONG, LONG, LONG, LONG, double, double, IVntPlaySlideShow**) override { return E_NOTIMPL; }
  STDMETHODIMP get_TitleFromSPT(LONG, BSTR, IVntPlayTitleMove**) override { return E_NOTIMPL; }
  STDMETHODIMP get_SimpleTitlePlayer(LONG, IVntPlaySimpleTitlePlayer**) override { return E_NOTIMPL; }

 private:
  IVntPlayServer* real_;
};

// Holds a real server and the wrapper around it. Players are made on the wrapper, while values and
// locks are checked on the real server and the board, so a test sees what reached the hardware and
// not what the player says of itself.
class SuperClipPlayerTest : public BoardServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardServerTest::SetUp());
    ASSERT_EQ(vnt::playserver::CreatePlayServer(nullptr, IID_IVntPlayServer, real_.OutVoid()), S_OK);
    server_ = std::make_unique<OutputServer>(real_.Get());
  }
  void TearDown() override {
    // The wrapper goes before the server it points to, and both before the board. Players are
    // locals of the test body, so they are already destroyed here.
    server_.reset();
    real_.Reset();
    BoardServerTest::TearDown();
  }

  // A super-clip of one w x h picture of `seconds` for `banks` (with a key when alpha is among them).
  static ComPtr<IVntPlaySuperClip> PictureClip(double seconds, LONG banks, LONG w = 720, LONG h = 576) {
    // The alpha bank decides both the picture's key and the clip's data type, so the two cannot
    // disagree.
    const bool alpha = banks & VntPlayShowAlpha;
    ComPtr<IVntPlayYCrCbImage> img = vnt::playserver::testing::GreyPicture(150, alpha, w, h);
    ComPtr<IVntPlaySuperClip> clip;
    EXPECT_EQ(CreateSuperClip(alpha ? VntPlayYCrCbAlpha : VntPlayYCrCb, banks, clip.Out()), S_OK);
    EXPECT_EQ(clip->AddYCrCbImage(img.Get(), seconds), S_OK);
    return clip;
  }

  // Tests pass a clip that is a temporary and is released at the end of the calling statement, so
  // the player has to keep for itself what it needs of the clip. If creation fails the result is
  // null, which is why tests check it before use.
  ComPtr<IVntPlaySuperClipPlayer> Player(IUnknown* clip, LONG repeats, LONG kinds, LONG banks, LONG x = 0,
                                         LONG y = 0) {
    ComPtr<IVntPlaySuperClipPlayer> player;
    EXPECT_EQ(CreateSuperClipPlayer(server_.get(), 0, clip, repeats, kinds, banks, x, y, player.Out()), S_OK);
    return player;
  }

  // The time getters are declared on the older interface, hence the pointer to a member of that
  // type. The start value of -1 makes a getter that succeeds without writing stand out.
  static double Get(IVntPlaySuperClipPlayer* p, HRESULT (STDMETHODCALLTYPE IVntPlaySuperClipPlayerOld::*get)(double*)) {
    double v = -1;
    EXPECT_EQ((p->*get)(&v), S_OK);
    return v;
  }
  static double Rest(IVntPlaySuperClipPlayer* p) { return Get(p, &IVntPlaySuperClipPlayerOld::get_RestTime); }
  static double Current(IVntPlaySuperClipPlayer* p) { return Get(p, &IVntPlaySuperClipPlayerOld::get_CurrentTime); }
  static LONG State(IVntPlaySuperClipPlayer* p) {
    // Starts from a state the tests do not expect, so an answer that was never written cannot pass
    // for stopped.
    VntPlaybackState s = VntPlaybackStopOnError;
    EXPECT_EQ(p->get_State(&s), S_OK);
    return s;
  }

  // Asks the real server, because the wrapper does not implement the value getters.
  LONG Value(VntInputValuesType id) { return vnt::playserver::testing::InputValue(real_.Get(), id); }
  LONG Mixer(VntMixerValuesType id) { return vnt::playserver::testing::MixerValue(real_.Get(), id); }
  bool OthersCanLock(LONG mask) { return vnt::playserver::testing::OthersCanLock(board_, mask); }

  // Runs `wait` on its own thread while the board clock steps, a frame each
  // time the writers have delivered it, until it returns (at most `frames`
  // frames; the last bound only ends a hang).
  static HRESULT WaitWhileStepping(IVntPlaySuperClipPlayer* player, int frames) {
    // `result` is a plain variable: the waiter writes it before setting `done`, and it is read
    // only after the join, so the two threads never touch it at once.
    std::atomic<bool> done{false};
    HRESULT result = E_FAIL;
    // WaitState blocks its caller, and the board clock moves only when stepped, so the wait needs
    // a thread of its own while this one steps.
    std::thread waiter([&] {
      result = player->WaitState(VntPlaybackStopped);
      done = true;
    });
    for (int i = 0; i < frames && !done; ++i) {
      // Paced by the writers where they have a frame to give (a loaded machine only makes it slower);
      // past the clip's end nothing is due and the guard lets the clock go on.
      server().WaitReady(1000);
      server().Step(1);
      // Gives the waiting thread time to notice the end, so the clock does not run far past it.
      Sleep(1);
    }
    // The clock stands still here; the waiter gets at least another 60 s of sleeps to return. The
    // failure is recorded before the join, because the join itself blocks until the wait returns.
    for (int i = 0; i < 60000 && !done; ++i) Sleep(1);
    if (!done) ADD_FAILURE() << "the wait did not end";
    waiter.join();
    return result;
  }

  ComPtr<IVntPlayServer> real_;
  std::unique_ptr<OutputServer> server_;
};

TEST_F(SuperClipPlayerTest, SetUpRefusesWhatItCannotShow) {
  ComPtr<IVntPlaySuperClip> clip = PictureClip(2.0, VntPlayShowB);
  ComPtr<IVntPlaySuperClip> empty;
  ASSERT_EQ(CreateSuperClip(VntPlayYCrCb, VntPlayShowB, empty.Out()), S_OK);
  // A non-null junk value: the first case fails, and unless the call sets the pointer to null on
  // failure, the Release below would go through address 1. Later cases start from null.
  IVntPlaySuperClipPlayer* player = reinterpret_cast<IVntPlaySuperClipPlayer*>(1);
  struct Case {
    IVntPlayServer* server;
    IUnknown* clip;
    LONG repeats, kinds, banks;
    HRESULT result;
  };
  // Each refused case differs from the last, accepted one in a single argument, so the result
  // belongs to that argument. The fourth passes a server where a clip is wanted, and the fifth a
  // clip with nothing in it.
  for (const Case& c : {Case{nullptr, clip.Get(), 1, VntPlayYCrCb, VntPlayShowB, E_POINTER},
                        Case{server_.get(), nullptr, 1, VntPlayYCrCb, VntPlayShowB, E_POINTER},
                        Case{server_.get(), clip.Get(), 0, VntPlayYCrCb, VntPlayShowB, E_INVALIDARG},
                        Case{server_.get(), real_.Get(), 1, VntPlayYCrCb, VntPlayShowB, E_UNEXPECTED},
                        Case{server_.get(), empty.Get(), 1, VntPlayYCrCb, VntPlayShowB, E_INVALIDARG},
                        Case{server_.get(), clip.Get(), 1, VntPlayJPEG, VntPlayShowB, E_INVALIDARG},   // no such kind
                        Case{server_.get(), clip.Get(), 1, VntPlayYCrCb, VntPlayShowAlpha, E_INVALIDARG},  // no bank
                        Case{server_.get(), clip.Get(), 1, VntPlayYCrCb, VntPlayShowB, S_OK}}) {
    EXPECT_EQ(CreateSuperClipPlayer(c.server, 0, c.clip, c.repeats, c.kinds, c.banks, 0, 0, &player), c.result)
        << c.repeats << " " << c.kinds << " " << c.banks;
    // Only the accepted case yields a player, and this gives back its reference.
    if (player) player->Release();
    player = nullptr;
  }
  // Through the server: a movie player of no movie, a player of no clip.
  EXPECT_EQ(real_->get_MoviePlayer(0, nullptr, 1, VntPlayYCrCb, VntPlayShowB, 0, 0, &player), E_POINTER);
  // With no place to put the player the call must fail cleanly; the next line repeats it with a
  // valid pointer and succeeds.
  EXPECT_EQ(real_->get_SuperClipPlayer(0, clip.Get(), 1, VntPlayYCrCb, VntPlayShowB, 0, 0, nullptr), E_POINTER);
  ASSERT_EQ(real_->get_SuperClipPlayer(0, clip.Get(), 1, VntPlayYCrCb, VntPlayShowB, 0, 0, &player), S_OK);
  player->Release();
}

TEST_F(SuperClipPlayerTest, ThreeRepeatsPlayToTheEndAndLeaveTheBoardFree) {
  // Three repeats of a 2 s clip make 6 s, which is 150 frames at 25 a second.
  ComPtr<IVntPlaySuperClipPlayer> player = Player(PictureClip(2.0, VntPlayShowB).Get(), 3, VntPlayYCrCb, VntPlayShowB);
  ASSERT_TRUE(player);
  EXPECT_DOUBLE_EQ(Rest(player.Get()), 6.0);
  EXPECT_DOUBLE_EQ(Current(player.Get()), 0.0);
  EXPECT_EQ(State(player.Get()), VntPlaybackStopped);
  EXPECT_EQ(player->put_State(VntPlaybackStopped), S_OK);  // not started: nothing to do
  // Waiting for the end of something never started is refused at once instead of blocking for
  // good.
  EXPECT_EQ(player->WaitState(VntPlaybackStopped), E_INVALIDARG);
  EXPECT_EQ(player->SetStateAtBoardTime(VntPlaybackPlaying, 0.0), E_INVALIDARG);

  ASSERT_EQ(player->put_State(VntPlaybackPrepared), S_OK);
  EXPECT_EQ(State(player.Get()), VntPlaybackPrepared);
  // Preparing twice is harmless and told apart by S_FALSE; the remaining time stays at the full 6
  // s.
  EXPECT_EQ(player->put_State(VntPlaybackPrepared), S_FALSE);
  EXPECT_DOUBLE_EQ(Rest(player.Get()), 6.0);
  EXPECT_TRUE(OthersCanLock(1 << rg_bank_b_bit_));  // not shown yet

  // Nothing here asks for the playing state: waiting on a prepared player is what sets it going.
  // The 400 steps leave ample room over the 150 frames needed.
  ASSERT_EQ(WaitWhileStepping(player.Get(), 400), S_OK);
  EXPECT_GE(server().BoardFrame(), 150);  // returned only after the last frame
  EXPECT_EQ(State(player.Get()), VntPlaybackStopped);
  EXPECT_DOUBLE_EQ(Rest(player.Get()), 0.0);
  EXPECT_DOUBLE_EQ(Current(player.Get()), 6.0);
  // A player that has run to its end cannot be started again, while stopping it or waiting for its
  // end still succeeds at once.
  EXPECT_EQ(player->put_State(VntPlaybackPlaying), E_INVALIDARG);
  EXPECT_EQ(player->put_State(VntPlaybackStopped), S_OK);
  EXPECT_EQ(player->WaitState(VntPlaybackStopped), S_OK);
  // Bank, mixer and window are free though the player still exists: the end of the playback gives
  // them back, not only its destruction.
  EXPECT_TRUE(OthersCanLock((1 << rg_bank_b_bit_) | (1 << rg_mixer_bit_) | (1 << rg_window_bit_)));
}

TEST_F(SuperClipPlayerTest, ShowingHoldsTheBanksAndSetsWindowAndMixer) {
  ComPtr<IVntPlaySuperClipPlayer> player = Player(PictureClip(1.0, VntPlayShowB).Get(), 1, VntPlayYCrCb, VntPlayShowB);
  ASSERT_TRUE(player);
  // Switches the window of bank B on beforehand, so the zero read below shows that the player
  // turned it off for a full-size picture.
  ASSERT_EQ(real_->put_InputValue(0, vdc_input_enabled_window_mask, VntPlayShowB), S_OK);
  ASSERT_EQ(player->put_State(VntPlaybackPaused), S_OK);  // prepares, shows, pauses
  EXPECT_EQ(State(player.Get()), VntPlaybackPaused);
  EXPECT_EQ(Value(vdc_input_enabled_window_mask), 0);
  EXPECT_EQ(Mixer(vdc_mixer_b), 0);
  EXPECT_EQ(Mixer(vdc_mixer_blender), 1);
  // The bank stays locked for as long as the picture is shown, even while paused.
  EXPECT_FALSE(OthersCanLock(1 << rg_bank_b_bit_));
  EXPECT_TRUE(OthersCanLock(1 << rg_mixer_bit_));  // taken only while set
  ASSERT_EQ(player->put_State(VntPlaybackStopped), S_OK);
  EXPECT_TRUE(OthersCanLock(1 << rg_bank_b_bit_));
  // Once shown and stopped, a player is finished. This differs from stopping one that was never
  // started, which can still be prepared afterwards.
  EXPECT_EQ(player->put_State(VntPlaybackPlaying), E_INVALIDARG);

  // A quarter picture at (500, 400) is moved left and up to fit, in a window.
  player = Player(PictureClip(1.0, VntPlayShowB, 360, 288).Get(), 1, VntPlayYCrCb, VntPlayShowB, 500, 400);
  // The picture is 360x288 on a 720x576 output, so the furthest corner that keeps it whole is (720
  // - 360, 576 - 288) = (360, 288), and (500, 400) is pulled back to that.
  ASSERT_EQ(player->put_State(VntPlaybackPaused), S_OK);
  LONG x, y, w, h;
  ASSERT_EQ(real_->GetInputScale(0, &x, &y, &w, &h), S_OK);
  EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{360, 288, 360, 288}));
  EXPECT_EQ(Value(vdc_input_enabled_window_mask), VntPlayShowB);
  // Unlike the mixer, the window stays locked during the show, because the picture depends on it
  // for as long as it is visible.
  EXPECT_FALSE(OthersCanLock(1 << rg_window_bit_));
  // Dropped while paused, without a stop, so the destructor alone has to release the bank and the
  // window.
  player.Reset();  // destruction gives everything back
  EXPECT_TRUE(OthersCanLock((1 << rg_bank_b_bit_) | (1 << rg_window_bit_)));

  // Banks held by another owner: the show cannot be set up.
  ComPtr<IVntResourceCallBack> owner = vnt::playserver::testing::NewOwner();
  // The lock is taken for a separate owner, so the player meets a bank that is truly in use and
  // its start fails with E_FAIL.
  ASSERT_EQ(board_->LockResources(1 << rg_bank_b_bit_, nullptr, owner.Get()), S_OK);
  player = Player(PictureClip(1.0, VntPlayShowB).Get(), 1, VntPlayYCrCb, VntPlayShowB);
  EXPECT_EQ(player->put_State(VntPlaybackPlaying), E_FAIL);
  // Has to name the owner that took the lock.
  board_->UnlockResources(1 << rg_bank_b_bit_, owner.Get());
}

TEST_F(SuperClipPlayerTest, A720WidePictureInBankBFillsA768WideOutput) {
  struct Case {
    LONG outputWidth, banks;
    bool windowed;
  };
  // In bank B alone the 720-wide picture counts as filling the 768-wide output and needs no
  // window. With the alpha bank added the same picture gets one, moved from x = -8 to 0. The last
  // case shows that a 720-wide output needs none either.
  for (const Case& c : {Case{768, VntPlayShowB, false}, Case{768, VntPlayShowB | VntPlayShowAlpha, true},
                        Case{720, VntPlayShowB, false}}) {
    // Set before the player is made, so it holds whenever the player asks for the output format.
    server_->width = c.outputWidth;
    // Clears the mask left by the case before; otherwise the window of the second case could be
    // taken for one set by the third.
    ASSERT_EQ(real_->put_InputValue(0, vdc_input_enabled_window_mask, 0), S_OK);
    // The kinds must match the clip: PictureClip makes a clip with alpha exactly when the alpha
    // bank is asked for.
    const LONG kinds = (c.banks & VntPlayShowAlpha) ? VntPlayYCrCbAlpha : VntPlayYCrCb;
    // The player lives for one pass of the loop, and its destruction frees the banks the next case
    // needs.
    ComPtr<IVntPlaySuperClipPlayer> player = Player(PictureClip(1.0, c.banks).Get(), 1, kinds, c.banks, -8, 0);
    ASSERT_TRUE(player);
    ASSERT_EQ(player->put_State(VntPlaybackPaused), S_OK) << c.outputWidth << " " << c.banks;
    EXPECT_EQ(Value(vdc_input_enabled_window_mask) != 0, c.windowed) << c.outputWidth << " " << c.banks;
    EXPECT_EQ(OthersCanLock(1 << rg_window_bit_), !c.windowed);
    if (c.windowed) {
      LONG x, y, w, h;
      ASSERT_EQ(real_->GetInputScale(0, &x, &y, &w, &h), S_OK);
      EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{0, 0, 720, 576}));
      // The blender is 2 when the key in the alpha bank takes part, against 1 for bank B alone in
      // the test before.
      EXPECT_EQ(Mixer(vdc_mixer_blender), 2);
    }
  }
}

TEST_F(SuperClipPlayerTest, WaitingEndsWhenThePlaybackFails) {
  // A movie whose first frame is a capture frame, which a YCrCb item cannot
  // show (damaged frames are passed over; this one is whole): the timeline stops on the error.
  testing::FakeMovieData movie;
  const std::string path = movie.Write(File("movie.bin"), {{0, 76}, {76, 76}});
  // The bytes after the four letters are zero-filled, which is what makes both sizes 0.
  const char capture[24] = {'V', 'N', 'T', 'D'};  // both field sizes 0
  // Opened for reading and writing so that the file is overwritten in place and keeps its length.
  // The stream is a temporary, so the bytes are flushed and the file closed before the player
  // opens it.
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).write(capture, sizeof capture);
  // Declared after the movie and so destroyed before it: the movie is a local object that no
  // reference can keep alive.
  ComPtr<IVntPlaySuperClipPlayer> player;
  ASSERT_EQ(real_->get_MoviePlayer(0, static_cast<IVntPlayMovie*>(&movie), 1, VntPlayYCrCb, VntPlayShowB, 0, 0,
                                   player.Out()),
            S_OK);
  EXPECT_DOUBLE_EQ(Rest(player.Get()), 0.08);
  // The result is not checked; the test rests on what the wait reports afterwards.
  player->put_State(VntPlaybackPrepared);
  // The failure ends the wait with an error instead of leaving it blocked, and the state then
  // reads as plain stopped, with the bank given back as after a normal end.
  EXPECT_EQ(WaitWhileStepping(player.Get(), 50), E_UNEXPECTED);
  EXPECT_EQ(State(player.Get()), VntPlaybackStopped);
  EXPECT_TRUE(OthersCanLock(1 << rg_bank_b_bit_));
}

}  // namespace
}  // namespace vnt::timeline
