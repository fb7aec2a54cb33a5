// The play-list model: offering and taking items through the blocks, the
// wait rules, editing rows, block timing, the cell colours drawn through the
// grid helper, and ".ryn" files saved and loaded.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include <QImage>
#include <QPainter>

#include <cstdarg>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/gui/draw_grid.h"
#include "playout/engine/items/item_line.h"
#include "playout/engine/items/play_list.h"
#include "vantor/testing/qt_app.h"
#include "vantor/testing/temp_root.h"

// Every open of one watched file, seen as it happens: the list file can be
// changed or taken away between two reads of it, as another program might.
namespace watch {
std::string path;
int opens = 0;
std::function<void()> beforeSecondOpen;
bool inside = false;

int Opened(const char* name) {
  if (!inside && !path.empty() && name && path == name && ++opens == 2 && beforeSecondOpen) {
    inside = true;
    beforeSecondOpen();
    inside = false;
  }
  return 0;
}
}  // namespace watch

// The platform opens files with open(), which this definition stands in for.
extern "C" int open(const char* name, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  static auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
  watch::Opened(name);
  return real(name, flags, mode);
}

namespace {

using vantor::testing::ReadText;
using vantor::testing::WriteText;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new vantor::testing::QtAppEnvironment<>());

// The channel as the list sees it: takes what it is given when told to.
class FakePlayer : public ChnListPlayer {
 public:
  std::int32_t Now() override { return now; }
  bool IsReadyForNext() const override { return ready; }
  bool IsWaitingOnlyForItem() const override { return !ready && waiting; }
  bool IsWaitingOnlyForShout() const override { return !ready && waitingForShout; }
  ChnItem* CurrentItem() const override { return current; }
  void FinishCurrent() override {
    if (current) current->ResetState();
    current = nullptr;
    ++finished;
  }
  void SetHold(bool on) override { hold = on; }
  void Dispatch() override {
    hold = false;
    if (current) taken.push_back(FormatItemLine(*current, {}).Strd().Str());
    current = nullptr;
  }
  std::int32_t RestTimeFixed() const override { return restFixed; }
  std::int32_t RestTime() const override { return rest; }

  std::int32_t now = 0, restFixed = 0, rest = 0;
  bool ready = true, waiting = false, waitingForShout = false, hold = false;
  int finished = 0;
  ChnItem* current = nullptr;
  std::vector<std::string> taken;
};

std::vector<std::string> Rows(const ChnItemList& list, aStrd base = {}) {
  std::vector<std::string> rows;
  for (std::int32_t i = 0; i < list.Count(); ++i) rows.push_back(FormatItemLine(*list.Item(i), base).Strd().Str());
  return rows;
}

class PlayListTest : public vantor::testing::TempRootTest {
 protected:
  // Loads lines as a ".ryn" file into the list.
  void Load(ChnItemList& list, const std::string& lines) {
    const std::string path = File("load.ryn");
    ASSERT_TRUE(WriteText(path, lines));
    ASSERT_TRUE(list.LoadFile(aStrd(path)));
  }
  // What the operator interface's timer does: offer, then take when due.
  void Offer(ChnItemList& list) {
    if (!player_.current) player_.current = list.NextItem();
  }
  // Every log line, joined from its parts, into `log` until the test ends
  // (or sets another sink).
  void CaptureLog(std::vector<std::string>& log) {
    SetLogSink({[](void*, std::int32_t) { return true; },
                [](void* user, std::int32_t, const aStrd* parts, std::int32_t n) {
                  std::string line;
                  for (std::int32_t i = 0; i < n; ++i) line += parts[i].Str();
                  static_cast<std::vector<std::string>*>(user)->push_back(line);
                },
                &log});
  }
  // A test that stops early must not leave the sink writing into its log.
  void TearDown() override {
    SetLogSink({});
    vantor::testing::TempRootTest::TearDown();
  }

  FakePlayer player_;
};

TEST_F(PlayListTest, ClearedListOffersNothing) {
  ChnItemList list(&player_);
  list.SetRunning(true);
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"wait operator", "summary"}));
  EXPECT_EQ(list.NextItem(), nullptr);
  EXPECT_EQ(list.Cursor(), 1);
  EXPECT_EQ(list.NextRow(), 1);
  EXPECT_EQ(list.NextItem(), nullptr);
}

