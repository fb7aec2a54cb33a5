// The messager, the shout client and the title-server client across real
// programs: shouts, queries, the resource report, a hung peer, a program that
// answers late, and the emulated title server driven through a load, cue,
// start, run and stop.
#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/app_services.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/peers/messager.h"
#include "playout/engine/peers/shout_client.h"
#include "playout/engine/peers/title_client.h"
#include "playout/engine/tests/board_test_support.h"
#include "vantor/testing/files.h"
#include "vantor/testing/held_clock.h"
#include "vantor/testing/raw_socket.h"
#include "vantor/testing/run_program.h"

namespace {

using engine::testing::BoardTest;
using Clock = std::chrono::steady_clock;

class PeersTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    UseLibraryFolder(TestLibFolder("none"));
  }
  void TearDown() override {
    for (HANDLE p : programs) {
      TerminateProcess(p, 9);
      WaitForSingleObject(p, 5000);
      CloseHandle(p);
    }
    BoardTest::TearDown();
  }
  // Starts a program of the build and waits until one more messager is there.
  void Start(const std::string& program, const std::vector<std::string>& args) {
    const auto before = vantor::ipc::FindEndpoints(TVantorMessager::kClassName).size();
    vantor::win::SpawnOptions options;
    options.stdoutPath = "/dev/null";
    HANDLE p = vantor::win::SpawnProcess(RealBin() + "/" + program, args, options);
    ASSERT_NE(p, nullptr) << program;
    programs.push_back(p);
    for (int i = 0; i < 6000; ++i) {  // a loaded machine may take its time to start it
      if (vantor::ipc::FindEndpoints(TVantorMessager::kClassName).size() > before) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << program << " did not come up";
  }
  std::string RealBin() const { return realLibDir(); }
  // Whether the title_server_peer writing `log` took the command, waiting up to a minute for it.
  static bool Heard(const std::string& log, int command) {
    const std::string line = " " + std::to_string(command) + " \n";
    for (int i = 0; i < 6000 && Log(log).find(line) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Log(log).find(line) != std::string::npos;
  }
  // The client finds its title server and has a title loaded and cued, its
  // ticks waiting for each answer.
  static void LoadAndCue(PlayService& titles) {
    titles.disabled = false;
    ASSERT_TRUE(titles.Connect());
    titles.BeginTick();
    titles.LoadTitle("/titles/news.spt", false);
    const auto deadline = Clock::now() + std::chrono::seconds(120);  // the bound only ends a hang
    while (!titles.CueTitle() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      titles.BeginTick();
      titles.IsReady();
    }
    ASSERT_EQ(titles.LastState(), kTitleCued);
  }
  // The client finds its title server and starts a title, waiting for nothing.
  static void StartUnwaited(PlayService& titles) {
    titles.disabled = false;
    ASSERT_TRUE(titles.Connect());
    titles.SetAnswerWait(0);
    titles.BeginTick();
    titles.StartTitle();
  }
  static std::string Log(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<HANDLE> programs;
};

TEST_F(PeersTest, ShoutReachesEveryPeerButTheSender) {
  Start("messager_peer", {File("a.log"), "0"});
  Start("messager_peer", {File("b.log"), "0"});
  TVantorMessager messager;
  bool heardMyself = false;
  messager.SetMessageHandler([&](std::uint64_t, std::int64_t, const std::string&) -> std::int64_t {
    heardMyself = true;
    return 0;
  });
  Shout("news at ten");
  Shout("");
  const std::string own = std::to_string(messager.Handle());
  for (const char* f : {"a.log", "b.log"})
    EXPECT_EQ(Log(File(f)), "7 " + own + " news at ten\n7 " + own + " \n") << f;
  messager.Pump(50);
  EXPECT_FALSE(heardMyself);
}

TEST_F(PeersTest, QueryTakesTheFirstNonZeroAnswer) {
  TVantorMessager messager;
  EXPECT_FALSE(IsShoutAnswered("anyone"));  // nobody there
  Start("messager_peer", {File("a.log"), "0"});
  EXPECT_FALSE(IsShoutAnswered("anyone"));
  Start("messager_peer", {File("b.log"), "9"});
  EXPECT_TRUE(IsShoutAnswered("anyone"));
  EXPECT_EQ(messager.QueryMessagers(kMessagerQuery, "anyone"), 9);
  // Two playout programs and no title server: none is taken for one.
  EXPECT_EQ(messager.FindTitleServer(2).ValueOr(0), 0);
}

TEST_F(PeersTest, HungPeerCountsAsNoAnswer) {
  Start("ipc_peer", {TVantorMessager::kClassName, "hang"});
  Start("messager_peer", {File("b.log"), "4"});
  TVantorMessager messager;
  messager.SetTimeout(300);
  const auto start = Clock::now();
  EXPECT_EQ(messager.QueryMessagers(kMessagerQuery, "x"), 4);  // past the hung one
  // Far below the 20 s the hung peer would hold a call that waits for it.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(12));
}

// The channel's shouts go out in order, the text with each; stopped, the
// client sends what is still queued before it goes.
TEST_F(PeersTest, TheShoutClientSendsInOrder) {
  Start("messager_peer", {File("a.log"), "0"});
  TVantorMessager messager;
  ShoutClient shouts;
  shouts.Shout("news at ten");
  shouts.Shout("");
  shouts.Shout("weather");
  EXPECT_THAT(shouts.Stop(), ::testing::IsEmpty());
  const std::string own = std::to_string(messager.Handle());
  EXPECT_EQ(Log(File("a.log")), "7 " + own + " news at ten\n7 " + own + " \n7 " + own + " weather\n");
}

// A program that answers a second late, still busy with the shout at its
// first answer: the ticks, which wait for nothing here, go round while its
// answers are out, each taking the last known answer (some program still
// answers); the log book says once that the program is late, naming it, and
// when the answer that held a take came, not every late answer; the wait
// ends with the answer that it is done.
TEST_F(PeersTest, AProgramAnsweringLateHoldsNoTick) {
  Start("busy_messager", {File("busy.ready"), "1000", "1"});
  TVantorMessager messager;
  ShoutClient shouts;
  shouts.SetAnswerWait(0);
  shouts.BeginTick();
  shouts.Shout("go");
  shouts.BeginWait();
  std::vector<std::string> said;
  std::string behind, held;
  int ticks = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(120);  // the bound only ends a hang
  while (shouts.IsShoutAnswered("go") && Clock::now() < deadline) {
    ++ticks;
    if (behind.empty()) behind = shouts.Behind().words;
    // The first question out held a take.
    if (held.empty() && shouts.Behind().words.find("question") != std::string::npos) {
      held = shouts.Behind().words;
      shouts.Held(shouts.Behind());
    }
    for (std::string& line : shouts.TakeReports()) said.push_back(std::move(line));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shouts.BeginTick();
  }
  for (std::string& line : shouts.TakeReports()) said.push_back(std::move(line));
  ASSERT_LT(Clock::now(), deadline) << "the wait did not end";
  EXPECT_GT(ticks, 1) << "the ticks went round while the answers were out";
  const std::string program =
      "The program busy_messager (process " + std::to_string(vantor::ipc::EndpointProcess(messager.OtherMessagers().at(0))) + ")";
  EXPECT_EQ(behind, "the answer of t" + program.substr(1) + " to the shout \"go\"");  // the question waits behind it
  EXPECT_EQ(held, "the answer of t" + program.substr(1) + " to the question \"go\"");
  ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
  EXPECT_EQ(said[0], program + " has not answered the shout \"go\" in time: the channel goes on without its answer, "
                               "and says when it answers in time again");
  EXPECT_THAT(said[1], ::testing::MatchesRegex(program.substr(0, 20) + ".* answered the question \"go\" [0-9.]+ s "
                                               "after it was asked: it still answers to it"));
}

// A shout that a program takes longer to answer than the messager waits is
// said to have timed out, not to have been answered.
TEST_F(PeersTest, AShoutPastTheTimeOutIsSaidToHaveTimedOut) {
  Start("busy_messager", {File("busy.ready"), "600000"});
  TVantorMessager messager;
  messager.SetTimeout(300);
  ShoutClient shouts;
  shouts.SetAnswerWait(0);
  shouts.BeginTick();
  shouts.Shout("go");
  std::vector<std::string> said;
  for (int i = 0; i < 6000 && said.size() < 2; ++i) {  // a bound for a hang
    shouts.BeginTick();
    for (std::string& line : shouts.TakeReports()) said.push_back(std::move(line));
    if (said.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
  EXPECT_THAT(said[0], ::testing::HasSubstr("has not answered the shout \"go\" in time: the channel goes on without its answer"));
  EXPECT_THAT(said[1], ::testing::MatchesRegex("The program busy_messager \\(process [0-9]+\\) has not answered the "
                                               "shout \"go\": its call timed out [0-9.]+ s after it was asked"));
}

// A channel that stops while its shouts wait behind a program that does not
// answer (for the minute of the messager's time-out here) gives them the end
// wait, then abandons the one out and says which were not answered and not
// sent.
TEST_F(PeersTest, ShoutsNotSentWhenTheChannelStopsAreSaid) {
  Start("ipc_peer", {TVantorMessager::kClassName, "hang"});
  TVantorMessager messager;
  messager.SetTimeout(60000);
  ShoutClient shouts;
  for (const char* text : {"one", "two", "three"}) shouts.Shout(text);
  const std::vector<std::string> lines = shouts.Stop();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  const std::string program = "the program ipc_peer \\(process [0-9]+\\)";
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("T" + program.substr(1) + " has not answered the shout \"one\": the "
                                                "channel stopped [0-9.]+ s after it was asked, without its answer"));
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("The shout \"two\" was not sent to " + program +
                                                ": the channel stopped before its turn came"));
  EXPECT_THAT(lines[2], ::testing::StartsWith("The shout \"three\" was not sent to the program ipc_peer"));
  shouts.Shout("four");  // stopped: nothing is asked
  EXPECT_THAT(shouts.Stop(), ::testing::IsEmpty());
}

// The channel stops while the start is out to a title server that answers it
// a second and a half late (the messager would wait ten minutes for it
// here): the start has half the end wait, then is given up; the goodbye is
// asked in its turn and given up after the other half; both are said, and
// counted as not answered (the start, out less than a frame's time when no
// tick came, was not late). The goodbye went out all the same: the server
// takes it once it has answered the start. (One cancel for all the client's
// calls, not taken back after the start was given up, gave up the goodbye
// before it went out, and the log book said only that it was not answered.)
TEST_F(PeersTest, TheTitleClientStopsWithoutWaitingForALateServer) {
  const std::string heard = File("late.ready.log");  // the commands it took
  Start("title_server_peer", {File("late.ready"), "late", "6", "1500"});
  TVantorMessager messager;
  messager.SetTimeout(600000);
  PlayService titles;
  StartUnwaited(titles);
  ASSERT_TRUE(Heard(heard, 6)) << Log(heard);
  titles.Disconnect();
  const std::vector<std::string> lines = titles.TakeReports();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("The title server has not answered the start: the channel stopped "
                                                "[0-9.]+ s after it was asked, without its answer"));
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("The title server has not answered the goodbye: the channel stopped "
                                                "[0-9.]+ s after it was asked, without its answer"));
  EXPECT_EQ(titles.UnansweredCalls(), 2u);
  titles.StopTitle();  // stopped: nothing is asked
  EXPECT_TRUE(Heard(heard, 1)) << "the server never heard the goodbye\n" << Log(heard);
  EXPECT_EQ(Log(heard).find(" 8 \n"), std::string::npos) << Log(heard);
}

