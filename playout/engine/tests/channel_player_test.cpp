// The channel's bookkeeping without a board: the clock across midnights, the
// take by kind (Dispatch), readiness and cueing, the channel commands and the
// mapping of items to them, a title's life beside a title server the test
// plays, shout routing and the memory setting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app_services.h"
#include "playout/engine/channel/prepare.h"
#include "playout/engine/channel/server.h"

namespace {

// A clock the test sets: date and milliseconds of the day.
struct TestClock {
  SYSTEMTIME t{};
  void Set(int year, int month, int day, std::int32_t ms) {
    t = {};
    t.wYear = static_cast<WORD>(year), t.wMonth = static_cast<WORD>(month), t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(ms / 3600000), t.wMinute = static_cast<WORD>(ms / 60000 % 60);
    t.wSecond = static_cast<WORD>(ms / 1000 % 60), t.wMilliseconds = static_cast<WORD>(ms % 1000);
  }
};

class ChannelPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.Set(2026, 12, 14, 10 * 3600000);
    player.SetClockSource([this](SYSTEMTIME& t) { t = clock.t; });
  }
  // A list item of a kind in a state.
  ChnItem& Item(std::int32_t kind, std::int32_t state = isReady, std::int32_t argument = 0, const char* text = "") {
    items.push_back(std::make_unique<ChnItem>());
    ChnItem& i = *items.back();
    i.Init(kind, argument, aStrd(text));
    i.state = state;
    return i;
  }
  void Take(ChnItem& item) {
    player.SetCurrentItem(&item);
    player.Dispatch();
  }

  TestClock clock;
  ChnCmPlayer player;
  std::vector<std::unique_ptr<ChnItem>> items;
};

TEST_F(ChannelPlayerTest, FirstStartMakesTodayTheClockDayAndStartsEverySlotAtNow) {
  EXPECT_EQ(player.ClockDay(), 0);
  player.Start(8, false, false, false, false);
  EXPECT_EQ(player.ClockDay(), (2026 << 16) + 12 * 256 + 14);
  EXPECT_FALSE(player.IsDayChanged());
  for (int s = 0; s < ChnPlayer::kSlots; ++s) EXPECT_EQ(player.SlotItem(s).start, 10 * 3600000);
}

TEST_F(ChannelPlayerTest, ClockCountsEveryMidnightUntilTheDayIsShiftedBack) {
  player.Start(8, false, false, false, false);
  Take(Item(ikPicture));
  EXPECT_EQ(player.SlotItem(ChnPlayer::kVideoSlot).start, 10 * 3600000);

  clock.Set(2026, 12, 15, 1000);  // one midnight later
  EXPECT_EQ(player.Now(), kMsPerDay + 1000);
  clock.Set(2026, 12, 17, 1000);  // three midnights, not one
  EXPECT_EQ(player.Now(), 3 * kMsPerDay + 1000);
  clock.Set(2027, 1, 2, 1000);  // across a year's end: 19 days
  EXPECT_EQ(player.Now(), 19 * kMsPerDay + 1000);
  EXPECT_TRUE(player.IsDayChanged());

  player.CheckDayRollover();
  EXPECT_EQ(player.LastNow(), 1000);
  EXPECT_FALSE(player.IsDayChanged());
  EXPECT_EQ(player.SlotItem(ChnPlayer::kVideoSlot).start, 10 * 3600000 - 19 * kMsPerDay);
}

TEST_F(ChannelPlayerTest, ClockSaturatesInsteadOfOverflowing) {
  player.Start(8, false, false, false, false);
  clock.Set(2030, 1, 1, 0);
  EXPECT_GE(player.Now(), 0);
  EXPECT_EQ(ChnPlayer::DaysBetween((2026 << 16) + 12 * 256 + 31, (2027 << 16) + 256 + 1), 1);
  EXPECT_EQ(ChnPlayer::DaysBetween((2024 << 16) + 2 * 256 + 28, (2024 << 16) + 3 * 256 + 1), 2);  // leap day
}

