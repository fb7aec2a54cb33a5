// The log book: categories, the memo's line splitting, the CRLF day file that
// stays on the start-up day, one failure text per run of failed flushes, and
// nothing pending lost when the book goes.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "ui_fixture.h"

namespace vantor::testing {
namespace {

using ::testing::ElementsAre;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log book as the main window routes the system's log texts to it.
struct LogRoute : aOperatorInterface {
  void PulseGpiOutput(std::int32_t) override {}
  bool LogCategoryEnabled(std::int32_t c) override { return LogCategoryEnabledUi(c); }
  void WriteLog(std::int32_t c, const aStrd* parts, std::int32_t count) override {
    if (LogCategoryEnabledUi(c)) TLogForm::Current()->AddText(parts, count);
  }
  TImageList* ImageList1() override { return nullptr; }
};

class LogBook : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOperatorInterface(&route);
    root = std::make_unique<TempRoot>("vntryno-log");
    ForgetWindowSettings();
    TLogForm::SetDateSource([this](int& m, int& d) { m = month, d = day; });
    log = std::make_unique<TLogForm>();
    log->Folder.SetText(aStrd(root->File("book/")));
    std::filesystem::create_directories(root->File("book"));
  }
  void TearDown() override {
    log.reset();
    TLogForm::SetDateSource(nullptr);
    SetOperatorInterface(nullptr);
  }
  void Add(const std::string& a, const std::string& b = {}) {
    aStrd parts[] = {aStrd(a), aStrd(b)};
    log->AddText(parts, 2);
  }
  std::vector<std::string> Memo() const {
    std::vector<std::string> lines;
    for (QTextBlock b = log->LogMemo->document()->firstBlock(); b.isValid(); b = b.next())
      lines.push_back(b.text().toStdString());
    return lines;
  }
  LogRoute route;
  int month = 12, day = 31;
  std::unique_ptr<TempRoot> root;
  std::unique_ptr<TLogForm> log;
};

TEST_F(LogBook, EveryTextContinuesTheMemosLastLine) {
  Add("abc");
  Add("def\nxyz");
  EXPECT_THAT(Memo(), ElementsAre("abcdef", "xyz"));
  Add("\n");
  EXPECT_THAT(Memo(), ElementsAre("abcdef", "xyz", ""));
  Add("one", "\n\ntwo");  // two line feeds in one text: no empty line between
  EXPECT_THAT(Memo(), ElementsAre("abcdef", "xyz", "one", "two"));
  Add("\n10:00:00.00  ", "Button Start ");
  EXPECT_THAT(Memo(), ElementsAre("abcdef", "xyz", "one", "two", "10:00:00.00  Button Start "));
}

TEST_F(LogBook, TheMemoIsCapped) {
  for (int i = 0; i < TLogForm::kMemoLines + 50; ++i) Add("\nline " + std::to_string(i));
  const auto memo = Memo();
  EXPECT_EQ(memo.size(), static_cast<std::size_t>(TLogForm::kMemoLines));
  EXPECT_EQ(memo.back(), "line " + std::to_string(TLogForm::kMemoLines + 49));
}

TEST_F(LogBook, TheMemoFollowsNewEntriesUnlessTheOperatorScrolledBack) {
  log->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(log.get()));
  QScrollBar* bar = log->LogMemo->verticalScrollBar();
  for (int i = 0; i < 200; ++i) Add("\nentry " + std::to_string(i));
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  bar->triggerAction(QAbstractSlider::SliderToMinimum);  // the operator reads back
  Add("\nlater");
  EXPECT_EQ(bar->value(), 0);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);  // and comes back to the end
  for (int i = 0; i < 50; ++i) Add("\nnewest " + std::to_string(i));
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogBook, EnterLeavesTheBookOpenAndEscapeClosesIt) {
  log->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(log.get()));
  log->LogMemo->setFocus();
  QTest::keyClick(log->LogMemo, Qt::Key_Return);
  EXPECT_TRUE(log->isVisible());
  QTest::keyClick(log->LogMemo, Qt::Key_Escape);
  EXPECT_FALSE(log->isVisible());
}

TEST_F(LogBook, CategoriesAreSwitchedByTheMasterAndTheirOwnElement) {
  struct Case {
    const char* categories;
    bool zero, one;
  } cases[] = {{"1 1", true, true}, {"0 1", false, false}, {"1 0", true, false}, {"1", true, false}};
  for (const Case& c : cases) {
    log->Categories.SetText(c.categories);
    EXPECT_EQ(log->CategoryEnabled(0), c.zero) << c.categories;
    EXPECT_EQ(log->CategoryEnabled(1), c.one) << c.categories;
  }
}

