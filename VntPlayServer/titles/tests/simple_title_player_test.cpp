// The simple title player on the emulated board: loading scripts, states,
// speed scale, the look-ahead, the resume at the page on screen, the logo
// with its crop and place, and a fault in the working thread.
#include <gtest/gtest.h>

#include <chrono>

#include "VntPlayServer/titles/simple_title_player.h"
#include "VntPlayServer/titles/title_objects.h"
#include "platform/win/sync.h"
#include "title_fixture.h"

namespace vnt::titles {
namespace {

using testing::Bstr;
using testing::Px;
using testing::WritePicture;
using vantor::com::ComPtr;

class SimpleTitlePlayerTest : public testing::TitleBoardTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TitleBoardTest::SetUp());
    ASSERT_EQ(CreateSimpleTitlePlayer(board_, player_.Out()), S_OK);
    WritePicture(File("p.422"), 200, 40);
  }
  void TearDown() override {
    player_.Reset();
    TitleBoardTest::TearDown();
  }
  HRESULT Load(const std::string& text) {
    EXPECT_TRUE(vantor::testing::WriteText(File("t.spt"), text));
    return player_->LoadScript(Bstr(File("t.spt")));
  }
  template <class T>
  T Get(HRESULT (STDMETHODCALLTYPE IVntPlaySimpleTitlePlayer::*get)(T*)) {
    T v{};
    EXPECT_EQ(((*player_.Get()).*get)(&v), S_OK);
    return v;
  }
  VntPlaybackState State() { return Get(&IVntPlaySimpleTitlePlayer::get_State); }
  // Steps the board a frame at a time, each once the player's threads have
  // delivered it (the bound only ends a hang).
  void StepReady(int frames) {
    for (int i = 0; i < frames; ++i) {
      Server().WaitReady(60000);
      Server().Step(1);
    }
  }
  // Steps while the player's threads catch up, until `done` holds, within
  // `frames` frames; the time bound only ends a hang.
  template <class F>
  bool StepUntil(F done, int frames = 400) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < frames && !done() && std::chrono::steady_clock::now() < until; ++i) {
      StepReady(1);
      Sleep(5);
    }
    return done();
  }

  ComPtr<IVntPlaySimpleTitlePlayer> player_;
};

TEST_F(SimpleTitlePlayerTest, ScriptsLoadOnlyWhileStopped) {
  EXPECT_EQ(player_->LoadScript(Bstr(File("absent.spt"))), E_INVALIDARG);
  EXPECT_EQ(Load("speed 2\n"), S_FALSE);
  EXPECT_EQ(player_->put_State(VntPlaybackPrepared), E_UNEXPECTED);  // no title
  LONG c = 0;
  EXPECT_EQ(player_->get_CurrentPosition(&c), E_ACCESSDENIED);
  // 10 pixels a field at 50 fields a second is the title move's limit of 1000 a second.
  EXPECT_EQ(Load("targa p.422\nspeed 10.5\n"), E_INVALIDARG);
  // A strip longer than a title can count is refused before anything is queued.
  EXPECT_EQ(Load("targa p.422\nloop 2000000000\n"), E_INVALIDARG);
  ASSERT_EQ(Load("targa p.422\nspeed 10\n"), S_OK);
  ASSERT_EQ(Load("targa p.422\nspeed 4\n"), S_OK);
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_FullLength), 720 + 200 + 720);
  ASSERT_EQ(player_->put_State(VntPlaybackPrepared), S_OK);
  ASSERT_EQ(player_->put_State(VntPlaybackPlaying), S_OK);
  EXPECT_EQ(State(), VntPlaybackPlaying);
  EXPECT_EQ(Load("targa p.422\n"), E_ACCESSDENIED);
  EXPECT_EQ(player_->put_State(VntPlaybackStopped), S_OK);
  EXPECT_EQ(State(), VntPlaybackStopped);
}

