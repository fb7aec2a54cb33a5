// Play items: kind defaults, the guarded state change, the cell, time and fade
// texts, the player slot operations and the ".ryn" line in both directions.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "playout/engine/items/item_line.h"
#include "playout/engine/items/play_item.h"

namespace {

// Turns the engine's string type into std::string, so that a failed comparison prints both texts
// readably.
std::string S(aStrd s) { return s.Str(); }

// A movie whose duration is its medium's length, not counted in the list.
void UncountedMovie(ChnItem& item, aStrd path, std::int32_t duration, std::int32_t fade) {
  // Init comes first because it sets the duration, the fade and the counted flag itself; a movie
  // comes out of it counted = false only by its kind. The length goes in before the fade, so a
  // fade longer than the length would raise the length to match.
  item.Init(ikMovie, 0, path);
  item.durationCounted = false;
  item.SetDuration(duration);
  item.SetFade(fade);
}

// The text is cut to hundredths, not rounded: 86399999 ms ends in ".99". From 86400000 ms on, one
// day is taken off and marked with "*": 90061230 - 86400000 = 3661230, which is 1:01:01.23. Only
// one day comes off, so 172800000 leaves 24 hours and shows as "*24:00:00.00". INT_MIN is in the
// table because its magnitude does not fit a signed 32-bit number.
TEST(PlayItemTexts, TimeOfDayFormats) {
  const struct {
    std::int32_t ms;
    const char* text;
  } rows[] = {
      {0, "0:00:00.00"},           {5000, "0:00:05.00"},           {90061230, "*1:01:01.23"},
      {-1000, "-0:00:01.00"},      {86399999, "23:59:59.99"},      {86400000, "*0:00:00.00"},
      {172800000, "*24:00:00.00"}, {3723459, "1:02:03.45"},        {INT_MIN, "-596:31:23.64"},
      {INT_MAX, "*572:31:23.64"},
  };
  for (const auto& r : rows) EXPECT_EQ(S(FormatTimeOfDay(r.ms)), r.text) << r.ms;
}

// Parts are counted from the right: "5" is seconds and "12:00" is twelve minutes, 720000 ms. Text
// without a number gives 0, so a caller cannot tell "x" from midnight by the result. The "*" adds
// a day before the limit is applied: 2147483000 + 86400000 passes INT_MAX and saturates.
TEST(PlayItemTexts, TimeOfDayReads) {
  const struct {
    const char* text;
    std::int32_t ms;
  } rows[] = {
      {"", 0},
      {"   ", 0},
      {"5", 5000},
      {"12:00", 720000},
      {"1:01:01.23", 3661230},
      {"1:01:01.239", 3661230},  // further digits skipped
      {"0:00:01.5", 1500},
      {"-0:00:01.00", -1000},
      {"*0:00:00.00", 86400000},
      {"  *1:01:01.23", 90061230},
      {"x", 0},
      // Overlong numbers saturate instead of wrapping round.
      {"99999999999999999999", INT_MAX},
      {"-99999999999:00:00", INT_MIN},
      {"*2147483", INT_MAX},
      {"596:31:23.647", 2147483640},
  };
  // The second loop keeps to multiples of 10 ms, because the formatter drops the last digit and
  // any other value would come back smaller.
  for (const auto& r : rows) EXPECT_EQ(ParseTimeOfDayString(r.text), r.ms) << r.text;
  // Every formatted time within a day and a half reads back to the hundredth.
  for (std::int32_t ms : {0, 10, 5000, 3599990, 86399990, 86400000, 90061230, -1000, -3723450})
    EXPECT_EQ(ParseTimeOfDayString(FormatTimeOfDay(ms)), ms) << ms;
}

// Fades are written and read in whole tenths, cut off in both directions: 50 ms writes as "0.0"
// and "0.35" reads as 300 ms. A fade that is no multiple of 100 ms therefore changes on its way
// through text. Reading also holds the value between 0 and 10000 ms.
TEST(PlayItemTexts, FadeBothWays) {
  const struct {
    std::int32_t ms;
    const char* text;
  } writes[] = {{100, "0.1"}, {1500, "1.5"}, {10000, "10.0"}, {50, "0.0"}, {0, "0.0"}};
  for (const auto& w : writes) EXPECT_EQ(S(FormatFadeTime(w.ms)), w.text) << w.ms;
  const struct {
    const char* text;
    std::int32_t ms;
  } reads[] = {{"0.1", 100}, {" 1.5", 1500}, {"10.0", 10000}, {"0.0", 0}, {"", 0},
               {"0.35", 300}, {"-2", 0},    {"250", 10000},  {"3", 3000}};
  for (const auto& r : reads) EXPECT_EQ(ParseFadeTimeString(r.text), r.ms) << r.text;
}

// The 99 passed in is what comes back when no digits follow the leading blanks and a single sign,
// as in "+-3". A number that is too large is still a number: it saturates and does not fall back
// to 99.
TEST(PlayItemTexts, IntegerAtTheStart) {
  const struct {
    const char* text;
    std::int32_t value;
  } reads[] = {{"12", 12},         {"  -7", -7},   {"+5", 5},          {"30 %", 30},     {"8h", 8},
               {"", 99},           {"x", 99},      {"-", 99},          {"+-3", 99},      {" . 4", 99},
               {"99999999999", INT_MAX},           {"-99999999999", INT_MIN}};
  for (const auto& r : reads) EXPECT_EQ(ParseIntText(r.text, 99), r.value) << r.text;
}

// Init on a used item and construction of a new one differ. Init keeps an earlier duration and
// fade where the new kind takes them, while the constructor gives the values in the table. Both
// paths are checked for each kind.
TEST(PlayItem, InitGivesKindDefaults) {
  const struct {
    std::int32_t kind, duration, fade;
  } rows[] = {
      {ikPause, 1000, 0},       {ikVideo, 1000, 100},   {ikDefault, 1000, 100},  {ikPicture, 1000, 100},
      {ikMovie, 100, 100},      {ikSound, 0, 0},        {ikSoundOff, 1000, 0},   {ikAuxOn, 1000, 0},
      {ikAuxOff, 1000, 0},      {ikLogo, 1000, 100},    {ikLogoOn, 1000, 100},   {ikLogoOff, 1000, 100},
      {ikTitle, 0, 0},          {ikTitleOff, 1000, 0},  {ikAnimLogo, 100, 100},  {ikWaitOperator, 0, 0},
      {ikWaitTime, 0, 0},       {ikWaitFollow, 0, 0},   {ikShout, 1000, 0},      {ikWaitShout, 0, 0},
      {ikPauseAllFinish, 0, 0}, {ikSummary, 0, 0},
  };
  for (const auto& r : rows) {
    ChnItem item;
    // Setting the fade also lifts the shorter duration to 5000, which is where the 5000 in the
    // expected duration below comes from.
    item.SetFade(5000);  // leftovers of an earlier use
    item.startRelative = true;
    item.durationCounted = false;
    item.Init(r.kind, 0, "a.avi");
    const std::int32_t expectDuration = ChnItem::TakesDuration(r.kind) ? 5000 : r.duration;
    // A kept fade of 5000 needs a duration that was kept with it. A kind that takes a fade but no
    // duration starts again at 100 ms.
    const std::int32_t expectFade = ChnItem::TakesFade(r.kind) ? (ChnItem::TakesDuration(r.kind) ? 5000 : 100) : 0;
    EXPECT_EQ(item.duration, expectDuration) << r.kind;
    EXPECT_EQ(item.fade, expectFade) << r.kind;
    EXPECT_EQ(item.state, isNew);
    EXPECT_FALSE(item.startRelative);
    // Kinds whose length comes from a medium start out uncounted; the others count from the start.
    EXPECT_EQ(item.durationCounted, !ChnItem::HasMediaDuration(r.kind)) << r.kind;
    // The same kind without leftovers, so the table's own values must appear.
    ChnItem fresh(r.kind);
    EXPECT_EQ(fresh.duration, r.duration) << r.kind;
    EXPECT_EQ(fresh.fade, r.fade) << r.kind;
  }
}

// The fade may not be longer than the duration, and the value set last wins. SetFade(3000)
// stretches the picture's 1000 ms to 3000, then SetDuration(500) cuts the fade to 500. Lengthening
// to 800 does not bring the old fade back.
TEST(PlayItem, DurationAndFadeHoldEachOther) {
  ChnItem item(ikPicture);
  item.SetFade(3000);
  EXPECT_EQ(item.duration, 3000);
  item.SetDuration(500);
  EXPECT_EQ(item.fade, 500);
  item.SetDuration(800);
  EXPECT_EQ(item.fade, 500);
}

// A refused change leaves the state as it was and reports nothing. Targets 0, 1 and 4 are open
// from every state; the others have fixed predecessors. Where target and start are equal, both
// outcomes look the same, so the diagonal entries have no influence on the result.
TEST(PlayItem, SetStateMatrix) {
  // allowed[target][from]: 1 when the change is made.
  const int allowed[9][9] = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1},  // 0
      {1, 1, 1, 1, 1, 1, 1, 1, 1},  // 1
      {0, 1, 0, 0, 0, 0, 0, 0, 0},  // 2 from new
      {0, 1, 1, 0, 0, 0, 0, 0, 0},  // 3 from new, loading
      {1, 1, 1, 1, 1, 1, 1, 1, 1},  // 4
      {0, 0, 0, 1, 0, 0, 0, 0, 0},  // 5 from ready
      {0, 0, 0, 0, 0, 1, 0, 1, 0},  // 6 from taken, paused
      {0, 0, 0, 0, 0, 0, 1, 0, 0},  // 7 from playing
      {0, 1, 0, 0, 0, 1, 1, 0, 0},  // 8 from new, taken, playing
  };
  for (int target = 0; target < 9; ++target)
    for (int from = 0; from < 9; ++from) {
      ChnItem item;
      // Written directly to the field, since SetState would refuse to reach many of these starting
      // states from a new item.
      item.state = from;
      item.SetState(target);
      EXPECT_EQ(item.state, allowed[target][from] ? target : from) << from << " -> " << target;
    }
  for (int from = 0; from < 9; ++from) {
    ChnItem item;
    item.state = from;
    item.ResetState();
    // ResetState is narrower than SetState(1): states 0 and 4 survive it, so an item in one of
    // them does not become new again this way.
    EXPECT_EQ(item.state, from == 0 || from == 4 ? from : 1) << from;
  }
}

