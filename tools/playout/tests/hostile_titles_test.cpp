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
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/strings.h"
#include "platform/ipc/ipc.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "tools/playout/tests/demo_machine.h"
#include "vantor/testing/busy_cores.h"
#include "vantor/testing/files.h"
#include "vantor/testing/one_crowd.h"
#include "vantor/testing/raw_socket.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/y4m.h"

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
    return Play(name, lines, {"--realtime"});
  }
  // The same unthrottled, to the end.
  static vantor::testing::MeasuredRun PlayUnthrottled(const std::string& name, const std::vector<std::string>& lines) {
    return Play(name, lines, {});
  }
  static vantor::testing::MeasuredRun Play(const std::string& name, const std::vector<std::string>& lines,
                                           std::vector<std::string> args, std::uint64_t descriptorLimit = 0) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    EXPECT_TRUE(vantor::testing::WriteText(Demo(name + ".ryn"), text));
    fs::create_directories(Demo("book"));
    for (const auto& entry : fs::directory_iterator(Demo("book"))) fs::remove(entry.path());
    args.insert(args.end(), {"--out", Demo(name + ".y4m"), "--log", Demo("book"), Demo(name + ".ryn")});
    return vantor::testing::RunProgramMeasured(vantor::testing::LibDir() + "/vntryno-headless", args,
                                               Demo("console.txt"), 0, descriptorLimit);
  }
  static std::vector<std::string> TitleAfterBars(const std::string& script) {
    return {"picture 0:00:01.00 " + Demo("bars.422"), "title 0:00:01.00 " + script};
  }
  // Starts the machine's own title server program, VntRoll, in the test's root.
  static HANDLE StartVntRoll() {
    const std::string said = Demo("vntroll.txt");
    fs::remove(said);
    vantor::win::SpawnOptions options;
    options.stdoutPath = said;
    options.stderrPath = Demo("vntroll-said.txt");  // what it says of its peers
    HANDLE roll = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/VntRoll", {"--seconds", "600"}, options);
    EXPECT_NE(roll, nullptr);
    for (int i = 0; i < 6000 && roll && vantor::testing::ReadText(said).find("VntRoll ready") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(vantor::testing::ReadText(said).find("VntRoll ready"), std::string::npos) << "VntRoll did not come up";
    return roll;
  }
  // Plays the demo's titles between two pictures beside VntRoll (answering every request `lateMs`
  // late), in real time or unthrottled, recorded to demo/NAME.y4m; gives back the log book.
  static std::vector<std::string> DemoTitles() {
    return {"picture 0:00:01.00 " + Demo("titles.422"), "title 0:00:01.00 " + Demo("crawl.spt"),
            "title 0:00:01.00 " + Demo("roll.spt"), "picture 0:00:01.00 " + Demo("shifted.422")};
  }
  static std::string PlayTitlesBesideVntRoll(const std::string& name, bool realTime, const char* lateMs = "0",
                                             const std::vector<std::string>& lines = DemoTitles()) {
    setenv("VANTOR_TITLE_ANSWER_MS", lateMs, 1);
    const HANDLE roll = StartVntRoll();
    unsetenv("VANTOR_TITLE_ANSWER_MS");
    const auto run = realTime ? PlayInRealTime(name, lines) : PlayUnthrottled(name, lines);
    EndPeer(roll);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Titles go to the title server running on this machine"), std::string::npos)
        << run.output;
    return Book();
  }
  // The commands a title_server_peer took (its READY-FILE.log): when (ms of
  // the machine's monotonic clock), which, and its text.
  struct Command {
    long long ms = 0;
    int command = -1;
    std::string text;
  };
  static std::vector<Command> PeerCommands(const std::string& program) {
    std::vector<Command> commands;
    std::istringstream in(vantor::testing::ReadText(Demo(program + ".ready.log")));
    for (std::string line; std::getline(in, line);) {
      Command c;
      std::istringstream fields(line);
      fields >> c.ms >> c.command;
      std::getline(fields >> std::ws, c.text);
      commands.push_back(c);
    }
    return commands;
  }
  static std::string Book() {
    std::string book;
    for (const auto& entry : fs::directory_iterator(Demo("book"))) book += vantor::testing::ReadText(entry.path());
    return book;
  }
  // Starts the play-out on the list's `lines` in real time (or unthrottled), recorded to
  // demo/NAME.y4m, its log book (emptied first) in demo/book, its console in
  // demo/NAME.txt; `args` go before the rest.
  static HANDLE StartPlayOut(const std::string& name, const std::vector<std::string>& lines,
                             std::vector<std::string> args = {}, bool realTime = true) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    EXPECT_TRUE(vantor::testing::WriteText(Demo(name + ".ryn"), text));
    fs::create_directories(Demo("book"));
    for (const auto& entry : fs::directory_iterator(Demo("book"))) fs::remove(entry.path());
    if (realTime) args.push_back("--realtime");
    args.insert(args.end(), {"--out", Demo(name + ".y4m"), "--log", Demo("book"), Demo(name + ".ryn")});
    vantor::win::SpawnOptions options;
    options.stdoutPath = Demo(name + ".txt");
    HANDLE playOut = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/vntryno-headless", args, options);
    EXPECT_NE(playOut, nullptr);
    return playOut;
  }
  // Waits (a minute at most) until the title_server_peer (by the name it was started under) has taken the command.
  static bool AwaitCommand(int command, const std::string& peer = "title_server_peer") {
    for (int i = 0; i < 6000; ++i) {
      for (const Command& c : PeerCommands(peer))
        if (c.command == command) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static int ExitCode(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
  }
  // SIGTERM to the play-out started as NAME, and its end: when it was sent, whether the end came (in
  // two minutes at most), how long after the signal, its exit code and its console. The handle is closed.
  struct Ended {
    std::chrono::steady_clock::time_point asked;
    bool ended = false;
    std::chrono::steady_clock::duration took{};
    int code = -1;
    std::string console;
  };
  static Ended Terminate(HANDLE playOut, const std::string& name) {
    Ended end;
    end.asked = std::chrono::steady_clock::now();
    EXPECT_EQ(kill(static_cast<pid_t>(GetProcessId(playOut)), SIGTERM), 0);
    end.ended = WaitForSingleObject(playOut, 120000) == WAIT_OBJECT_0;
    end.took = std::chrono::steady_clock::now() - end.asked;
    end.code = ExitCode(playOut);
    CloseHandle(playOut);
    end.console = vantor::testing::ReadText(Demo(name + ".txt"));
    return end;
  }
  static std::string PlayBesideACrowdWithinItsShares(const std::string& name, int programs,
                                                     std::uint64_t descriptorLimit);
};

// The output frame of a log-book line's time (the channel's clock starts at 10:00:00).
long long FrameOf(const std::string& book, const std::string& text) {
  const std::size_t at = book.find(text);
  if (at == std::string::npos || at < 11) return -1;
  const std::string stamp = book.substr(at - 11, 11);  // "10:00:01.08" right before " text"
  return (std::stoll(stamp.substr(3, 2)) * 6000 + std::stoll(stamp.substr(6, 2)) * 100 + std::stoll(stamp.substr(9, 2))) / 4;
}

// The output frame of each take in the log book, in order, with the item's line.
struct Take {
  long long frame;
  std::string item;
};
std::vector<Take> Takes(const std::string& book) {
  std::vector<Take> takes;
  const std::regex take(R"((\d\d):(\d\d)\.(\d\d) List\.Take:\[([^\]]*)\])");
  for (std::sregex_iterator m(book.begin(), book.end(), take), end; m != end; ++m)
    takes.push_back({(std::stoll((*m)[1]) * 6000 + std::stoll((*m)[2]) * 100 + std::stoll((*m)[3])) / 4, (*m)[4]});
  return takes;
}

// The most frames the run says its frames went out after their time on the clock.
long long FramesBehindClock(const std::string& book) {
  long long most = 0;
  const std::regex behind(R"(went out after their time on the clock, up to (\d+) frames?)");
  for (std::sregex_iterator m(book.begin(), book.end(), behind), end; m != end; ++m)
    most = std::max(most, std::stoll((*m)[1]));
  return most;
}

// How many times the text is in the book.
int Count(const std::string& book, const std::string& text) {
  int n = 0;
  for (std::size_t at = book.find(text); at != std::string::npos; at = book.find(text, at + 1)) ++n;
  return n;
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto x = vantor::testing::ReadBytes(a), y = vantor::testing::ReadBytes(b);
  return !x.empty() && x == y;
}

// The frames of an item's listed length, from its take line ("title 0:00:03.09 ..."): the first
// frame on or after it. The line writes hundredths; `upTo` takes the length as the most the line
// may stand for (9 ms more).
long long ListedFrames(const std::string& item, bool upTo = false) {
  std::smatch m;
  if (!std::regex_search(item, m, std::regex(R"((\d+):(\d\d):(\d\d)\.(\d\d))"))) return -1;
  const long long ms =
      ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]) * 10;
  return (ms + (upTo ? 9 : 0) + 39) / 40;
}

// The takes and the items passed over in the log book, in order: each with its frame and line.
struct Event {
  long long frame;
  std::string item;
  bool taken;
};
std::vector<Event> Events(const std::string& book) {
  std::vector<Event> events;
  const std::regex event(R"((\d\d):(\d\d)\.(\d\d) List\.(Take|Skip):\[([^\]]*)\])");
  for (std::sregex_iterator m(book.begin(), book.end(), event), end; m != end; ++m)
    events.push_back({(std::stoll((*m)[1]) * 6000 + std::stoll((*m)[2]) * 100 + std::stoll((*m)[3])) / 4, (*m)[5],
                      (*m)[4] == "Take"});
  return events;
}