// Which slot each kind goes to and what it clears.
TEST_F(ChannelPlayerTest, DispatchPutsEachKindIntoItsSlot) {
  struct Case {
    std::int32_t kind;
    int slot;
  } cases[] = {
      {ikPause, ChnPlayer::kCommandSlot}, {ikAuxOn, ChnPlayer::kCommandSlot}, {ikAuxOff, ChnPlayer::kCommandSlot},
      {ikShout, ChnPlayer::kCommandSlot}, {ikWaitShout, ChnPlayer::kCommandSlot},
      {ikPauseAllFinish, ChnPlayer::kCommandSlot}, {ikVideo, ChnPlayer::kVideoSlot},
      {ikDefault, ChnPlayer::kVideoSlot}, {ikPicture, ChnPlayer::kVideoSlot}, {ikMovie, ChnPlayer::kClipSlot},
      {ikSound, ChnPlayer::kClipSlot}, {ikLogo, ChnPlayer::kLogoSlot}, {ikTitle, ChnPlayer::kTitleSlot},
      {ikAnimLogo, ChnPlayer::kTitleSlot},
  };
  player.Start(8, false, false, false, false);
  for (const Case& c : cases) {
    ChnItem& item = Item(c.kind, isReady, 1, "/media/x.avi");
    Take(item);
    EXPECT_EQ(player.SlotItem(c.slot).kind, c.kind) << c.kind;
    EXPECT_EQ(player.SlotItem(c.slot).state, isTaken) << c.kind;
    EXPECT_EQ(item.state, isNew) << c.kind;  // the list item is offered anew later
    EXPECT_EQ(player.CurrentItem(), nullptr);
  }
}

TEST_F(ChannelPlayerTest, DispatchClearsWhatTheTakeReplaces) {
  player.Start(8, false, false, false, false);
  Take(Item(ikSound));
  Take(Item(ikPicture));  // a picture stops only a movie
  EXPECT_EQ(player.SlotItem(ChnPlayer::kClipSlot).kind, ikSound);
  Take(Item(ikVideo, isReady, 2));  // a live input stops the sound too
  EXPECT_EQ(player.SlotItem(ChnPlayer::kClipSlot).kind, ikEmpty);
  Take(Item(ikAnimLogo));
  EXPECT_EQ(player.SlotItem(ChnPlayer::kLogoSlot).kind, ikLogoOn);
  Take(Item(ikMovie));  // a movie ends the animated logo and the background
  EXPECT_EQ(player.SlotItem(ChnPlayer::kTitleSlot).kind, ikEmpty);
  EXPECT_EQ(player.SlotItem(ChnPlayer::kLogoSlot).kind, ikLogoOff);
  EXPECT_EQ(player.SlotItem(ChnPlayer::kVideoSlot).kind, ikEmpty);
  Take(Item(ikSoundOff));  // no sound in the clip slot: the movie stays
  EXPECT_EQ(player.SlotItem(ChnPlayer::kClipSlot).kind, ikMovie);
}

TEST_F(ChannelPlayerTest, DispatchLeavesItemsThatAreNotReadyAndFinishesWaits) {
  player.Start(8, false, false, false, false);
  ChnItem& loading = Item(ikPicture, isLoading);
  player.SetCurrentItem(&loading);
  player.Dispatch();
  EXPECT_EQ(player.CurrentItem(), &loading);
  EXPECT_FALSE(player.IsHeld());
  EXPECT_EQ(player.SlotItem(ChnPlayer::kVideoSlot).kind, ikEmpty);

  ChnItem& wait = Item(ikWaitOperator, isNew);
  Take(wait);
  EXPECT_EQ(player.CurrentItem(), nullptr);
}

TEST_F(ChannelPlayerTest, LogosDisabledTakeAndFinishLogoItemsWithoutSlots) {
  player.Start(8, true, false, false, false);
  for (std::int32_t kind : {ikLogo, ikLogoOn, ikLogoOff, ikAnimLogo}) {
    ChnItem& item = Item(kind);
    Take(item);
    EXPECT_EQ(player.CurrentItem(), nullptr);
  }
  for (int s = 0; s < ChnPlayer::kSlots; ++s) EXPECT_EQ(player.SlotItem(s).kind, ikEmpty) << s;
  player.SetLogo("logo.422");
  player.SetLogoOn(true);
  EXPECT_EQ(player.SlotItem(ChnPlayer::kLogoSlot).kind, ikEmpty);
}