TEST_F(PlayListTest, OffersAndTakesThroughTheBlocks) {
  ChnItemList list(&player_);
  Load(list, "wait operator\r\npause 0:00:02.00\r\npause 0:00:03.00\r\n\r\nwait follow\r\npause 0:00:01.00\r\n");
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"wait operator", "pause 0:00:02.00 ", "pause 0:00:03.00 ", "summary",
                                                  "wait follow", "pause 0:00:01.00 ", "summary"}));
  list.SetRunning(true);
  std::vector<std::string> log;
  CaptureLog(log);

  Offer(list);
  ASSERT_EQ(player_.current, list.Item(1));
  EXPECT_EQ(list.Mark(), 1);
  EXPECT_EQ(list.NextRow(), 2);
  EXPECT_TRUE(list.IsNextWait());
  EXPECT_FALSE(list.IsTakeDue());  // the operator's wait holds the block
  player_.ready = false;
  player_.waiting = player_.waitingForShout = true;
  EXPECT_FALSE(list.IsTakeHeldByItem()) << "the operator holds it, not its item";
  EXPECT_FALSE(list.IsTakeHeldByShout()) << "the operator holds it, not a wait for a shout";
  player_.ready = true;
  player_.waiting = player_.waitingForShout = false;
  player_.now = 5000;
  list.Take();
  EXPECT_EQ(list.Item(0)->start, 5000);  // the wait records when it was left
  EXPECT_EQ(list.Item(1)->start, 5000);
  EXPECT_EQ(list.Cursor(), 2);

  Offer(list);
  ASSERT_EQ(player_.current, list.Item(2));
  EXPECT_TRUE(list.IsTakeDue());  // an ordinary item follows as soon as the channel is ready
  player_.ready = false;
  EXPECT_FALSE(list.IsTakeDue());
  EXPECT_FALSE(list.IsTakeHeldByItem());
  player_.waiting = true;
  EXPECT_TRUE(list.IsTakeHeldByItem());
  player_.waiting = false;
  player_.waitingForShout = true;
  EXPECT_TRUE(list.IsTakeHeldByShout());
  EXPECT_FALSE(list.IsTakeHeldByItem());
  player_.waitingForShout = false;
  player_.ready = true;
  list.Take();

  Offer(list);  // past the summary and the follow wait
  ASSERT_EQ(player_.current, list.Item(5));
  EXPECT_EQ(list.Cursor(), 4);
  EXPECT_TRUE(list.IsTakeDue());
  list.Take();

  Offer(list);
  EXPECT_EQ(player_.current, nullptr);
  EXPECT_EQ(list.Cursor(), 6);
  EXPECT_EQ(player_.taken,
            (std::vector<std::string>{"pause 0:00:02.00 ", "pause 0:00:03.00 ", "pause 0:00:01.00 "}));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], " List.Take:[pause 0:00:02.00 ]");
  SetLogSink({});

  // A list that is not running takes nothing.
  list.SetRunning(false);
  player_.current = list.Item(1);
  list.Take();
  EXPECT_EQ(player_.taken.size(), 3u);
  EXPECT_FALSE(list.IsTakeDue());
}

TEST_F(PlayListTest, WaitTimeIsDueFortyMillisecondsEarly) {
  ChnItemList list(&player_);
  Load(list, "wait time 0:01:00.00\r\npause\r\n");
  list.SetRunning(true);
  Offer(list);
  ASSERT_NE(player_.current, nullptr);
  EXPECT_TRUE(list.IsCurrentWaitTime());
  player_.now = 59959;
  EXPECT_FALSE(list.IsTakeDue());
  // An item still getting ready holds the take only once its time has come.
  player_.ready = false;
  player_.waiting = true;
  EXPECT_FALSE(list.IsTakeHeldByItem());
  player_.now = 59960;
  EXPECT_TRUE(list.IsTakeHeldByItem());
  EXPECT_FALSE(list.IsTakeDue());
  player_.ready = true;
  EXPECT_FALSE(list.IsTakeHeldByItem());
  EXPECT_TRUE(list.IsTakeDue());
  list.Take();
  EXPECT_EQ(list.Item(0)->start, 60000);  // a wait time keeps its own start
}

TEST_F(PlayListTest, JumpingTheCursorReleasesTheOfferedItemAndHolds) {
  ChnItemList list(&player_);
  Load(list, "wait follow\r\npause\r\n\r\nwait follow\r\npause\r\n");
  list.SetRunning(true);
  Offer(list);
  ASSERT_EQ(player_.current, list.Item(1));
  list.CellDblClick(0, 2);  // onto a summary: the cursor goes to the wait after it
  EXPECT_EQ(player_.current, nullptr);
  EXPECT_TRUE(player_.hold);
  EXPECT_EQ(list.Mark(), 0);
  EXPECT_EQ(list.Cursor(), 3);
  Offer(list);
  EXPECT_EQ(player_.current, list.Item(4));
}