// Every take and pass-over after the first comes when the list plans it: the
// one before it plus that one's listed length (a title's too, passed over or
// not), or at `waitFrame` for the one after a wait time (`afterWait`; -1:
// none). A take later than that is said so, due from that frame, and only a
// title's own load may hold it (a title is loaded once the one before it has
// ended, or its server's answers came late); one up to `slack` frames later
// may be unsaid where the machine held the clip-preparing worker, and one up
// to `early` frames sooner where a server that keeps the wall clock ended its
// title sooner, the frames having fallen behind the clock.
void ExpectOnTheListsTimes(const std::string& book, std::size_t events, long long slack = 0,
                           std::size_t afterWait = 0, long long waitFrame = -1, long long early = 0) {
  const std::vector<Event> e = Events(book);
  ASSERT_EQ(e.size(), events) << book;
  struct Late {
    long long frame, late, due;
    std::string item, causes;
  };
  std::vector<Late> lates;
  const std::regex late(R"((\d\d):(\d\d)\.(\d\d) Late: List\.Take:\[([^\]]*)\] came (\d+) frames? late: due at output frame (\d+), ([^\r\n]*))");
  for (std::sregex_iterator m(book.begin(), book.end(), late), end; m != end; ++m)
    lates.push_back({(std::stoll((*m)[1]) * 6000 + std::stoll((*m)[2]) * 100 + std::stoll((*m)[3])) / 4,
                     std::stoll((*m)[5]), std::stoll((*m)[6]), (*m)[4], (*m)[7]});
  long long from = e[0].frame;  // when the event before was planned to come (a pass-over: when it was due)
  for (std::size_t i = 1; i < e.size(); ++i) {
    SCOPED_TRACE(e[i].item);
    const long long due = i == afterWait ? waitFrame : from + ListedFrames(e[i - 1].item);
    const long long dueUpTo = i == afterWait ? waitFrame : from + ListedFrames(e[i - 1].item, true);
    const auto said = std::find_if(lates.begin(), lates.end(),
                                   [&](const Late& l) { return l.frame == e[i].frame && l.item == e[i].item; });
    from = e[i].taken ? e[i].frame : due;
    if (!e[i].taken) {
      // Passed over when due, or once why is known (at most its length later): it holds its place.
      EXPECT_GE(e[i].frame, due) << book;
      EXPECT_LE(e[i].frame, dueUpTo + ListedFrames(e[i].item, true)) << book;
      continue;
    }
    if (said == lates.end()) {
      EXPECT_GE(e[i].frame, due - early) << book;
      EXPECT_LE(e[i].frame, dueUpTo + slack) << book;
      continue;
    }
    EXPECT_GE(said->due, due) << book;
    EXPECT_LE(said->due, dueUpTo + slack) << book;  // moved on by its getting ready at the list's pace
    EXPECT_EQ(said->due + said->late, e[i].frame) << book;
    // Only a title's own server holds its take: no title is held on air past its length.
    EXPECT_EQ(said->causes.find("the title before it"), std::string::npos) << book;
    if (e[i].item.rfind("title", 0) != 0) EXPECT_EQ(said->causes.find("title server"), std::string::npos) << book;
  }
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

// A title server of someone else's that answers every call 0.3 s late, its
// title due 0.2 s into the list: in real time the channel's ticks go on
// without its answers, and say once that it is late; the frames keep coming
// while an answer is out (the answers that held the title's take say when
// they came); the title's take says how many frames late it came, from the
// frame the list gives it, and that the server's answers held it; the title
// then plays its length, and the take after it comes when the list plans it.
TEST_F(HostileTitlesTest, ATitleServerThatAnswersLateHoldsNoTick) {
  const HANDLE peer = StartPeer("title_server_peer", {"slow", "300", "2000"});
  const auto run = PlayInRealTime("late", {"picture 0:00:00.20 " + Demo("bars.422"),
                                           "title 0:00:01.00 " + Demo("crawl.spt"),
                                           "picture 0:00:01.00 " + Demo("bars.422")});
  EndPeer(peer);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("3 items played, 0 errors"), std::string::npos) << run.output;
  const std::string book = Book();
  const std::string load = "the load of " + Demo("crawl.spt");
  const long long asked = FrameOf(book, " The title server has not answered " + load +
                                            " in time: the channel goes on with the state it asked for, 1 (loading)");
  ASSERT_GE(asked, 0) << book;
  EXPECT_EQ(Count(book, "The title server has not answered") - Count(book, ": the channel stopped "), 1)
      << "said once\n" << book;
  const std::regex late(R"(Late: List\.Take:\[title [^\]]*\] came (\d+) frames? late: due at output frame (\d+), ([^\r\n]*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(book, m, late)) << book;
  // The answers that held it are said when they came (once for a call that held it under two
  // names, the cue asking on for the title's length), the last frames after the server was said late.
  const std::string causes = m[3].str();
  const std::regex heldBy(R"(its item held by the title server's answer to (.*?)(?= \(\d+ frames?\)|$))");
  long long answered = -1;
  for (std::sregex_iterator c(causes.begin(), causes.end(), heldBy), end; c != end; ++c)
    answered = std::max(answered, FrameOf(book, " The title server answered " + (*c)[1].str() + " "));
  EXPECT_GT(answered, asked) << "no frame went out while the answer was out\n" << book;
  const auto takes = Takes(book);
  ASSERT_EQ(takes.size(), 3u) << book;
  // Due when the picture before it has played its 0.2 s (the title gets ready at its server's
  // pace); on air as late as it says.
  EXPECT_EQ(std::stoll(m[2]), takes[0].frame + 5) << book;
  EXPECT_EQ(takes[1].frame, std::stoll(m[2]) + std::stoll(m[1])) << book;
  // On air its two seconds, however late the server's answers: the picture after it comes when
  // the list plans it (the clip-preparing worker may hold it on a busy machine, said).
  EXPECT_GE(takes[2].frame, takes[1].frame + 50) << book;
  EXPECT_LE(takes[2].frame, takes[1].frame + 50 + FramesBehindClock(book)) << book;
  EXPECT_FALSE(std::regex_search(book, std::regex(R"(Late: List\.Take:\[picture[^\r\n]*title server)"))) << book;
  // The server heard nothing of the title until it had played its two seconds (but for the
  // stop at their end).
  const auto commands = PeerCommands("title_server_peer");
  const auto start = std::find_if(commands.begin(), commands.end(), [](const Command& c) { return c.command == 6; });
  ASSERT_NE(start, commands.end());
  for (auto c = start + 1; c != commands.end(); ++c)
    if (c->command != 0 && c->command != 8) {
      EXPECT_GE(c->ms - start->ms, 2000) << "command " << c->command << "\n" << book;
    }
  EXPECT_NE(run.output.find("FELL BEHIND its clock"), std::string::npos) << run.output;
}

// A title server that answers the start 50 ms late (and everything else at
// once) holds the title on air for its length: the title is on air from
// its start, never taken for ended because the start's answer is still out.
// The next take comes when the title's three seconds are up, and in real
// time the server hears nothing more of the title until then.
TEST_F(HostileTitlesTest, ATitleServerAnsweringTheStartLateKeepsTheTitleOnAirForItsLength) {
  for (const bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "real time" : "unthrottled");
    const HANDLE peer = StartPeer("title_server_peer", {"late", "6", "50", "3000"});
    const std::vector<std::string> lines = {"picture 0:00:01.00 " + Demo("bars.422"),
                                            "title 0:00:01.00 " + Demo("crawl.spt"),
                                            "picture 0:00:01.00 " + Demo("shifted.422")};
    const auto run = realTime ? PlayInRealTime("start", lines) : PlayUnthrottled("start", lines);
    EndPeer(peer);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("3 items played, 0 errors"), std::string::npos) << run.output;
    const std::string book = Book();
    const auto takes = Takes(book);
    ASSERT_EQ(takes.size(), 3u) << book;
    if (realTime) {
      // Within a frame of its length (the server's own clock), and of what the run says
      // it fell behind its clock meanwhile.
      EXPECT_GE(takes[2].frame - takes[1].frame, 75) << book;
      EXPECT_LE(takes[2].frame - takes[1].frame, 75 + FramesBehindClock(book)) << book;
    }
    if (!realTime) {
      // Unthrottled, it lasts its length in the channel's time, to the frame.
      EXPECT_EQ(takes[2].frame - takes[1].frame, 75) << book;
      continue;
    }
    const auto commands = PeerCommands("title_server_peer");
    const auto start = std::find_if(commands.begin(), commands.end(), [](const Command& c) { return c.command == 6; });
    ASSERT_NE(start, commands.end());
    for (auto c = start + 1; c != commands.end(); ++c)
      if (c->command != 0 && c->command != 8) {  // the state asked of it, the stop at the title's end
        EXPECT_GE(c->ms - start->ms, 3000) << "command " << c->command << " came " << c->ms - start->ms
                                           << " ms after the start\n" << book;
      }
  }
}

// The machine's own title server, VntRoll, is busy a moment after a start
// (state 3) before it says the title runs (4), and runs it its length from
// then by its own clock: the title is on air from its start, its listed
// length, and the take after it comes when the list plans it (they ended as
// the server said, past their length, and the takes after them came late).
TEST_F(HostileTitlesTest, BesideVntRollTheTitlesPlayTheirLength) {
  const std::string book = PlayTitlesBesideVntRoll("roll", true);
  ExpectOnTheListsTimes(book, 4, FramesBehindClock(book));
}

// Unthrottled beside the machine's VntRoll, answering at once (five times
// with every processor busy), every request 300 ms late, and loading each
// script a second: the channel's clock waits for each answer and for the
// server while it loads or starts a title (up to that call's deadline), and
// a title lasts its listed length in the channel's time, so the recordings
// are the same, byte for byte. A crawl of 0.24 s loaded once the roll before
// it has ended came late by as many frames as the machine went, or was
// passed over: the frames waited for the server's load at most the title's
// length of the machine's time.
TEST_F(HostileTitlesTest, UnthrottledBesideVntRollTheRecordingIsTheSameWhateverItsPace) {
  ASSERT_TRUE(vantor::testing::WriteText(Demo("fast.spt"), "type 1\r\nspeed 1000\r\noff 90\r\npos 360\r\ntarga crawl.422\r\n"));
  const std::vector<std::string> lines = {"picture 0:00:01.00 " + Demo("titles.422"), "title 0:00:01.00 " + Demo("roll.spt"),
                                          "title 0:00:01.00 " + Demo("fast.spt"),
                                          "picture 0:00:01.00 " + Demo("shifted.422")};
  std::vector<Event> first;
  for (int run = 0; run < 7; ++run) {
    const char* lateMs = run == 5 ? "300" : "0";
    const char* loadMs = run == 6 ? "1000" : "0";
    SCOPED_TRACE(std::string("run ") + std::to_string(run) + ", answering " + lateMs + " ms late, loading " + loadMs +
                 " ms");
    std::unique_ptr<vantor::testing::BusyCores> busy;
    if (run < 5) busy = std::make_unique<vantor::testing::BusyCores>();
    setenv("VANTOR_TITLE_LOAD_MS", loadMs, 1);
    const std::string book = PlayTitlesBesideVntRoll("pace" + std::to_string(run), false, lateMs, lines);
    unsetenv("VANTOR_TITLE_LOAD_MS");
    busy.reset();
    ExpectOnTheListsTimes(book, 4);
    if (run == 0) first = Events(book);
    const std::vector<Event> events = Events(book);
    ASSERT_EQ(events.size(), first.size()) << book;
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].frame, first[i].frame) << events[i].item;
    if (run > 0) {
      EXPECT_TRUE(SameFile(Demo("pace0.y4m"), Demo("pace" + std::to_string(run) + ".y4m")));
    }
  }
}

