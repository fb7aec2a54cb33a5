// Items the channel cannot play do not hold the list: a missing picture, a
// missing movie, a title while titles are off and a picture that fails its
// preparation are passed over by the timer and by Start, each with one
// log-book line naming its file and why, and every good item plays on its
// time (behind its wait; after a title passed over, its listed length on);
// a mended item can still be taken. And the failures
// that used to leave no trace are in the log book: a line left out of a list,
// a default picture that cannot be loaded or is not set, GPI output commands.
#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "ui_fixture.h"

namespace vantor::testing {
namespace {

using ::testing::HasSubstr;

using FailedItems = UiTest;

// The lines of `text` that hold `what`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(what) != std::string::npos) found.push_back(line);
  return found;
}

TEST_F(FailedItems, AreLoggedOnceAndPassedOverWhileGoodItemsPlayOnTime) {
  const std::string a = GreyPicture(machine->root->File("a.422"), 180);
  const std::string b = GreyPicture(machine->root->File("b.422"), 60);
  const std::string c = GreyPicture(machine->root->File("c.422"), 120);
  const std::string missing = machine->root->File("missing.422"), movie = machine->root->File("missing.avi");
  const std::string title = machine->root->File("roll.spt"), corrupt = machine->root->File("corrupt.422");
  std::ofstream(title) << "type 1\r\nspeed 1000\r\ntarga a.422\r\n";  // a short title, off
  std::ofstream(corrupt, std::ios::binary) << std::string(300, '\x5a');
  const std::string list = machine->root->File("failing.ryn");
  std::ofstream(list, std::ios::binary)
      << ItemLine(ikWaitTime, 0, "", 0, 10 * 3600000 + 2000)  // frame 50
      << ItemLine(ikPicture, 0, missing, 1000) << ItemLine(ikPicture, 0, a, 1000) << ItemLine(ikMovie, 0, movie)
      << ItemLine(ikTitle, 0, title) << "banana split\r\n"
      << ItemLine(ikPicture, 0, b, 1000)
      << ItemLine(ikWaitTime, 0, "", 0, 10 * 3600000 + 6000)  // frame 150
      << ItemLine(ikPicture, 0, corrupt, 1000) << ItemLine(ikPicture, 0, c, 1000);
  ASSERT_NO_FATAL_FAILURE(Open([](TRynMainForm& m) { m.UnpauseWaitTime.SetInt(1); }));
  ASSERT_EQ(main->DisableTitles.GetInt(), 1);  // the default
  ASSERT_TRUE(main->Lists().LoadEditList(aStrd(list)));
  main->Lists().SetRunningList(1);  // the list starts on its wait time
  boxes.clear();                    // the question before replacing the running list
  ChnServer& s = main->Server();
  std::map<std::string, std::int64_t> onAir;  // board frame of each file's take
  std::string shown;
  for (int i = 0; i < 260; ++i) {
    Tick();
    const std::string now = s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str();
    if (now != shown && !now.empty()) onAir.emplace(now, vantor::emu::BoardServer::Instance().BoardFrame());
    shown = now;
  }
  ASSERT_EQ(onAir.size(), 3u) << LogText();
  // The list takes up to its look-ahead early; a wait's passed item leaves
  // the next one waiting for the time; a title passed over holds its place
  // for its listed length.
  std::smatch listed;
  const std::string logged = LogText();
  ASSERT_TRUE(std::regex_search(logged, listed, std::regex(R"(List\.Skip:\[title 0:00:(\d\d)\.(\d\d) )"))) << logged;
  const std::int64_t titleFrames = (std::stoll(listed[1]) * 1000 + std::stoll(listed[2]) * 10 + 39) / 40;
  EXPECT_GE(onAir[a], 46);
  EXPECT_LE(onAir[a], 51);
  EXPECT_GE(onAir[b], onAir[a] + 24 + titleFrames);
  EXPECT_LE(onAir[b], onAir[a] + 30 + titleFrames);
  EXPECT_GE(onAir[c], 146);
  EXPECT_LE(onAir[c], 151);

  const std::string text = LogText();
  const std::pair<std::string, std::string> failures[] = {
      {missing, "Cannot load " + missing + ": file not found"},
      {movie, "Cannot load " + movie + ": file not found"},
      {title, "Titles are switched off"},
      {"banana split", "line 6: not a play-list item, left out: banana split"},
      {corrupt, "Cannot load"},
  };
  for (const auto& [file, why] : failures) {
    const auto lines = LinesWith(text, file);
    ASSERT_EQ(lines.size(), 1u) << file << "\n" << text;
    EXPECT_THAT(lines[0], HasSubstr(why));
  }
  EXPECT_THAT(text, HasSubstr("Script Skip( List.Skip:[picture"));
  // Only the failed preparation says so in a box; nothing was taken twice.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], HasSubstr(corrupt));
  EXPECT_EQ(LinesWith(text, "List.Take:").size(), 3u) << text;

  // Mended, the missing picture is taken when the operator puts the start
  // line on it and presses Start.
  GreyPicture(missing, 200);
  main->Lists().GridCellDblClick(1, ChnItemList::kColRunning, 1);
  ASSERT_TRUE(TickUntil([&] { return s.CurrentItem() && s.CurrentItem()->IsReady(); }));
  ASSERT_EQ(s.CurrentItem()->text.Strd().Str(), missing);
  main->BigTake->ClickNow();
  EXPECT_EQ(s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str(), missing);
}

// Start on an item in error passes it over inside its own entry; the next
// Start takes the item after it.
TEST_F(FailedItems, StartPassesOverAFailedItem) {
  const std::string a = GreyPicture(machine->root->File("a.422"), 180);
  const std::string missing = machine->root->File("gone.422");
  const std::string list = machine->root->File("start.ryn");
  std::ofstream(list, std::ios::binary) << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, missing, 1000)
                                        << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, a, 1000);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(main->Lists().LoadEditList(aStrd(list)));
  ChnServer& s = main->Server();
  // Offered at a tick and passed over at the next unless Start comes first.
  main->Timer1Timer();
  ASSERT_TRUE(s.CurrentItem());
  ASSERT_EQ(s.CurrentItem()->text.Strd().Str(), missing);
  main->BigTake->ClickNow();
  EXPECT_THAT(LogText(), HasSubstr("Button Start  ( List.Skip:[picture 0:00:01.00 [0.1] " + missing +
                                   "] Cannot load " + missing + ": file not found)"));
  ASSERT_TRUE(TickUntil([&] { return s.CurrentItem() && s.CurrentItem()->IsReady(); }));
  EXPECT_EQ(s.CurrentItem()->text.Strd().Str(), a);
  // The wait before a still holds it for the operator.
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str(), "");
  main->BigTake->ClickNow();
  EXPECT_EQ(s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str(), a);
  EXPECT_EQ(LinesWith(LogText(), missing).size(), 1u) << LogText();
}