TEST_F(PlayListTest, EditingKeepsTheBlocks) {
  ChnItemList list;
  list.InsertItem(ikPicture, 0, 5000, 100, false);
  list.InsertWaitFollow();
  list.InsertItem(ikPause, 0, 2000, 0, false);
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"wait operator", "picture 0:00:05.00 [0.1] ", "summary",
                                                  "wait follow", "pause 0:00:02.00 ", "summary"}));
  // Replacing the picture.
  list.Select(1);
  list.SetInsertMode(false);
  list.InsertItem(ikVideo, 2, 3000, 200, false);
  EXPECT_EQ(Rows(list)[1], "video2 0:00:03.00 [0.2] ");
  EXPECT_EQ(list.Count(), 6);
  // Replacing a wait with a wait changes only its kind.
  list.Select(3);
  list.InsertWaitTime();
  EXPECT_EQ(Rows(list)[3], "wait time *0:00:00.00");
  EXPECT_EQ(list.Count(), 6);
  list.SetInsertMode(true);

  // Row 0, the last row and summaries stay.
  for (std::int32_t row : {0, 2, 5}) {
    list.Select(row);
    list.DeleteSelected();
    EXPECT_EQ(list.Count(), 6) << row;
  }
  // Deleting a wait merges its block with the one before.
  list.Select(3);
  list.DeleteSelected();
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"wait operator", "video2 0:00:03.00 [0.2] ", "pause 0:00:02.00 ",
                                                  "summary"}));
  EXPECT_EQ(list.Selection(), 2);

  // Clicks on the cells toggle the wait kind and the counted duration.
  list.CellClick(ChnItemList::kColState, 0);
  EXPECT_EQ(list.Item(0)->kind, ikWaitFollow);
  list.CellClick(ChnItemList::kColState, 0);
  EXPECT_EQ(list.Item(0)->kind, ikWaitTime);
  EXPECT_EQ(list.Item(0)->start, kMsPerDay);
  list.CellClick(ChnItemList::kColState, 0);
  EXPECT_EQ(list.Item(0)->kind, ikWaitOperator);
  list.Select(1);
  list.InsertItem(ikMovie, 0, 0, 0, false);
  ASSERT_EQ(list.Item(2)->kind, ikMovie);
  EXPECT_TRUE(list.Item(2)->durationCounted);
  list.CellClick(ChnItemList::kColDuration, 2);
  EXPECT_FALSE(list.Item(2)->durationCounted);
  list.CellClick(ChnItemList::kColDuration, 1);  // not a medium: stays counted
  EXPECT_TRUE(list.Item(1)->durationCounted);
}

TEST_F(PlayListTest, ItemsAddedAtTheEndAreOfferedNext) {
  ChnItemList list(&player_);
  list.SetRunning(true);
  EXPECT_EQ(list.NextItem(), nullptr);
  list.Select(list.Count() - 1);
  list.InsertItem(ikPause, 0, 1000, 0, false);
  EXPECT_EQ(list.Cursor(), 1);
  Offer(list);
  ASSERT_NE(player_.current, nullptr);
  EXPECT_EQ(player_.current->kind, ikPause);
}

TEST_F(PlayListTest, EditCellsFollowTheirRules) {
  ChnItemList list;
  list.InsertItem(ikPicture, 0, 5000, 100, false);
  list.InsertItem(ikShout, 0, 1000, 0, false);
  const struct {
    int col, row;
    bool allowed;
  } cells[] = {{3, 1, true},  {4, 1, true},  {2, 1, false}, {6, 1, false}, {6, 2, true},
               {4, 2, false}, {2, 0, false}, {3, 0, false}, {3, 9, false}};
  for (const auto& c : cells) {
    bool allow = true;
    list.EditShow(c.col, c.row, allow);
    EXPECT_EQ(allow, c.allowed) << c.col << "," << c.row;
  }
  std::string text;
  list.GetEditText(3, 1, text);
  EXPECT_EQ(text, "0:00:05.00");
  list.SetEditText(4, 1, "7.5");
  EXPECT_EQ(list.Item(1)->fade, 7500);
  EXPECT_EQ(list.Item(1)->duration, 7500);
  list.SetEditText(3, 1, "2");
  EXPECT_EQ(list.Item(1)->duration, 2000);
  EXPECT_EQ(list.Item(1)->fade, 2000);
  list.SetEditText(6, 2, "ALL GO");
  EXPECT_EQ(list.Item(2)->DisplayName().Str(), "ALL GO");
}