// The marks around a time carry meaning: parentheses for a length that is not counted, "+" for a
// start relative to its block, "=" for a summary's total. A file kind shows only the last part of
// its path, whereas a shout keeps its whole text, slash included.
TEST(PlayItem, CellTexts) {
  ChnItem movie(ikMovie);
  movie.text.Assign("C:\\clips\\intro.avi");
  movie.durationCounted = false;
  movie.SetDuration(90000);
  EXPECT_EQ(S(movie.DisplayName()), "intro.avi");
  EXPECT_EQ(S(movie.DurationText()), "(0:01:30.00)");
  EXPECT_EQ(S(movie.FadeText()), "0.1");
  movie.start = 5000;
  movie.startRelative = true;
  EXPECT_EQ(S(movie.StartText()), "+0:00:05.00");

  ChnItem shout;
  shout.Init(ikShout, 0, "GO a/b");
  EXPECT_EQ(S(shout.DisplayName()), "GO a/b");
  // A shout of no length gets an empty cell, not "0:00:00.00".
  shout.SetDuration(0);
  EXPECT_EQ(S(shout.DurationText()), "");
  EXPECT_EQ(S(shout.FadeText()), "");

  ChnItem wait(ikWaitTime);
  wait.startRelative = true;  // never shown for a wait time
  wait.start = 3600000;
  EXPECT_EQ(S(wait.StartText()), "1:00:00.00");
  // The duration of a wait time is a signed distance to its moment, negative when that has passed.
  // It is set on the field directly because it is not a length.
  wait.duration = -2000;
  EXPECT_EQ(S(wait.DurationText()), "-0:00:02.00");
  wait.duration = 2000;
  EXPECT_EQ(S(wait.DurationText()), "+0:00:02.00");

  ChnItem summary(ikSummary);
  summary.duration = 61000;
  EXPECT_EQ(S(summary.DurationText()), "=0:01:01.00");
}