// The title server the client found, its process, and its endpoint's socket.
struct FoundServer {
  pid_t pid = 0;
  std::string path;
};
FoundServer Found(PlayService& titles) {
  FoundServer found;
  found.pid = static_cast<pid_t>(vantor::ipc::EndpointProcess(titles.TitleServer()));
  found.path = vantor::ipc::EndpointFolder() + "/" + std::to_string(titles.TitleServer()) + "." +
               TVantorMessager::kClassName;
  return found;
}

// A title server that answers the state read (command 0) a second late, past
// the messager's time-out, while its title runs three seconds: the title is
// on air until the server, read again, says it ended; the read that was not
// answered changes nothing, and is what the log book names, never the start,
// which was answered at once. A read not answered took the state for idle
// and ended the title at once, and the start was said not to have been answered.
TEST_F(PeersTest, AStateReadNotAnsweredWhileATitleRunsEndsNothingAndBlamesNotTheStart) {
  Start("title_server_peer", {File("peer.ready"), "late", "0", "1000", "3000", "3000"});
  TVantorMessager messager;
  messager.SetTimeout(300);
  PlayService titles;
  LoadAndCue(titles);
  const auto deadline = Clock::now() + std::chrono::seconds(120);  // the bound only ends a hang
  titles.SetAnswerWait(0);
  const auto started = Clock::now();
  titles.BeginTick();
  titles.StartTitle();
  std::vector<std::string> said;
  while (titles.IsBusy() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    titles.BeginTick();
    titles.IsReady();
    for (std::string& line : titles.TakeReports()) said.push_back(std::move(line));
  }
  // Ended by the server after its three seconds (it set their end as it took the start).
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(3000)) << ::testing::PrintToString(said);
  EXPECT_FALSE(titles.IsBusy());
  for (const std::string& line : said) EXPECT_EQ(line.find("answered the start"), std::string::npos) << line;
  EXPECT_THAT(said, ::testing::Contains(::testing::StartsWith(
                        "The title server has not answered the state asked: its call timed out")));
  titles.Disconnect();
}