TEST_F(PlayListTest, TimingPlansTheBlocks) {
  ChnItemList list(&player_);
  Load(list,
       "wait operator\r\npause 0:00:02.00\r\nmovie (0:00:05.00) m.avi\r\npauseAllFinish\r\n"
       "wait time 0:10:00.00\r\npause 0:00:01.00\r\n");
  ASSERT_EQ(list.Count(), 8);
  player_.now = 100000;
  list.UpdateTiming();
  const struct {
    std::int32_t start, duration;
    bool relative;
  } expect[] = {
      {100000, 0, false}, {0, 2000, true},      {2065, 5000, true}, {2130, 5000, true},
      {7195, 7195, true}, {600000, 492805, false}, {600000, 1000, false}, {601065, 1065, false},
  };
  for (std::int32_t row = 0; row < 8; ++row) {
    EXPECT_EQ(list.Item(row)->start, expect[row].start) << row;
    EXPECT_EQ(list.Item(row)->duration, expect[row].duration) << row;
    EXPECT_EQ(list.Item(row)->startRelative, expect[row].relative) << row;
  }
  EXPECT_EQ(list.BlockLength(), 0);
  EXPECT_EQ(list.Item(5)->DurationText().Str(), "+0:08:12.80");

  // Late: the wait time shows how far it is behind.
  player_.now = 700000;
  list.UpdateTiming();
  EXPECT_EQ(list.Item(5)->duration, -107195);
  EXPECT_EQ(list.Item(5)->DurationText().Str(), "-0:01:47.19");
  EXPECT_EQ(list.CellColour(ChnItemList::kColDuration, 5), static_cast<TColor>(0x0000FF));
}

// Durations at and past what 32 bits of milliseconds hold (596:31:23.647),
// and saturated ones, plan without overflow: what lies past them saturates.
TEST_F(PlayListTest, LongTimesSaturateInTheTiming) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  for (const char* line : {"pause 596:31:23.59", "pause 596:31:23.64", "pause 99999999:00:00",
                           "movie 596:31:23.59 m.avi", "pause *9999999999:59:59.99"}) {
    SCOPED_TRACE(line);
    ChnItemList list(&player_);
    Load(list, std::string("wait follow\r\n") + line + "\r\npause 0:00:01.00\r\n");
    ASSERT_EQ(list.Count(), 4);
    ASSERT_GE(list.Item(1)->duration, 2147483590);
    player_.now = 1000;
    list.UpdateTiming();
    EXPECT_EQ(list.Item(1)->start, 1000);
    EXPECT_EQ(list.Item(2)->start, kMax);
    EXPECT_EQ(list.Item(3)->start, kMax);
    EXPECT_EQ(list.Item(3)->duration, kMax);
    // Once both are played, the played block's summary saturates the same way.
    list.SetRunning(true);
    for (int take = 0; take < 2; ++take) {
      Offer(list);
      list.Take();
    }
    player_.restFixed = player_.rest = kMax;
    list.UpdateTiming();
    EXPECT_EQ(list.Item(3)->start, kMax);
    EXPECT_EQ(list.Item(3)->duration, kMax);
  }
}

TEST_F(PlayListTest, TimingOfTheRunningBlockAndWaitsForAllToFinish) {
  ChnItemList list(&player_);
  Load(list, "wait follow\r\npause 0:00:10.00\r\n\r\nwait follow\r\npauseAllFinish\r\n");
  list.SetRunning(true);
  Offer(list);
  player_.now = 1000;
  list.Take();
  Offer(list);  // past the summary to the next block's item
  ASSERT_EQ(player_.current, list.Item(4));
  player_.now = 4000;
  player_.restFixed = 7000;
  player_.rest = 9000;
  list.UpdateTiming();
  // The played block's summary: from its item's take to its planned end.
  EXPECT_EQ(list.Item(2)->start, 11065);
  EXPECT_EQ(list.Item(2)->duration, 10065);
  // The pause until all finish waits for whatever still plays; its block,
  // which follows at once, is the one running now.
  EXPECT_EQ(list.Item(4)->duration, 9000);
  EXPECT_EQ(list.BlockLength(), 9065);
  EXPECT_EQ(list.BlockRemaining(), 9065);
  EXPECT_EQ(list.BlockElapsed(), 0);
  player_.restFixed = player_.rest = 0;
  list.UpdateTiming();
  EXPECT_EQ(list.Item(4)->duration, 0);

  // With an operator's wait ahead, the played block is the running one.
  player_.restFixed = 7000;
  list.CellClick(ChnItemList::kColState, 3);
  list.CellClick(ChnItemList::kColState, 3);
  ASSERT_EQ(list.Item(3)->kind, ikWaitOperator);
  list.UpdateTiming();
  EXPECT_EQ(list.BlockLength(), 10065);
  EXPECT_EQ(list.BlockRemaining(), 7065);
  EXPECT_EQ(list.BlockElapsed(), 3000);
}