TEST_F(FailedItems, DefaultPictureFailuresAndGpiOutputsAreLogged) {
  const std::string lost = machine->root->File("lost.422");
  ASSERT_NO_FATAL_FAILURE(Open([&](TRynMainForm& m) {
    m.DefaultPicture1.SetText(aStrd(lost));
    m.GPIActions.SetItems(1, 2, 3, 100, 0, 0, 0, 0);
  }));
  // Loaded at start: its box and its line.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], HasSubstr(lost));
  const auto loaded = LinesWith(LogText(), lost);
  ASSERT_EQ(loaded.size(), 1u) << LogText();
  EXPECT_THAT(loaded[0], HasSubstr("Error: " + lost + " Cannot load"));
  // Shown by F1: not set.
  main->BackDef1->ClickNow();
  // An operator command's box shows once the command is done.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  EXPECT_EQ(LinesWith(LogText(), "Default picture 1 is not set").size(), 1u) << LogText();
  EXPECT_EQ(boxes.size(), 2u);
  // GPI output commands: the one set up pulses, the other says why it does not.
  RouteShoutText("gpi3");
  RouteShoutText("GPI1");
  EXPECT_THAT(LogText(), HasSubstr(" GPI output 3 pulse"));
  EXPECT_THAT(LogText(), HasSubstr(" GPI output 1 is not set up as an output: no pulse"));
}

}  // namespace
}  // namespace vantor::testing