TEST_F(SimpleTitlePlayerTest, StateRulesAndSpeedScale) {
  EXPECT_EQ(player_->put_TitleBank(1), S_OK);  // the board's title window
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_TitleBank), 1);
  EXPECT_EQ(player_->get_TitleBank(nullptr), E_POINTER);
  ASSERT_EQ(Load("targa p.422\nspeed 2\n"), S_OK);
  EXPECT_EQ(player_->StopOnNextImage(), S_OK);  // stopped
  EXPECT_EQ(player_->put_State(VntPlaybackPlaying), E_INVALIDARG);
  EXPECT_EQ(player_->put_State(static_cast<VntPlaybackState>(6)), E_INVALIDARG);
  EXPECT_EQ(player_->put_SpeedScale(2.5), E_INVALIDARG);
  EXPECT_EQ(player_->put_SpeedScale(-0.1), E_INVALIDARG);
  ASSERT_EQ(player_->put_State(VntPlaybackPrepared), S_OK);
  EXPECT_EQ(State(), VntPlaybackPrepared);
  ASSERT_EQ(player_->put_State(VntPlaybackPaused), S_OK);
  EXPECT_EQ(player_->StopOnNextImage(), E_INVALIDARG);  // paused
  ASSERT_EQ(player_->put_State(VntPlaybackPlaying), S_OK);

  // Speed scale 1: 2 pixels a field; 0 stops the title where it is.
  ASSERT_TRUE(StepUntil([&] { return Get(&IVntPlaySimpleTitlePlayer::get_WorkingPosition) > 40; }));
  ASSERT_EQ(player_->put_SpeedScale(0), S_OK);
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_SpeedScale), 0);
  StepReady(40);
  const double still = Get(&IVntPlaySimpleTitlePlayer::get_WorkingPosition);
  StepReady(20);
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_WorkingPosition), still);
  ASSERT_EQ(player_->put_SpeedScale(2), S_OK);  // twice "speed": 4 pixels a field
  ASSERT_TRUE(StepUntil([&] { return Get(&IVntPlaySimpleTitlePlayer::get_WorkingPosition) > still + 40; }));
}

TEST_F(SimpleTitlePlayerTest, PicturesAreFedOnlyWithinTheLookAhead) {
  std::string text = "speed 1\n";
  for (int i = 0; i < 30; ++i) text += "targa p.422\n";
  ASSERT_EQ(Load(text), S_OK);
  const LONG total = 720 + 30 * 200 + 720;
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_FullLength), total);
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_RestReadingLength), total);
  ASSERT_EQ(player_->put_State(VntPlaybackPrepared), S_OK);
  // Look-ahead 1 x 50 x 1 + 720 pixels: the pages up to 770 were fed, not the 30 pictures.
  const LONG reading = Get(&IVntPlaySimpleTitlePlayer::get_ReadingPosition);
  EXPECT_GE(reading, 720 + 200);
  EXPECT_LE(reading, 720 + 400);
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_RestReadingLength), total - reading);
  EXPECT_EQ(player_->put_State(VntPlaybackStopped), S_OK);
}

TEST_F(SimpleTitlePlayerTest, AStoppedTitleResumesWithThePageOnScreen) {
  WritePicture(File("q.422"), 100, 40, 90);
  ASSERT_EQ(Load("speed 8\ntarga p.422\ntarga q.422\ntarga p.422\npos 720\n"), S_OK);
  ASSERT_EQ(player_->put_State(VntPlaybackPrepared), S_OK);
  ASSERT_EQ(player_->put_State(VntPlaybackPlaying), S_OK);
  // Pages: p 0-200, q 200-300, p 300-500, empty 500-1220. Stop while q is the lowest column shown.
  ASSERT_TRUE(StepUntil([&] { return Get(&IVntPlaySimpleTitlePlayer::get_CurrentPosition) >= 210; }));
  const LONG shown = Get(&IVntPlaySimpleTitlePlayer::get_CurrentPosition);
  ASSERT_LT(shown, 300);
  ASSERT_EQ(player_->put_State(VntPlaybackStopped), S_OK);
  LONG c = 0;
  EXPECT_EQ(player_->get_CurrentPosition(&c), S_OK);

  ASSERT_EQ(player_->put_State(VntPlaybackPrepared), S_OK);
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_FullLength), 1220 - 200);
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_RestPlaybackLength), 1020);
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_RestReadingLength), 0);  // all within the look-ahead
  ASSERT_EQ(player_->put_State(VntPlaybackPlaying), S_OK);
  // The resumed strip starts with q (luma 90) at the window's left.
  ASSERT_TRUE(StepUntil([&] { return Server().LastFrame().Y(20, 280) == 90; }, 50));
  EXPECT_EQ(player_->put_State(VntPlaybackStopped), S_OK);
}