TEST_F(PlayListTest, ShiftDayBackLowersEveryStart) {
  ChnItemList edited;
  edited.InsertWaitTime();
  edited.ShiftDayBack();  // without a player nothing moves
  EXPECT_EQ(edited.Item(2)->start, kMsPerDay);

  ChnItemList list(&player_);
  list.InsertWaitTime();
  list.Item(2)->start = kMsPerDay + 3600000;
  list.ShiftDayBack();
  EXPECT_EQ(list.Item(2)->start, 3600000);
}

TEST_F(PlayListTest, SaveThenLoadKeepsTheRows) {
  ASSERT_TRUE(WriteText(File("p.tga"), std::string(18, '\0')));
  const std::string base = Dir() + "/";
  ChnItemList list;
  list.InsertFile(ChnItemList::kPagePicture, aStrd(File("p.tga")), 4000, 300);
  list.InsertItem(ikVideo, 1, 2000, 100, false);
  list.InsertFile(ChnItemList::kPageMovie, "/elsewhere/m.avi", 0, 100);  // no such file: error
  list.InsertWaitTime();
  list.Selected()->start = 90061230;
  list.InsertItem(ikShout, 0, 0, 0, false);
  list.Selected()->text.Assign("GO  NOW");
  list.InsertWaitOperator();
  list.InsertItem(ikPauseAllFinish, 0, 0, 0, false);
  EXPECT_EQ(list.Item(3)->state, isError);

  const std::string path = File("day.ryn");
  ASSERT_TRUE(SavePlayList(list, aStrd(path)));
  EXPECT_EQ(ReadText(path),
            "wait operator\r\npicture 0:00:04.00 [0.3] p.tga\r\nvideo1 0:00:02.00 [0.1] \r\n"
            "movie 0:00:00.10 [0.1] /elsewhere/m.avi\r\n\r\nwait time *1:01:01.23\r\nshout GO  NOW\r\n\r\n"
            "wait operator\r\npauseAllFinish \r\n");

  ChnItemList back;
  ASSERT_TRUE(back.LoadFile(aStrd(path)));
  EXPECT_EQ(Rows(back, aStrd(base)), Rows(list, aStrd(base)));
  EXPECT_EQ(back.Item(1)->text.Strd().Str(), File("p.tga"));
  EXPECT_EQ(back.Item(1)->state, isNew);
  EXPECT_EQ(back.Item(3)->state, isError);

  // Loading adds at the selection: a second copy after the first.
  back.Select(back.Count() - 1);
  ASSERT_TRUE(LoadPlayList(back, aStrd(path), false));
  std::vector<std::string> twice = Rows(list, aStrd(base));
  const std::vector<std::string> once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Rows(back, aStrd(base)), twice);

  // A file that is not there changes nothing.
  EXPECT_FALSE(back.LoadFile(aStrd(File("none.ryn"))));
  EXPECT_EQ(back.Count(), static_cast<std::int32_t>(twice.size()));
}

// Loading reads the file once and replaces the list with what that read
// found: a file changed, or taken away, by the time it would have been read
// again changes nothing of what loads.
TEST_F(PlayListTest, AListIsReadOnceAndLoadsWholeOrNotAtAll) {
  const std::string path = File("once.ryn");
  const struct {
    const char* what;
    std::function<void()> between;
  } rows[] = {
      {"unchanged", nullptr},
      {"rewritten", [&] { WriteText(path, "shout OTHER\r\n"); }},
      {"taken away", [&] { ::unlink(path.c_str()); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(WriteText(path, "wait operator\r\nshout ONE\r\nshout TWO\r\n"));
    ChnItemList list;
    Load(list, "shout BEFORE\r\n");
    watch::path = path;
    watch::opens = 0;
    watch::beforeSecondOpen = r.between;
    std::string why;
    const bool loaded = list.LoadFile(aStrd(path), &why);
    watch::path.clear();
    watch::beforeSecondOpen = nullptr;
    EXPECT_TRUE(loaded) << why;
    EXPECT_EQ(watch::opens, 1);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"wait operator", "shout ONE", "shout TWO", "summary"}));
  }
}

