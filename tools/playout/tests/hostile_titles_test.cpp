// Hostile titles through the headless play-out, the program vntryno-headless,
// on the demo's media: a script naming one picture twenty thousand times
// plays frame for frame as a script naming it eight times does, without
// holding its pictures; a title server of someone else's whose reason holds
// escape sequences, a carriage return, a bell and bytes that are no UTF-8 is
// shown escaped on the console and in the log book; scripts with CR-only
// line ends and pictures named by absolute paths play as the demo's crawl; a
// title server that answers late, a program that answers shouts late, a
// program that connects to the play-out's endpoints and sends nothing, and
// one that sends them requests without end, hold none of the channel's ticks;
// the end waits on no title server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/strings.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "tools/playout/tests/demo_machine.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace {

namespace fs = std::filesystem;

// The demo's crawl: near the bottom, 8 pixels a field, entering half-way across.
const std::string kCrawlHead = "type 1\r\nspeed 8\r\noff 90\r\npos 360\r\n";

class HostileTitlesTest : public DemoMachineTest {
 protected:
  static void SetUpTestSuite() { MakeDemoMachine("vntryno-hostile-titles"); }

  // Plays the list's `lines` through the program for at most `seconds` of
  // output, recorded to `out`, its log book in demo/book, its console in
  // demo/console.txt.
  static vantor::testing::MeasuredRun Play(const std::vector<std::string>& lines, int seconds,
                                           const std::string& out, std::uint64_t addressSpace = 0) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    EXPECT_TRUE(vantor::testing::WriteText(Demo("list.ryn"), text));
    fs::create_directories(Demo("book"));
    return vantor::testing::RunProgramMeasured(
        vantor::testing::LibDir() + "/vntryno-headless",
        {"--max-seconds", std::to_string(seconds), "--out", out, "--log", Demo("book"), Demo("list.ryn")},
        Demo("console.txt"), addressSpace);
  }
  // Plays the list's `lines` in real time to its end, recorded to demo/NAME.y4m,
  // its log book (emptied first) in demo/book.
  static vantor::testing::MeasuredRun PlayInRealTime(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    EXPECT_TRUE(vantor::testing::WriteText(Demo(name + ".ryn"), text));
    fs::create_directories(Demo("book"));
    for (const auto& entry : fs::directory_iterator(Demo("book"))) fs::remove(entry.path());
    return vantor::testing::RunProgramMeasured(
        vantor::testing::LibDir() + "/vntryno-headless",
        {"--realtime", "--out", Demo(name + ".y4m"), "--log", Demo("book"), Demo(name + ".ryn")}, Demo("console.txt"));
  }
  static std::vector<std::string> TitleAfterBars(const std::string& script) {
    return {"picture 0:00:01.00 " + Demo("bars.422"), "title 0:00:01.00 " + script};
  }
  // Starts a helper program of the build that writes READY-FILE once it is up.
  static HANDLE StartPeer(const std::string& program, std::vector<std::string> args) {
    const std::string ready = Demo(program + ".ready");
    fs::remove(ready);
    args.insert(args.begin(), ready);
    vantor::win::SpawnOptions options;
    options.stdoutPath = "/dev/null";
    HANDLE peer = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/" + program, args, options);
    EXPECT_NE(peer, nullptr);
    for (int i = 0; i < 6000 && peer && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(ready)) << program << " did not come up";
    return peer;
  }
  static void EndPeer(HANDLE peer) {
    TerminateProcess(peer, 9);
    WaitForSingleObject(peer, 5000);
    CloseHandle(peer);
  }
  static std::string Book() {
    std::string book;
    for (const auto& entry : fs::directory_iterator(Demo("book"))) book += vantor::testing::ReadText(entry.path());
    return book;
  }
};

// The output frame of a log-book line's time (the channel's clock starts at 10:00:00).
long long FrameOf(const std::string& book, const std::string& text) {
  const std::size_t at = book.find(text);
  if (at == std::string::npos || at < 11) return -1;
  const std::string stamp = book.substr(at - 11, 11);  // "10:00:01.08" right before " text"
  return (std::stoll(stamp.substr(3, 2)) * 6000 + std::stoll(stamp.substr(6, 2)) * 100 + std::stoll(stamp.substr(9, 2))) / 4;
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto x = vantor::testing::ReadBytes(a), y = vantor::testing::ReadBytes(b);
  return !x.empty() && x == y;
}