TEST_F(ChannelPlayerTest, TimedSlotsFinishAndTheRestTimesFollow) {
  player.Start(8, false, false, false, false);
  ChnItem& picture = Item(ikPicture);
  picture.SetDuration(2000);
  Take(picture);
  EXPECT_EQ(player.RestTime(), 0);  // taken, not playing yet
  player.SlotItem(ChnPlayer::kVideoSlot).Run();
  EXPECT_EQ(player.RestTime(), 2000);
  clock.Set(2026, 12, 14, 10 * 3600000 + 500);
  player.Tick();
  EXPECT_EQ(player.RestTime(), 1500);
  EXPECT_EQ(player.RestTimeFixed(), 1500);
  const std::int32_t changes = player.ChangeCount();
  clock.Set(2026, 12, 14, 10 * 3600000 + 2000);
  player.Tick();
  EXPECT_EQ(player.SlotItem(ChnPlayer::kVideoSlot).state, isFinished);
  EXPECT_EQ(player.ChangeCount(), changes + 1);

  // A pause until all finish on an idle channel lasts nothing.
  ChnItem& pause = Item(ikPauseAllFinish);
  Take(pause);
  EXPECT_EQ(player.SlotItem(ChnPlayer::kCommandSlot).duration, 0);
}

TEST_F(ChannelPlayerTest, ReadyForNextAndCueFollowHoldPlayingSlotsAndTheItem) {
  player.Start(8, false, false, false, false);
  ChnItem& a = Item(ikPicture);
  player.SetCurrentItem(&a);
  EXPECT_FALSE(player.IsReadyForNext());  // held since construction
  player.SetHold(false);
  EXPECT_TRUE(player.IsReadyForNext());
  EXPECT_TRUE(player.CanCue());
  player.Dispatch();
  player.SlotItem(ChnPlayer::kVideoSlot).Run();  // counted and playing
  ChnItem& b = Item(ikPicture);
  player.SetCurrentItem(&b);
  EXPECT_FALSE(player.IsReadyForNext());
  EXPECT_FALSE(player.CanCue());
  player.SlotItem(ChnPlayer::kVideoSlot).durationCounted = false;
  EXPECT_TRUE(player.IsReadyForNext());  // an uncounted medium does not hold the list
  EXPECT_FALSE(player.IsWaitingOnlyForItem());
  // An item still getting ready is all the take waits for; one in error is not waited for.
  for (const std::int32_t state : {isNew, isLoading, isError}) {
    SCOPED_TRACE(state);
    b.state = state;
    EXPECT_FALSE(player.IsReadyForNext());
    EXPECT_EQ(player.IsWaitingOnlyForItem(), state != isError);
  }
  player.SlotItem(ChnPlayer::kVideoSlot).durationCounted = true;
  b.state = isLoading;
  EXPECT_FALSE(player.IsWaitingOnlyForItem()) << "a counted item still plays";
  player.SlotItem(ChnPlayer::kVideoSlot).durationCounted = false;
  // A wait for a shout that plays holds the take: alone once the item is ready.
  b.state = isReady;
  ChnItem& wait = Item(ikWaitShout, isReady, 0, "halfway");
  player.SetCurrentItem(&wait);
  player.Dispatch();
  player.SlotItem(ChnPlayer::kCommandSlot).Run();
  player.SetCurrentItem(&b);
  EXPECT_FALSE(player.IsReadyForNext());
  EXPECT_TRUE(player.IsWaitingOnlyForShout());
  b.state = isLoading;
  EXPECT_FALSE(player.IsWaitingOnlyForShout()) << "its item holds it too";
  b.state = isReady;
  player.SlotItem(ChnPlayer::kVideoSlot).durationCounted = true;
  EXPECT_FALSE(player.IsWaitingOnlyForShout()) << "a counted item still plays";
  player.SlotItem(ChnPlayer::kVideoSlot).durationCounted = false;
  player.SlotItem(ChnPlayer::kCommandSlot).SetState(isFinished);
  EXPECT_FALSE(player.IsWaitingOnlyForShout());
  EXPECT_TRUE(player.IsReadyForNext());
  player.PauseAll(true);
  EXPECT_FALSE(player.IsReadyForNext());
  EXPECT_FALSE(player.IsWaitingOnlyForItem());
  EXPECT_EQ(player.SlotItem(ChnPlayer::kVideoSlot).state, isPaused);
}