// A server whose whole program stops while its title runs (between two
// calls, so not even its endpoint's user data is read any more) answers
// nothing: the state read's time-out is said, and from then no title can
// play until it answers again; the title stays on air as last known, for the
// channel to end at its listed length. A user-data read that got no answer
// was taken as nothing asked, and the title stayed on air until the list was
// stopped as stalled.
TEST_F(PeersTest, AServerWhoseProgramStopsWhileItsTitleRunsIsSaidNotToAnswer) {
  Start("title_server_peer", {File("peer.ready"), "slow", "0", "2000", "600000"});
  TVantorMessager messager;
  messager.SetTimeout(300);
  PlayService titles;
  LoadAndCue(titles);
  titles.BeginTick();
  titles.StartTitle();
  titles.BeginTick();
  titles.IsReady();
  ASSERT_TRUE(titles.IsBusy());
  ASSERT_EQ(titles.Unreachable(), "");
  // Every call so far was waited for: none is out as the program stops.
  const pid_t server = static_cast<pid_t>(GetProcessId(programs.back()));
  ASSERT_TRUE(vantor::testing::StopProgram(server));
  titles.SetAnswerWait(0);
  std::vector<std::string> said;
  const auto deadline = Clock::now() + std::chrono::seconds(60);  // the bound only ends a hang
  while (titles.Unreachable().empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    titles.BeginTick();
    titles.IsReady();
    for (std::string& line : titles.TakeReports()) said.push_back(std::move(line));
  }
  EXPECT_THAT(titles.Unreachable(), ::testing::StartsWith("the title server has not answered the state asked (its call "
                                                          "timed out"));
  EXPECT_TRUE(titles.IsBusy());  // on air as last known, until the channel ends it
  EXPECT_THAT(said, ::testing::Contains(::testing::StartsWith(
                        "The title server has not answered the state asked: its call timed out")));
  titles.Disconnect();
  kill(server, SIGCONT);
}