// The four ways to start a slot differ in what they carry over. StartCopy takes text, duration,
// fade and the counted flag; StartSettings and StartKind leave the slot's text alone; StartNew
// empties it. StartKind and StartNew set the duration to 0, so a timed item needs SetDuration
// afterwards.
TEST(PlaySlot, StartsCopiesAndRuns) {
  ChnItem source;
  UncountedMovie(source, "m.avi", 4000, 300);
  source.state = isReady;

  ChnPlayItem slot;
  slot.StartCopy(source, 1000);
  EXPECT_EQ(S(slot.text.Strd()), "m.avi");
  EXPECT_EQ(slot.duration, 4000);
  EXPECT_EQ(slot.fade, 300);
  EXPECT_FALSE(slot.durationCounted);
  EXPECT_EQ(slot.state, isTaken);
  EXPECT_EQ(slot.start, 1000);
  // Until the first Advance, the rest is the full duration.
  EXPECT_EQ(slot.rest, 4000);

  // A marker text, to show which of the following starts leave it untouched.
  slot.text.Assign("kept");
  ChnItem logoOff(ikLogoOff);
  slot.StartSettings(logoOff, 2000);
  EXPECT_EQ(slot.kind, ikLogoOff);
  EXPECT_EQ(S(slot.text.Strd()), "kept");

  slot.StartKind(ikLogoOn, 250, 3000);
  EXPECT_EQ(slot.kind, ikLogoOn);
  EXPECT_EQ(slot.duration, 0);
  EXPECT_EQ(slot.fade, 250);
  EXPECT_EQ(S(slot.text.Strd()), "kept");

  slot.StartNew(ikVideo, 2, 400, 3000);
  EXPECT_EQ(slot.argument, 2);
  EXPECT_EQ(slot.duration, 0);
  EXPECT_EQ(slot.fade, 400);
  EXPECT_TRUE(slot.text.Strd().Empty());

  // Run: new finishes, taken and paused play, others stay.
  const int runs[9] = {0, 8, 2, 3, 4, 6, 6, 6, 8};
  for (int from = 0; from < 9; ++from) {
    ChnPlayItem s;
    // The kind matters to Run: a taken slot of kind ikEmpty would go to finished, and the entry
    // for state 5 expects playing.
    s.kind = ikPicture;
    s.state = from;
    s.Run();
    EXPECT_EQ(s.state, runs[from]) << from;
  }
  // A taken slot that holds nothing (the empty title of a logo item) has nothing to play.
  ChnPlayItem empty;
  empty.StartNew(ikEmpty, 0, 0, 3000);
  empty.Run();
  EXPECT_EQ(empty.state, isFinished);
}