// Every list the program writes loads back the same: items of every kind,
// with every time form the writer produces (nothing, plain, "*" for the next
// day and beyond, in parentheses when not counted), fades, and wait times
// from midnight to the next day's end, "*24:00:00.00". (A list holds no
// negative time: the editor takes none, and the day's change keeps waits at
// or after midnight.)
TEST_F(PlayListTest, EveryKindAndEveryWrittenTimeFormLoadsBackTheSame) {
  const std::string base = Dir() + "/";
  ChnItemList list;
  struct Row {
    std::int32_t kind, argument, duration, fade;
    bool counted;
    const char* file;
  };
  const Row rows[] = {
      {ikPause, 0, 0, 0, true, ""},
      {ikVideo, 1, 1500, 100, true, ""},
      {ikVideo, 2, 3723450, 10000, true, ""},
      {ikDefault, 1, 86400000, 500, true, ""},
      {ikDefault, 2, 90061230, 0, true, ""},
      {ikPicture, 0, 2147483640, 300, true, "p.tga"},
      {ikMovie, 0, 90000, 500, false, "clips\\intro.avi"},
      {ikMovie, 0, 0, 0, false, "/elsewhere/m.avi"},
      {ikSound, 0, 172800000, 0, false, "tone.wav"},
      {ikSoundOff, 0, 0, 0, true, ""},
      {ikAuxOn, 0, 1000, 0, true, ""},
      {ikAuxOff, 0, 0, 0, true, ""},
      {ikLogo, 0, 5000, 1000, true, "logo.tga"},
      {ikLogoOn, 0, 200, 200, true, ""},
      {ikLogoOff, 0, 10, 0, true, ""},
      {ikTitle, 0, 9200, 0, false, "news.spt"},
      {ikTitleOff, 0, 0, 0, true, ""},
      {ikAnimLogo, 0, 0, 0, false, "anim.avi"},
      {ikPauseAllFinish, 0, 0, 0, true, ""},
  };
  for (const Row& r : rows) {
    list.InsertItem(r.kind, r.argument, r.duration, r.fade, false);
    ChnItem* item = list.Selected();
    item->SetFade(r.fade);
    item->SetDuration(r.duration);
    item->durationCounted = r.counted;
    if (*r.file) item->text.Assign(aStrd(r.file[0] == '/' ? std::string(r.file) : base + r.file));
  }
  for (std::int32_t start : {0, 36000000, 86399990, 86400000, 90061230, 172800000}) {
    list.InsertWaitTime();
    list.Selected()->start = start;
    list.InsertItem(ikShout, 0, 0, 0, false);
    list.Selected()->text.Assign("GO  NOW");
  }
  list.InsertWaitFollow();
  list.InsertItem(ikWaitShout, 0, 0, 0, false);
  list.Selected()->text.Assign("READY");
  list.InsertWaitOperator();

  const std::string path = File("every.ryn");
  ASSERT_TRUE(SavePlayList(list, aStrd(path)));
  const std::string written = ReadText(path);
  for (const char* form : {"video1 0:00:01.50 [0.1]", "video2 1:02:03.45 [10.0]", "default1 *0:00:00.00 [0.5]",
                           "default2 *1:01:01.23", "picture *572:31:23.64 [0.3] p.tga", "sound (*24:00:00.00) tone.wav",
                           "logoOn 0:00:00.20 [0.2]", "logoOff 0:00:00.01", "movie (0:00:00.00) /elsewhere/m.avi",
                           "animlogo (0:00:00.00) anim.avi", "wait time 0:00:00.00", "wait time 23:59:59.99",
                           "wait time *0:00:00.00", "wait time *24:00:00.00", "wait follow", "waitshout READY"})
    EXPECT_NE(written.find(form), std::string::npos) << form << " in\n" << written;

  std::vector<std::string> log;
  CaptureLog(log);
  ChnItemList back;
  ASSERT_TRUE(back.LoadFile(aStrd(path)));
  EXPECT_EQ(Rows(back, aStrd(base)), Rows(list, aStrd(base)));
  ASSERT_EQ(back.Count(), list.Count());
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const ChnItem &a = *list.Item(i), &b = *back.Item(i);
    SCOPED_TRACE(FormatItemLine(a, aStrd(base)).Strd().Str());
    EXPECT_EQ(b.kind, a.kind);
    EXPECT_EQ(b.argument, a.argument);
    EXPECT_EQ(b.duration, a.duration);
    EXPECT_EQ(b.fade, a.fade);
    EXPECT_EQ(b.durationCounted, a.durationCounted);
    EXPECT_EQ(b.text.Strd().Str(), a.text.Strd().Str());
    if (a.kind == ikWaitTime) EXPECT_EQ(b.start, a.start);
  }
  for (const std::string& line : log) EXPECT_EQ(line.find("left out"), std::string::npos) << line;
}