// The script reads its twenty thousand names and the title starts on the
// frame the short one's does: the channel goes on putting out its frames and
// the recordings are the same, frame for frame. Its pictures are loaded as
// the strip reaches them, so it holds no more memory than the short one (all
// of them at once would take gigabytes; the run is also held to 1.5 GB of
// address space where the build allows).
TEST_F(HostileTitlesTest, AScriptNamingAPictureTwentyThousandTimesPlaysAsAShortOne) {
  std::string eight = kCrawlHead, many = kCrawlHead;
  for (int i = 0; i < 8; ++i) eight += "targa crawl.422\r\n";
  for (int i = 0; i < 20000; ++i) many += "targa crawl.422\r\n";
  ASSERT_TRUE(vantor::testing::WriteText(Demo("eight.spt"), eight));
  ASSERT_TRUE(vantor::testing::WriteText(Demo("many.spt"), many));
  ASSERT_GT(many.size(), 320000u);

  const auto small = Play(TitleAfterBars(Demo("eight.spt")), 8, Demo("eight.y4m"));
  const auto large = Play(TitleAfterBars(Demo("many.spt")), 8, Demo("many.y4m"), 1536ull << 20);
  for (const auto* run : {&small, &large}) {
    // Both titles outlast the run, which stops at its limit with nothing refused.
    EXPECT_NE(run->output.find("Stopped at the limit of 8.0 s"), std::string::npos) << run->output;
    EXPECT_EQ(run->output.find("NOTICE"), std::string::npos) << run->output;
    EXPECT_NE(run->output.find("List.Take:[title"), std::string::npos) << run->output;
  }
  EXPECT_TRUE(SameFile(Demo("eight.y4m"), Demo("many.y4m"))) << "the recordings differ";
  EXPECT_LT(large.peakKb, small.peakKb + 256 * 1024) << "kB at the peak, against " << small.peakKb;
}

// A title server of someone else's refuses the title with a reason that would
// retitle the terminal, clear the screen, ring and move the cursor, reverse
// or hide text and break its line unseen, and holds bytes that are no UTF-8: the play-out says why, escaped, on its console and
// in its log book.
TEST_F(HostileTitlesTest, APeersReasonIsShownEscapedOnTheConsoleAndInTheLogBook) {
  ASSERT_TRUE(vantor::testing::WriteText(
      Demo("reason.txt"), "no\x1B]0;PWNED\x07 title\x1B[2J\rhere \xFF\xFE\nnext\xC2\x9B" "2J end"
                          " \xE2\x80\xAE" "desrever\xE2\x80\xAC zero\xE2\x80\x8Bwidth\xE2\x80\xA8line\xE2\x80\xA9para"));
  const std::string ready = Demo("peer.ready");
  vantor::win::SpawnOptions options;
  options.stdoutPath = "/dev/null";
  HANDLE peer = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/title_server_peer",
                                          {ready, "reason", Demo("reason.txt")}, options);
  ASSERT_NE(peer, nullptr);
  for (int i = 0; i < 1000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready)) << "the peer did not come up";

  const auto run = Play({"title 0:00:01.00 " + Demo("crawl.spt"), "picture 0:00:01.00 " + Demo("bars.422")}, 20,
                        Demo("peer.y4m"));
  TerminateProcess(peer, 9);
  WaitForSingleObject(peer, 5000);
  CloseHandle(peer);

  EXPECT_EQ(run.exitCode, 1) << "the title failed";
  EXPECT_NE(run.output.find("Titles go to the title server running on this machine"), std::string::npos)
      << run.output;
  const std::string shown =
      "no\\x1B]0;PWNED\\x07 title\\x1B[2J\\x0Dhere \xEF\xBF\xBD\xEF\xBF\xBD next\\u009B2J end"
      " \\u202Edesrever\\u202C zero\\u200Bwidth\\u2028line\\u2029para";
  EXPECT_NE(run.output.find("Cannot load " + Demo("crawl.spt") + ": " + shown), std::string::npos) << run.output;
  // Nothing on the console is anything but printable UTF-8 and its line feeds.
  EXPECT_EQ(PrintableText(run.output, true), run.output);

  std::string book;
  for (const auto& entry : fs::directory_iterator(Demo("book"))) book += vantor::testing::ReadText(entry.path());
  EXPECT_NE(book.find(shown), std::string::npos) << book;
  std::string lines;  // the day file's CRLF line ends as line feeds
  for (std::size_t at = 0; at < book.size(); ++at)
    if (!(book[at] == '\r' && at + 1 < book.size() && book[at + 1] == '\n')) lines += book[at];
  EXPECT_EQ(PrintableText(lines, true), lines);
}