// Advance measures from the time given to Start and returns true on the call that finishes the
// item. Started at 10000 with 1000 ms, the pause has 600 elapsed and 400 left at 10600, and ends
// at 11000.
TEST(PlaySlot, AdvanceFinishesOnlyTimedPlayingItems) {
  ChnPlayItem pause;
  pause.StartNew(ikPause, 0, 0, 0);
  pause.SetDuration(1000);
  // Moves the start from the 0 given to StartNew to 10000; the elapsed 600 below counts from here.
  pause.Start(10000);
  EXPECT_FALSE(pause.Advance(10500));  // taken, not yet running
  pause.Run();
  EXPECT_FALSE(pause.Advance(10600));
  EXPECT_EQ(pause.elapsed, 600);
  EXPECT_EQ(pause.rest, 400);
  EXPECT_TRUE(pause.Advance(11000));
  EXPECT_EQ(pause.state, isFinished);

  ChnPlayItem movie;
  ChnItem m;
  m.Init(ikMovie, 0, "m.avi");
  m.SetDuration(1000);
  movie.StartCopy(m, 0);
  movie.Run();
  EXPECT_FALSE(movie.Advance(5000));  // a clip ends with its timeline, not by time
  EXPECT_EQ(movie.rest, 4000);

  ChnPlayItem all;
  // The duration is 0 after StartNew, so no time has to pass: the first Advance finishes it, even
  // at the start time itself.
  all.StartNew(ikPauseAllFinish, 0, 0, 0);
  all.Run();
  EXPECT_TRUE(all.Advance(0));

  ChnPlayItem empty;
  EXPECT_FALSE(empty.Advance(100));
  EXPECT_EQ(empty.elapsed, 0);
}

