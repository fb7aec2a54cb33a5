// Endpoints between programs: finding by class, requests with texts and
// answers, posts, user data, the program behind an endpoint, queued delivery
// pumped by the owner alone, and the failures: a hung peer, a peer that dies
// mid-call, a killed peer's leftover, a peer of another user, a program that
// sends without end; a thread's calls cancelled from another, and how its
// calls ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/ipc/ipc.h"
#include "platform/win/debug.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "vantor/testing/temp_root.h"

namespace {

using namespace vantor::ipc;
using Clock = std::chrono::steady_clock;

class IpcTest : public vantor::testing::TempRootTest {
 protected:
  IpcTest() : TempRootTest("ipc") {}
  void TearDown() override {
    for (HANDLE p : peers) {
      TerminateProcess(p, 9);
      WaitForSingleObject(p, 5000);
      CloseHandle(p);
    }
    vantor::ipc::testing::SetTrustedUid(-1);
    TempRootTest::TearDown();
  }
  // Starts a peer program and waits for its endpoint.
  EndpointId StartPeer(const std::string& cls, const std::vector<std::string>& how) {
    std::vector<std::string> args{cls};
    args.insert(args.end(), how.begin(), how.end());
    vantor::win::SpawnOptions options;
    options.stdoutPath = "/dev/null";
    // Counted before the start: a quick program may be there before the first look.
    const auto before = FindEndpoints(cls);
    HANDLE p = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/ipc_peer", args, options);
    EXPECT_NE(p, nullptr);
    if (!p) return 0;
    peers.push_back(p);
    // A loaded machine may take its time to start the program: wait up to a minute.
    for (int i = 0; i < 6000; ++i) {
      auto now = FindEndpoints(cls);
      if (now.size() > before.size()) return now.back();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  std::vector<HANDLE> peers;
};

TEST_F(IpcTest, RequestsReachEndpointsFoundByClass) {
  std::string got;
  auto a = Endpoint::Open("TVantorMessager", [&](const Message& m) -> std::int64_t {
    got = m.text;
    return static_cast<std::int64_t>(m.wparam) * 10 + m.lparam;
  });
  auto b = Endpoint::Open("TVantorMessager", [](const Message&) -> std::int64_t { return 0; });
  auto other = Endpoint::Open("SomethingElse", nullptr);
  ASSERT_TRUE(a && b && other);
  EXPECT_THAT(FindEndpoints("TVantorMessager"), ::testing::ElementsAre(a->Id(), b->Id()));
  Message m;
  m.msg = 0x400;
  m.wparam = 7;
  m.lparam = 3;
  m.text = "title.spt";
  EXPECT_EQ(Send(a->Id(), m), 73);
  EXPECT_EQ(got, "title.spt");
  a->SetUserData(4);
  EXPECT_EQ(ReadUserData(a->Id()), 4);
  EXPECT_TRUE(EndpointAlive(b->Id()));
  const EndpointId gone = b->Id();
  b.reset();
  EXPECT_FALSE(EndpointAlive(gone));
  EXPECT_EQ(Send(gone, m), std::nullopt);
  // Only the user may enter the folder.
  struct stat st {};
  ASSERT_EQ(stat(EndpointFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(IpcTest, QueuedRequestsWaitForTheOwnersPump) {
  std::thread::id handledOn;
  auto owner = Endpoint::Open("Queued", [&](const Message& m) -> std::int64_t {
    handledOn = std::this_thread::get_id();
    return m.text.size();
  }, Endpoint::Delivery::Queued);
  ASSERT_TRUE(owner);
  std::optional<std::int64_t> answer;
  std::thread client([&] {
    Message m;
    m.text = "four";
    answer = Send(owner->Id(), m, 60000);  // the bounds only end a hang
  });
  // Another thread's pump answers nothing, not even while it calls with the endpoint as its pump.
  std::thread other([&] {
    EXPECT_FALSE(owner->PumpsOnThisThread());
    EXPECT_EQ(owner->Pump(50), 0);
    auto peer = Endpoint::Open("Plain", [](const Message&) -> std::int64_t { return 1; });
    EXPECT_EQ(Send(peer->Id(), Message{}, 60000, owner.get()), 1);
  });
  other.join();
  EXPECT_TRUE(owner->PumpsOnThisThread());
  int handled = 0;
  for (int i = 0; i < 3000 && handled == 0; ++i) handled = owner->Pump(20);
  client.join();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(answer, 4);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(IpcTest, AnotherProgramAnswersAndTexts) {
  const EndpointId peer = StartPeer("PeerClass", {"answer", "42"});
  ASSERT_NE(peer, 0);
  Message m;
  m.text = std::string(100000, 'x');  // longer than what travels
  EXPECT_EQ(Send(peer, m), 42);
  EXPECT_EQ(ReadUserData(peer), static_cast<std::int64_t>(kMaxText));
  EXPECT_TRUE(Post(peer, m));
  // Which program it is, for the log book's lines about it.
  EXPECT_EQ(EndpointProgram(peer), "ipc_peer");
  EXPECT_GT(EndpointProcess(peer), 0);
  EXPECT_NE(EndpointProcess(peer), static_cast<long>(getpid()));
  TerminateProcess(peers.back(), 9);
  WaitForSingleObject(peers.back(), 5000);
  EXPECT_EQ(EndpointProgram(peer), "") << "the process is gone";
}

TEST_F(IpcTest, HungOrDyingPeerIsNoAnswer) {
  const EndpointId hung = StartPeer("Hung", {"hang"});
  const EndpointId dying = StartPeer("Dying", {"die"});
  ASSERT_NE(hung, 0);
  ASSERT_NE(dying, 0);
  auto start = Clock::now();
  // Each bound lies well below what a missed time-out or a missed death would take (the hung peer
  // would hold the call for the rest of its 20 s life, the dead one for the minute of its time-out).
  EXPECT_EQ(Send(hung, Message{}, 300), std::nullopt);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(12));
  start = Clock::now();
  EXPECT_EQ(Send(dying, Message{}, 60000), std::nullopt);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));  // no wait for the time-out
  // The dead program's leftover is not found again.
  for (int i = 0; i < 6000 && !FindEndpoints("Dying").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(FindEndpoints("Dying").empty());
}

// Connections that send nothing, or half a request, are read side by side
// with the others: each may hold only itself, for its own time limit. Served
// one after another they would hold every call for 5 s each, a minute for
// the twelve here. And user data is answered while the handler is busy.
TEST_F(IpcTest, ConnectionsThatSendNothingHoldNoOtherCall) {
  std::mutex gate;
  std::unique_lock closed(gate);
  auto owner = Endpoint::Open("Crowded", [&](const Message& m) -> std::int64_t {
    if (m.wparam == 1) std::lock_guard wait(gate);  // held until the test lets go
    return 9;
  });
  ASSERT_TRUE(owner);
  owner->SetUserData(6);
  const std::string path = EndpointFolder() + "/" + std::to_string(owner->Id()) + ".Crowded";
  std::vector<int> silent;
  for (int i = 0; i < 12; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    if (i % 2) {
      ASSERT_EQ(send(fd, "VIPC", 4, MSG_NOSIGNAL), 4);  // half a header, then nothing
    }
    silent.push_back(fd);
  }
  // The bound is far below the minute the silent ones would hold and far above any answer's time.
  Message m;
  EXPECT_EQ(Send(owner->Id(), m, 20000), 9);
  m.wparam = 1;
  std::optional<std::int64_t> held;
  std::thread busy([&] { held = Send(owner->Id(), m, 60000); });
  EXPECT_EQ(ReadUserData(owner->Id(), 20000), 6);
  closed.unlock();
  busy.join();
  EXPECT_EQ(held, 9);
  for (int fd : silent) close(fd);
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// A program that sends requests without end, giving up on each at once, to an
// endpoint whose handler is busy: the endpoint keeps so many of its requests
// waiting, each with its connection, and refuses the rest at once, saying so
// once, naming the program; the calls of others are answered. Kept as they
// came, its thousand requests held a thousand descriptors.
TEST_F(IpcTest, AProgramSendingWithoutEndIsRefusedPastItsShare) {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  std::vector<std::string> said;
  auto previous = vantor::win::SetMachineNoticeSink([&](const std::string& text) {
    std::lock_guard lk(lock);
    said.push_back(text);
    changed.notify_all();
  });
  auto owner = Endpoint::Open("Flooded", [&](const Message& m) -> std::int64_t {
    std::unique_lock lk(lock);
    changed.wait(lk, [&] { return open; });
    return m.text == "mine" ? 8 : 0;
  });
  ASSERT_TRUE(owner);
  const int before = OpenDescriptors();
  const std::string done = File("flooded");
  vantor::win::SpawnOptions options;
  options.stdoutPath = "/dev/null";
  HANDLE flood = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/ipc_peer",
                                           {"Flooder", "flood", std::to_string(owner->Id()), "1000", done}, options);
  ASSERT_NE(flood, nullptr);
  peers.push_back(flood);
  for (int i = 0; i < 6000 && !std::filesystem::exists(done); ++i)  // a bound for a loaded machine
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(done));
  EXPECT_LE(OpenDescriptors() - before,
            static_cast<int>(Endpoint::kMostReadingFromOne + Endpoint::kMostWaitingFromOne) + 1);
  // The others' calls are answered still.
  std::optional<std::int64_t> mine;
  std::thread call([&] {
    Message m;
    m.text = "mine";
    mine = Send(owner->Id(), m, 60000);
  });
  {
    std::unique_lock lk(lock);
    EXPECT_TRUE(changed.wait_for(lk, std::chrono::seconds(60), [&] { return !said.empty(); }));  // a bound for a hang
    open = true;
  }
  changed.notify_all();
  call.join();
  EXPECT_EQ(mine, 8);
  vantor::win::SetMachineNoticeSink(previous);
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_THAT(said[0], ::testing::MatchesRegex("The program ipc_peer \\(process [0-9]+\\) sends requests faster than "
                                               "this program answers them: past 16 of its requests waiting \\(64 of "
                                               "all programs'\\), the rest are refused"));
}

// A thread's calls ended from another: the call it waits in (the peer would
// hold it for the minute of its time-out) ends with no answer, as does every
// call it makes after, until the cancel is rearmed. The thread's counts say
// how its calls ended.
TEST_F(IpcTest, AThreadsCallsAreCancelledFromAnother) {
  const CallCounts mainBefore = ThisThreadsCalls();
  std::mutex gate;
  std::unique_lock closed(gate);
  auto held = Endpoint::Open("Held", [&](const Message& m) -> std::int64_t {
    if (m.wparam == 1) std::lock_guard wait(gate);
    return 3;
  });
  ASSERT_TRUE(held);
  CallCancel cancel;
  std::mutex stepLock;
  std::condition_variable stepped;
  int step = 0;
  std::vector<std::optional<std::int64_t>> answers;
  CallCounts counts;
  std::thread caller([&] {
    CallCancel::Watch watch(cancel);
    auto note = [&](std::optional<std::int64_t> answer, int next) {
      std::lock_guard lk(stepLock);
      answers.push_back(answer);
      step = next;
      stepped.notify_all();
    };
    Message m;
    note(Send(held->Id(), m, 60000), 0);  // answered
    m.wparam = 1;
    note(Send(held->Id(), m, 20), 1);     // held past its time-out
    note(Send(held->Id(), m, 60000), 1);  // held, then cancelled
    m.wparam = 0;
    note(Send(held->Id(), m, 60000), 2);  // cancelled before it begins
    {
      std::unique_lock lk(stepLock);
      stepped.wait(lk, [&] { return step == 3; });
    }
    note(Send(held->Id(), m, 60000), 4);  // rearmed
    counts = ThisThreadsCalls();
  });
  {
    std::unique_lock lk(stepLock);
    stepped.wait(lk, [&] { return step == 1; });
  }
  // The held call is out (or about to be): cancelled wherever it is.
  cancel.Cancel();
  EXPECT_TRUE(cancel.Cancelled());
  {
    std::unique_lock lk(stepLock);
    stepped.wait(lk, [&] { return step == 2; });
  }
  closed.unlock();  // the handler goes on; its answer finds nobody waiting
  cancel.Rearm();
  {
    std::lock_guard lk(stepLock);
    step = 3;
  }
  stepped.notify_all();
  caller.join();
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], 3);
  EXPECT_EQ(answers[1], std::nullopt);
  EXPECT_EQ(answers[2], std::nullopt);
  EXPECT_EQ(answers[3], std::nullopt);
  EXPECT_EQ(answers[4], 3);
  EXPECT_EQ(counts.answered, 2u);
  EXPECT_EQ(counts.timedOut, 1u);
  EXPECT_EQ(counts.cancelled, 2u);
  EXPECT_EQ(counts.unanswered, 0u);
  EXPECT_EQ(ThisThreadsCalls().answered, mainBefore.answered) << "each thread counts its own";
}

TEST_F(IpcTest, PeerOfAnotherUserIsRefused) {
  auto own = Endpoint::Open("Guarded", [](const Message&) -> std::int64_t { return 5; });
  ASSERT_TRUE(own);
  EXPECT_EQ(Send(own->Id(), Message{}), 5);
  // Seen from an endpoint that trusts another user only, we are a stranger.
  vantor::ipc::testing::SetTrustedUid(static_cast<long>(getuid()) + 1);
  EXPECT_EQ(Send(own->Id(), Message{}), std::nullopt);
  EXPECT_EQ(ReadUserData(own->Id()), std::nullopt);
}

}  // namespace