TEST_F(ChannelPlayerTest, HandTakenBackgroundsHoldTheList) {
  player.Start(8, false, false, false, false);
  player.SetDefaultPicture(2, "C:\\pictures\\second.422");
  player.SetDefaultPicture(3, "ignored.422");
  player.TakeDefaultPicture(5);
  EXPECT_EQ(player.SlotItem(ChnPlayer::kVideoSlot).argument, 2);
  EXPECT_EQ(player.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str(), "second.422");
  EXPECT_TRUE(player.IsHeld());
  EXPECT_TRUE(player.ManualBackground());
  EXPECT_EQ(player.DefaultPictureName(1), "");
}

// Codes queued and what each cancels.
TEST_F(ChannelPlayerTest, QueueChannelCommandCancelsWhatItReplaces) {
  player.Start(8, false, false, false, false);
  Take(Item(ikMovie));
  player.QueueChannelCommand(ccPreparedMovie);
  player.QueueChannelCommand(ccTakeInput);  // a live input cancels the movie's start
  EXPECT_EQ(player.BackgroundCommand(), ccTakeInput);
  EXPECT_EQ(player.ClipCommand(), 0);

  player.QueueChannelCommand(ccStopSound);  // no sound playing: nothing to stop
  EXPECT_EQ(player.ClipCommand(), 0);
  player.QueueChannelCommand(ccPreparedMovie);
  EXPECT_EQ(player.BackgroundCommand(), 0);
  EXPECT_EQ(player.ClipCommand(), ccPreparedMovie);
  player.QueueChannelCommand(ccPreparedAnimLogo);
  EXPECT_EQ(player.ClipCommand(), 0);
  EXPECT_EQ(player.ForeCommand(), ccPreparedAnimLogo);
  EXPECT_EQ(player.TitleCommand(), 0);
  Take(Item(ikTitle));
  player.QueueChannelCommand(ccLogoOn);  // a title on air is stopped first
  EXPECT_EQ(player.TitleCommand(), ccStopTitle);
  player.QueueChannelCommand(ccStartTitle);
  EXPECT_EQ(player.TitleCommand(), ccStartTitle);
  player.QueueChannelCommand(18);
  player.QueueChannelCommand(0);
  EXPECT_EQ(player.TitleCommand(), ccStartTitle);
}