// Time spent paused does not count. The picture has played 2000 ms when it stops at 3000; resumed
// at 10000, it runs as if started at 8000 and so ends at 8000 + 5000 = 13000.
TEST(PlaySlot, PauseKeepsElapsedAndDropsUnstarted) {
  ChnPlayItem slot;
  slot.StartNew(ikPicture, 0, 100, 0);
  slot.SetDuration(5000);
  slot.Start(1000);
  slot.Run();
  slot.Advance(3000);
  slot.Pause(true, 3000);
  EXPECT_EQ(slot.state, isPaused);
  slot.Pause(false, 10000);
  // Pause(false) only moves the timing; Run is what takes the slot from paused back to playing.
  slot.Run();
  slot.Advance(10000);
  EXPECT_EQ(slot.elapsed, 2000);
  EXPECT_FALSE(slot.Advance(12999));
  EXPECT_TRUE(slot.Advance(13000));

  ChnPlayItem taken;
  taken.StartNew(ikPicture, 0, 100, 0);
  taken.SetDuration(5000);
  taken.Start(1000);
  // Pausing a slot that was taken but not yet run gives the item up: the slot is new again with no
  // duration or fade, and a Run after that would finish it instead of playing it.
  taken.Pause(true, 2000);
  EXPECT_EQ(taken.state, isNew);
  EXPECT_EQ(taken.duration, 0);
  EXPECT_EQ(taken.fade, 0);

  ChnPlayItem due;
  due.StartNew(ikPicture, 0, 100, 0);
  due.Pause(false, 7000);  // resuming a taken slot starts it now
  EXPECT_EQ(due.start, 7000);
}

// ---- the ".ryn" line ---------------------------------------------------------------------

struct LineRead {
  const char* line;
  // Times are in milliseconds. A start is read only for a wait time and is 0 for the other kinds.
  std::int32_t kind, argument, start, duration, fade;
  // False only when a kind with a medium has its time in parentheses; on "VIDEO2 (0:00:03.00)" the
  // parentheses change nothing.
  bool counted;
  const char* text;
};