// A title server that takes the channel's calls and never answers one: the
// first title waits for its load no longer than its own length (it waited the
// messager's five-second time-out), and is passed over; the load's time-out
// is said once, naming the call and how long; a title offered meanwhile is
// passed over once the server is known silent, and holds its place: the
// next take comes when the list plans it. The take after the first came
// "late" by the title it holds the place of.
TEST_F(HostileTitlesTest, ASilentTitleServerIsSaidOnceAndTheListKeepsItsTimes) {
  const HANDLE peer = StartPeer("title_server_peer", {"mute"});
  const auto start = std::chrono::steady_clock::now();
  const auto run = PlayInRealTime("mute", {"picture 0:00:01.00 " + Demo("bars.422"),
                                           "title 0:00:01.00 " + Demo("roll.spt"),
                                           "picture 0:00:01.00 " + Demo("shifted.422"),
                                           "title 0:00:01.00 " + Demo("crawl.spt"),
                                           "picture 0:00:01.00 " + Demo("bars.422")});
  const auto took = std::chrono::steady_clock::now() - start;
  EndPeer(peer);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("3 items played, 2 errors"), std::string::npos) << run.output;
  const std::string book = Book();
  const std::string load = "the load of " + Demo("roll.spt");
  EXPECT_EQ(Count(book, "The title server has not answered " + load + ": its call timed out 5."), 1) << book;
  EXPECT_EQ(Count(book, "roll.spt] the title server has not answered " + load +
                            " within the title's length (0:00:01.45)"),
            1)
      << book;
  EXPECT_EQ(Count(book, "crawl.spt] the title server has not answered " + load + " (its call timed out 5."), 1)
      << book;
  // The picture after the roll comes once the roll has held its 1.45 s (and its own getting
  // ready, at the list's pace: it is offered then), never the time-out.
  ExpectOnTheListsTimes(book, 5, 5 + FramesBehindClock(book));
  EXPECT_LT(took, std::chrono::seconds(60));
}

// A title is on air at most its listed length, whatever its server does: its
// start answered a minute late or 0.3 s late, silent halfway through it (it
// answers the start and a few state reads, then nothing), its state read
// answered a second late while it runs the title twice its length, or
// running it 0.6 s past its length by its own clock. The take after it comes
// when the list plans it, and nothing is said of the title's end. It was on
// air until the server said it ended (4 s), or until the read it did not
// answer timed out (5 s), and the take after it came that late.
TEST_F(HostileTitlesTest, ATitleIsOnAirAtMostItsListedLengthWhateverItsServerDoes) {
  const struct {
    const char* name;
    std::vector<std::string> server;  // title_server_peer's mode and arguments
  } rows[] = {
      {"the start never answered", {"late", "6", "60000", "2000", "4000"}},
      {"the start answered late", {"late", "6", "300", "2000", "4000"}},
      {"silent halfway", {"halfway", "10", "2000", "4000"}},
      {"its state answered late", {"late", "0", "1000", "2000", "4000"}},
      {"running past its length", {"slow", "0", "2000", "2600"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const HANDLE peer = StartPeer("title_server_peer", row.server);
    PlayInRealTime("atmost", {"picture 0:00:01.00 " + Demo("bars.422"), "title 0:00:01.00 " + Demo("crawl.spt"),
                              "picture 0:00:01.00 " + Demo("shifted.422")});
    EndPeer(peer);
    const std::string book = Book();
    ExpectOnTheListsTimes(book, 3, FramesBehindClock(book));
    EXPECT_EQ(Count(book, "has not confirmed"), 0) << book;
  }
}

// A title server killed (SIGKILL) while its title runs: an outside one a
// second into it or as it takes the start in real time, or at its first
// request after the start unthrottled, and the machine's own VntRoll a
// second into the crawl. It is said once as gone; the title on air stays its
// listed length (a start refused ends nothing: only an answer can); the title
// after it is passed over when due, holding its place; every later item is
// taken when the list plans it, the one after a wait time at that time.
// Nothing after the title was taken in real time, and the log book said
// the title server was not found and could not be started, and that it
// answered the search for it again.
TEST_F(HostileTitlesTest, ATitleServerKilledMidTitleIsSaidOnceAsGoneAndTheListKeepsItsTimes) {
  const std::vector<std::string> lines = {"picture 0:00:01.00 " + Demo("bars.422"),
                                          "title 0:00:01.00 " + Demo("crawl.spt"),
                                          "picture 0:00:01.00 " + Demo("shifted.422"),
                                          "title 0:00:01.00 " + Demo("roll.spt"),
                                          "picture 0:00:01.00 " + Demo("bars.422"),
                                          "wait time 10:00:12.00",
                                          "picture 0:00:01.00 " + Demo("titles.422")};
  const struct {
    const char* name;
    bool realTime, vntRoll;
    const char* diesAfterMs;  // title_server_peer's
  } rows[] = {
      {"a title server killed a second into its title, in real time", true, false, "1000"},
      {"a title server killed as it takes the start, in real time", true, false, "-1"},
      {"a title server killed at its first request after the start, unthrottled", false, false, "0"},
      {"VntRoll killed a second into the crawl, in real time", true, true, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const HANDLE server =
        row.vntRoll ? StartVntRoll() : StartPeer("title_server_peer", {"dies", row.diesAfterMs, "3000"});
    const HANDLE playOut = StartPlayOut("killed", lines, {}, row.realTime);
    if (row.vntRoll) {
      for (int i = 0; i < 6000 && vantor::testing::ReadText(Demo("killed.txt")).find("List.Take:[title 0") == std::string::npos;
           ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      TerminateProcess(server, 9);
    }
    // Its list's thirteen seconds, however slow the machine (the bound only ends a hang).
    const bool ended = WaitForSingleObject(playOut, 120000) == WAIT_OBJECT_0;
    if (!ended) EndPeer(playOut);
    const int code = ended ? ExitCode(playOut) : -1;
    if (ended) CloseHandle(playOut);
    EndPeer(server);
    const std::string console = vantor::testing::ReadText(Demo("killed.txt"));
    ASSERT_TRUE(ended) << console;
    EXPECT_EQ(code, 1) << console;  // the roll was passed over
    EXPECT_NE(console.find("5 items played, 1 errors"), std::string::npos) << console;
    const std::string book = Book();
    EXPECT_EQ(Count(book, "The title server has gone: "), 1) << book;
    EXPECT_EQ(Count(book, "roll.spt] the title server has gone ("), 1) << book;
    for (const char* never : {"Title Server not found", "answers again", "not running"})
      EXPECT_EQ(book.find(never), std::string::npos) << never << "\n" << book;
    // The list takes up to 40 ms ahead of a wait time: a frame.
    ExpectOnTheListsTimes(book, 6, row.realTime ? FramesBehindClock(book) : 0, 5, 12 * 25 - 1);
  }
}

// A title offered once its server has fallen silent (it answered the
// crawl's start and one state read, then nothing): the server is asked
// nothing but whether it answers again, and the roll is passed over when
// due, holding its place, in both modes; unthrottled no frame waits for the
// server but on the one call that found it silent, so the run takes seconds
// however long the server stays silent. The roll held the list its length
// before it was passed over, and the take after it was said to be late by
// that; a tick that waited for the server's answer to whether it answers
// again took the call's five seconds a frame.
TEST_F(HostileTitlesTest, ATitleOfferedAfterItsServerFellSilentHoldsItsPlace) {
  const std::vector<std::string> lines = {"picture 0:00:01.00 " + Demo("bars.422"),
                                          "title 0:00:01.00 " + Demo("crawl.spt"),
                                          "picture 0:00:06.00 " + Demo("shifted.422"),
                                          "title 0:00:01.00 " + Demo("roll.spt"),
                                          "picture 0:00:01.00 " + Demo("bars.422")};
  for (const bool realTime : {false, true}) {
    SCOPED_TRACE(realTime ? "real time" : "unthrottled");
    const HANDLE peer = StartPeer("title_server_peer", {"halfway", "1", "2000"});
    const auto start = std::chrono::steady_clock::now();
    const auto run = realTime ? PlayInRealTime("fell", lines) : PlayUnthrottled("fell", lines);
    const auto took = std::chrono::steady_clock::now() - start;
    EndPeer(peer);
    EXPECT_NE(run.output.find("4 items played, 1 errors"), std::string::npos) << run.output;
    const std::string book = Book();
    EXPECT_EQ(Count(book, ": its call timed out"), 1) << book;  // said once
    EXPECT_TRUE(std::regex_search(
        book, std::regex(R"(roll\.spt\] the title server has not answered the (?:stop|state asked) \(its call timed out 5\.)")))
        << book;
    ExpectOnTheListsTimes(book, 5, realTime ? FramesBehindClock(book) : 0);
    // The call's five seconds once, and the run's own; far below a wait of five seconds a frame.
    if (!realTime) {
      EXPECT_LT(took, std::chrono::seconds(30));
    }
  }
}

// Two play-outs beside the machine's VntRoll: the one that sent it a title
// first drives it; the other is refused its titles, says so once, and passes
// each over when due, holding its place, unthrottled and in real time; the
// first's titles play their length, none cut. The second's load took the
// first's title off the server, and the first's take after it came 4.7 s
// early, unsaid (or the second passed its title over as the server "busy
// starting", the first's title).
TEST_F(HostileTitlesTest, TwoPlayOutsBesideTheMachinesTitleServerEachSayWhatTheyDid) {
  const HANDLE roll = StartVntRoll();
  std::vector<std::string> driving = DemoTitles();
  driving.back() = "picture 0:01:00.00 " + Demo("shifted.422");
  const HANDLE first = StartPlayOut("driver", driving);
  const std::string pid = std::to_string(GetProcessId(first));
  for (int i = 0; i < 60000 && vantor::testing::ReadText(Demo("driver.txt")).find("List.Take:[title") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (const bool realTime : {false, true}) {
    SCOPED_TRACE(realTime ? "the second in real time" : "the second unthrottled");
    const std::vector<std::string> lines = {"picture 0:00:01.00 " + Demo("bars.422"),
                                            "title 0:00:01.00 " + Demo("crawl.spt"),
                                            "picture 0:00:01.00 " + Demo("shifted.422")};
    const auto second = realTime ? PlayInRealTime("second", lines) : PlayUnthrottled("second", lines);
    const std::string& said = second.output;
    EXPECT_EQ(second.exitCode, 1) << said;
    EXPECT_NE(said.find("2 items played, 1 errors"), std::string::npos) << said;
    const std::string driver = ", process " + pid + ")";
    EXPECT_EQ(Count(said, "Another play-out drives the title server ("), 1) << said;
    EXPECT_NE(said.find(driver + ": it does not take this play-out's titles"), std::string::npos) << said;
    EXPECT_EQ(Count(said, "crawl.spt] another play-out drives the title server ("), 1) << said;
    ExpectOnTheListsTimes(said, 3, realTime ? FramesBehindClock(said) : 0);
  }
  const Ended end = Terminate(first, "driver");
  EndPeer(roll);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.console.find("Another play-out"), std::string::npos) << end.console;
  const long long behind = FramesBehindClock(end.console);
  ExpectOnTheListsTimes(end.console, 4, behind, 0, -1, behind);
}

// Titles beside a crowd of programs churning the machine's title server's
// endpoint (and every messager's: connecting and letting go as fast as they
// can): each title is on air at most its listed length, however late the
// server's answers come (one they hold their length is passed over), and
// every take comes when the list plans it. A title stayed on air until the
// server's late answer said it had ended (a roll 2.48 s for its 1.45 s), and
// the take after it came that late.
TEST_F(HostileTitlesTest, TitlesPlayTheirLengthBesideACrowdChurningTheTitleServersEndpoint) {
  const HANDLE roll = StartVntRoll();
  const HANDLE crowd = StartPeer("crowd_of_callers_peer", {"churn", "2", "-", "4"}, "churn");
  PlayInRealTime("churned", DemoTitles());
  EndPeer(crowd);
  EndPeer(roll);
  // A title its server's late answers hold its length is passed over, holding its place.
  const std::string book = Book();
  const long long behind = FramesBehindClock(book);
  ExpectOnTheListsTimes(book, 4, 5 + behind, 0, -1, behind);
}

// Beside a title server stuck loading that answers every read at once, in
// real time: the title held its length is passed over as the server "stayed
// busy loading", its length written as its line writes it; no take is blamed
// on an answer that came at once, and nothing says the server has not
// answered. It said the server "has not answered within the title's length"
// (its state read having missed the tick's wait), blamed a take for 27
// frames on "the title server's answer to the state asked", which took
// 0.01 s, and wrote a length of 0:00:00.11 as 0.12 s.
TEST_F(HostileTitlesTest, BesideAServerStuckLoadingTheLogBookSaysItStayedBusy) {
  const HANDLE peer = StartPeer("title_server_peer", {"busy", "1", "2000"});
  PlayInRealTime("stuck-loading", {"picture 0:00:01.00 " + Demo("bars.422"), "title 0:00:01.00 " + Demo("crawl.spt"),
                                   "picture 0:00:01.00 " + Demo("shifted.422")});
  EndPeer(peer);
  const std::string book = Book();
  EXPECT_EQ(Count(book, "List.Skip:[title 0:00:03.09 "), 1) << book;
  EXPECT_EQ(Count(book, "crawl.spt] the title server stayed busy loading (its state 1) for the title's length (0:00:03.09)"),
            1)
      << book;
  EXPECT_EQ(book.find("has not answered"), std::string::npos) << book;
  EXPECT_EQ(book.find("answer to the state asked"), std::string::npos) << book;
  ExpectOnTheListsTimes(book, 3, 5 + FramesBehindClock(book));
}

// A title whose server never answers its load is passed over; the take after
// it is fixed by a wait time: it goes on air at that time and is not late,
// whatever held the title (a passed-over item's hold carried to every next take).
TEST_F(HostileTitlesTest, ATakeAtAWaitTimeAfterAPassedOverTitleIsNotLate) {
  const HANDLE peer = StartPeer("title_server_peer", {"mute"});
  const auto run = PlayInRealTime("waittime", {"picture 0:00:01.00 " + Demo("bars.422"),
                                               "title 0:00:01.00 " + Demo("crawl.spt"), "wait time 10:00:09.00",
                                               "picture 0:00:01.00 " + Demo("shifted.422")});
  EndPeer(peer);
  const std::string book = Book();
  const auto takes = Takes(book);
  ASSERT_EQ(takes.size(), 2u) << book;
  EXPECT_NEAR(takes[1].frame, 9 * 25, 1) << book;
  EXPECT_EQ(book.find("Late: List.Take:[picture"), std::string::npos) << book;
}

// The roll after the crawl can be loaded only once the crawl has ended: it is
// taken a few frames after the crawl's listed end, however quick its server,
// late by its server's load from that end (or its busy loading), in real time
// and unthrottled alike.
// Its due moved on by the frames the load took as if they were the list's
// own: one or another frame after the crawl's end, as the machine went.
TEST_F(HostileTitlesTest, TheTakeAfterATitleIsDueAtTheTitlesTakePlusItsListedLength) {
  for (const bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "real time" : "unthrottled");
    const std::vector<std::string> lines = {
        "picture 0:00:01.00 " + Demo("titles.422"), "title 0:00:01.00 " + Demo("crawl.spt"),
        "title 0:00:01.00 " + Demo("roll.spt"), "picture 0:00:01.00 " + Demo("shifted.422")};
    const auto run = realTime ? PlayInRealTime("due", lines) : PlayUnthrottled("due", lines);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string book = Book();
    const auto takes = Takes(book);
    ASSERT_EQ(takes.size(), 4u) << book;
    const long long due = takes[1].frame + ListedFrames(takes[1].item);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        book, m,
        std::regex(R"(Late: List\.Take:\[title [^\]]*roll\.spt\] came (\d+) frames? late: due at output frame (\d+), )"
                   R"((?:[^\r\n]*?, then )?its item held by the title server(?:'s load of [^\r\n]*roll\.spt|, busy loading))")))
        << book;
    EXPECT_EQ(std::stoll(m[2]), due) << book;
    EXPECT_EQ(std::stoll(m[2]) + std::stoll(m[1]), takes[2].frame) << book;
  }
}

// A wait time already past when the item before it has played its length
// fixes nothing: the take after it is due when that item ends, however long
// its own item (a title whose load takes a second) held the list after the
// wait time's moment (it was said late from the wait time, due before the
// item before it had ended).
TEST_F(HostileTitlesTest, TheTakeAfterAPastWaitTimeIsDueWhenTheItemBeforeItEnds) {
  setenv("VANTOR_TITLE_LOAD_MS", "1000", 1);
  const auto run = PlayInRealTime("pastwait", {"picture 0:00:02.00 " + Demo("bars.422"), "wait time 10:00:00.20",
                                               "title 0:00:01.00 " + Demo("crawl.spt")});
  unsetenv("VANTOR_TITLE_LOAD_MS");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string book = Book();
  const auto takes = Takes(book);
  ASSERT_EQ(takes.size(), 2u) << book;
  const long long due = takes[0].frame + 50;
  std::smatch m;
  if (std::regex_search(book, m,
                        std::regex(R"(Late: List\.Take:\[title [^\]]*\] came (\d+) frames? late: due at output frame (\d+))"))) {
    // A machine too busy to load the title in two seconds.
    EXPECT_EQ(std::stoll(m[2]), due) << book;
    EXPECT_EQ(std::stoll(m[2]) + std::stoll(m[1]), takes[1].frame) << book;
  } else {
    EXPECT_EQ(takes[1].frame, due) << book;
  }
}

// Our own title server answering nothing in time, not even the search for
// it (it answers each request a minute late, past the messager's five
// seconds): the first title waits for the search no longer than its length,
// the search then finds none, which the operator hears once, and the title
// after it is passed over then (it held the list a minute a title, and
// after the first each failed as it came, the list going on at once): each
// holds its place, and the list keeps its times. The program's end waits for
// none of the server's answers.
TEST_F(HostileTitlesTest, OurTitleServerAnsweringNoSearchHoldsNoTitle) {
  setenv("VANTOR_TITLE_ANSWER_MS", "60000", 1);
  const auto start = std::chrono::steady_clock::now();
  const auto run = PlayInRealTime("unfound", {"picture 0:00:01.00 " + Demo("bars.422"),
                                              "title 0:00:01.00 " + Demo("crawl.spt"),
                                              "title 0:00:01.00 " + Demo("roll.spt"),
                                              "picture 0:00:01.00 " + Demo("shifted.422")});
  const auto took = std::chrono::steady_clock::now() - start;
  unsetenv("VANTOR_TITLE_ANSWER_MS");
  EXPECT_LT(took, std::chrono::seconds(50));
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("2 items played, 2 errors, 1 notices"), std::string::npos) << run.output;
  const std::string book = Book();
  EXPECT_EQ(Count(book, "NOTICE [Error] Title Server not found"), 1) << book;
  // The first held by the search its length (or none found by then, on a machine slow to start).
  EXPECT_EQ(Count(book, "crawl.spt] the search for the title server has not ended within the title's length (0:00:03.09)") +
                Count(book, "crawl.spt] The title server is not running"),
            1)
      << book;
  EXPECT_EQ(Count(book, "roll.spt] The title server is not running"), 1) << book;
  ExpectOnTheListsTimes(book, 4, 5 + FramesBehindClock(book));
}