TEST_F(LogBook, TheDayFileHasCrlfLinesAndStaysOnTheStartUpDay) {
  log->OpenLogFile();
  EXPECT_EQ(log->LogFile(), root->File("book/ryn1231.log"));
  EXPECT_EQ(log->Folder.Text().Str(), log->LogFile());  // the next start takes its folder again
  Add("\n23:59:59.00  ", "Button Start  ()\n");
  log->FlushLog();
  month = 1, day = 1;  // past midnight
  Add("\n*0:00:01.00  ", "Script Take()\n");
  log->FlushLog();
  EXPECT_FALSE(std::filesystem::exists(root->File("book/ryn0101.log")));
  EXPECT_EQ(Read(root->File("book/ryn1231.log")),
            "\r\n23:59:59.00  Button Start  ()\r\n\r\n*0:00:01.00  Script Take()\r\n");
  EXPECT_TRUE(log->Pending().empty());
}

// A peer's or a file's text (a reason, a name) reaches memo and file with its
// control characters escaped and what is no UTF-8 replaced; the log book's
// own line feeds stay.
TEST_F(LogBook, TextFromOutsideIsEscapedInTheMemoAndTheDayFile) {
  log->OpenLogFile();
  Add("\n10:00:00.00  Cannot load x.spt: ", "bad\x1B]0;owned\x07\x1B[2J\rgone \xFF.");
  log->FlushLog();
  const std::string shown = "10:00:00.00  Cannot load x.spt: bad\\x1B]0;owned\\x07\\x1B[2J\\x0Dgone \xEF\xBF\xBD.";
  EXPECT_THAT(Memo(), ElementsAre(shown));
  EXPECT_EQ(Read(log->LogFile()), "\r\n" + shown);
}

TEST_F(LogBook, AFolderChosenLaterDoesNotRedirectTheDayFile) {
  log->OpenLogFile();
  const std::string other = root->File("picked.txt");
  std::ofstream(other) << "the operator's file\n";
  log->Folder.SetText(aStrd(other));  // as the settings dialog would
  Add("\nentry");
  log->FlushLog();
  EXPECT_EQ(Read(other), "the operator's file\n");
  EXPECT_EQ(Read(root->File("book/ryn1231.log")), "\r\nentry");
}

TEST_F(LogBook, OneFailureTextPerRunOfFailedFlushesAndAllIsWrittenLater) {
  log->Folder.SetText(aStrd(root->File("missing/")));
  log->OpenLogFile();
  Add("\nfirst");
  log->FlushLog();
  log->FlushLog();
  log->FlushLog();
  const std::string failure = "\nFailed to save log: " + root->File("missing/ryn1231.log") + ": file not found";
  EXPECT_EQ(log->Pending(), "\nfirst" + failure);
  std::filesystem::create_directories(root->File("missing"));
  log->FlushLog();
  EXPECT_TRUE(log->Pending().empty());
  EXPECT_EQ(Read(root->File("missing/ryn1231.log")), "\r\nfirst\r\nFailed to save log: " +
                                                          root->File("missing/ryn1231.log") + ": file not found");
  // A new run of failures gives a new text.
  std::filesystem::remove_all(root->File("missing"));
  Add("\nsecond");
  log->FlushLog();
  log->FlushLog();
  EXPECT_EQ(log->Pending(), "\nsecond" + failure);
}

// A book that stays unwritable keeps what waits for it bounded: past the
// bound its oldest lines go, whole, and that is said in the memo and, once
// the file can be written again, in the file, after the newest lines kept.
TEST_F(LogBook, WhatWaitsForAnUnwritableFileIsBoundedAndWhatIsDroppedIsSaid) {
  log->Folder.SetText(aStrd(root->File("missing/")));
  log->OpenLogFile();
  log->SetPendingLimit(2000);
  for (int i = 0; i < 200; ++i) Add("\nentry " + std::to_string(1000 + i) + " of the day");
  log->FlushLog();
  log->FlushLog();  // what the first one had to say waits for it from the next on
  EXPECT_LE(log->Pending().size(), 2000u);
  const std::string dropped = "Failed to save log: " + root->File("missing/ryn1231.log") + ": the ";
  ASSERT_NE(log->Pending().find(dropped), std::string::npos) << log->Pending();
  EXPECT_EQ(log->Pending().find("entry 1000 "), std::string::npos);
  EXPECT_NE(log->Pending().find("entry 1199 of the day"), std::string::npos);
  EXPECT_EQ(log->Pending().rfind("\nentry ", 0), 0u) << "kept from a line's start";
  const auto memo = Memo();
  EXPECT_TRUE(std::any_of(memo.begin(), memo.end(), [&](const std::string& line) {
    return line.find(dropped) == 0 && line.find(" oldest lines waiting for it were dropped") != std::string::npos;
  }));
  std::filesystem::create_directories(root->File("missing"));
  log->FlushLog();
  EXPECT_TRUE(log->Pending().empty());
  const std::string file = Read(root->File("missing/ryn1231.log"));
  EXPECT_NE(file.find("entry 1199 of the day\r\n"), std::string::npos);
  EXPECT_NE(file.find(dropped), std::string::npos);
}