// A duration or fade missing from the line reads as 0, not as the kind's default, but a fade still
// stretches the duration: "[0.3]" alone gives 300 for both. The number joined to "video" or
// "default" is the argument, 1 when absent and at most 2, so "default3" gives 2. Keywords ignore
// case, and a shout loses its outer blanks but keeps the inner ones.
TEST(ItemLine, Reads) {
  const LineRead rows[] = {
      {"VIDEO2 (0:00:03.00) [0.5]", ikVideo, 2, 0, 3000, 500, true, ""},
      {"movie (0:01:30.00) clip.avi", ikMovie, 0, 0, 90000, 0, false, "clip.avi"},
      {"default3", ikDefault, 2, 0, 0, 0, true, ""},
      {"video", ikVideo, 1, 0, 0, 0, true, ""},
      {"wait operator", ikWaitOperator, 0, 0, 0, 0, true, ""},
      {"wait   FOLLOW", ikWaitFollow, 0, 0, 0, 0, true, ""},
      {"wait time 12:00", ikWaitTime, 0, 720000, 0, 0, true, ""},
      {"wait time *0:00:00.00", ikWaitTime, 0, 86400000, 0, 0, true, ""},
      {"picture [0.3] a.tga", ikPicture, 0, 0, 300, 300, true, "a.tga"},
      {"  shout  GO  now  ", ikShout, 0, 0, 0, 0, true, "GO  now"},
      {"waitshout done 1", ikWaitShout, 0, 0, 0, 0, true, "done 1"},
      {"pauseAllFinish", ikPauseAllFinish, 0, 0, 0, 0, true, ""},
      {"pause 0:00:02.00", ikPause, 0, 0, 2000, 0, true, ""},
      {"soundoff", ikSoundOff, 0, 0, 0, 0, true, ""},
      {"sound (0:00:10.00) s.wav", ikSound, 0, 0, 10000, 0, false, "s.wav"},
      {"titleOff", ikTitleOff, 0, 0, 0, 0, true, ""},
      {"title (0:00:09.99) t.spt", ikTitle, 0, 0, 9990, 0, false, "t.spt"},
      {"logoOn [0.2]", ikLogoOn, 0, 0, 200, 200, true, ""},
      {"logoOff", ikLogoOff, 0, 0, 0, 0, true, ""},
      {"logo 0:00:01.00 [0.1] l.tga", ikLogo, 0, 0, 1000, 100, true, "l.tga"},
      {"animlogo (0:00:04.00) [0.1] a.avi", ikAnimLogo, 0, 0, 4000, 100, false, "a.avi"},
      {"auxOn", ikAuxOn, 0, 0, 0, 0, true, ""},
      {"auxOff 0:00:01.00", ikAuxOff, 0, 0, 1000, 0, true, ""},
      {"picture [25] a.tga", ikPicture, 0, 0, 10000, 10000, true, "a.tga"},  // fade clamped
      {"picture (0:00:03.00 a.tga", ikPicture, 0, 0, 3000, 0, true, "a.tga"},  // no ")" needed
  };
  for (const auto& r : rows) {
    ChnItem item;
    ASSERT_TRUE(ParseItemLine(item, r.line, {})) << r.line;
    EXPECT_EQ(item.kind, r.kind) << r.line;
    EXPECT_EQ(item.argument, r.argument) << r.line;
    EXPECT_EQ(item.start, r.start) << r.line;
    EXPECT_EQ(item.duration, r.duration) << r.line;
    EXPECT_EQ(item.fade, r.fade) << r.line;
    EXPECT_EQ(item.durationCounted, r.counted) << r.line;
    EXPECT_EQ(S(item.text.Strd()), r.text) << r.line;
  }
  // A refused line also empties the item: the picture passed in does not survive, so a caller must
  // not go on using it after false.
  for (const char* none : {"", "   \t ", "summary", "summary =0:00:05.00", "unknown a.avi", "# note"}) {
    ChnItem item(ikPicture);
    EXPECT_FALSE(ParseItemLine(item, none, {})) << none;
    EXPECT_EQ(item.kind, ikEmpty);
  }
  // Waits are not initialised by a read: they stay in state 0 for the list to see.
  ChnItem wait;
  ASSERT_TRUE(ParseItemLine(wait, "wait follow", {}));
  EXPECT_EQ(wait.state, isEmpty);
}