// The channel's end waits for its title server at most the messager's end
// wait, a second on the client's clock (half for the call out, half for the
// goodbye), whether the server answers no command or stands still with its
// listen backlog full (its connect then never completes). The clock is the
// test's, moved a tenth of a second at a time once the end has had a while
// to return: the end returns once it has been moved a second on, however the
// machine runs (half a second more leaves a busy machine its scheduling). A
// connect that ignored the call's deadline held the end until the server
// went on.
TEST_F(PeersTest, TheEndWaitsForTheTitleServerAtMostItsWaitOnTheClientsClock) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "a server standing still, its backlog full" : "a server answering no command");
    const std::string ready = File(stopped ? "stopped.ready" : "mute.ready");
    Start("title_server_peer", {ready, stopped ? "slow" : "mute", "0"});
    TVantorMessager messager;
    messager.SetTimeout(600000);
    vantor::testing::HeldClock clock;
    PlayService titles(clock.Now());
    titles.disabled = false;
    ASSERT_TRUE(titles.Connect());
    const FoundServer server = Found(titles);
    std::unique_ptr<vantor::testing::FullBacklog> backlog;
    if (stopped) {
      ASSERT_TRUE(vantor::testing::StopProgram(server.pid));
      backlog = std::make_unique<vantor::testing::FullBacklog>(server.path);
      ASSERT_TRUE(backlog->full);
    }
    titles.SetAnswerWait(0);
    titles.BeginTick();
    titles.StartTitle();
    auto end = std::async(std::launch::async, [&] { titles.Disconnect(); });
    int movedMs = 0;
    while (end.wait_for(std::chrono::milliseconds(300)) != std::future_status::ready && movedMs < 10000) {
      clock.Advance(std::chrono::milliseconds(100));
      movedMs += 100;
    }
    kill(server.pid, SIGCONT);
    ASSERT_EQ(end.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the end never returned";
    EXPECT_LE(movedMs, 1500) << "the end waited past its wait";
    const std::vector<std::string> lines = titles.TakeReports();
    // Each call out has its half of the wait, and is said: the start (unless
    // the end came while it was still queued: dropped, it was never asked),
    // then the goodbye.
    const auto given = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("the channel stopped 0.50 s after it was asked") != std::string::npos;
    });
    EXPECT_GE(given, 1) << ::testing::PrintToString(lines);
    EXPECT_GE(movedMs, 500 * given) << ::testing::PrintToString(lines);
    EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("The title server has not answered the goodbye")));
    TerminateProcess(programs.back(), 9);
    WaitForSingleObject(programs.back(), 5000);  // gone before the next is counted
  }
}