// A title server answering every call 300 ms late, while a title runs in
// the background (its length not counted: the list goes on) and a title-off
// item two seconds on stops it: the ticks ask the server's state, each an
// answer's time, one read at a time, and the stop goes out within an
// answer's time of its take, not behind the reads the ticks asked meanwhile
// (behind them, it went out once the server had ended the title itself).
TEST_F(HostileTitlesTest, AStopToASlowTitleServerGoesOutWithinAnAnswersTime) {
  const HANDLE peer = StartPeer("title_server_peer", {"slow", "300", "10000"});
  const auto run = PlayInRealTime("stop", {"picture 0:00:01.00 " + Demo("bars.422"),
                                           "title (0:00:01.00) " + Demo("crawl.spt"),
                                           "picture 0:00:02.00 " + Demo("shifted.422"), "titleOff 0:00:01.00",
                                           "picture 0:00:01.00 " + Demo("bars.422")});
  EndPeer(peer);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string book = Book();
  const auto takes = Takes(book);
  ASSERT_EQ(takes.size(), 5u) << book;
  const auto commands = PeerCommands("title_server_peer");
  auto find = [&](int command) {
    return std::find_if(commands.begin(), commands.end(), [command](const Command& c) { return c.command == command; });
  };
  const auto start = find(6), stop = find(8);
  ASSERT_NE(start, commands.end());
  ASSERT_NE(stop, commands.end()) << "the stop never went out\n" << book;
  // The title-off is taken the picture's two seconds after the title (and
  // as much later as the run fell behind its clock); its stop waits at most
  // for the answer being made and its own. The bound leaves a busy machine
  // its scheduling.
  const long long offAfter = (takes[3].frame - takes[1].frame) * 40;
  const long long behind = FramesBehindClock(book) * 40;
  EXPECT_GE(stop->ms - start->ms, offAfter - behind - 40) << book;
  EXPECT_LE(stop->ms - start->ms, offAfter + 300 + 300 + 1500) << book;
  EXPECT_LT(stop->ms - start->ms, 10000) << "the stop went out after the title had ended\n" << book;
}