// A wait for a time that cannot be a time of day would hold the list for
// hours or for ever: the line is refused with the reason. What can be one,
// written as the system writes it or with leading parts left out, reads, by
// the same reader as every other time of a line.
TEST(ItemLine, AWaitForWhatIsNoTimeOfDayIsRefusedWithItsReason) {
  // The leading part may be large as long as the total fits: "90:00" is 5400000 ms, while the 60
  // in "12:60:00.00" stands behind hours and is refused. Without "*" the total must stay below
  // 86400000; with it, exactly 172800000 is still accepted. Hours are checked before minutes and
  // seconds, so "25:61:61.00" reports the hours.
  const struct {
    const char* time;
    std::int32_t start;  // -1: refused
    const char* why;
  } rows[] = {
      {"23:59:59.99", 86399990, ""},
      {"0:00:00.00", 0, ""},
      {"*23:59:59.99", 172799990, ""},
      {"90:00", 5400000, ""},           // minutes and seconds: half past one
      {"3600", 3600000, ""},            // seconds alone
      {"12:00:00.999", 43200990, ""},  // digits past the hundredths are passed over
      {"10:00:00 [0.5]", 36000000, ""},
      {"(10:00:00.00)", 36000000, ""},  // in parentheses, as the list's reader takes any time
      {"*24:00:00.00", 172800000, ""},  // the next day's end, as the writer writes 172 800 000 ms
      {"*1440:00", 172800000, ""},
      {"24:00:00.00", -1, "the hours are above 23"},
      {"*24:00:00.01", -1, "it is past the end of the next day"},
      {"*25:00:00.00", -1, "it is past the end of the next day"},
      {"(noon)", -1, "it names no time"},
      {"25:61:61.00", -1, "the hours are above 23"},
      {"99999:00:00.00", -1, "the hours are above 23"},
      {"12:60:00.00", -1, "the minutes are above 59"},
      {"12:00:60.00", -1, "the seconds are above 59"},
      {"1440:00", -1, "it is past the end of the day"},
      {"86400", -1, "it is past the end of the day"},
      {"99999999999999999999", -1, "it is past the end of the day"},
      {"-1:00:00.00", -1, "it is before midnight"},
      {"", -1, "it names no time"},
      {"noon", -1, "it names no time"},
      {"12:", -1, "it is not a time"},
      {"12:00:00:00", -1, "it is not a time"},
      {"12.5x", -1, "it is not a time"},
  };
  for (const auto& r : rows) {
    const std::string line = std::string("wait time ") + r.time;
    ChnItem item;
    std::string refusal;
    const bool read = ParseItemLine(item, aStrd(line), {}, refusal);
    EXPECT_EQ(read, r.start >= 0) << line;
    if (r.start >= 0) {
      EXPECT_EQ(item.kind, ikWaitTime) << line;
      EXPECT_EQ(item.start, r.start) << line;
      EXPECT_EQ(refusal, "") << line;
    } else {
      EXPECT_EQ(refusal, std::string("the wait time is no time of day (") + r.why + ")") << line;
      // The overload without a reason must refuse the same lines.
      EXPECT_FALSE(ParseItemLine(item, aStrd(line), {})) << line;
    }
  }
  // Other lines say nothing more than before.
  std::string refusal = "left over";
  ChnItem item;
  // The reason is cleared, not left as it was, so an empty one after false means an unknown line
  // and not a bad time.
  EXPECT_FALSE(ParseItemLine(item, "banana", {}, refusal));
  EXPECT_EQ(refusal, "");
}

// The base is cut from the front of a path without regard to case, and a path outside it is
// written whole. A duration and fade of 0 are left out for the video, which leaves "video2 ".
TEST(ItemLine, Writes) {
  ChnItem movie;
  UncountedMovie(movie, "C:\\List\\clips\\intro.avi", 90000, 500);
  EXPECT_EQ(S(FormatItemLine(movie, "c:\\list\\").Strd()), "movie (0:01:30.00) [0.5] clips\\intro.avi");
  EXPECT_EQ(S(FormatItemLine(movie, "D:\\list\\").Strd()), "movie (0:01:30.00) [0.5] C:\\List\\clips\\intro.avi");

  ChnItem picture;
  picture.Init(ikPicture, 0, "/media/p.tga");
  picture.SetDuration(5000);
  EXPECT_EQ(S(FormatItemLine(picture, {}).Strd()), "picture 0:00:05.00 [0.1] /media/p.tga");

  ChnItem wait(ikWaitTime);
  wait.start = 86400000;
  EXPECT_EQ(S(FormatItemLine(wait, "x\\").Strd()), "wait time *0:00:00.00");

  ChnItem video;
  video.Init(ikVideo, 2);
  video.SetFade(0);
  video.SetDuration(0);
  EXPECT_EQ(S(FormatItemLine(video, {}).Strd()), "video2 ");  // kinds without a file end with a blank

  ChnItem summary(ikSummary);
  // Summaries go one way: they can be written, but the reader refuses them.
  EXPECT_EQ(S(FormatItemLine(summary, {}).Strd()), "summary");
}