// The editor and the day's change keep a wait time a time of day, so what they
// leave is saved in a form the list's reader takes back.
TEST_F(PlayListTest, EditedAndShiftedWaitTimesStayTimesOfDay) {
  ChnItemList list(&player_);
  list.InsertWaitTime();
  std::int32_t row = 0;
  while (row < list.Count() && list.Item(row)->kind != ikWaitTime) ++row;
  ASSERT_LT(row, list.Count());
  const struct {
    const char* typed;
    std::int32_t start;  // what the row holds after it
  } edits[] = {
      {"10:00", 600000},           {"*24:00:00.00", 172800000}, {"99999:00:00.00", 172800000},
      {"25:61:61.00", 172800000},  {"-1:00:00.00", 172800000},  {"noon", 172800000},
      {"(12:00:00.00", 172800000}, {"23:59:59.99", 86399990},   {"*24:00:00.01", 86399990},
  };
  for (const auto& e : edits) {
    list.SetEditText(2, row, e.typed);
    EXPECT_EQ(list.Item(row)->start, e.start) << e.typed;
  }
  list.SetEditText(2, row, "10:00:00.00");
  // A length below zero is no length: a picture's cell keeps the one it had.
  ChnItemList pictures;
  pictures.InsertItem(ikPicture, 0, 5000, 100, false);
  pictures.SetEditText(3, 1, "-0:00:05.00");
  EXPECT_EQ(pictures.Item(1)->duration, 5000);
  EXPECT_EQ(pictures.Item(1)->fade, 100);
  list.InsertWaitTime();
  list.Selected()->start = kMsPerDay + 3600000;
  list.ShiftDayBack();
  EXPECT_EQ(list.Item(row)->start, 0) << "passed before the new day: due at once, at its midnight";
  EXPECT_EQ(list.Selected()->start, 3600000);
  const std::string path = File("shifted.ryn");
  ASSERT_TRUE(SavePlayList(list, aStrd(path)));
  ChnItemList back;
  ASSERT_TRUE(back.LoadFile(aStrd(path)));
  EXPECT_EQ(Rows(back), Rows(list));
}

// Whatever a file holds, a loaded list keeps its block shape: a wait first, a
// summary last, and every later wait right after a summary.
// Lines may end in CR LF, LF or CR alone (or a mixture): the rows are the same.
TEST_F(PlayListTest, LinesEndingInCrLfOrCrReadAlike) {
  const std::vector<std::string> expected = {"wait operator", "pause 0:00:02.00 ", "summary", "wait follow",
                                             "pause 0:00:01.00 ", "summary"};
  for (const char* end : {"\r\n", "\n", "\r", "\n\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    ChnItemList list;
    const std::string e = end;
    Load(list, "wait operator" + e + "pause 0:00:02.00" + e + e + "wait follow" + e + "pause 0:00:01.00");
    EXPECT_EQ(Rows(list), expected);
  }
  ChnItemList mixed;
  Load(mixed, "wait operator\rpause 0:00:02.00\r\n\nwait follow\npause 0:00:01.00\r");
  EXPECT_EQ(Rows(mixed), expected);
}

// A line that holds no item it knows is left out and reported with its
// number; blank lines and the summaries the list writes are not.
TEST_F(PlayListTest, UnknownLinesAreReportedWithTheirNumber) {
  std::vector<std::string> log;
  CaptureLog(log);
  ChnItemList list;
  Load(list, "wait operator\rpause 0:00:02.00\r  \rSummary\rbanana 12\rpause 0:00:01.00\rpicutre a.tga\r");
  SetLogSink({});
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"wait operator", "pause 0:00:02.00 ", "pause 0:00:01.00 ",
                                                  "summary"}));
  const std::string file = File("load.ryn");
  EXPECT_EQ(log, (std::vector<std::string>{
                     " Play list " + file + " line 5: not a play-list item, left out: banana 12",
                     " Play list " + file + " line 7: not a play-list item, left out: picutre a.tga"}));
}