// Our own title server answering every call 20 ms late, past the tick's
// 10 ms (a machine too busy to answer in time), through the demo's titles in
// real time: the log book says when the server starts being late and when it
// is in time again, once each, and an answer that came late only where it
// held a take (the take's line names it), each cause once; a pair of lines
// a call filled half of it. The titles play their length.
TEST_F(HostileTitlesTest, OurTitleServerAnsweringLateFillsNoLogBook) {
  setenv("VANTOR_TITLE_ANSWER_MS", "20", 1);
  const auto run = PlayInRealTime("answers", {"picture 0:00:01.00 " + Demo("titles.422"),
                                              "title 0:00:01.00 " + Demo("crawl.spt"),
                                              "title 0:00:01.00 " + Demo("roll.spt"),
                                              "animlogo 0:00:02.00 " + Demo("animlogo.avi"),
                                              "picture 0:00:01.00 " + Demo("shifted.422"), "titleOff 0:00:01.00",
                                              "picture 0:00:01.00 " + Demo("bars.422")});
  unsetenv("VANTOR_TITLE_ANSWER_MS");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("7 items played, 0 errors"), std::string::npos) << run.output;
  const std::string book = Book();
  std::istringstream in(book);
  bool late = false;
  std::string causes;  // of the takes' Late lines
  std::vector<std::string> answered;
  const std::regex answer(R"(The title server answered (.*) \d+\.\d\d s after it was asked)");
  for (std::string line; std::getline(in, line);) {
    if (line.find("The title server has not answered") != std::string::npos) {
      EXPECT_FALSE(late) << "said again before it was in time again\n" << book;
      late = true;
    } else if (line.find("The title server answers in time again") != std::string::npos) {
      EXPECT_TRUE(late) << book;
      late = false;
    } else if (std::smatch m; std::regex_search(line, m, answer)) {
      answered.push_back(m[1]);
    } else if (line.find(" Late: List.Take:[") != std::string::npos) {
      causes += line.substr(line.find("] came "));
    }
  }
  for (const std::string& what : answered)
    EXPECT_NE(causes.find("the title server's answer to " + what), std::string::npos)
        << what << " held no take\n" << book;
  // Each cause of a take's line once.
  std::istringstream lateLines(book);
  for (std::string line; std::getline(lateLines, line);) {
    if (line.find(" Late: List.Take:[") == std::string::npos) continue;
    std::vector<std::string> named;
    const std::regex cause(R"((?:held by |and )(the title server's [^;]*?)(?= \(\d+ frames?\)| and the |;|, then |\r|$))");
    for (std::sregex_iterator m(line.begin(), line.end(), cause), end; m != end; ++m) {
      EXPECT_EQ(std::count(named.begin(), named.end(), (*m)[1].str()), 0) << "named twice in " << line;
      named.push_back((*m)[1]);
    }
    EXPECT_FALSE(named.empty()) << line;
  }
  // The crawl and the roll on air for their lengths (their take lines give them).
  const auto takes = Takes(book);
  ASSERT_EQ(takes.size(), 7u) << book;
  EXPECT_GE(takes[2].frame - takes[1].frame, 77) << book;  // 3.09 s
  EXPECT_GE(takes[3].frame - takes[2].frame, 36) << book;  // 1.45 s
}

// Our own title server answering every call 300 ms late: whatever the list
// drifts is said, take by take against the list's own times. The crawl plays
// its 3.09 s on the server's board; where the channel hears it ended late, the
// picture after it comes late by what the title held, naming the title
// server's answer, and the summary says the run fell behind (it said it kept
// its clock).
TEST_F(HostileTitlesTest, ALateTitleServerDriftsTheListAndEveryFrameOfItIsSaid) {
  setenv("VANTOR_TITLE_ANSWER_MS", "300", 1);
  const auto run = PlayInRealTime("drift", {"picture 0:00:02.00 " + Demo("titles.422"),
                                            "title 0:00:01.00 " + Demo("crawl.spt"),
                                            "picture 0:00:01.00 " + Demo("shifted.422")});
  unsetenv("VANTOR_TITLE_ANSWER_MS");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string book = Book();
  const auto takes = Takes(book);
  ASSERT_EQ(takes.size(), 3u) << book;
  // Each take against the list's times: due when the item before has played its length.
  const std::regex late(R"(Late: List\.Take:\[([^\]]*)\] came (\d+) frames? late: due at output frame (\d+), ([^\r\n]*))");
  std::map<std::string, std::smatch> lates;
  for (std::sregex_iterator m(book.begin(), book.end(), late), end; m != end; ++m) lates[(*m)[1]] = *m;
  const long long lengths[] = {50, 78};  // 2 s, and 3.09 s to the first frame on or after it
  long long said = 0;
  for (std::size_t i = 1; i < takes.size(); ++i) {
    const auto it = lates.find(takes[i].item);
    const long long frames = it == lates.end() ? 0 : std::stoll(it->second[2]);
    said += frames;
    if (frames > 0) EXPECT_EQ(std::stoll(it->second[3]) + frames, takes[i].frame) << book;
    // Held past its time only by what is named: at most a frame of its item's getting ready.
    EXPECT_LE(takes[i].frame - takes[i - 1].frame - lengths[i - 1], frames + 1) << takes[i].item << "\n" << book;
  }
  // The picture after the title waited for the server's answer that the title ended.
  if (const auto picture = lates.find(takes[2].item); picture != lates.end())
    EXPECT_NE(picture->second[4].str().find("the title before it held by the title server's answer"), std::string::npos)
        << book;
  // The list's drift is said, all but a frame.
  EXPECT_LE(takes[2].frame - takes[0].frame - 50 - 78, said + 1) << book;
  if (said == 0) return;
  EXPECT_NE(run.output.find("FELL BEHIND its clock"), std::string::npos) << run.output;
}

// The output frame of a log-book line's time matched as "MM:SS.hh" (groups 1-3).
// The frames a late take's line gives each thing that held it, added up: the
// frames it came late where it names several (each with its share), or where
// it names one, those said.
long long SharesOf(const std::string& causes, long long late) {
  const std::regex share(R"( \((\d+) frames?\)(?:, then |$))");
  long long sum = 0, count = 0;
  for (std::sregex_iterator m(causes.begin(), causes.end(), share), end; m != end; ++m, ++count) sum += std::stoll((*m)[1]);
  return count == 0 ? late : sum;
}

long long FrameOf(const std::smatch& m) {
  return (std::stoll(m[1]) * 6000 + std::stoll(m[2]) * 100 + std::stoll(m[3])) / 4;
}

// A program whose messager answers every shout and question 4.5 s late
// (within the messager's time-out), still busy with the shout at its first
// answer: in real time the channel's ticks go on while its answers are out,
// and say once that it is late, naming it; the wait for the shout goes on
// while the program still answers to it, and ends once it no longer does;
// the answers that held the take say when they came, and the take after the
// wait says how many frames late it came (it is on air that late) and that
// the wait held it. Asked from the tick, each answer held the channel 4.5 s.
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
  // Late from the shout on, said once.
  const long long shoutAsked = frame(R"(has not answered the shout "halfway" in time: the channel goes on without its answer)");
  ASSERT_GE(shoutAsked, 0) << book;
  EXPECT_EQ(Count(book, "in time: the channel goes on"), 1) << book;
  // The take after the wait is late by the frames the answers held it past
  // its time (the shout's take: the wait's rounds come within a frame),
  // naming each answer that held it, the one it waited for last at the end,
  // which is said when it came.
  const std::regex take(R"((\d\d):(\d\d)\.(\d\d) List\.Take:\[picture [^\]]*shifted\.422\])");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(book, m, take)) << book;
  const long long taken = FrameOf(m);
  const std::regex late(R"(Late: List\.Take:\[picture [^\]]*shifted\.422\] came (\d+) frames? late: due at output frame (\d+), (?:[^\r\n]*, then )?the wait for a shout before it held by the answer of the program busy_messager \(process \d+\) to the (shout|question) "halfway")");
  ASSERT_TRUE(std::regex_search(book, m, late)) << book;
  EXPECT_EQ(std::stoll(m[1]) + std::stoll(m[2]), taken) << book;
  EXPECT_LE(std::stoll(m[2]), shoutAsked + 5) << book;  // its rounds in time, a busy machine's
  const long long answered = frame("(answered the " + m[3].str() + R"( "halfway" \d+\.\d\d s after|has not answered the )" +
                                   m[3].str() + R"( "halfway"))");
  EXPECT_GE(answered, taken) << book;
  EXPECT_NE(run.output.find("FELL BEHIND its clock"), std::string::npos) << run.output;
}