// Every kind written with and without a base reads back to the same item.
TEST(ItemLine, EveryKindRoundTrips) {
  for (const char* base : {"", "/lists/day1/", "C:\\Lists\\"}) {
    // Relies on the kinds being numbered without gaps between these two; a kind added outside the
    // range would not be tested. The summary must stay outside it, since its line does not read
    // back.
    for (std::int32_t kind = ikPause; kind <= ikPauseAllFinish; ++kind) {
      ChnItem item;
      // The blank in the name checks that the path runs to the end of the line.
      std::string path = std::string(base) + "clips/item " + std::to_string(kind) + ".avi";
      const bool file = kind == ikPicture || kind == ikMovie || kind == ikSound || kind == ikLogo ||
                        kind == ikTitle || kind == ikAnimLogo;
      const aStrd text = file ? aStrd(path) : (kind == ikShout || kind == ikWaitShout) ? aStrd("cue  B") : aStrd();
      item.Init(kind, kind == ikVideo || kind == ikDefault ? 2 : 0, text);
      if (item.HasMediaDuration()) {
        // Alternates by kind, so that both the plain and the parenthesised form of a medium's time
        // are written.
        item.durationCounted = (kind % 2) == 0;
        item.SetDuration(61230);
      } else if (item.TakesDuration()) {
        // A shout's line has no place for a duration, as what follows the keyword is its text; any
        // other value would be lost. The times used here are multiples of 10 ms for the same
        // reason: nothing finer is written.
        item.SetDuration(kind == ikShout ? 0 : 2500);
      }
      if (item.TakesFade()) item.SetFade(700);
      if (kind == ikWaitTime) item.start = 90061230;

      aString line = FormatItemLine(item, base);
      ChnItem back;
      ASSERT_TRUE(ParseItemLine(back, line.Strd(), base)) << line.Strd().Str();
      const std::string where = std::string(base) + " | " + line.Strd().Str();
      EXPECT_EQ(back.kind, item.kind) << where;
      EXPECT_EQ(back.argument, item.argument) << where;
      EXPECT_EQ(back.duration, item.duration) << where;
      EXPECT_EQ(back.fade, item.fade) << where;
      EXPECT_EQ(back.durationCounted, item.durationCounted) << where;
      EXPECT_EQ(back.start, kind == ikWaitTime ? item.start : 0) << where;
      EXPECT_EQ(S(back.text.Strd()), S(item.text.Strd())) << where;
      // The empty base is skipped because find("") succeeds at position 0 in any line, which would
      // fail the check.
      if (file && *base) {
        EXPECT_EQ(line.Strd().Str().find(base), std::string::npos) << where;
      }
    }
  }
}

// A drive letter or a leading "/" makes a path whole; anything else, a leading backslash included,
// gets the base put in front. No separator is added in between, so the base must end with one.
TEST(ItemLine, PathsAgainstBase) {
  const struct {
    const char* line;
    const char* base;
    const char* text;
  } rows[] = {
      {"picture a.tga", "", "a.tga"},                         // stays relative without base
      {"picture sub\\a.tga", "C:\\L\\", "C:\\L\\sub\\a.tga"},  // relative: base in front
      {"picture \\a.tga", "C:\\L\\", "C:\\L\\\\a.tga"},       // no drive, leading separator
      {"picture D:\\a.tga", "C:\\L\\", "D:\\a.tga"},          // another drive: whole
      {"picture /srv/a.tga", "/lists/", "/srv/a.tga"},        // from the root of this host: whole
      {"picture a.tga", "/lists/", "/lists/a.tga"},
  };
  for (const auto& r : rows) {
    ChnItem item;
    ASSERT_TRUE(ParseItemLine(item, r.line, r.base));
    EXPECT_EQ(S(item.text.Strd()), r.text) << r.line;
  }
}

}  // namespace