// A link in the day file's place, to a file or to one that is missing, is not
// followed: the target keeps its content (a missing one is not made), and
// the flush fails as for a file that cannot be opened.
TEST_F(LogBook, ALinkInTheDayFilesPlaceIsNotWrittenThrough) {
  std::ofstream(root->File("precious"), std::ios::binary) << "precious";
  for (const std::string& target : {root->File("precious"), root->File("absent")}) {
    SCOPED_TRACE(target);
    std::filesystem::remove(root->File("book/ryn1231.log"));
    ASSERT_EQ(::symlink(target.c_str(), root->File("book/ryn1231.log").c_str()), 0);
    log->OpenLogFile();
    Add("\nentry");
    log->FlushLog();
    log->FlushLog();  // the first one's failure is written from the next on
    EXPECT_EQ(log->Pending(),
              "\nentry\nFailed to save log: " + root->File("book/ryn1231.log") + ": it is a link, not a file");
    EXPECT_EQ(Read(root->File("precious")), "precious");
    EXPECT_FALSE(std::filesystem::exists(root->File("absent")));
    std::filesystem::remove(root->File("book/ryn1231.log"));
    log->FlushLog();
    EXPECT_TRUE(log->Pending().empty());
  }
}

// A day file another user made first (the book's folder one anyone may
// write to) is theirs: not written to, and the failure says whose it is.
// Before, the flush appended to it and said nothing.
TEST_F(LogBook, ADayFileAnotherUserMadeFirstIsNotWrittenAndItsOwnerSaid) {
  if (geteuid() != 0) GTEST_SKIP() << "what another user owns is made by root only";
  const std::string day = root->File("book/ryn1231.log");
  ASSERT_EQ(::chmod(root->File("book").c_str(), 01777), 0);
  std::ofstream(day, std::ios::binary) << "theirs\r\n";
  ASSERT_EQ(::chmod(day.c_str(), 0666), 0);
  ASSERT_EQ(::chown(day.c_str(), 4242, 4242), 0);
  log->OpenLogFile();
  Add("\nentry");
  log->FlushLog();
  log->FlushLog();
  EXPECT_EQ(log->Pending(), "\nentry\nFailed to save log: " + day +
                                ": it belongs to user 4242, not to this program's user 0 (root)");
  EXPECT_EQ(Read(day), "theirs\r\n");
}

// A day file with another name too (a backup made with hard links) is
// written as a file of its own: the flush works, the other name keeps what
// it had, and the book says so once, in the day file too (by the end). The
// flush falls in the middle of a line written in pieces (the mixer's
// settings): the notice waits for that line to end, in the file, and is shown
// at once in the memo, before it.
TEST_F(LogBook, ADayFileWithAnotherNameTooIsWrittenAsAFileOfItsOwn) {
  const std::string day = root->File("book/ryn1231.log"), backup = root->File("backup.log");
  std::ofstream(day, std::ios::binary) << "\r\nyesterday's";
  ASSERT_EQ(::link(day.c_str(), backup.c_str()), 0);
  log->OpenLogFile();
  Add("\nentry");
  Add("\nSetInput(1");
  log->FlushLog();
  const std::string said = "\nThe log book " + day +
                           ": it had another name too (a hard link, as a backup makes); it is now a file of its own, "
                           "and the other name keeps what it had";
  EXPECT_EQ(Read(day), "\r\nyesterday's\r\nentry\r\nSetInput(1");
  EXPECT_EQ(Read(backup), "\r\nyesterday's");
  Add(", MuteAudio ", "0111");
  Add(")");
  EXPECT_THAT(Memo(), ElementsAre("entry", said.substr(1), "SetInput(1, MuteAudio 0111)"));
  Add("\nnext");
  EXPECT_EQ(log->Pending(), ", MuteAudio 0111)" + said + "\nnext");
  log.reset();  // what is pending is written at the end
  EXPECT_EQ(Read(day), "\r\nyesterday's\r\nentry\r\nSetInput(1, MuteAudio 0111)\r" + said + "\r\nnext");
  EXPECT_EQ(Read(backup), "\r\nyesterday's");
}

TEST_F(LogBook, WithTheMasterSwitchOffNothingNewIsKeptButThePendingTextSurvivesTheEnd) {
  log->OpenLogFile();
  Add("\nbefore");
  log->Categories.SetItem(0, 0);
  log->FlushLog();
  EXPECT_EQ(log->Pending(), "\nbefore");
  ::WriteLog(0, "not kept");
  EXPECT_EQ(log->Pending(), "\nbefore");
  log.reset();  // the destructor writes what is pending
  EXPECT_EQ(Read(root->File("book/ryn1231.log")), "\r\nbefore");
}

TEST_F(LogBook, TimedEntriesStartWithALineFeedAndTheTimeOfDay) {
  WriteLogTimed(10 * 3600000 + 1230, "Button Video1 ", "hotkey! ");
  WriteLogTimed(kMsPerDay + 61000, "Script Take(");
  EXPECT_EQ(log->Pending(), "\n10:00:01.23  Button Video1 hotkey! \n*0:01:01.00  Script Take(");
  EXPECT_EQ(LogDateName(), "1231");
}

}  // namespace
}  // namespace vantor::testing