// A program answering shouts and questions 1.2 s late, still busy with the
// shout at its first two answers: a wait for the shout takes three rounds of
// questions. Unthrottled each round takes a frame; in real time each takes
// a frame and the frames its answers were out. The take after the wait comes
// when its line says, to the frame, due where the unthrottled run took it,
// and names the wait alone (the picture after it was ready long before).
TEST_F(HostileTitlesTest, AWaitForAShoutIsCountedToTheFrame) {
  const std::vector<std::string> lines = {"picture 0:00:01.00 " + Demo("bars.422"), "shout rounds",
                                          "waitshout rounds", "picture 0:00:01.00 " + Demo("shifted.422")};
  HANDLE peer = StartPeer("busy_messager", {"1200", "2"});
  const auto fast = PlayUnthrottled("rounds", lines);
  EndPeer(peer);
  ASSERT_EQ(fast.exitCode, 0) << fast.output;
  const auto fastTakes = Takes(Book());
  peer = StartPeer("busy_messager", {"1200", "2"});
  const auto real = PlayInRealTime("rounds", lines);
  EndPeer(peer);
  ASSERT_EQ(real.exitCode, 0) << real.output;
  const std::string book = Book();
  const auto realTakes = Takes(book);
  ASSERT_EQ(fastTakes.size(), 4u);
  ASSERT_EQ(realTakes.size(), 4u) << book;
  const std::regex late(R"(Late: List\.Take:\[picture [^\]]*shifted\.422\] came (\d+) frames? late: due at output frame (\d+), (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(book, m, late)) << book;
  // The take comes when its line says, to the frame; its due is the
  // unthrottled run's take, counted from each list's start (the operator's,
  // once the first item is ready: a busy machine's may come a few frames
  // later), within the frame a round asked at the list's own pace may fall
  // apart on a busy machine.
  EXPECT_EQ(realTakes[3].frame, std::stoll(m[2]) + std::stoll(m[1])) << book;
  EXPECT_NEAR(std::stoll(m[2]) - realTakes[0].frame, fastTakes[3].frame - fastTakes[0].frame, 1) << book;
  // The wait named, and (on a busy machine) the worker getting the picture ready at a tick of it;
  // each with its share, which add up to how late it came.
  EXPECT_EQ(m[3].str().rfind("the wait for a shout before it held by ", 0), 0u) << book;
  EXPECT_EQ(SharesOf(m[3].str(), std::stoll(m[1])), std::stoll(m[1])) << book;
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
// the title server it runs) requests without end, and holds more connections
// than its share, while a list with a title plays in real time: the play-out
// answers what it can and refuses the rest,
// so its descriptors stay within what its endpoints keep (a thousand or more
// in a second when they kept every request); its log book is written whole,
// the title plays, and the refusals are said once an endpoint, naming the program.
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
  // Once an endpoint (the messager and the title server), by its name.
  const int said = Count(book, " The program flood_peer (process ");
  EXPECT_EQ(said, Count(book, " calls this program's endpoint TVantorMessager more than its share allows")) << book;
  EXPECT_GE(said, 1) << book;
  EXPECT_LE(said, 2) << book;
  // The play-out's own descriptors (its files, its board, its threads' pipes) are some fifty.
  int most = 0;
  std::istringstream seen(vantor::testing::ReadText(report));
  for (long pid = 0, n = 0; seen >> pid >> n;) most = std::max<int>(most, static_cast<int>(n));
  EXPECT_GT(most, 0) << "the play-out was never seen";
  EXPECT_LT(most, 300) << "descriptors open at the most";
}

// A title server that answers no command: in real time the load's call runs
// to its time-out and is said to have timed out (not to have been answered);
// at the end no goodbye is sent to the server that has not answered since
// (nor waited for), which is said before "Program finished"; and a run that
// did not reach its title server does not say it kept to its clock.
TEST_F(HostileTitlesTest, TheEndWaitsOnNoTitleServer) {
  const HANDLE peer = StartPeer("title_server_peer", {"mute"});
  ASSERT_TRUE(vantor::testing::WriteText(Demo("late.ryn"), "title 0:00:01.00 " + Demo("crawl.spt") + "\r\n" +
                                                               "picture 0:00:05.00 " + Demo("bars.422") + "\r\n"));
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
  const std::size_t goodbye = book.find("The goodbye was not sent to the title server: it has not answered the load of " +
                                        Demo("crawl.spt") + " nor anything since");
  const std::size_t finished = book.find("Program finished");
  ASSERT_NE(goodbye, std::string::npos) << book;
  EXPECT_LT(goodbye, finished) << book;
  EXPECT_EQ(run.output.find("Kept to its clock"), std::string::npos) << run.output;
  EXPECT_TRUE(std::regex_search(run.output, std::regex(R"(\d+ calls? to the title server went unanswered)")))
      << run.output;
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

// Eight programs of the same user crowd the play-out's endpoints (its
// messager and the title server it runs) while a list with two titles plays
// in real time: three hold whole requests (12 threads on each), three idle
// connections and two half headers (20 threads on each, more than their share);
// a ninth behaves (a request a tenth of a second). Each title is on air for its length, every call of the play-out's
// own is answered, and so is every call of the program that behaves; the
// programs past their share are said, once an endpoint, each by its whole
// name (longer than the fifteen characters the kernel keeps of it), never the
// play-out. Past 64 connections of all programs a newcomer dropped the
// oldest, and past 64 waiting requests the play-out's call to its own title
// server was refused: titles were cut short or failed, and the notice named
// the play-out.
TEST_F(HostileTitlesTest, ACrowdOfProgramsHoldsNoneOfThePlayOutsCalls) {
  std::vector<HANDLE> crowd;
  const char* kinds[] = {"whole", "whole", "whole", "idle", "idle", "idle", "half", "half"};
  for (int i = 0; i < 8; ++i)
    crowd.push_back(StartPeer("crowd_of_callers_peer", {kinds[i], i < 3 ? "12" : "20"}, "crowd" + std::to_string(i)));
  const std::string report = Demo("polite.report");
  fs::remove(report);
  crowd.push_back(StartPeer("crowd_of_callers_peer", {"polite", "1", report}, "polite"));
  const auto run = PlayInRealTime("crowd", {"picture 0:00:01.00 " + Demo("titles.422"),
                                            "title 0:00:01.00 " + Demo("crawl.spt"),
                                            "title 0:00:01.00 " + Demo("roll.spt"),
                                            "picture 0:00:01.00 " + Demo("bars.422")});
  const std::string polite = vantor::testing::ReadText(report);
  for (HANDLE peer : crowd) EndPeer(peer);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("4 items played, 0 errors"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("went unanswered"), std::string::npos) << run.output;
  const std::string book = Book();
  EXPECT_EQ(book.find(": its call "), std::string::npos) << "a call of the play-out's own was not answered\n" << book;
  const auto takes = Takes(book);
  ASSERT_EQ(takes.size(), 4u) << book;
  EXPECT_GE(takes[2].frame - takes[1].frame, 77) << book;  // the crawl's 3.09 s
  EXPECT_GE(takes[3].frame - takes[2].frame, 36) << book;  // the roll's 1.45 s
  long asked = 0, answered = 0;
  std::istringstream(polite) >> asked >> answered;
  EXPECT_GT(asked, 0) << polite;
  EXPECT_EQ(answered, asked) << "the program that behaves was refused";
  std::map<std::string, int> said;  // process: lines
  const std::regex refused(R"(The program (\S*) \(process (\d+)\) )");
  for (std::sregex_iterator m(book.begin(), book.end(), refused), end; m != end; ++m) {
    EXPECT_EQ((*m)[1].str(), "crowd_of_callers_peer") << (*m)[0];
    ++said[(*m)[2]];
  }
  EXPECT_FALSE(said.empty()) << "nobody was past its share\n" << book;
  for (const auto& [pid, lines] : said) EXPECT_LE(lines, 2) << "process " << pid << "\n" << book;
}

// The demo's titles between two pictures, in real time, beside a crowd of
// PROGRAMS programs each keeping 12 silent connections on every endpoint of
// the play-out another program can open (its messager, the board's outside
// GPI), within their share of 16, and a program that behaves, its calls'
// deadline a call's usual one. What the model keeps however busy the
// machine is: the list plays to its end, each title on air for its length;
// the log book is written whole; every call of the play-out's own and of the
// program that behaves is answered within its deadline; no program of the
// crowd is blamed. Gives back the log book. One crowd plays at a time on
// the machine.
std::string HostileTitlesTest::PlayBesideACrowdWithinItsShares(const std::string& name, int programs,
                                                               std::uint64_t descriptorLimit) {
  vantor::testing::OneCrowdAtATime alone;
  const std::string report = Demo(name + ".polite");
  fs::remove(report);
  const HANDLE crowd = StartPeer("crowd_of_callers_peer",
                                                    {"idle", "12", "-", std::to_string(programs), "every"}, name);
  const HANDLE polite =
      StartPeer("crowd_of_callers_peer", {"polite", "1", report}, name + ".polite");
  const auto run = Play(name,
                                           {"picture 0:00:01.00 " + Demo("titles.422"),
                                            "title 0:00:01.00 " + Demo("crawl.spt"),
                                            "title 0:00:01.00 " + Demo("roll.spt"),
                                            "picture 0:00:01.00 " + Demo("bars.422")},
                                           {"--realtime"}, descriptorLimit);
  const std::string answered = vantor::testing::ReadText(report);
  EndPeer(polite);
  EndPeer(crowd);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("4 items played, 0 errors"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("NOT written whole"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("went unanswered"), std::string::npos) << run.output;
  const std::string book = Book();
  EXPECT_EQ(book.find(": its call "), std::string::npos) << "a call of the play-out's own was not answered\n" << book;
  EXPECT_EQ(book.find("more than its share allows"), std::string::npos) << "a program within its share was blamed\n"
                                                                        << book;
  const auto takes = Takes(book);
  EXPECT_EQ(takes.size(), 4u) << book;
  if (takes.size() == 4) {
    EXPECT_GE(takes[2].frame - takes[1].frame, 77) << book;  // the crawl's 3.09 s
    EXPECT_GE(takes[3].frame - takes[2].frame, 36) << book;  // the roll's 1.45 s
  }
  long asked = 0, heard = 0;
  std::istringstream(answered) >> asked >> heard;
  EXPECT_GT(asked, 0) << answered;
  EXPECT_EQ(heard, asked) << "calls of the program that behaves not answered within their deadline: " << answered;
  return book;
}

// 64 programs: 768 connections an endpoint, past the 512 its table holds.
// Each newcomer took the place of another crowd program's connection and
// blamed that program (every one of them, 192 lines), and the listen
// backlog of 16, always full, kept the calls of the play-out and of the
// program that behaves out: titles were passed over, answers came seconds late.
TEST_F(HostileTitlesTest, SixtyFourProgramsEachWithinItsShareLeaveTheTitlesAndACallerTheirRoom) {
  PlayBesideACrowdWithinItsShares("crowd64", 64, 0);
}

// 32 programs under the usual limit of 1024 descriptors: the play-out's
// endpoints hold a quarter of it, and the rest of the program (its registry,
// its pictures, its log book) what it needs. Before, the three endpoints
// took toward 3 x 512: hives and pictures could not be read, the title
// server was not found, and the log book was not written whole.
TEST_F(HostileTitlesTest, ThirtyTwoProgramsUnderADescriptorLimitOf1024LeaveTheProgramItsDescriptors) {
  const std::string book = PlayBesideACrowdWithinItsShares("crowd32", 32, 1024);
  EXPECT_EQ(book.find("Too many open files"), std::string::npos) << book;
}

// A program that connects to every endpoint of the machine and closes each
// connection at once, as fast as it can, while the demo's titles play in
// real time: the title server the play-out runs inside itself is none of
// them, so each title is on air for its length, the list plays to its end
// and every call of the play-out's own is answered. Before, its socket was
// among them (refused at the connect, by process): the play-out's calls
// waited in its backlog behind the churn, a title was passed over as not
// answered within its length, and the take after it came seconds late.
TEST_F(HostileTitlesTest, AProgramChurningTheEndpointsLeavesThePlayOutsOwnTitleServerAlone) {
  vantor::testing::OneCrowdAtATime alone;
  const HANDLE churn = StartPeer("crowd_of_callers_peer", {"churn", "1", "-", "1", "every"}, "churn");
  const auto run = Play("churn",
                        {"picture 0:00:01.00 " + Demo("titles.422"), "title 0:00:01.00 " + Demo("crawl.spt"),
                         "title 0:00:01.00 " + Demo("roll.spt"), "picture 0:00:01.00 " + Demo("bars.422")},
                        {"--realtime"}, 0);
  EndPeer(churn);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("4 items played, 0 errors"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("went unanswered"), std::string::npos) << run.output;
  const std::string book = Book();
  EXPECT_EQ(book.find(": its call "), std::string::npos) << "a call of the play-out's own was not answered\n" << book;
  EXPECT_EQ(book.find("List.Skip"), std::string::npos) << book;
  const auto takes = Takes(book);
  ASSERT_EQ(takes.size(), 4u) << book;
  EXPECT_GE(takes[2].frame - takes[1].frame, 77) << book;  // the crawl's 3.09 s
  EXPECT_GE(takes[3].frame - takes[2].frame, 36) << book;  // the roll's 1.45 s
}

// What is at the name of the play-out's endpoints' folder and is not the
// user's own (made before it, with the user's runtime folder unset, under
// /tmp): a folder of another user's, a FIFO. The log book says it, naming
// what and whose, and the titles play their lengths all the same: the title
// server the play-out runs inside itself needs no folder. Before, the title
// server could not start, and each title was passed over with that reason.
TEST_F(HostileTitlesTest, TitlesPlayWhateverIsAtTheEndpointsFolderName) {
  const std::string run = Demo("run"), folder = run + "/vantor";
  const struct {
    const char* what;
    bool another;  // another user's: made by root only
    std::string said;
  } rows[] = {
      {"another user's folder", true, " belongs to user 4242"},
      {"a FIFO", false, " is a FIFO of "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.another && geteuid() != 0) continue;
    fs::remove_all(run);
    fs::create_directories(run);
    ASSERT_EQ(chmod(run.c_str(), 0700), 0);
    if (row.another) {
      fs::create_directories(folder);
      ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
      ASSERT_EQ(chown(folder.c_str(), 4242, 4242), 0);
    } else {
      ASSERT_EQ(mkfifo(folder.c_str(), 0666), 0);
    }
    const char* was = std::getenv("XDG_RUNTIME_DIR");
    const std::string wasRun = was ? was : "";
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    const auto played = PlayUnthrottled("foreign", DemoTitles());
    if (was) setenv("XDG_RUNTIME_DIR", wasRun.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    const std::string book = Book();
    EXPECT_NE(book.find(" The endpoints' folder " + folder + row.said), std::string::npos) << book;
    EXPECT_EQ(book.find("could not be started"), std::string::npos) << book;
    EXPECT_NE(played.output.find("4 items played, 0 errors"), std::string::npos) << played.output;
    ExpectOnTheListsTimes(book, 4);
  }
}

// A program of the user's sends the machine's title server, VntRoll, a
// goodbye in the name of the play-out driving it, and a load in the name of
// the play-out's other endpoint (its board's GPI), while the play-out's
// crawl is on air. VntRoll knows who sent them (the process its endpoint
// sees): it refuses both and says the program once; the play-out's titles
// play their lengths, and nothing says another play-out drives the server.
// Before, the goodbye ended the crawl half a second into it, and the roll
// after it was passed over as "another play-out drives the title server",
// the play-out named as that other one.
TEST_F(HostileTitlesTest, MessagesInThePlayOutsNameAreRefusedAndItsTitlesPlayTheirLength) {
  const HANDLE roll = StartVntRoll();
  const HANDLE playOut = StartPlayOut("forged", DemoTitles());
  const long pid = static_cast<long>(GetProcessId(playOut));
  for (int i = 0; i < 60000 && vantor::testing::ReadText(Demo("forged.txt")).find("List.Take:[title") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The play-out's endpoints, as another program finds them.
  auto endpointOf = [&](const char* cls, long process) {
    for (const vantor::ipc::EndpointId id : vantor::ipc::FindEndpoints(cls))
      if (vantor::ipc::EndpointProcess(id) == process) return std::to_string(id);
    return std::string();
  };
  const std::string server = endpointOf("TVantorMessager", static_cast<long>(GetProcessId(roll)));
  const std::string messager = endpointOf("TVantorMessager", pid), gpi = endpointOf("VantorBoardGpi", pid);
  ASSERT_FALSE(server.empty() || messager.empty() || gpi.empty());
  const std::string forger = vantor::testing::LibDir() + "/title_command_peer";
  EXPECT_EQ(vantor::testing::RunProgram(forger, {server, messager, "1"}).output, "refused\n");
  EXPECT_EQ(vantor::testing::RunProgram(forger, {server, gpi, "2:" + Demo("roll.spt")}).output, "refused\n");
  ASSERT_EQ(WaitForSingleObject(playOut, 120000), WAIT_OBJECT_0);
  const int code = ExitCode(playOut);
  CloseHandle(playOut);
  EndPeer(roll);
  const std::string console = vantor::testing::ReadText(Demo("forged.txt"));
  EXPECT_EQ(code, 0) << console;
  EXPECT_EQ(console.find("Another play-out"), std::string::npos) << console;
  EXPECT_EQ(console.find("another play-out"), std::string::npos) << console;
  ExpectOnTheListsTimes(console, 4, FramesBehindClock(console));
  const std::string said = vantor::testing::ReadText(Demo("vntroll-said.txt"));
  EXPECT_EQ(Count(said, "The program title_command_peer (process "), 2) << said;
  EXPECT_EQ(Count(said, "in the name of another program's messager (process " + std::to_string(pid) + ")"), 2) << said;
}

// SIGTERM while a list plays, in real time and unthrottled, ends the play-out
// as the list's end does: the channel stopped with the goodbye to the title
// server (which hears it), "Program finished", the summary (the list did not
// play to its end), and the recording closed whole under its name. It ended
// the program at once, with none of these.
TEST_F(HostileTitlesTest, SigtermEndsThePlayOutAsTheListsEndDoes) {
  for (const bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "real time" : "unthrottled");
    const HANDLE server = StartPeer("title_server_peer", {"slow", "0", "30000"});
    const HANDLE playOut = StartPlayOut("term", {"picture 0:00:01.00 " + Demo("bars.422"),
                                                 "title 0:00:30.00 " + Demo("crawl.spt"),
                                                 "picture 0:00:01.00 " + Demo("bars.422")},
                                        {}, realTime);
    ASSERT_TRUE(AwaitCommand(6)) << "the title never started";
    const Ended end = Terminate(playOut, "term");
    const long long askedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(end.asked.time_since_epoch()).count();
    const auto commands = PeerCommands("title_server_peer");
    EndPeer(server);
    ASSERT_TRUE(end.ended);
    const std::string& console = end.console;
    EXPECT_EQ(end.code, 1) << console;  // the list did not play to its end
    EXPECT_NE(console.find("Stopped: the program was asked to end (SIGTERM)"), std::string::npos) << console;
    EXPECT_NE(console.find("Program finished"), std::string::npos) << console;
    EXPECT_NE(console.find("the list did NOT play to its end"), std::string::npos) << console;
    EXPECT_NE(console.find("Recording: " + Demo("term.y4m")), std::string::npos) << console;
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [&](const Command& c) { return c.command == 1 && c.ms >= askedMs; }))
        << "the server never heard the goodbye";
    // Whole frames, as many as the summary says.
    EXPECT_FALSE(fs::exists(Demo("term.y4m.part")));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(console, m, std::regex(R"(Program output: [0-9.]+ s \((\d+) frames\))"))) << console;
    EXPECT_EQ(vantor::testing::ReadY4m(Demo("term.y4m"), 720, 576).size(), std::stoul(m[1]));
    // The next frame sees the signal and the channel's stop waits for the server's answers, which
    // come at once: well under a second at rest. Waited out on a call's time-out (5 s), or on the
    // unthrottled clock's waits for a busy server (8.7 s and more), it is far past the bound, which
    // leaves a busy machine its scheduling.
    EXPECT_LT(std::chrono::duration<double>(end.took).count(), 5.0) << "seconds from the signal to the end\n" << console;
  }
}

// SIGTERM in real time beside a title server stopped (SIGSTOP) while its
// title runs: the state asked of it and the goodbye go unanswered at the end,
// and the summary says so and does not say the run kept to its clock (the
// calls the end gave up were not counted: it said it kept its clock).
TEST_F(HostileTitlesTest, CallsTheEndGaveUpAreUnansweredAndTheRunIsNotSaidToHaveKeptItsClock) {
  const HANDLE server = StartPeer("title_server_peer", {"slow", "0", "30000"});
  const pid_t serverPid = static_cast<pid_t>(GetProcessId(server));
  const HANDLE playOut = StartPlayOut("unanswered", {"picture 0:00:01.00 " + Demo("bars.422"),
                                                     "title 0:00:30.00 " + Demo("crawl.spt"),
                                                     "picture 0:00:01.00 " + Demo("bars.422")});
  ASSERT_TRUE(AwaitCommand(6)) << "the title never started";
  ASSERT_TRUE(vantor::testing::StopProgram(serverPid));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a state read goes out meanwhile
  ASSERT_EQ(kill(static_cast<pid_t>(GetProcessId(playOut)), SIGTERM), 0);
  const bool ended = WaitForSingleObject(playOut, 120000) == WAIT_OBJECT_0;
  kill(serverPid, SIGCONT);
  CloseHandle(playOut);
  EndPeer(server);
  ASSERT_TRUE(ended);
  const std::string console = vantor::testing::ReadText(Demo("unanswered.txt"));
  EXPECT_NE(console.find("The title server has not answered the goodbye"), std::string::npos) << console;
  EXPECT_NE(console.find("Program finished"), std::string::npos) << console;
  EXPECT_EQ(console.find("Kept to its clock"), std::string::npos) << console;
  EXPECT_TRUE(std::regex_search(console, std::regex(R"(\d+ calls? to the title server went unanswered)"))) << console;
}

// A title server that stands still (SIGSTOP) while its title runs, and whose
// listen backlog is then full, as when a server hangs among programs that
// keep calling it: the list's limit ends the run, and the play-out ends at
// once: the call out is given up after its share of the end's wait, and the
// goodbye, which cannot even connect, after its own (or is not sent, once a
// call has found the server silent). Let go on, the server
// ends when asked. The connect ignored the call's time-out and the end
// waited for the server until it was let go on.
TEST_F(HostileTitlesTest, ThePlayOutEndsBesideAStoppedTitleServerWithItsBacklogFull) {
  const HANDLE server = StartPeer("title_server_peer", {"slow", "0", "30000"});
  const pid_t serverPid = static_cast<pid_t>(GetProcessId(server));
  const HANDLE playOut = StartPlayOut("stopped", {"picture 0:00:01.00 " + Demo("bars.422"),
                                                  "title 0:00:30.00 " + Demo("crawl.spt"),
                                                  "picture 0:00:01.00 " + Demo("bars.422")},
                                      {"--max-seconds", "6"});
  ASSERT_TRUE(AwaitCommand(6)) << "the title never started";
  ASSERT_TRUE(vantor::testing::StopProgram(serverPid));
  const auto stopped = std::chrono::steady_clock::now();
  std::string path;
  for (const vantor::ipc::EndpointId id : vantor::ipc::FindEndpoints("TVantorMessager"))
    if (vantor::ipc::EndpointProcess(id) == serverPid)
      path = vantor::ipc::EndpointFolder() + "/" + std::to_string(id) + ".TVantorMessager";
  auto backlog = std::make_unique<vantor::testing::FullBacklog>(path);
  const bool full = !path.empty() && backlog->full;
  const bool ended = WaitForSingleObject(playOut, 60000) == WAIT_OBJECT_0;
  const auto took = std::chrono::steady_clock::now() - stopped;
  kill(serverPid, SIGCONT);
  if (!ended) WaitForSingleObject(playOut, 120000);
  backlog.reset();
  const std::string console = vantor::testing::ReadText(Demo("stopped.txt"));
  CloseHandle(playOut);
  EXPECT_TRUE(full) << "the backlog never filled";
  ASSERT_TRUE(ended) << "the play-out waited for the stopped server\n" << console;
  EXPECT_NE(console.find("Program finished"), std::string::npos) << console;
  // The goodbye given up, or not sent once the server's silence is known.
  EXPECT_TRUE(console.find("The title server has not answered the goodbye") != std::string::npos ||
              console.find("The goodbye was not sent to the title server: it has not answered") != std::string::npos)
      << console;
  // The run's six seconds of output came some five seconds after the stop; the bound leaves a busy
  // machine its scheduling.
  EXPECT_LT(took, std::chrono::seconds(30));
  ASSERT_EQ(kill(serverPid, SIGTERM), 0);
  EXPECT_EQ(WaitForSingleObject(server, 10000), WAIT_OBJECT_0);
  CloseHandle(server);
}

// Ten runs end while another program floods the play-out's endpoints (the
// board's outside GPI and its messager) with requests: each ends cleanly,
// with nothing said of its memory (the sanitizer build runs it too). The
// board's endpoint was closed by a static destructor only, after the exit
// handlers had freed what its thread still used: a crash in some runs.
TEST_F(HostileTitlesTest, RunsEndCleanlyUnderAFloodOfRequests) {
  const std::string report = Demo("flood-end.report");
  const HANDLE peer = StartPeer("flood_peer", {report, "VantorBoardGpi", "TVantorMessager"});
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    const auto played = PlayUnthrottled("flood-end", {"picture 0:00:00.20 " + Demo("bars.422"), "shout flood"});
    EXPECT_EQ(played.exitCode, 0) << played.output;
    for (const char* sign : {"Sanitizer", "runtime error", "corrupted", "double free"})
      EXPECT_EQ(played.output.find(sign), std::string::npos) << played.output;
  }
  EndPeer(peer);
}