TEST_F(PlayListTest, LoadedListsKeepTheirBlocks) {
  const char* const words[] = {"wait operator", "wait time 1:00", "wait follow", "pause", "summary", "",
                               "video2 (0:00:03.00) [0.5]", "shout x", "movie (5) m.avi", "nonsense", "default3 -1"};
  std::uint32_t x = 12345;
  auto next = [&x](std::uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const std::uint32_t lines = next(12);
    for (std::uint32_t i = 0; i < lines; ++i) text += std::string(words[next(11)]) + (next(2) ? "\r\n" : "\n");
    ChnItemList list;
    Load(list, text);
    if (next(2)) {  // and once more into the middle
      list.Select(static_cast<std::int32_t>(next(static_cast<std::uint32_t>(list.Count()))));
      ASSERT_TRUE(LoadPlayList(list, aStrd(File("load.ryn")), false));
    }
    const std::int32_t last = list.Count() - 1;
    ASSERT_GE(last, 1) << text;
    EXPECT_TRUE(list.Item(0)->IsWait()) << text;
    EXPECT_TRUE(list.Item(last)->IsSummary()) << text;
    for (std::int32_t row = 1; row <= last; ++row) {
      if (list.Item(row)->IsWait()) {
        EXPECT_TRUE(list.Item(row - 1)->IsSummary()) << row << "\n" << text;
      }
      if (list.Item(row)->IsSummary() && row < last) {
        EXPECT_TRUE(list.Item(row + 1)->IsWait()) << row << "\n" << text;
      }
    }
  }
}

TEST_F(PlayListTest, FailedSaveKeepsTheOldFile) {
  ChnItemList list;
  list.InsertItem(ikPause, 0, 1000, 0, false);
  const std::string path = File("keep.ryn");
  ASSERT_TRUE(SavePlayList(list, aStrd(path)));
  const std::string old = ReadText(path);

  for (int i = 0; i < 20; ++i) list.InsertItem(ikPause, 0, 2000, 0, false);
  // The file system refuses anything longer than the old list.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = old.size() + 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved_ok = SavePlayList(list, aStrd(path));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadText(path), old);
  EXPECT_FALSE(SavePlayList(list, aStrd(Dir() + "/no/such/folder/x.ryn")));
}

TEST_F(PlayListTest, CellsAreDrawnInTheirColours) {
  TADrawGrid grid;
  grid.SetColCount(8);
  ChnItemList list(&player_);
  list.AttachGrid(&grid, nullptr);
  Load(list, "wait operator\r\npicture [0.3] a.tga\r\nmovie (0:00:05.00) m.avi\r\nsound 0:00:05.00 s.wav\r\n");
  EXPECT_EQ(grid.RowCount(), list.Count());
  list.SetRunning(true);
  list.SetLockRun(true);  // selection shown, on the last row
  list.Item(2)->state = isReady;

  const TColor window = clWindow;
  const struct {
    int col, row;
    TColor colour;
  } cells[] = {
      {3, 1, 0xC0FFFF},  // editable duration
      {4, 1, 0xC0FFFF},  // editable fade
      {3, 2, 0xFFFFC0},  // medium, not counted
      {3, 3, 0xFFD0FF},  // medium, counted
      {1, 0, 0xFFD0FF},  // a wait's kind
      {0, 0, 0xC0C0FF},  // current row while running
      {2, 0, 0xC0C0FF},
      {6, 4, 0xC0FFC0},  // marked (selected) row
      {6, 1, window},
      {2, 1, window},
  };
  for (const auto& c : cells) EXPECT_EQ(list.CellColour(c.col, c.row), c.colour) << c.col << "," << c.row;

  // Drawn through the grid helper into the grid's canvas.
  auto pixel = [&](int col, int row) {
    QImage image(120, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    grid.SetCanvas(&painter);
    list.DrawCell(col, row, QRect(0, 0, 120, 30), 0);
    grid.SetCanvas(nullptr);
    painter.end();
    return image.pixel(2, 2) & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(3, 2), 0xC0FFFFu);  // 0x00BBGGRR 0xFFFFC0 is RGB C0FFFF
  EXPECT_EQ(pixel(1, 2), 0x008000u);  // ready
  list.Item(1)->state = isError;
  EXPECT_EQ(pixel(1, 1), 0xFF0000u);  // error
  list.SetRunning(false);
  EXPECT_EQ(pixel(0, 0), 0xD0D0D0u);
  EXPECT_FALSE(grid.grab().isNull());  // the grid paints every cell through the list
}

}  // namespace