// A script saved with carriage returns alone is read line by line, and a
// picture named from the root is taken as named (a play list takes it so):
// each plays as the demo's crawl does.
TEST_F(HostileTitlesTest, ScriptsWithCrOnlyLinesAndAbsolutePicturePathsPlay) {
  fs::create_directories(Demo("elsewhere"));
  const struct {
    std::string script, text;
  } rows[] = {
      {Demo("cr-only.spt"), "type 1\rspeed 8\roff 90\rpos 360\rtarga crawl.422\r"},
      {Demo("elsewhere/absolute.spt"), kCrawlHead + "targa " + Demo("crawl.422") + "\r\n"},
  };
  ASSERT_EQ(Play(TitleAfterBars(Demo("crawl.spt")), 4, Demo("crawl.y4m")).output.find("NOTICE"), std::string::npos);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    ASSERT_TRUE(vantor::testing::WriteText(row.script, row.text));
    const auto run = Play(TitleAfterBars(row.script), 4, Demo("row.y4m"));
    EXPECT_EQ(run.output.find("NOTICE"), std::string::npos) << run.output;
    EXPECT_TRUE(SameFile(Demo("crawl.y4m"), Demo("row.y4m"))) << "it does not play as the demo's crawl";
  }
}

// A title server of someone else's that answers every call a second late:
// in real time the channel's ticks go on without its answers, with its last
// known state, and say so; the frames keep coming while an answer is out
// (both lines say when), and the title's take says how many frames late it
// came and that the server's answers held it, as the summary does.
TEST_F(HostileTitlesTest, ATitleServerThatAnswersLateHoldsNoTick) {
  const HANDLE peer = StartPeer("title_server_peer", {"slow", "1000"});
  const auto run = PlayInRealTime("late", {"picture 0:00:01.00 " + Demo("bars.422"),
                                           "title 0:00:01.00 " + Demo("crawl.spt"),
                                           "picture 0:00:01.00 " + Demo("bars.422")});
  EndPeer(peer);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("3 items played, 0 errors"), std::string::npos) << run.output;
  const std::string book = Book();
  const std::string load = "the load of " + Demo("crawl.spt");
  const long long asked = FrameOf(book, " The title server has not answered " + load +
                                            " in time: the channel goes on with its last known state");
  const long long answered = FrameOf(book, " The title server answered " + load + " ");
  ASSERT_GE(asked, 0) << book;
  EXPECT_GT(answered, asked) << "no frame went out while the answer was out\n" << book;
  const std::regex late(R"(Late: List\.Take:\[title [^\]]*\] came (\d+) frames? late: due at output frame \d+, its item held by the title server's answer to )");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(book, m, late)) << book;
  EXPECT_NE(run.output.find("FELL BEHIND its clock: 1 take came late (" + m[1].str() + " frame"), std::string::npos)
      << run.output;
}

// The output frame of a log-book line's time matched as "MM:SS.hh" (groups 1-3).
long long FrameOf(const std::smatch& m) {
  return (std::stoll(m[1]) * 6000 + std::stoll(m[2]) * 100 + std::stoll(m[3])) / 4;
}

