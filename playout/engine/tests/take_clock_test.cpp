// Every take measured against the list's own times: due when the item
// before it has played its length, or at the wait time that fixes it; late
// by the ticks something named held it past that; what the list waits for
// at its own pace moves the time on.
#include "playout/engine/items/take_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Hold = TakeClock::Hold;

std::vector<Hold> HeldBy(const std::string& what) {
  return {{"its item held by " + what, "an item passed over before it held by " + what, nullptr}};
}

// A picture of a second taken at 0, then ticks every 40 ms up to the next take.
struct Row {
  const char* name;
  int ownPaceTicks;  // held past its time, at the list's own pace
  int namedTicks;    // held past its time by a named cause
  long long late;
};

TEST(TakeClockTest, ATakeIsLateByTheTicksANamedCauseHeldItPastItsTime) {
  const Row rows[] = {
      {"on its time", 0, 0, 0},
      {"its item getting ready at the list's pace", 3, 0, 0},
      {"held by a worker behind its frame", 0, 4, 4},
      {"both, the named ones last", 2, 3, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TakeClock clock;
    clock.Taken(0, std::nullopt, true, 1000);  // the operator's start: never late
    std::int32_t now = 0;
    for (; now < 1000; now += 40) clock.NotTaken(now, std::nullopt, false, {});  // before its time
    for (int i = 0; i < row.ownPaceTicks; ++i, now += 40) clock.NotTaken(now, std::nullopt, false, {});
    for (int i = 0; i < row.namedTicks; ++i, now += 40) clock.NotTaken(now, std::nullopt, false, HeldBy("the worker"));
    const TakeClock::Late late = clock.Taken(now, std::nullopt, false, 1000);
    EXPECT_EQ(late.frames, row.late);
    if (row.late > 0) {
      ASSERT_EQ(late.causes.size(), 1u);
      ASSERT_EQ(late.causes[0].holds.size(), 1u);
      EXPECT_EQ(late.causes[0].holds[0].words, "its item held by the worker");
      EXPECT_EQ(late.causes[0].frames, row.late);
    }
  }
}

// An item passed over plays nothing: the take after it is due when the one
// before it was, held by what held the item passed over; where a wait time
// fixes the take after it, it is due at that time, and on it is not late.
TEST(TakeClockTest, AnItemPassedOverCarriesItsHoldUnlessAWaitTimeFixesTheNextTake) {
  for (const bool waitTime : {false, true}) {
    SCOPED_TRACE(waitTime ? "a wait time after it" : "a picture after it");
    TakeClock clock;
    clock.Taken(0, std::nullopt, true, 1000);
    std::int32_t now = 40;
    for (; now < 1000; now += 40) clock.NotTaken(now, std::nullopt, false, {});
    for (int i = 0; i < 5; ++i, now += 40) clock.NotTaken(now, std::nullopt, false, HeldBy("the title server"));
    clock.PassedOver();
    const std::optional<std::int32_t> at = waitTime ? std::optional<std::int32_t>(9000) : std::nullopt;
    for (; now < (waitTime ? 9000 : 1400); now += 40) clock.NotTaken(now, at, false, {});
    const TakeClock::Late late = clock.Taken(now, at, false, 1000);
    if (waitTime) {
      EXPECT_EQ(late.frames, 0);
    } else {
      EXPECT_EQ(late.frames, 5);
      ASSERT_EQ(late.causes.size(), 1u);
      ASSERT_EQ(late.causes[0].holds.size(), 1u);
      EXPECT_EQ(late.causes[0].holds[0].words, "an item passed over before it held by the title server");
    }
  }
}

// The operator's take (after a wait for the operator) comes when the operator
// makes it: never late, whatever held the ticks before it, and the takes
// after it are due from it, not from the item before the wait.
TEST(TakeClockTest, TheOperatorsTakeIsNeverLateAndTheTakesAfterItCountFromIt) {
  TakeClock clock;
  clock.Taken(0, std::nullopt, true, 1000);
  std::int32_t now = 40;
  for (; now < 1000; now += 40) clock.NotTaken(now, std::nullopt, false, {});
  // The list waits for the operator from 1000 to 3000; its item is held by the worker meanwhile.
  for (; now < 3000; now += 40) EXPECT_FALSE(clock.NotTaken(now, std::nullopt, true, HeldBy("the worker")));
  EXPECT_EQ(clock.Taken(now, std::nullopt, true, 1000).frames, 0);
  const std::int32_t operatorTake = now;
  for (now += 40; now < operatorTake + 1000; now += 40) clock.NotTaken(now, std::nullopt, false, HeldBy("the worker"));
  for (int i = 0; i < 2; ++i, now += 40) clock.NotTaken(now, std::nullopt, false, HeldBy("the worker"));
  EXPECT_EQ(clock.Taken(now, std::nullopt, false, 1000).frames, 2);
}

// A wait time fixes the take after it at its moment, or, where it is already
// past when the item before it has played its length, at that end: held
// before either by something named, the take is not late; held past it, it
// is late from it.
TEST(TakeClockTest, AWaitTimeFixesTheTakeAtItsMomentOrWhenTheItemBeforeItEnds) {
  const struct {
    const char* name;
    std::int32_t waitTime;
    std::int32_t due;
  } rows[] = {{"a wait time to come", 3000, 3000}, {"a wait time already past", 400, 2000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const int heldPast : {0, 3}) {
      TakeClock clock;
      clock.Taken(0, std::nullopt, true, 2000);
      std::int32_t now = 40;
      for (; now < row.due; now += 40) EXPECT_FALSE(clock.NotTaken(now, row.waitTime, false, HeldBy("the worker")));
      for (int i = 0; i < heldPast; ++i, now += 40) clock.NotTaken(now, row.waitTime, false, HeldBy("the worker"));
      EXPECT_EQ(clock.Taken(now, row.waitTime, false, 1000).frames, heldPast);
    }
  }
}

// A take held in turn by several things (a long wait for the title server, then a frame or two by
// the worker on a busy machine) is late by all of them; each is kept with its share, ordered by the
// last tick it held the take, the passed-over item's holds in their passed-over words.
TEST(TakeClockTest, EveryCauseThatHeldATakeKeepsItsShareAndTheLastComesLast) {
  TakeClock clock;
  clock.Taken(0, std::nullopt, true, 1000);
  std::int32_t now = 40;
  for (; now < 1000; now += 40) clock.NotTaken(now, std::nullopt, false, {});
  const auto held = [&](const std::string& what, int ticks) {
    for (int i = 0; i < ticks; ++i, now += 40) clock.NotTaken(now, std::nullopt, false, HeldBy(what));
  };
  held("the title server", 3);
  held("the worker", 1);
  held("the title server", 50);
  clock.PassedOver();
  held("the worker", 2);
  clock.NotTaken(now, std::nullopt, false, {});  // the list's own pace moves the time on: not late
  now += 40;
  const TakeClock::Late late = clock.Taken(now, std::nullopt, false, 1000);
  EXPECT_EQ(late.frames, 56);
  std::vector<std::pair<std::string, std::int64_t>> causes;
  for (const TakeClock::Held& cause : late.causes) {
    ASSERT_EQ(cause.holds.size(), 1u);
    causes.emplace_back(cause.holds[0].words, cause.frames);
  }
  const std::vector<std::pair<std::string, std::int64_t>> expected{
      {"an item passed over before it held by the worker", 1},
      {"an item passed over before it held by the title server", 53},
      {"its item held by the worker", 2}};
  EXPECT_EQ(causes, expected);
}

// A title passed over holds its place for its listed length from when it
// was due, however long its server held it past that: the take after it is
// due at the title's listed end, and is late only by what holds it past
// that. After a picture taken at 80 for 2 s, a title due at 2080 for 1.45 s
// held by its server 20 ticks and passed over: the next take is due at 3530,
// not late there (it was said due three frames after the picture's end,
// with the title's ticks against it).
TEST(TakeClockTest, ATitlePassedOverHoldsItsPlaceFromWhenItWasDue) {
  for (const int heldPast : {0, 2}) {
    SCOPED_TRACE(heldPast);
    TakeClock clock;
    clock.Taken(80, std::nullopt, true, 2000);
    std::int32_t now = 120;
    for (; now < 2080; now += 40) clock.NotTaken(now, std::nullopt, false, {});
    for (int i = 0; i < 20; ++i, now += 40) clock.NotTaken(now, std::nullopt, false, HeldBy("the title server"));
    clock.PassedOver(2080, 1450);
    for (; now < 3530; now += 40) EXPECT_FALSE(clock.NotTaken(now, std::nullopt, false, HeldBy("the worker")));
    for (int i = 0; i < heldPast; ++i, now += 40) EXPECT_TRUE(clock.NotTaken(now, std::nullopt, false, HeldBy("the worker")));
    const TakeClock::Late late = clock.Taken(now, std::nullopt, false, 1000);
    EXPECT_EQ(late.frames, heldPast);
    for (const TakeClock::Held& cause : late.causes) EXPECT_EQ(cause.holds[0].words, "its item held by the worker");
  }
}

}  // namespace