TEST_F(ChannelPlayerTest, MapItemToCommandByKindAndState) {
  struct Case {
    std::int32_t kind, state, background, clip, fore, title;
  } cases[] = {
      {ikVideo, isNew, 1, 0, 0, 0},        {ikDefault, isReady, 2, 0, 0, 0},   {ikPicture, isNew, 3, 0, 0, 0},
      {ikPicture, isReady, 4, 0, 0, 0},    {ikMovie, isPaused, 0, 8, 0, 0},    {ikMovie, isReady, 0, 9, 0, 0},
      {ikSound, isNew, 0, 6, 0, 0},        {ikSound, isReady, 0, 7, 0, 0},     {ikSoundOff, isNew, 0, 0, 0, 0},
      {ikLogo, isNew, 0, 0, 12, 0},        {ikLogo, isReady, 0, 0, 13, 0},     {ikLogoOn, isReady, 0, 0, 12, 0},
      {ikLogoOff, isReady, 0, 0, 11, 0},   {ikTitle, isReady, 0, 0, 0, 17},    {ikTitleOff, isReady, 0, 0, 10, 0},
      {ikAnimLogo, isNew, 0, 0, 14, 0},    {ikAnimLogo, isReady, 0, 0, 15, 0}, {ikPicture, isPlaying, 0, 0, 0, 0},
      {ikPicture, isLoading, 0, 0, 0, 0},  {ikPause, isReady, 0, 0, 0, 0},     {ikShout, isReady, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ChnCmPlayer fresh;
    ChnItem item;
    item.Init(c.kind, 1);
    item.state = c.state;
    fresh.MapItemToCommand(item);
    EXPECT_EQ(fresh.BackgroundCommand(), c.background) << c.kind << "/" << c.state;
    EXPECT_EQ(fresh.ClipCommand(), c.clip) << c.kind << "/" << c.state;
    EXPECT_EQ(fresh.ForeCommand(), c.fore) << c.kind << "/" << c.state;
    EXPECT_EQ(fresh.TitleCommand(), c.title) << c.kind << "/" << c.state;
  }
  // Sound off maps to the stop only once ready, and stops only a sound.
  ChnCmPlayer p;
  ChnItem off;
  off.Init(ikSoundOff, 0);
  off.state = isReady;
  p.MapItemToCommand(off);
  EXPECT_EQ(p.ClipCommand(), 0);
}

TEST(ChannelShouts, GpiTextsPulseTheirLineAndOthersAreShouted) {
  std::vector<std::int32_t> pulses;
  SetGpiPulseHandler([](void* user, std::int32_t line) { static_cast<std::vector<std::int32_t>*>(user)->push_back(line); },
                     &pulses);
  RouteShoutText("GPI3");
  RouteShoutText("gpi12");
  RouteShoutText("gpix");  // line -1: no pulse
  RouteShoutText("gp");    // too short: shouted, no pulse
  SetGpiPulseHandler(nullptr, nullptr);
  EXPECT_THAT(pulses, ::testing::ElementsAre(3, 1));
}

// Why the channel cannot play its current item: the list passes such an item over.
TEST(ChannelFailures, CurrentItemFailureSaysWhy) {
  const std::string missing = "/nonexistent-vantor/missing.422";
  struct Case {
    std::int32_t kind, state;
    const char* file;
    bool titlesOff;
    std::string why;
  } cases[] = {
      {ikPicture, isNew, "/nonexistent-vantor/a.422", false, ""},
      {ikPicture, isLoading, "/nonexistent-vantor/a.422", false, ""},
      {ikPicture, isError, missing.c_str(), false, "Cannot load\n" + missing + ": file not found"},
      {ikTitle, isNew, "/nonexistent-vantor/crawl.spt", true, "Titles are switched off (\"DisableTitles\")"},
      {ikTitle, isLoading, "/nonexistent-vantor/crawl.spt", false, "The title server is not running"},
      {ikVideo, isReady, "", true, ""},
  };
  for (const Case& c : cases) {
    ChnServer server(std::make_unique<ForeChannel>());  // a fore channel that never connects
    server.Start(8, false, c.titlesOff, false, false);
    ChnItem item;
    item.Init(c.kind, 0, aStrd(c.file));
    item.state = c.state;
    server.SetCurrentItem(&item);
    bool noticed = true;
    EXPECT_EQ(server.CurrentItemFailure(&noticed), c.why) << c.kind << " " << c.state;
    EXPECT_FALSE(noticed);
    EXPECT_EQ(item.state, c.why.empty() ? c.state : isError) << c.kind;
    server.SetCurrentItem(nullptr);
  }
}

// A title server the test plays, as the channel sees it.
struct TitleServerDouble : ForeChannel {
  std::string unreachable;  // why it cannot take titles now
  bool cued = false;        // the title loaded is ready
  bool busy = false;        // it says the title started still runs
  std::int32_t length = 0;  // its answer for the title's length
  int loads = 0, stops = 0;
  bool Connect() override { return true; }
  void LoadTitle(aStrd, bool) override { ++loads; }
  bool CueTitle() override { return cued; }
  std::int32_t GetDuration() override { return length; }
  void StartTitle() override { busy = true; }
  void StopTitle() override {
    ++stops;
    busy = false;
  }
  bool IsBusy() override { return busy; }
  std::string Unreachable() override { return unreachable; }
  TitleHold Holding() override {
    return {"the title server, busy loading (its state 1)",
            "the title server stayed busy loading (its state 1) for the title's length", {}};
  }
};

// A channel (no board) with a title server double, its clock the test's, and
// a list of a one-second pause and a title offered after it.
class ChannelTitles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fore = std::make_unique<TitleServerDouble>();
    server = fore.get();
    channel = std::make_unique<ChnServer>(std::move(fore));
    clock.Set(2026, 12, 14, 10 * 3600000);
    channel->SetClockSource([this](SYSTEMTIME& t) { t = clock.t; });
    channel->Start(8, false, false, false, false);
    pause.Init(ikPause, 0, "");
    pause.SetDuration(1000);
    pause.state = isReady;
    title.Init(ikTitle, 0, "roll.spt");
    title.SetDuration(1450);
  }
  // The channel's time, ms after 10:00.
  std::int32_t Ms() const { return channel->LastNow() - 10 * 3600000; }
  // The clock moved on a frame, and the channel's tick.
  void Tick() {
    clock.Set(2026, 12, 14, channel->LastNow() + 40);
    channel->Tick();
  }
  // Ticks every 40 ms up to `ms` after 10:00 (the list's part: what the channel cannot play is
  // passed over, what is ready taken), and gives back the time of the first pass-over or take of
  // the title, -1 for none.
  std::int32_t TickUntil(std::int32_t ms) {
    std::int32_t at = -1;
    while (Ms() + 40 <= ms) {
      Tick();
      if (channel->CurrentItem() == &title && !channel->CurrentItemFailure().empty()) {
        channel->PassOverCurrent();
        at = Ms();
      } else if (channel->IsReadyForNext() && channel->CurrentItem() == &title) {
        channel->Dispatch();
        at = Ms();
      }
    }
    return at;
  }
  // The pause taken at 10:00, the title offered behind it.
  void TakePauseThenOfferTitle() {
    channel->SetCurrentItem(&pause);
    channel->Dispatch();
    channel->SetCurrentItem(&title);
  }

  TestClock clock;
  TitleServerDouble* server = nullptr;
  std::unique_ptr<ChnServer> channel;
  ChnItem pause, title;
};