// A program whose messager answers every shout and question 4.5 s late
// (within the messager's time-out), still busy with the shout at its first
// answer: in real time the channel's ticks go on while its answers are out,
// and say so, naming it; the wait for the shout goes on while the program
// still answers to it, and ends once it no longer does; the take after the
// wait says how many frames late it came and that the wait held it, as the
// summary does. Asked from the tick, each answer held the channel 4.5 s.
TEST_F(HostileTitlesTest, AProgramThatAnswersShoutsLateHoldsNoTick) {
  const HANDLE peer = StartPeer("busy_messager", {"4500", "1"});
  const auto run = PlayInRealTime("shouts", {"picture 0:00:01.00 " + Demo("bars.422"), "shout halfway",
                                             "waitshout halfway", "picture 0:00:01.00 " + Demo("shifted.422")});
  EndPeer(peer);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("4 items played, 0 errors"), std::string::npos) << run.output;
  const std::string book = Book();
  // The output frame of the program's line, -1 when there is none.
  auto frame = [&](const std::string& line) {
    std::smatch m;
    const std::regex said(R"((\d\d):(\d\d)\.(\d\d) +The program busy_messager \(process \d+\) )" + line);
    return std::regex_search(book, m, said) ? FrameOf(m) : -1LL;
  };
  // The shout, then each question: not answered by the tick, and the answer
  // (or the call's end: a loaded machine may take it past the time-out) some
  // frames later, which went out meanwhile.
  const long long shoutAsked = frame(R"(has not answered the shout "halfway" in time: the channel goes on without its answer)");
  const long long shoutAnswered =
      frame(R"((answered the shout "halfway" \d+\.\d\d s after|has not answered the shout "halfway": its call (ended|timed out)))");
  ASSERT_GE(shoutAsked, 0) << book;
  EXPECT_GT(shoutAnswered, shoutAsked) << "no frame went out while the shout was out\n" << book;
  const long long asked = frame(R"(has not answered the question "halfway" in time: the channel goes on with its last known state, some program still answering to it)");
  const long long stillBusy = frame(R"((answered the question "halfway" \d+\.\d\d s after it was asked: it still answers to it|has not answered the question "halfway": its call (ended|timed out)))");
  ASSERT_GE(asked, 0) << book;
  EXPECT_GT(stillBusy, asked) << "no frame went out while the question was out\n" << book;
  // The wait held the list until the program said it was done, or as good as said.
  const std::regex take(R"((\d\d):(\d\d)\.(\d\d) List\.Take:\[picture [^\]]*shifted\.422\])");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(book, m, take)) << book;
  EXPECT_GE(FrameOf(m), stillBusy) << book;
  const std::regex late(R"(Late: List\.Take:\[picture [^\]]*shifted\.422\] came (\d+) frames? late: due at output frame \d+, the wait for a shout before it held by the answer of the program busy_messager \(process \d+\) to the (shout|question) "halfway")");
  ASSERT_TRUE(std::regex_search(book, m, late)) << book;
  EXPECT_NE(run.output.find("FELL BEHIND its clock: 1 take came late (" + m[1].str() + " frame"), std::string::npos)
      << run.output;
}

// A program that connects to the play-out's endpoints (its messager and the
// title server it runs) and sends nothing holds none of its calls: the list
// with titles plays, unthrottled, to the same recording as without it. Served
// one connection at a time, every call waited seconds behind the silent ones,
// minutes for these titles (the bound is far above the run's time and far
// below that).
TEST_F(HostileTitlesTest, AProgramThatConnectsAndSendsNothingHoldsNoCall) {
  const std::vector<std::string> lines = {"picture 0:00:01.00 " + Demo("bars.422"),
                                          "title 0:00:01.00 " + Demo("crawl.spt"),
                                          "title 0:00:01.00 " + Demo("roll.spt"),
                                          "title 0:00:01.00 " + Demo("crawl.spt"),
                                          "picture 0:00:01.00 " + Demo("bars.422")};
  const auto alone = Play(lines, 20, Demo("alone.y4m"));
  ASSERT_EQ(alone.exitCode, 0) << alone.output;
  const HANDLE peer = StartPeer("silent_peer", {});
  const auto start = std::chrono::steady_clock::now();
  const auto crowded = Play(lines, 20, Demo("crowded.y4m"));
  const auto took = std::chrono::steady_clock::now() - start;
  EndPeer(peer);
  EXPECT_EQ(crowded.exitCode, 0) << crowded.output;
  EXPECT_TRUE(SameFile(Demo("alone.y4m"), Demo("crowded.y4m"))) << "the recordings differ";
  EXPECT_LT(took, std::chrono::seconds(60));
}

