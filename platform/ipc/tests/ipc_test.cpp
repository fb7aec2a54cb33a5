// Endpoints between programs: finding by class, requests with texts and
// answers, posts, user data, the program behind an endpoint (by its whole
// name), queued delivery pumped by the owner alone; each call's own outcome
// (answered, refused, timed out, cancelled), the connect held to the call's
// deadline; and the room an endpoint keeps for each program: connections
// that send nothing closed after a second, a program past its share refused
// alone and named once, the others' calls answered in their turn, a peer of
// another user refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ipc/ipc.h"
#include "platform/win/debug.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "vantor/testing/raw_socket.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

using namespace vantor::ipc;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class IpcTest : public vantor::testing::TempRootTest {
 protected:
  IpcTest() : TempRootTest("ipc") {}
  void TearDown() override {
    for (HANDLE p : peers) {
      kill(static_cast<pid_t>(GetProcessId(p)), SIGCONT);
      TerminateProcess(p, 9);
      WaitForSingleObject(p, 5000);
      CloseHandle(p);
    }
    vantor::ipc::testing::SetTrustedUid(-1);
    TempRootTest::TearDown();
  }
  HANDLE Spawn(const std::vector<std::string>& args, const std::string& program = "ipc_peer") {
    vantor::win::SpawnOptions options;
    options.stdoutPath = "/dev/null";
    HANDLE p = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/" + program, args, options);
    EXPECT_NE(p, nullptr);
    if (p) peers.push_back(p);
    return p;
  }
  // Starts a peer program and waits for its endpoint.
  EndpointId StartPeer(const std::string& cls, const std::vector<std::string>& how,
                       const std::string& program = "ipc_peer") {
    std::vector<std::string> args{cls};
    args.insert(args.end(), how.begin(), how.end());
    // Counted before the start: a quick program may be there before the first look.
    const auto before = FindEndpoints(cls);
    if (!Spawn(args, program)) return 0;
    // A loaded machine may take its time to start the program: wait up to a minute.
    for (int i = 0; i < 6000; ++i) {
      auto now = FindEndpoints(cls);
      if (now.size() > before.size()) return now.back();
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
  // Starts a program crowding the endpoint (ipc_peer's modes flood, idle,
  // half) and waits until it has done what it does first.
  void Crowd(const std::string& cls, EndpointId to, const std::string& how, int count, const std::string& program) {
    const std::string done = File(how + "." + program + ".done");
    ASSERT_TRUE(Spawn({cls, how, std::to_string(to), std::to_string(count), done}, program));
    for (int i = 0; i < 6000 && !std::filesystem::exists(done); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(done)) << how;
  }
  std::string PathOf(const Endpoint& e) { return EndpointFolder() + "/" + std::to_string(e.Id()) + "." + e.ClassName(); }
  std::vector<HANDLE> peers;
};

// Notices said by the machine while one lives.
class Notices {
 public:
  Notices() {
    previous_ = vantor::win::SetMachineNoticeSink([this](const std::string& text) {
      std::lock_guard lk(lock_);
      said_.push_back(text);
    });
  }
  ~Notices() { vantor::win::SetMachineNoticeSink(previous_); }
  std::vector<std::string> Said() {
    std::lock_guard lk(lock_);
    return said_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> said_;
  vantor::win::MachineNoticeSink previous_;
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
  EXPECT_EQ(Send(a->Id(), m).ValueOr(-1), 73);
  EXPECT_EQ(got, "title.spt");
  a->SetUserData(4);
  EXPECT_EQ(ReadUserData(a->Id()).ValueOr(-1), 4);
  EXPECT_TRUE(EndpointAlive(b->Id()));
  const EndpointId gone = b->Id();
  b.reset();
  EXPECT_FALSE(EndpointAlive(gone));
  EXPECT_EQ(Send(gone, m).outcome, Outcome::kRefused);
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
  CallResult answer;
  std::thread client([&] {
    Message m;
    m.text = "four";
    answer = Send(owner->Id(), m, {.timeoutMs = 60000});  // the bounds only end a hang
  });
  // Another thread's pump answers nothing, not even while it calls with the endpoint as its pump.
  std::thread other([&] {
    EXPECT_FALSE(owner->PumpsOnThisThread());
    EXPECT_EQ(owner->Pump(50), 0);
    auto peer = Endpoint::Open("Plain", [](const Message&) -> std::int64_t { return 1; });
    EXPECT_EQ(Send(peer->Id(), Message{}, {.timeoutMs = 60000, .pump = owner.get()}).ValueOr(-1), 1);
  });
  other.join();
  EXPECT_TRUE(owner->PumpsOnThisThread());
  int handled = 0;
  for (int i = 0; i < 3000 && handled == 0; ++i) handled = owner->Pump(20);
  client.join();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(answer.ValueOr(-1), 4);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}

// Which program an endpoint belongs to, by the whole of its name: the
// kernel's own name for a process keeps fifteen characters of it.
TEST_F(IpcTest, AnotherProgramAnswersTextsAndIsNamedWhole) {
  const EndpointId peer = StartPeer("PeerClass", {"answer", "42"}, "ipc_peer_with_a_long_name");
  ASSERT_NE(peer, 0);
  Message m;
  m.text = std::string(100000, 'x');  // longer than what travels
  EXPECT_EQ(Send(peer, m).ValueOr(-1), 42);
  EXPECT_EQ(ReadUserData(peer).ValueOr(-1), static_cast<std::int64_t>(kMaxText));
  EXPECT_TRUE(Post(peer, m).Answered());
  EXPECT_EQ(EndpointProgram(peer), "ipc_peer_with_a_long_name");
  EXPECT_GT(EndpointProcess(peer), 0);
  EXPECT_NE(EndpointProcess(peer), static_cast<long>(getpid()));
  TerminateProcess(peers.back(), 9);
  WaitForSingleObject(peers.back(), 5000);
  EXPECT_EQ(EndpointProgram(peer), "") << "the process is gone";
}

// Every call ends with its own outcome, whatever the calls before it: an
// answer; refused by an endpoint gone, or by a program that dies inside the
// request (at once, not at the time-out); timed out at its deadline by a
// program that never answers; cancelled from another thread while it waits
// (at once, not at the time-out), or before it begins; and the next call,
// with a cancel of its own, answered.
TEST_F(IpcTest, EachCallEndsWithItsOwnOutcome) {
  const EndpointId hung = StartPeer("Hung", {"hang"});
  const EndpointId dying = StartPeer("Dying", {"die"});
  ASSERT_NE(hung, 0);
  ASSERT_NE(dying, 0);
  auto own = Endpoint::Open("Own", [](const Message&) -> std::int64_t { return 5; });
  ASSERT_TRUE(own);
  CallCancel cancelled;
  cancelled.Cancel();
  // A cancel that watches a descriptor readable (a program's end request, asked).
  int asked[2] = {-1, -1};
  ASSERT_EQ(pipe(asked), 0);
  ASSERT_EQ(write(asked[1], "x", 1), 1);
  CallCancel ended;
  ended.Watch(asked[0]);
  const struct {
    const char* what;
    EndpointId to;
    int timeoutMs;
    bool cancelFromAnother;
    const CallCancel* cancel;
    Outcome outcome;
  } rows[] = {
      {"answered", own->Id(), 60000, false, nullptr, Outcome::kAnswered},
      {"an endpoint gone", hung + 1, 60000, false, nullptr, Outcome::kRefused},
      {"a program dying in the request", dying, 60000, false, nullptr, Outcome::kRefused},
      {"a program that never answers", hung, 300, false, nullptr, Outcome::kTimedOut},
      {"cancelled while it waits", hung, 60000, true, nullptr, Outcome::kCancelled},
      {"cancelled before it begins", own->Id(), 60000, false, &cancelled, Outcome::kCancelled},
      {"its end request asked", hung, 60000, false, &ended, Outcome::kCancelled},
      {"the next, with its own cancel", own->Id(), 60000, false, nullptr, Outcome::kAnswered},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CallCancel mine;
    const auto start = Clock::now();
    auto call = std::async(std::launch::async, [&] {
      return Send(row.to, Message{}, {.timeoutMs = row.timeoutMs, .cancel = row.cancel ? row.cancel : &mine});
    });
    if (row.cancelFromAnother) {
      std::this_thread::sleep_for(100ms);
      mine.Cancel();
    }
    ASSERT_EQ(call.wait_for(120s), std::future_status::ready);
    const CallResult result = call.get();
    EXPECT_EQ(OutcomeName(result.outcome), std::string(OutcomeName(row.outcome)));
    if (row.outcome == Outcome::kAnswered) {
      EXPECT_EQ(result.value, 5);
    }
    // Far below the minute its time-out would take, or the 30 s the hung program holds a request.
    EXPECT_LT(Clock::now() - start, 20s);
  }
  close(asked[0]);
  close(asked[1]);
}

// An answer that has come when the call's cancel does is the call's answer.
// Here the endpoint (a socket the test answers by hand, as the protocol
// does) answers from inside a request to the caller's own queued endpoint,
// which the caller answers while its call waits, and that request cancels
// the call: the answer is there before the caller looks again. The pending
// cancel was taken over the answer already come.
TEST_F(IpcTest, AnAnswerThatHasComeBeforeTheCancelIsTheAnswer) {
  const EndpointId id = (static_cast<EndpointId>(getpid()) << 20) | 0xFFFF0;
  const std::string path = EndpointFolder() + "/" + std::to_string(id) + ".ByHand";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  CallCancel cancel;
  std::atomic<int> answering{-1};  // the call's connection, answered by the caller's own endpoint's request
  std::promise<EndpointId> caller;
  auto call = std::async(std::launch::async, [&] {
    auto own = Endpoint::Open(
        "Caller",
        [&](const Message&) -> std::int64_t {
          // The answer, as the endpoint sends it: "VIPC", answered, the value.
          const struct __attribute__((packed)) {
            std::uint32_t magic = 0x43504956, status = 0;
            std::int64_t result = 42;
          } reply;
          EXPECT_EQ(::send(answering, &reply, sizeof reply, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof reply));
          cancel.Cancel();
          return 0;
        },
        Endpoint::Delivery::Queued);
    caller.set_value(own ? own->Id() : 0);
    return Send(id, Message{}, {.timeoutMs = 60000, .cancel = &cancel, .pump = own.get()});
  });
  const EndpointId own = caller.get_future().get();
  ASSERT_NE(own, 0);
  answering = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(answering, 0);
  char request[64];
  ASSERT_GT(recv(answering, request, sizeof request, 0), 0);  // the request has come
  EXPECT_TRUE(Post(own, Message{}).Answered());
  ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
  const CallResult result = call.get();
  EXPECT_EQ(OutcomeName(result.outcome), std::string("answered"));
  EXPECT_EQ(result.value, 42);
  close(answering);
  close(listener);
  unlink(path.c_str());
}

// The connect is part of the call: a program that stands still with its
// listen backlog full takes no connection, and the call ends at its deadline,
// or at once when cancelled. A blocking connect waited until the program went on.
TEST_F(IpcTest, TheConnectKeepsTheCallsDeadline) {
  const EndpointId stopped = StartPeer("Stopped", {"answer", "1"});
  ASSERT_NE(stopped, 0);
  const pid_t pid = static_cast<pid_t>(EndpointProcess(stopped));
  ASSERT_TRUE(vantor::testing::StopProgram(pid));
  const std::string path = EndpointFolder() + "/" + std::to_string(stopped) + ".Stopped";
  auto backlog = std::make_unique<vantor::testing::FullBacklog>(path);
  ASSERT_TRUE(backlog->full);
  auto start = Clock::now();
  EXPECT_EQ(Send(stopped, Message{}, {.timeoutMs = 300}).outcome, Outcome::kTimedOut);
  EXPECT_LT(Clock::now() - start, 20s);
  CallCancel cancel;
  auto call = std::async(std::launch::async,
                         [&] { return Send(stopped, Message{}, {.timeoutMs = 600000, .cancel = &cancel}).outcome; });
  std::this_thread::sleep_for(100ms);
  start = Clock::now();
  cancel.Cancel();
  ASSERT_EQ(call.wait_for(60s), std::future_status::ready) << "the connect held the call";
  EXPECT_EQ(call.get(), Outcome::kCancelled);
  EXPECT_LT(Clock::now() - start, 20s);
  kill(pid, SIGCONT);
}

// Connections that send nothing, or half a request, are read side by side
// with the others: each holds only itself, and is closed a second after it
// came. And user data is answered while the handler is busy.
TEST_F(IpcTest, ConnectionsThatSendNothingHoldNoOtherCallAndAreClosedAfterASecond) {
  std::mutex gate;
  std::unique_lock closed(gate);
  auto owner = Endpoint::Open("Crowded", [&](const Message& m) -> std::int64_t {
    if (m.wparam == 1) std::lock_guard wait(gate);  // held until the test lets go
    return 9;
  });
  ASSERT_TRUE(owner);
  owner->SetUserData(6);
  std::vector<int> silent;
  const auto opened = Clock::now();
  for (int i = 0; i < 12; ++i) {
    const int fd = vantor::testing::ConnectToSocket(PathOf(*owner));
    ASSERT_GE(fd, 0);
    if (i % 2) {
      ASSERT_EQ(send(fd, "VIPC", 4, MSG_NOSIGNAL), 4);  // half a header, then nothing
    }
    silent.push_back(fd);
  }
  Message m;
  EXPECT_EQ(Send(owner->Id(), m, {.timeoutMs = 20000}).ValueOr(-1), 9);
  m.wparam = 1;
  CallResult held;
  std::thread busy([&] { held = Send(owner->Id(), m, {.timeoutMs = 60000}); });
  EXPECT_EQ(ReadUserData(owner->Id(), {.timeoutMs = 20000}).ValueOr(-1), 6);
  closed.unlock();
  busy.join();
  EXPECT_EQ(held.ValueOr(-1), 9);
  // Let go a second after they came: well before the five seconds they were given before.
  for (int fd : silent) {
    timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    EXPECT_LE(recv(fd, &byte, 1, 0), 0);
    close(fd);
  }
  EXPECT_GE(Clock::now() - opened, 1s);
  EXPECT_LT(Clock::now() - opened, 4s);
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Two programs crowd an endpoint whose handler is busy: one sends requests
// without end, giving up on each at once; one holds connections that send
// nothing, past its share. Each is refused past its share alone, said once,
// by its whole name, and the endpoint holds no more of their descriptors than
// their shares. This program's own calls are kept waiting, never let go for
// a newcomer, and taken in their turn: once the handler goes on, each comes
// after at most one of the flood's. Before, a newcomer let the oldest
// connection go, past 64 waiting requests of all programs anyone's was
// refused, the program refused was named by the fifteen characters the
// kernel keeps, and the handler took the flood's requests first.
TEST_F(IpcTest, AProgramPastItsShareIsRefusedAloneAndNamedOnce) {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  std::vector<std::string> order;  // the requests the handler took after the gate opened
  auto owner = Endpoint::Open("Flooded", [&](const Message& m) -> std::int64_t {
    std::unique_lock lk(lock);
    changed.wait(lk, [&] { return open; });
    order.push_back(m.text);
    return m.text == "mine" ? 8 : 0;
  });
  ASSERT_TRUE(owner);
  Notices notices;
  const int before = OpenDescriptors();
  Crowd("Flooded", owner->Id(), "flood", 1000, "ipc_peer_with_a_long_name");
  Crowd("Flooded", owner->Id(), "idle", 40, "ipc_peer");
  EXPECT_LE(OpenDescriptors() - before, static_cast<int>(2 * (Endpoint::kShareComingIn + Endpoint::kShareWaiting)));
  // Ours wait behind the flood's, and are answered.
  std::vector<std::future<CallResult>> mine;
  for (int i = 0; i < 4; ++i)
    mine.push_back(std::async(std::launch::async, [&] {
      Message m;
      m.text = "mine";
      return Send(owner->Id(), m, {.timeoutMs = 60000});
    }));
  std::this_thread::sleep_for(500ms);  // they came in meanwhile; a slower start takes nothing from what is shown
  {
    std::lock_guard lk(lock);
    open = true;
  }
  changed.notify_all();
  for (auto& call : mine) EXPECT_EQ(call.get().ValueOr(-1), 8);
  std::vector<std::string> took;
  {
    std::lock_guard lk(lock);
    took = order;
  }
  int flood = 0;
  for (const std::string& text : took) {
    if (text == "mine") break;
    ++flood;
  }
  EXPECT_LE(flood, 2) << ::testing::PrintToString(took);
  // Said once each, by their whole names; this program never.
  const std::vector<std::string> said = notices.Said();
  const std::string share = " calls this program more than its share allows: past 16 of its connections coming in, "
                            "or 16 of its requests waiting for their answers, the rest are refused";
  EXPECT_THAT(said, ::testing::UnorderedElementsAre(
                        ::testing::MatchesRegex("The program ipc_peer_with_a_long_name \\(process [0-9]+\\)" + share),
                        ::testing::MatchesRegex("The program ipc_peer \\(process [0-9]+\\)" + share)));
}

TEST_F(IpcTest, PeerOfAnotherUserIsRefused) {
  auto own = Endpoint::Open("Guarded", [](const Message&) -> std::int64_t { return 5; });
  ASSERT_TRUE(own);
  EXPECT_EQ(Send(own->Id(), Message{}).ValueOr(-1), 5);
  // Seen from an endpoint that trusts another user only, we are a stranger.
  vantor::ipc::testing::SetTrustedUid(static_cast<long>(getuid()) + 1);
  EXPECT_EQ(Send(own->Id(), Message{}).outcome, Outcome::kRefused);
  EXPECT_EQ(ReadUserData(own->Id()).outcome, Outcome::kRefused);
}

}  // namespace