TEST_F(SimpleTitlePlayerTest, ALogoIsCroppedToWhatShowsAndPlacedAboveTheTitle) {
  // 100 x 40, visible in columns 10-59 and rows 5-30: the box 8-60 x 4-32.
  WritePicture(File("logo.422"), 100, 40, [](int x, int y) {
    const bool on = x >= 10 && x < 60 && y >= 5 && y <= 30;
    return Px{128, static_cast<std::uint8_t>(on ? 60 + x : 0), 128, static_cast<std::uint8_t>(on ? 255 : 0)};
  });
  ASSERT_EQ(Load("targa p.422\nbackground logo.422\nspeed 1\n"), S_OK);
  EXPECT_EQ(Get(&IVntPlaySimpleTitlePlayer::get_UseLogo), 1);
  ASSERT_EQ(player_->put_State(VntPlaybackPrepared), S_OK);
  ASSERT_EQ(player_->put_State(VntPlaybackPlaying), S_OK);
  Server().Step(3);
  // The band above the title (y0 268): centred at 308, 114; the box from 316, 118.
  const auto out = Server().LastFrame();
  for (int y = 5; y <= 30; ++y)
    for (int x = 10; x < 60; ++x) ASSERT_EQ(out.Y(308 + x, 114 + y), 60 + x) << x << ", " << y;
  ASSERT_EQ(player_->put_State(VntPlaybackStopped), S_OK);

  // Without a title the logo is centred on the whole output (y 268).
  ASSERT_EQ(CreateSimpleTitlePlayer(board_, player_.Out()), S_OK);
  EXPECT_EQ(player_->put_UseLogo(1), S_FALSE);  // no logo yet
  EXPECT_EQ(player_->LoadLogo(Bstr(File("logo.422"))), S_OK);
  ASSERT_EQ(Load("targa p.422\nspeed 1\noff 100\n"), S_OK);
  ASSERT_EQ(player_->put_State(VntPlaybackPrepared), S_OK);
  ASSERT_EQ(player_->put_State(VntPlaybackPlaying), S_OK);
  Server().Step(3);
  EXPECT_EQ(Server().LastFrame().Y(308 + 30, 268 + 20), 90);
  ASSERT_EQ(player_->put_UseLogo(0), S_OK);  // hidden again
  Server().Step(2);
  EXPECT_NE(Server().LastFrame().Y(308 + 30, 268 + 20), 90);
  ASSERT_EQ(player_->put_State(VntPlaybackStopped), S_OK);

  // A visible part of 4 pixels or less shows nothing.
  WritePicture(File("thin.422"), 40, 40, [](int x, int) {
    return Px{128, 200, 128, static_cast<std::uint8_t>(x >= 8 && x < 11 ? 255 : 0)};
  });
  EXPECT_EQ(player_->LoadLogo(Bstr(File("thin.422"))), S_FALSE);
  WritePicture(File("small.422"), 14, 40);
  EXPECT_EQ(player_->LoadLogo(Bstr(File("small.422"))), E_INVALIDARG);
}

TEST_F(SimpleTitlePlayerTest, AFaultInTheWorkingThreadFailsTheWaitersInsteadOfHangingThem) {
  ASSERT_EQ(Load("targa p.422\nspeed 1\n"), S_OK);
  ThrowInTitlePlayerForTest(true);
  EXPECT_TRUE(FAILED(player_->put_State(VntPlaybackPrepared)));
  ThrowInTitlePlayerForTest(false);
  EXPECT_EQ(player_->put_State(VntPlaybackStopped), S_OK);
  EXPECT_EQ(player_->put_State(VntPlaybackPrepared), E_UNEXPECTED);  // no thread feeds it any more
}

}  // namespace
}  // namespace vnt::titles