// A program of the same user sends the play-out's endpoints (its messager and
// the title server it runs) requests without end while a list with a title
// plays in real time: the play-out answers what it can and refuses the rest,
// so its descriptors stay within what its endpoints keep (a thousand or more
// in a second when they kept every request); its log book is written whole,
// the title plays, and the refusals are said once, naming the program.
TEST_F(HostileTitlesTest, AProgramSendingRequestsWithoutEndHoldsNoDescriptorsAndTitlesPlay) {
  const std::string report = Demo("flood.report");
  fs::remove(report);
  const HANDLE peer = StartPeer("flood_peer", {report});
  const auto run = PlayInRealTime("flood", {"picture 0:00:01.00 " + Demo("bars.422"),
                                            "title 0:00:01.00 " + Demo("crawl.spt"),
                                            "picture 0:00:01.00 " + Demo("bars.422")});
  EndPeer(peer);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("3 items played, 0 errors"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("NOT written whole"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("List.Take:[title"), std::string::npos) << run.output;
  const std::string book = Book();
  EXPECT_NE(book.find("List.Take:[title"), std::string::npos) << book;
  std::size_t said = 0;
  for (std::size_t at = book.find(" sends requests faster"); at != std::string::npos;
       at = book.find(" sends requests faster", at + 1))
    ++said;
  EXPECT_LE(said, 1u) << book;
  // The play-out's own descriptors (its files, its board, its threads' pipes) are some fifty.
  int most = 0;
  std::istringstream seen(vantor::testing::ReadText(report));
  for (long pid = 0, n = 0; seen >> pid >> n;) most = std::max<int>(most, static_cast<int>(n));
  EXPECT_GT(most, 0) << "the play-out was never seen";
  EXPECT_LT(most, 300) << "descriptors open at the most";
}

// A title server that answers no command: in real time the load's call runs
// to its time-out and is said to have timed out (not to have been answered);
// at the end the goodbye is sent and the program ends without waiting for its
// answer, saying so before "Program finished"; and a run that did not reach
// its title server does not say it kept to its clock.
TEST_F(HostileTitlesTest, TheEndWaitsOnNoTitleServer) {
  const HANDLE peer = StartPeer("title_server_peer", {"mute"});
  ASSERT_TRUE(vantor::testing::WriteText(Demo("late.ryn"), "title 0:00:01.00 " + Demo("crawl.spt") + "\r\n" +
                                                               "picture 0:00:01.00 " + Demo("bars.422") + "\r\n"));
  fs::create_directories(Demo("book"));
  for (const auto& entry : fs::directory_iterator(Demo("book"))) fs::remove(entry.path());
  const auto run = vantor::testing::RunProgramMeasured(
      vantor::testing::LibDir() + "/vntryno-headless",
      {"--realtime", "--max-seconds", "7", "--out", Demo("late.y4m"), "--log", Demo("book"), Demo("late.ryn")},
      Demo("console.txt"));
  EndPeer(peer);
  const std::string book = Book();
  const std::string load = "The title server has not answered the load of " + Demo("crawl.spt");
  EXPECT_NE(book.find(load + ": its call timed out 5."), std::string::npos) << book;
  EXPECT_EQ(book.find("The title server answered the load"), std::string::npos) << book;
  const std::size_t goodbye = book.find("The title server has not answered the goodbye: the channel stopped ");
  const std::size_t finished = book.find("Program finished");
  ASSERT_NE(goodbye, std::string::npos) << book;
  EXPECT_LT(goodbye, finished) << book;
  EXPECT_EQ(run.output.find("Kept to its clock"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("call to the title server went unanswered"), std::string::npos) << run.output;
}

// A title whose load outlasts a real-time run (a slow title server, whose
// load takes ten minutes here): the run stops at its limit, says "Program
// finished" and the program ends without waiting for the load (the bound is
// far above the run and far below the load).
TEST_F(HostileTitlesTest, TheProgramEndsWithoutWaitingForATitleLoad) {
  ASSERT_TRUE(vantor::testing::WriteText(Demo("unloaded.ryn"), "title 0:00:01.00 " + Demo("crawl.spt") + "\r\n"));
  fs::create_directories(Demo("book"));
  setenv("VANTOR_TITLE_LOAD_MS", "600000", 1);
  const auto start = std::chrono::steady_clock::now();
  const auto run = vantor::testing::RunProgramMeasured(
      vantor::testing::LibDir() + "/vntryno-headless",
      {"--realtime", "--max-seconds", "1", "--out", Demo("unloaded.y4m"), "--log", Demo("book"), Demo("unloaded.ryn")},
      Demo("console.txt"));
  const auto took = std::chrono::steady_clock::now() - start;
  unsetenv("VANTOR_TITLE_LOAD_MS");
  EXPECT_NE(run.output.find("Program finished"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Stopped at the limit of 1.0 s"), std::string::npos) << run.output;
  EXPECT_LT(took, std::chrono::seconds(120));
}

}  // namespace