// The outside title servers that stop answering, each its own way, as the
// peer's modes and arguments give them.
struct StuckServer {
  const char* name;
  std::vector<std::string> mode;
};
const StuckServer kStuckServers[] = {
    {"never answers", {"mute"}},                 // its program answers the search, its state, nothing else
    {"silent after the start", {"halfway", "1", "2000"}},  // answers the state read after the start, then nothing
    {"stopped mid-title", {"stops", "2000"}},    // SIGSTOP at the first request after the start
    {"stays loading", {"busy", "1", "2000"}},    // answers at once, its state 1 for ever
};

// Unthrottled beside an outside title server that stops answering (never,
// after the title's start, stopped mid-title, or answering but loading for
// ever), a title and a ten-second picture play to the list's times within
// seconds: no frame waits on a server past the one call that finds it silent
// (the load, the state read after the start, or the stop at the title's
// listed end), a server that stays busy holds its title its listed length
// and no longer, and each is said once. Every frame asked the state anew and
// waited for it up to the time-out (10 s of output in 80 s beside the first, none in 200 s
// beside the stopped one; the loading one held the list a minute unsaid).
TEST_F(HostileTitlesTest, UnthrottledBesideAStuckTitleServerTheListKeepsItsTimes) {
  const std::string crawl = Demo("crawl.spt");
  const struct {
    const StuckServer& server;
    std::string played;  // the summary's
    std::string said;    // once in the log book
    long long title;     // the title's frames: its length, the script's or the server's
  } rows[] = {
      {kStuckServers[0], "1 items played, 1 errors",
       "The title server has not answered the load of " + crawl + ": its call timed out 5.", 78},
      {kStuckServers[1], "2 items played, 0 errors", "The title server has not answered the stop: its call timed out",
       50},
      {kStuckServers[2], "2 items played, 0 errors",
       "The title server has not answered the state asked: its call timed out", 50},
      {kStuckServers[3], "1 items played, 1 errors",
       "] the title server stayed busy loading (its state 1) for the title's length (0:00:03.09)", 78},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.server.name);
    const HANDLE peer = StartPeer("title_server_peer", row.server.mode);
    const auto start = std::chrono::steady_clock::now();
    const auto run = PlayUnthrottled("stuck", {"title 0:00:02.00 " + crawl, "picture 0:00:10.00 " + Demo("bars.422")});
    const auto took = std::chrono::steady_clock::now() - start;
    EndPeer(peer);
    EXPECT_NE(run.output.find(row.played), std::string::npos) << run.output;
    const std::string book = Book();
    EXPECT_EQ(Count(book, row.said), 1) << book;
    EXPECT_LE(Count(book, "The title server has not answered"), 1) << book;
    // The title's place and the picture's ten seconds, and the few frames the list takes to start and
    // the picture to get ready.
    const long frames = vantor::testing::CountY4mFrames(Demo("stuck.y4m"), 720, 576);
    EXPECT_GE(frames, row.title + 250) << book;
    EXPECT_LE(frames, row.title + 250 + 10) << book;
    // Seconds: the one time-out that finds a server silent, the listed length a busy one holds
    // its title. The bound is far above them and far below what it took.
    EXPECT_LT(took, std::chrono::seconds(30));
  }
}