// A title that cannot play (its server gone, silent, another's, or titles
// off) is passed over when its take is due, however early that is known, and
// holds its place for its listed length from then: nothing takes before its
// listed end; where a wait time holds the take, it is due at that time.
TEST_F(ChannelTitles, ATitleThatCannotPlayIsPassedOverWhenDueAndHoldsItsPlace) {
  for (const bool waitTime : {false, true}) {
    SCOPED_TRACE(waitTime ? "behind a wait time at 3 s" : "behind the pause");
    SetUp();
    server->unreachable = "the title server has gone (its program, process 1, has ended)";
    if (waitTime) channel->SetPositionHold([this] { return Ms() < 3000; });
    TakePauseThenOfferTitle();
    const std::int32_t due = waitTime ? 3000 : 1000;
    EXPECT_EQ(TickUntil(due - 40), -1);
    EXPECT_EQ(TickUntil(due + 40), due);
    EXPECT_EQ(server->loads, 0);
    ASSERT_TRUE(channel->PlaceHeldUntil());
    EXPECT_EQ(*channel->PlaceHeldUntil() - 10 * 3600000, due + 1450);
    ChnItem next;
    next.Init(ikPause, 0, "");
    next.state = isReady;
    channel->SetCurrentItem(&next);
    while (Ms() + 40 < due + 1450) {
      Tick();
      EXPECT_FALSE(channel->IsReadyForNext()) << Ms();
    }
    Tick();
    EXPECT_TRUE(channel->IsReadyForNext()) << Ms();
    channel->SetCurrentItem(nullptr);
  }
}