TEST_F(PeersTest, TerminationReportsHeldResources) {
  Start("messager_peer", {File("a.log"), "0"});
  VantorInterface board;
  TVantorMessager messager;
  ReportHeldResources();  // nothing held: nothing sent
  board.SetResource0(true);
  board.SetResource4(true);
  ReportHeldResources();
  EXPECT_EQ(Log(File("a.log")), "2 17 \n");
}

TEST_F(PeersTest, TitleServerPlaysATitle) {
  TVantorMessager messager;
  PlayService titles;
  titles.disabled = false;
  EXPECT_FALSE(titles.Connect());
  EXPECT_FALSE(titles.Connect());
  ASSERT_EQ(boxes.size(), 1u);  // shown once
  EXPECT_EQ(boxes[0].text.rfind("Title Server not found\nThe play-out starts its title server itself", 0), 0u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(titles.SendCommand(kTitleStart, ""), 0);

  // Long enough to be seen busy however loaded the machine: only a stall of seconds between two
  // calls would miss it.
  Start("VntRoll", {"--duration-ms", "5000"});
  ASSERT_TRUE(titles.Connect());
  EXPECT_EQ(boxes.size(), 1u);
  titles.LoadTitle("/titles/news.spt", false);
  const auto deadline = Clock::now() + std::chrono::seconds(120);  // the bound only ends a hang
  while (!titles.IsReady() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(titles.CueTitle());  // loaded: the cue is sent
  bool cued = false;
  while (!(cued = titles.CueTitle()) && Clock::now() < deadline) {
    titles.IsReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(cued);
  EXPECT_EQ(titles.GetDuration(), 5000);
  titles.StartTitle();
  while (!titles.IsBusy() && Clock::now() < deadline) {
    titles.IsReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(titles.IsBusy());
  // On air while the server is busy starting it (3), then running (4).
  while (titles.ReadState() == kTitleStarting && Clock::now() < deadline) {
    EXPECT_TRUE(titles.IsBusy());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(titles.ReadState(), 4);  // asked of the server with command 0
  while (titles.IsBusy() && Clock::now() < deadline) {
    titles.IsReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(titles.IsBusy());  // the title's length has passed
  titles.StopTitle();
  EXPECT_EQ(titles.LastState(), 0);
  EXPECT_FALSE(titles.CueTitle());  // state 0: nothing is sent
}

// A title server that answers the start a second late: the title is on air
// from the moment its start is sent (its state is the one asked for while
// the answer is out, never the one known from before), and until the server
// says it ended, after its length.
TEST_F(PeersTest, ATitleIsOnAirFromItsStartUntilItsServerSaysItEnded) {
  Start("title_server_peer", {File("peer.ready"), "late", "6", "1000", "2000"});
  TVantorMessager messager;
  PlayService titles;
  LoadAndCue(titles);  // the load answered at once
  const auto deadline = Clock::now() + std::chrono::seconds(120);  // the bound only ends a hang
  EXPECT_EQ(titles.GetDuration(), 2000);
  EXPECT_THAT(titles.TakeReports(), ::testing::IsEmpty());
  // The ticks wait for nothing from now.
  titles.SetAnswerWait(0);
  titles.BeginTick();
  titles.StartTitle();
  const auto started = Clock::now();
  EXPECT_TRUE(titles.IsBusy());
  EXPECT_EQ(titles.LastState(), kTitleRunning);
  int ticks = 0;
  while (titles.IsBusy() && Clock::now() < deadline) {
    ++ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    titles.BeginTick();
    titles.IsReady();
  }
  // Its length, not the start's answer: however loaded the machine, not before the server ends it.
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(2000));
  EXPECT_GT(ticks, 10);
  EXPECT_EQ(titles.LastState(), kTitleIdle);
  std::vector<std::string> said = titles.TakeReports();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said[0], "The title server has not answered the start in time: the channel goes on with the state it asked "
                     "for, 4 (running a title), and says when the server is in time again");
}

// A title server whose process stands still (as on a machine too busy to
// run it): a state read waits the messager's time-out (here a fifth of a
// second), not a fixed five seconds of its own, and the channel goes on
// with the state it knew.
TEST_F(PeersTest, AStateReadWaitsTheMessagersTimeOut) {
  Start("title_server_peer", {File("peer.ready"), "slow", "0"});
  TVantorMessager messager;
  PlayService titles;
  titles.disabled = false;
  ASSERT_TRUE(titles.Connect());
  titles.BeginTick();
  titles.LoadTitle("/titles/news.spt", false);
  const std::int32_t known = titles.ReadState();
  const pid_t server = static_cast<pid_t>(vantor::ipc::EndpointProcess(titles.TitleServer()));
  ASSERT_GT(server, 0);
  // Only the read under test has the short time-out: on a busy machine the search and the load
  // before it may take longer than a fifth of a second to be answered.
  messager.SetTimeout(200);
  ASSERT_TRUE(vantor::testing::StopProgram(server));
  const auto asked = Clock::now();
  const std::int32_t state = titles.ReadState();
  const auto took = Clock::now() - asked;
  kill(server, SIGCONT);
  EXPECT_EQ(state, known);
  // The bound leaves a busy machine its scheduling.
  EXPECT_LT(took, std::chrono::seconds(3));
  titles.Disconnect();
}

// A title script that makes no title: the title server says so with its
// state, and the client asks it why (the reason comes back as a text).
TEST_F(PeersTest, TheClientLearnsWhyATitleCannotPlay) {
  void* server = ::dlopen((RealBin() + "/VntPlayServer.so").c_str(), RTLD_NOW);
  ASSERT_NE(server, nullptr) << ::dlerror();
  auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(server, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);  // in the test's root, where VntRoll finds it
  ASSERT_TRUE(vantor::testing::WriteText(File("empty.spt"), ""));
  Start("VntRoll", {"--duration-ms", "300"});
  // This thread waits on the client's calls, and the server calls back with the reason.
  TVantorMessager messager(TVantorMessager::Answering::kOnItsOwnThread);
  PlayService titles;
  titles.disabled = false;
  ASSERT_TRUE(titles.Connect());
  EXPECT_EQ(titles.LoadFailure(), "");  // nothing loaded, nothing failed
  titles.LoadTitle(File("empty.spt").c_str(), false);
  const auto deadline = Clock::now() + std::chrono::seconds(120);  // the bound only ends a hang
  while (titles.ReadState() == kTitleLoading && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(titles.LastState(), kTitleFailed);
  EXPECT_FALSE(titles.CueTitle());
  EXPECT_EQ(titles.LoadFailure(), "the title script is empty");
  // A title that plays clears it.
  titles.LoadTitle("/titles/news.ttl", false);
  while (titles.ReadState() == kTitleLoading && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(titles.LastState(), kTitleLoaded);
  EXPECT_EQ(titles.LoadFailure(), "");
  ::dlclose(server);
}

// The search for the title server asks every program side by side, within
// one time-out in all: two programs ahead of the server that do not answer
// hold it not at all (asked in turn, each held it to the messager's
// time-out), and no call counts as unanswered.
TEST_F(PeersTest, ASearchPastProgramsThatDoNotAnswerEndsWithTheServersAnswer) {
  std::mutex gate;
  std::unique_lock held(gate);
  auto silent = [&](const vantor::ipc::Message&) {
    std::lock_guard wait(gate);
    return std::int64_t{0};
  };
  auto first = vantor::ipc::Endpoint::Open(TVantorMessager::kClassName, silent);
  auto second = vantor::ipc::Endpoint::Open(TVantorMessager::kClassName, silent);
  std::atomic<vantor::ipc::EndpointId> server{0};
  auto titleServer = vantor::ipc::Endpoint::Open(TVantorMessager::kClassName, [&](const vantor::ipc::Message& m) {
    return m.msg == kWmUser && m.wparam == kMessagerTitleServer ? server.load() : std::int64_t{0};
  });
  ASSERT_TRUE(first && second && titleServer);
  server = titleServer->Id();
  ASSERT_LT(second->Id(), titleServer->Id());  // asked first
  TVantorMessager messager;
  messager.SetTimeout(20000);
  PlayService titles;
  titles.disabled = false;
  titles.SetAnswerWait(0);
  std::vector<std::string> said;
  bool found = false;
  const auto asked = Clock::now();
  while (!found && Clock::now() - asked < std::chrono::seconds(60)) {  // a bound for a hang
    titles.BeginTick();
    found = titles.Connect();
    for (std::string& line : titles.TakeReports()) said.push_back(std::move(line));
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto took = Clock::now() - asked;
  for (std::string& line : titles.TakeReports()) said.push_back(std::move(line));
  held.unlock();
  ASSERT_TRUE(found);
  EXPECT_EQ(titles.TitleServer(), titleServer->Id());
  // Asked in turn it took twice the time-out; the bound leaves a busy machine its scheduling.
  EXPECT_LT(took, std::chrono::seconds(10));
  for (const std::string& line : said)
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("has not answered the search for it:"))) << line;
  EXPECT_EQ(titles.UnansweredCalls(), 0u);
  EXPECT_TRUE(boxes.empty());
}

// A program's own title server (the operator's program runs one inside
// itself, playing on its board) is the one its search finds, though a title
// server of the machine answers first: the machine's would play the titles on
// a board of its own, where none of them airs. Here the program's own
// answers the search 3 s late, the machine's at once; taking the first to
// answer, the search found the machine's.
TEST_F(PeersTest, ASearchFindsTheProgramsOwnTitleServerBeforeTheMachines) {
  Start("title_server_peer", {File("peer.ready"), "slow", "0"});
  std::atomic<vantor::ipc::EndpointId> own{0};
  auto ownServer = vantor::ipc::Endpoint::Open(
      TVantorMessager::kClassName,
      [&](const vantor::ipc::Message& m) {
        if (m.msg != kWmUser || m.wparam != kMessagerTitleServer) return std::int64_t{0};
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return static_cast<std::int64_t>(own.load());
      },
      vantor::ipc::Endpoint::Delivery::Direct, vantor::ipc::Endpoint::Reach::ThisProgram);
  ASSERT_TRUE(ownServer);
  own = ownServer->Id();
  TVantorMessager messager;
  messager.SetTimeout(30000);
  EXPECT_EQ(messager.FindTitleServer(2).ValueOr(0), static_cast<std::int64_t>(own.load()));
}

// The search keeps one deadline for both its rounds: the program's own
// title server, asked first, and the machine's after it, here neither
// answering, end with the messager's time-out of 1.5 s from the search's
// start. Each round had a time-out of its own: 3 s.
TEST_F(PeersTest, ASearchKeepsOneDeadlineForItsOwnServerAndTheMachines) {
  Start("title_server_peer", {File("peer.ready"), "silent"});
  std::mutex gate;
  std::unique_lock held(gate);
  auto ownServer = vantor::ipc::Endpoint::Open(
      TVantorMessager::kClassName,
      [&](const vantor::ipc::Message&) {
        std::lock_guard wait(gate);
        return std::int64_t{0};
      },
      vantor::ipc::Endpoint::Delivery::Direct, vantor::ipc::Endpoint::Reach::ThisProgram);
  ASSERT_TRUE(ownServer);
  TVantorMessager messager;
  messager.SetTimeout(1500);
  const auto start = Clock::now();
  EXPECT_EQ(messager.FindTitleServer(2).ValueOr(-1), 0);
  const auto took = Clock::now() - start;
  held.unlock();
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::milliseconds(2500)) << "each round kept a time-out of its own";
}

TEST_F(PeersTest, DisabledTitlesNeverConnect) {
  Start("VntRoll", {});
  TVantorMessager messager;
  PlayService titles;  // disabled until the channel server enables it
  EXPECT_FALSE(titles.Connect());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(titles.GetDuration(), 0);
}

}  // namespace