// SIGTERM to an unthrottled run while it waits on each of those servers
// (its load out, the start's state read out, the server stopped, the server
// loading) ends it as the list's end does, at once: what was out given up
// and said, "Program finished", the summary. The play-out's calls are given
// 30 s each here, so that a wait that does not wake on the signal runs far
// past the bound. No wait woke on the signal: the end came 8.7-14.8 s later
// (with the calls' usual five seconds); a wait for a call that did not look
// at the end request ended 3.5 s later and passed a bound of 8 s.
TEST_F(HostileTitlesTest, SigtermEndsAnUnthrottledRunWaitingOnAStuckTitleServer) {
  for (const StuckServer& server : kStuckServers) {
    SCOPED_TRACE(server.name);
    const HANDLE peer = StartPeer("title_server_peer", server.mode);
    const pid_t peerPid = static_cast<pid_t>(GetProcessId(peer));
    setenv("VANTOR_CALL_TIMEOUT_MS", "30000", 1);
    const HANDLE playOut = StartPlayOut(
        "term-stuck", {"title 0:00:02.00 " + Demo("crawl.spt"), "picture 0:10:00.00 " + Demo("bars.422")}, {}, false);
    unsetenv("VANTOR_CALL_TIMEOUT_MS");
    // While the run waits on it: its load taken, or its start (then it stands still, or answers nothing).
    const int taken = server.mode[0] == "halfway" || server.mode[0] == "stops" ? 6 : 2;
    ASSERT_TRUE(AwaitCommand(taken)) << "the server never took command " << taken;
    if (server.mode[0] == "stops") ASSERT_TRUE(vantor::testing::StopProgram(peerPid));
    const Ended end = Terminate(playOut, "term-stuck");
    EndPeer(peer);
    ASSERT_TRUE(end.ended) << end.console;
    EXPECT_EQ(end.code, 1) << end.console;  // the list did not play to its end
    for (const char* said : {"Stopped: the program was asked to end (SIGTERM)", "Program finished",
                             "the list did NOT play to its end"})
      EXPECT_NE(end.console.find(said), std::string::npos) << said << "\n" << end.console;
    EXPECT_EQ(end.console.find("Sanitizer"), std::string::npos) << end.console;
    // Under a second at rest (half of it the goodbye's); the bound leaves a busy machine, and the
    // thread checker, their time, and is half a call's time-out.
    EXPECT_LT(end.took, std::chrono::seconds(15));
  }
}

// SIGTERM while the play-out searches for its title server among programs
// that take the search and never answer ends the search at once, and the
// play-out with it, saying that the search was given up; the run is not said
// to have kept to its clock. The search is given 30 s here, so that one that
// does not wake on the signal runs far past the bound. The search ran on the
// main thread with no cancel, five seconds for each program it asked, twice;
// a search that did not watch the end request ended 5.3 s later and passed a
// bound of 15 s (with the calls' usual five seconds); then it was given up
// unsaid, and the run said it kept to its clock.
TEST_F(HostileTitlesTest, SigtermEndsTheSearchForTheTitleServer) {
  const HANDLE first = StartPeer("title_server_peer", {"silent"}, "silent1");
  const HANDLE second = StartPeer("title_server_peer", {"silent"}, "silent2");
  setenv("VANTOR_CALL_TIMEOUT_MS", "30000", 1);
  const HANDLE playOut = StartPlayOut(
      "term-search", {"title 0:00:02.00 " + Demo("crawl.spt"), "picture 0:00:10.00 " + Demo("bars.422")}, {}, false);
  unsetenv("VANTOR_CALL_TIMEOUT_MS");
  EXPECT_TRUE(AwaitCommand(-5, "silent1") || AwaitCommand(-5, "silent2")) << "the search never came";
  const Ended end = Terminate(playOut, "term-search");
  EndPeer(first);
  EndPeer(second);
  ASSERT_TRUE(end.ended) << end.console;
  EXPECT_EQ(end.code, 1) << end.console;
  EXPECT_NE(end.console.find("Program finished"), std::string::npos) << end.console;
  EXPECT_EQ(end.console.find("Sanitizer"), std::string::npos) << end.console;
  EXPECT_NE(end.console.find("The search for a title server on this machine was given up: the program was asked to end"),
            std::string::npos)
      << end.console;
  EXPECT_EQ(end.console.find("Kept to its clock"), std::string::npos) << end.console;
  // A fraction of a second at rest, six seconds under the thread checker on a busy machine; the
  // search waited out is the 30 s time-out.
  EXPECT_LT(end.took, std::chrono::seconds(15));
}

// Two play-outs on one machine, each running its title server inside
// itself: the second plays its titles on its own recording, frame for frame
// as it does alone, while the first plays. The second found the first's
// server ("Titles go to the title server running on this machine"), and its
// titles were drawn on the first's board.
TEST_F(HostileTitlesTest, TwoPlayOutsEachPlayTheirTitlesOnTheirOwnRecording) {
  const std::vector<std::string> lines = {"picture 0:00:01.00 " + Demo("bars.422"),
                                          "title 0:00:01.00 " + Demo("crawl.spt"),
                                          "picture 0:00:01.00 " + Demo("shifted.422")};
  const auto alone = PlayUnthrottled("alone", lines);
  ASSERT_EQ(alone.exitCode, 0) << alone.output;
  // Playing (in real time, for longer than any machine takes over the second) until the test ends it.
  const HANDLE first = StartPlayOut("first", {"title 0:00:01.00 " + Demo("roll.spt"),
                                              "picture 0:10:00.00 " + Demo("bars.422")});
  // Its title taken (the bound only ends a hang: under the thread checker its start takes minutes).
  for (int i = 0; i < 60000 && vantor::testing::ReadText(Demo("first.txt")).find("List.Take:[title") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (vantor::testing::ReadText(Demo("first.txt")).find("List.Take:[title") == std::string::npos) {
    const Ended end = Terminate(first, "first");
    FAIL() << "the first never took its title (exit code " << end.code << ")\n" << end.console;
  }
  const auto second = PlayUnthrottled("second", lines);
  const Ended end = Terminate(first, "first");
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.code, 1) << end.console;  // ended before its list's end, and clean
  ASSERT_NE(end.console.find("List.Take:[title"), std::string::npos) << end.console;
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.output.find("Titles go to the title server running on this machine"), std::string::npos)
      << second.output;
  EXPECT_TRUE(SameFile(Demo("alone.y4m"), Demo("second.y4m"))) << "the second's recording is not its own";
}

}  // namespace