// A title its server holds (loading) is passed over once it has held its
// take its listed length, saying what held it with the length as the
// title's line writes it (0:00:00.11 for 115 ms, not 0.12 s).
TEST_F(ChannelTitles, ATitleItsServerHoldsIsPassedOverAtItsListedLengthFromItsDue) {
  title.SetDuration(115);
  TakePauseThenOfferTitle();
  EXPECT_EQ(TickUntil(1080), -1);
  EXPECT_EQ(server->loads, 1);
  Tick();
  EXPECT_EQ(channel->CurrentItemFailure(),
            "the title server stayed busy loading (its state 1) for the title's length (0:00:00.11)");
  EXPECT_EQ(Ms(), 1120);
}

// A title passed over at its listed end, or after it, holds no place: the
// title after it is due from that tick, though it becomes the current item
// only once the list has passed the first over (the next tick); held by its
// server too, it is passed over its listed length from then, not a frame
// later.
TEST_F(ChannelTitles, TheTitleAfterOnePassedOverAtItsEndIsDueFromThatTick) {
  TakePauseThenOfferTitle();
  EXPECT_EQ(TickUntil(2480), 2480);  // due at 1000, held 1450 ms: passed over at the first tick from 2450
  EXPECT_FALSE(channel->PlaceHeldUntil());
  ChnItem crawl;
  crawl.Init(ikTitle, 0, "crawl.spt");
  crawl.SetDuration(1450);
  Tick();
  channel->SetCurrentItem(&crawl);
  std::int32_t passedOver = -1;
  while (passedOver < 0 && Ms() < 6000) {
    Tick();
    if (!channel->CurrentItemFailure().empty()) passedOver = Ms();
  }
  EXPECT_EQ(passedOver, 3960);  // 2480 + 1450, at the first tick from then
  channel->SetCurrentItem(nullptr);
}

// A title is on air at most its listed length, whatever its server says:
// one whose server says it still runs ends at its length, and the server is
// told to stop it; in real time one whose server says it ended sooner ends
// then, but not on a clock stepped past the server's own.
TEST_F(ChannelTitles, ATitleIsOnAirAtMostItsListedLength) {
  const struct {
    const char* name;
    bool stepped;
    std::int32_t serverEnds;  // ms after the take it says the title ended; -1: never
    std::int32_t ends;        // ms after the take the slot ends
    int stops;
  } rows[] = {
      {"a server that says it still runs", false, -1, 2000, 1},
      {"a server that ends it sooner, in real time", false, 1000, 1000, 0},
      {"a server that ends it sooner, the clock stepped", true, 1000, 2000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    channel->SetClockStepped(row.stepped);
    server->cued = true;
    server->length = 2000;
    channel->SetCurrentItem(&title);
    for (int tick = 0; tick < 3 && !title.IsReady(); ++tick) Tick();  // loaded, then cued: ready, with its server's length
    ASSERT_TRUE(title.IsReady());
    ASSERT_EQ(title.duration, 2000);
    channel->Dispatch();
    const std::int32_t taken = Ms();
    const ChnPlayItem& slot = channel->SlotItem(ChnPlayer::kTitleSlot);
    ASSERT_EQ(slot.state, isPlaying);
    while (slot.state == isPlaying && Ms() < taken + 5000) {
      if (row.serverEnds >= 0 && Ms() + 40 >= taken + row.serverEnds) server->busy = false;
      Tick();
    }
    EXPECT_EQ(Ms() - taken, row.ends);
    EXPECT_EQ(server->stops, row.stops);
  }
}

TEST(ChannelMemory, SettingToFifoUnits) {
  struct Case {
    std::int32_t mb, units;
  } cases[] = {{0, 1}, {8, 1}, {9, 2}, {20, 3}, {64, 8}, {100, 8}, {-5, 1}};
  for (const Case& c : cases) EXPECT_EQ(aVantorPrepare::MemoryUnits(c.mb), c.units) << c.mb;
}

}  // namespace
