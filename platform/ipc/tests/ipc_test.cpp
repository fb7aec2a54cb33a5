// Endpoints between programs: finding by class, requests with texts and
// answers, posts, user data, the program behind an endpoint (by its whole
// name), queued delivery pumped by the owner alone; each call's own outcome
// (answered, refused, timed out, cancelled), the connect held to the call's
// deadline; and the room an endpoint keeps for each program: connections
// that send nothing closed after a second, a program past its share refused
// alone and named once, the others' calls answered in their turn, a peer of
// another user refused; a table full of a crowd's silent connections lets
// the crowd's go for a whole request, blaming no one, and keeps a caller's
// that has not yet sent its request; the endpoints of a
// process hold a quarter of its descriptor limit; a program named by its
// whole path where its name passes for one of ours, escaped on every copy of
// the notice; a folder of another user's, or one others may enter, not used.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <optional>
#include <sstream>
#include <thread>

#include "platform/ipc/ipc.h"
#include "platform/ipc/wire.h"
#include "platform/win/debug.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/registry/root.h"
#include "vantor/testing/files.h"
#include "vantor/testing/one_crowd.h"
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
    vantor::ipc::testing::SetSendWithinMs(Endpoint::kSendWithinMs);
    TempRootTest::TearDown();
  }
  HANDLE Spawn(const std::vector<std::string>& args, const std::string& program = "ipc_peer") {
    vantor::win::SpawnOptions options;
    options.stdoutPath = "/dev/null";
    HANDLE p = vantor::win::SpawnProcess(program[0] == '/' ? program : vantor::testing::LibDir() + "/" + program,
                                         args, options);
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
  // half, crowd: the mode, then its counts) and waits until it has done what
  // it does first.
  void Crowd(const std::string& cls, EndpointId to, const std::vector<std::string>& how,
             const std::string& program = "ipc_peer") {
    const std::string done = File(std::to_string(++crowds) + ".done");
    std::vector<std::string> args{cls, how.at(0), std::to_string(to)};
    args.insert(args.end(), how.begin() + 1, how.end());
    args.push_back(done);
    ASSERT_TRUE(Spawn(args, program));
    for (int i = 0; i < 6000 && !std::filesystem::exists(done); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(done)) << how.at(0);
  }
  // Starts PROGRAMS programs each holding 16 connections of KIND on every
  // messager (crowd_of_callers_peer) at the lowest priority, so that the
  // scheduler does not decide what is tested, and waits until all have begun.
 public:
  void CrowdOfCallers(const std::string& kind, int programs) {
    const std::string ready = File(std::to_string(++crowds) + ".ready");
    ASSERT_TRUE(Spawn({ready, kind, "16", "-", std::to_string(programs), "nice"}, "crowd_of_callers_peer"));
    for (int i = 0; i < 6000 && !std::filesystem::exists(ready); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(ready)) << kind;
  }

 protected:
  std::string PathOf(const Endpoint& e) { return EndpointFolder() + "/" + std::to_string(e.Id()) + "." + e.ClassName(); }
  std::vector<HANDLE> peers;
  int crowds = 0;
};

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// This process's descriptor limit set for a test, and put back after it.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &was_);
    rlimit now = was_;
    now.rlim_cur = soft;
    set_ = soft <= was_.rlim_max && setrlimit(RLIMIT_NOFILE, &now) == 0;
  }
  ~DescriptorLimit() {
    if (set_) setrlimit(RLIMIT_NOFILE, &was_);
  }
  bool Set() const { return set_; }

 private:
  rlimit was_{};
  bool set_ = false;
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

// An endpoint the test answers by hand, as the protocol does: a socket
// listening under an endpoint's name, gone with it.
struct ByHandEndpoint {
  explicit ByHandEndpoint(std::uint32_t low) : id((static_cast<EndpointId>(getpid()) << 20) | low) {
    std::filesystem::create_directories(EndpointFolder());  // as the endpoint opened first makes it
    path = EndpointFolder() + "/" + std::to_string(id) + ".ByHand";
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    listening = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener, 4) == 0;
  }
  ~ByHandEndpoint() {
    close(listener);
    unlink(path.c_str());
  }
  const EndpointId id;
  std::string path;
  int listener = -1;
  bool listening = false;
};

// An answer that has come when the call's cancel does is the call's answer.
// Here the endpoint (a socket the test answers by hand, as the protocol
// does) answers from inside a request to the caller's own queued endpoint,
// which the caller answers while its call waits, and that request cancels
// the call: the answer is there before the caller looks again. The pending
// cancel was taken over the answer already come.
TEST_F(IpcTest, AnAnswerThatHasComeBeforeTheCancelIsTheAnswer) {
  const ByHandEndpoint byHand(0xFFFF0);
  ASSERT_TRUE(byHand.listening);
  const EndpointId id = byHand.id;
  const int listener = byHand.listener;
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
}

// An endpoint whose table is full takes a caller's connection before its
// request has come and gives the place up at once (here a socket the test
// answers by hand, as the protocol does, 100 times, then answers 7): the
// caller connects again at once each time, and is answered well within its
// deadline. Given up before its send, the caller waited out its whole
// deadline with nothing left to wait for.
TEST_F(IpcTest, ACallerGivenItsPlaceUpAsItConnectsConnectsAgainAtOnce) {
  const ByHandEndpoint byHand(0xFFFF1);
  ASSERT_TRUE(byHand.listening);
  const EndpointId id = byHand.id;
  const int listener = byHand.listener;
  std::atomic<bool> done{false};
  std::thread endpoint([&] {
    for (int taken = 0; !done;) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const bool answers = ++taken > 100;
      if (answers) {
        detail::RequestHeader request{};
        (void)!recv(fd, &request, sizeof request, MSG_WAITALL);
      }
      const detail::ReplyHeader reply{detail::kMagic, answers ? detail::kAnsweredStatus : detail::kAgainStatus,
                                      answers ? 7 : 0};
      (void)!::send(fd, &reply, sizeof reply, MSG_NOSIGNAL);
      close(fd);
    }
  });
  const auto start = Clock::now();
  const CallResult result = Send(id, Message{}, {.timeoutMs = 30000});
  const auto took = Clock::now() - start;
  done = true;
  endpoint.join();
  EXPECT_EQ(OutcomeName(result.outcome), std::string("answered"))
      << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(result.value, 7);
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

// How long the thread `tid` of this process has waited, ready to run, for
// a processor (the kernel's schedstat): what a loaded machine adds to the
// time a call takes, taken off it to measure the call alone.
std::chrono::nanoseconds TimeWaitingForAProcessor(pid_t tid) {
  std::istringstream in(vantor::testing::ReadText("/proc/self/task/" + std::to_string(tid) + "/schedstat"));
  long long running = 0, waiting = 0;
  in >> running >> waiting;
  return std::chrono::nanoseconds(waiting);
}

// Beside 40 programs that stand still with their listen backlogs full (here
// sockets of endpoints' names that nothing takes connections from), a call
// to all of them (the search for a title server asks every messager) keeps
// its deadline of 300 ms, ending by 400 ms, and a cancel ends it within
// 50 ms: their connects wait for a place in turn, a few milliseconds each.
// The call is measured alone: the time the machine kept its thread waiting
// for a processor is not counted. Before, every connect waited 20 ms before
// the call looked at its cancel or its deadline again: the call ended after
// 1093 ms, the cancel after 1061 ms.

TEST_F(IpcTest, ACallBesideFortyStoppedProgramsKeepsItsDeadlineAndItsCancel) {
  std::vector<std::unique_ptr<ByHandEndpoint>> stopped;
  std::vector<std::unique_ptr<vantor::testing::FullBacklog>> full;
  for (std::uint32_t i = 0; i < 40; ++i) {
    stopped.push_back(std::make_unique<ByHandEndpoint>(0xFFF00 + i));
    ASSERT_TRUE(stopped.back()->listening);
    full.push_back(std::make_unique<vantor::testing::FullBacklog>(stopped.back()->path));
    ASSERT_TRUE(full.back()->full);
  }
  const std::vector<EndpointId> all = FindEndpoints("ByHand");  // found before the clock starts
  ASSERT_EQ(all.size(), 40u);
  const auto ms = [](auto d) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms"; };
  const pid_t self = static_cast<pid_t>(gettid());
  auto start = Clock::now();
  auto held = TimeWaitingForAProcessor(self);
  const std::vector<CallResult> ended = SendEach(all, Message{}, {.timeoutMs = 300});
  const auto took = Clock::now() - start;
  held = TimeWaitingForAProcessor(self) - held;
  for (const CallResult& one : ended) EXPECT_EQ(OutcomeName(one.outcome), std::string("timed out"));
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took - held, 400ms) << ms(took) << ", " << ms(held) << " of it waiting for a processor";
  // Cancelled from here while it waits: the call's own thread says when it returned and how long it had
  // waited for a processor by then.
  CallCancel cancel;
  std::atomic<pid_t> caller{0};
  std::atomic<std::chrono::nanoseconds> callerHeld{};
  std::atomic<Clock::time_point> returned{};
  auto call = std::async(std::launch::async, [&] {
    caller = static_cast<pid_t>(gettid());
    auto results = SendEach(all, Message{}, {.timeoutMs = 600000, .cancel = &cancel});
    returned = Clock::now();
    callerHeld = TimeWaitingForAProcessor(caller);
    return results;
  });
  std::this_thread::sleep_for(100ms);
  while (caller == 0) std::this_thread::yield();
  held = TimeWaitingForAProcessor(caller);
  start = Clock::now();
  cancel.Cancel();
  ASSERT_EQ(call.wait_for(60s), std::future_status::ready) << "the connects held the call";
  for (const CallResult& one : call.get()) EXPECT_EQ(OutcomeName(one.outcome), std::string("cancelled"));
  const auto cancelled = returned.load() - start;
  held = callerHeld.load() - held;
  EXPECT_LT(cancelled - held, 50ms) << ms(cancelled) << ", " << ms(held) << " of it waiting for a processor";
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
  Crowd("Flooded", owner->Id(), {"flood", "1000"}, "ipc_peer_with_a_long_name");
  Crowd("Flooded", owner->Id(), {"idle", "40"});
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
  const std::string share = " calls this program's endpoint Flooded more than its share allows: past 16 of its "
                            "connections coming in, or 16 of its requests waiting for their answers, the rest are "
                            "refused";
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

// The table filled: 36 programs hold 15 connections each that send nothing
// (each within its share of 16), 540 against the 512 an endpoint holds, and
// silence does not close them meanwhile. The table fills, and a whole request
// of another program is still taken: a crowd's connection that has sent
// nothing goes for it, and no program is blamed. A caller that has connected
// and not yet sent its request (a busy machine holds it back) keeps its
// connection while the crowd's newcomers take the place of the crowd's, and
// is answered once it sends. Before, a newcomer of a program holding as many
// as the others was refused, its program blamed, and one holding fewer took
// the place of another program's, blaming that one; and the caller that had
// not yet sent was let go as soon as its connection was the longest silent.
TEST_F(IpcTest, ATableFullOfSilentConnectionsLetsTheCrowdsGoAndKeepsACallerThatHasNotSentYet) {
  DescriptorLimit limit(4096);  // a quarter of it for the endpoint: its whole table and more
  if (!limit.Set()) GTEST_SKIP() << "the descriptor limit cannot be raised to 4096 here";
  vantor::ipc::testing::SetSendWithinMs(600000);
  auto owner = Endpoint::Open("Full", [](const Message&) -> std::int64_t { return 7; });
  ASSERT_TRUE(owner);
  Notices notices;
  const int before = OpenDescriptors();
  Crowd("Full", owner->Id(), {"crowd", "36", "15"});
  const int most = static_cast<int>(Endpoint::kMostConnections);
  // Once full, the crowd's newcomers take the place of the crowd's quiet ones,
  // one let go before one is taken: the count is judged as it was seen full.
  int held = 0;
  for (int i = 0; i < 6000 && (held = OpenDescriptors() - before) < most; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(held, most) << "the table never filled";
  EXPECT_EQ(Send(owner->Id(), Message{}, {.timeoutMs = 60000}).ValueOr(-1), 7);
  // A caller of ours held back after its connect, while the crowd turns its table over many times.
  const int late = vantor::testing::ConnectToSocket(PathOf(*owner));
  ASSERT_GE(late, 0);
  std::this_thread::sleep_for(3s);
  ASSERT_FALSE(vantor::testing::ClosedByPeer(late)) << "the caller that had not yet sent was let go";
  const vantor::ipc::detail::RequestHeader request{vantor::ipc::detail::kMagic, vantor::ipc::detail::kSend, 0x400, 0,
                                                   0, 0, 0};
  ASSERT_EQ(send(late, &request, sizeof request, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request));
  vantor::ipc::detail::ReplyHeader reply{};
  const timeval wait{60, 0};
  setsockopt(late, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ASSERT_EQ(recv(late, &reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply));
  close(late);
  EXPECT_EQ(reply.status, vantor::ipc::detail::kAnsweredStatus);
  EXPECT_EQ(reply.result, 7);
  EXPECT_LE(OpenDescriptors() - before, most);
  EXPECT_THAT(notices.Said(), ::testing::IsEmpty());
}

// Two endpoints of a process whose descriptor limit is 512 hold a quarter of
// it together (their own three descriptors each among it), however many
// programs crowd them: 10 programs keep 15 silent connections on each. The
// rest is the program's own: it still makes its calls, and each endpoint
// still takes a whole request, blaming no one. Before, each endpoint took up
// to 512: the process ran out of descriptors and its calls were refused.
TEST_F(IpcTest, TheEndpointsOfAProcessHoldAQuarterOfItsDescriptorLimit) {
  DescriptorLimit limit(512);
  ASSERT_TRUE(limit.Set());
  vantor::ipc::testing::SetSendWithinMs(600000);
  auto a = Endpoint::Open("QuarterA", [](const Message&) -> std::int64_t { return 1; });
  auto b = Endpoint::Open("QuarterB", [](const Message&) -> std::int64_t { return 2; });
  ASSERT_TRUE(a && b);
  Notices notices;
  const int before = OpenDescriptors();
  Crowd("QuarterA", a->Id(), {"crowd", "10", "15"});
  Crowd("QuarterB", b->Id(), {"crowd", "10", "15"});
  const int quarter = 512 / 4 - 2 * 3;
  // Until the crowd has filled the quarter, or the endpoints have taken no more for a second (what
  // they hold of their own is among the quarter too).
  for (int i = 0, last = -1, still = 0; i < 6000 && still < 100; ++i, std::this_thread::sleep_for(10ms)) {
    const int open = OpenDescriptors() - before;
    if (open >= quarter) break;
    still = open == last ? still + 1 : 0;
    last = open;
  }
  for (int i = 0; i < 20; ++i, std::this_thread::sleep_for(10ms))
    ASSERT_LE(OpenDescriptors() - before, quarter) << "look " << i;
  EXPECT_EQ(Send(a->Id(), Message{}, {.timeoutMs = 60000}).ValueOr(-1), 1);
  EXPECT_EQ(Send(b->Id(), Message{}, {.timeoutMs = 60000}).ValueOr(-1), 2);
  EXPECT_THAT(notices.Said(), ::testing::IsEmpty());
}

// Six endpoints of this process, whose descriptor limit is 128, share a
// quarter of it: each holds one connection (its own four descriptors aside).
// The first is a messager, which a crowd of PROGRAMS programs finds by its
// class and holds, 16 connections of KIND a program (crowd_of_callers_peer),
// each within its share; connections are given ten minutes to send their
// requests meanwhile, so nothing but the endpoint's rule for a full table
// lets a caller in. This program then calls it five times as a caller that
// behaves, each call's deadline 5 s: what went wrong, empty when nothing.
std::string CallsBesideACrowdOnAFullTable(IpcTest& test, const std::string& kind, int programs) {
  DescriptorLimit limit(128);
  if (!limit.Set()) return "the descriptor limit cannot be set to 128 here";
  vantor::ipc::testing::SetSendWithinMs(600000);
  std::vector<std::unique_ptr<Endpoint>> endpoints;
  for (int i = 0; i < 6; ++i) {
    endpoints.push_back(Endpoint::Open(i == 0 ? "TVantorMessager" : "Beside" + std::to_string(i),
                                       [](const Message&) -> std::int64_t { return 5; }));
    if (!endpoints.back()) return "an endpoint did not open";
  }
  Notices notices;
  const int before = OpenDescriptors();
  test.CrowdOfCallers(kind, programs);
  for (int i = 0; i < 6000 && OpenDescriptors() - before < 1; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(500ms);  // the crowd's connects fill the backlog meanwhile; a slower crowd hides nothing
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    const CallResult r = Send(endpoints.front()->Id(), Message{}, {.timeoutMs = 5000});
    if (!r.Answered() || r.value != 5)
      return "call " + std::to_string(i) + " " + OutcomeName(r.outcome) + " after " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) +
             " ms";
  }
  if (!notices.Said().empty()) return "said: " + notices.Said().front();
  return {};
}

// A crowd of 128 programs each holding 16 connections that send nothing:
// a caller with a whole request is answered within its deadline, each of
// five times. The crowd's 2048 connections come again a tenth of a second
// after each is let go; a newcomer is taken at once, and one that sends
// nothing takes the place of another or goes itself, so the caller's connect
// reaches the head of the backlog as fast as the endpoint takes
// connections. Before, a newcomer was taken only once a
// connection had been silent for 10 ms, one at a time: the caller waited
// behind the whole crowd, some 20 s.
TEST_F(IpcTest, ACallerIsAnsweredBesideAHundredAndTwentyEightIdleProgramsFillingTheTable) {
#if defined(__SANITIZE_THREAD__)
  // 128 instrumented programs would take the machine's memory; the serving
  // thread's rule is checked under ThreadSanitizer beside the crowd of two below.
  GTEST_SKIP() << "a crowd of 128 programs is not run under ThreadSanitizer";
#endif
  vantor::testing::OneCrowdAtATime alone;
  EXPECT_EQ(CallsBesideACrowdOnAFullTable(*this, "idle", 128), "");
}

// A crowd of 64 programs each opening a connection and closing it as fast as
// it can: a caller with a whole request is answered within its deadline,
// each of five times. The crowd's connects, closed before they are taken,
// keep the listen backlog full; the caller's connect waits in the kernel for
// a place (woken as the endpoint takes one), and the backlog holds a round
// of takes, so it is not behind thousands once in. Before, the caller tried
// its connect again every 20 ms and seldom found a place the crowd had not
// taken, then waited behind 4096 dead connections.
TEST_F(IpcTest, ACallerIsAnsweredBesideSixtyFourProgramsChurningConnections) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a crowd of 64 churning programs is not run under ThreadSanitizer";
#endif
  vantor::testing::OneCrowdAtATime alone;
  EXPECT_EQ(CallsBesideACrowdOnAFullTable(*this, "churn", 64), "");
}

// Two programs each hold 16 connections that send a request's header
// announcing 64 KiB, then a byte of it every 5 ms: never silent, never
// whole. A caller with a whole request takes the place of one of them, each
// of five times. Before, only a connection silent for 10 ms was let go for a
// newcomer: these kept their places, and the caller was never taken.
TEST_F(IpcTest, ACallerIsAnsweredBesideProgramsSendingAByteEveryFiveMilliseconds) {
  EXPECT_EQ(CallsBesideACrowdOnAFullTable(*this, "drip", 2), "");
}

// An endpoint that serves its own program alone has nothing another program
// can open: no socket in the endpoints' folder, nor any the kernel lists by
// a name holding its number. This program finds it by its class beside one
// of the machine's, and calls it as any other: answered, its user data read,
// timed out at its deadline while its handler is busy, cancelled, and
// refused once it is closed. Before, its socket was in the folder (refused
// at the connect by process): a crowd connecting to it as fast as it could
// kept this program's own calls waiting in its backlog.
TEST_F(IpcTest, AnEndpointOfThisProgramAloneHasNothingAnotherProgramCanOpen) {
  std::mutex gate;
  std::unique_lock busy(gate);
  auto own = Endpoint::Open(
      "OwnOnly",
      [&](const Message& m) -> std::int64_t {
        if (m.wparam == 1) std::lock_guard wait(gate);
        return 11;
      },
      Endpoint::Delivery::Direct, Endpoint::Reach::ThisProgram);
  auto machine = Endpoint::Open("OwnOnly", [](const Message&) -> std::int64_t { return 12; });
  ASSERT_TRUE(own && machine);
  own->SetUserData(4);
  const std::string number = std::to_string(own->Id());
  for (const auto& entry : std::filesystem::directory_iterator(EndpointFolder()))
    EXPECT_EQ(entry.path().filename().string().find(number), std::string::npos) << entry.path();
  const std::string sockets = vantor::testing::ReadText("/proc/net/unix");
  EXPECT_NE(sockets.find(std::to_string(machine->Id())), std::string::npos) << "the kernel's list is not readable";
  EXPECT_EQ(sockets.find(number), std::string::npos);
  EXPECT_THAT(FindEndpoints("OwnOnly"), ::testing::UnorderedElementsAre(own->Id(), machine->Id()));
  EXPECT_TRUE(EndpointAlive(own->Id()));
  EXPECT_EQ(Send(own->Id(), Message{}).ValueOr(-1), 11);
  EXPECT_EQ(ReadUserData(own->Id()).ValueOr(-1), 4);
  Message held;
  held.wparam = 1;
  const auto start = Clock::now();
  EXPECT_EQ(Send(own->Id(), held, {.timeoutMs = 300}).outcome, Outcome::kTimedOut);
  EXPECT_LT(Clock::now() - start, 20s);
  CallCancel cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.Cancel();
  });
  EXPECT_EQ(Send(own->Id(), held, {.timeoutMs = 60000, .cancel = &cancel}).outcome, Outcome::kCancelled);
  canceller.join();
  busy.unlock();
  const EndpointId gone = own->Id();
  own.reset();
  EXPECT_FALSE(EndpointAlive(gone));
  EXPECT_EQ(Send(gone, Message{}).outcome, Outcome::kRefused);
  EXPECT_THAT(FindEndpoints("OwnOnly"), ::testing::ElementsAre(machine->Id()));
}

// The endpoints' folder is looked at once: a program's calls, searches and
// endpoints made afterwards look at it no more. A root's folder goes with the
// last endpoint in it, whichever program's: here another program's, once it
// ends. Before, every call made the folder and looked at it again, and a
// root's folder stayed behind for ever.
TEST_F(IpcTest, TheEndpointsFolderIsLookedAtOnceAndARootsFolderGoesWithItsLastEndpoint) {
  auto mine = Endpoint::Open("Once", [](const Message&) -> std::int64_t { return 7; });
  ASSERT_TRUE(mine);
  const EndpointId theirs = StartPeer("OnceToo", {"answer", "3"});
  ASSERT_NE(theirs, 0);
  const long looks = vantor::ipc::testing::FolderLooks();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Send(mine->Id(), Message{}).ValueOr(-1), 7);
    EXPECT_EQ(Send(theirs, Message{}).ValueOr(-1), 3);
    EXPECT_THAT(FindEndpoints("OnceToo"), ::testing::ElementsAre(theirs));
    EXPECT_TRUE(EndpointAlive(theirs));
    EXPECT_TRUE(Endpoint::Open("AndAgain", nullptr));
  }
  EXPECT_EQ(vantor::ipc::testing::FolderLooks(), looks);
  const std::string folder = EndpointFolder();
  mine.reset();
  EXPECT_TRUE(std::filesystem::exists(folder)) << "the other program's endpoint is in it";
  const HANDLE peer = peers.back();
  kill(static_cast<pid_t>(GetProcessId(peer)), SIGTERM);  // it ends as a program does, closing its endpoint
  EXPECT_EQ(WaitForSingleObject(peer, 60000), WAIT_OBJECT_0);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(EndpointAlive(theirs));
}

// A program killed leaves its endpoint's socket behind, and the root's
// folder holding it. A program that looks at the endpoints' folder (once,
// at its first endpoint, call or search) removes what programs that have
// ended left, in every root's folder, and a root's folder left empty by it;
// a live program's socket stays, and so does one whose number names a
// process that has gone while something still listens on it (a program of
// another process namespace), and one being bound while its program lives.
// Before, what killed programs left stayed for ever.
TEST_F(IpcTest, WhatEndedProgramsLeftInTheEndpointsFolderIsRemoved) {
  namespace fs = std::filesystem;
  // The programs' endpoints' folder, of this test alone (other tests' programs would look at a shared one).
  const std::string run = File("run");
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  const fs::path base = run + "/vantor";
  int started = 0;
  // A program of `root` with an endpoint of class Left: its handle and its socket.
  auto start = [&](const std::string& root) -> std::pair<HANDLE, fs::path> {
    const std::string said = File("said" + std::to_string(++started));
    vantor::win::SpawnOptions options;
    options.stdoutPath = said;
    options.environment = {{"VANTOR_ROOT", root}, {"XDG_RUNTIME_DIR", run}};
    HANDLE p = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/ipc_peer", {"Left", "answer", "1"}, options);
    EXPECT_NE(p, nullptr);
    if (!p) return {nullptr, {}};
    peers.push_back(p);
    for (int i = 0; i < 6000; ++i) {
      const std::string text = vantor::testing::ReadText(said);
      if (text.starts_with("ready ") && text.ends_with("\n")) {
        const std::string name = text.substr(6, text.size() - 7) + ".Left";
        for (const auto& folder : fs::directory_iterator(base))
          if (fs::exists(fs::symlink_status(folder.path() / name))) return {p, folder.path() / name};
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the program did not come up";
    return {p, {}};
  };
  const std::string root = vantor::MachineRootPath(), otherRoot = File("other-root");
  fs::create_directories(otherRoot);
  const fs::path live = start(root).second;
  // Started first, then killed: each program's own look would remove what the one before left.
  const std::pair<HANDLE, fs::path> ending[] = {start(root), start(root), start(otherRoot)};
  for (const auto& [p, socket] : ending) {
    TerminateProcess(p, 9);
    EXPECT_EQ(WaitForSingleObject(p, 60000), WAIT_OBJECT_0);
  }
  const fs::path left[] = {ending[0].second, ending[1].second, ending[2].second};
  for (const fs::path& socket : left) ASSERT_TRUE(fs::exists(fs::symlink_status(socket))) << socket;
  const fs::path otherFolder = left[2].parent_path(), rootFolder = live.parent_path();
  ASSERT_NE(otherFolder, rootFolder);
  // Names of the killed program's number: one that something listens on, and one bound but not yet listening.
  const long gone = std::stol(left[0].filename().string()) >> 20;
  const EndpointId goneId = (static_cast<EndpointId>(gone) << 20) | 0x77;
  const std::string listening = (rootFolder / (std::to_string(goneId) + ".Left")).string();
  const std::string binding = (rootFolder / (std::to_string(goneId + 1) + ".Left.new")).string();
  auto bound = [](const std::string& path, bool listens) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    if (listens) {
      EXPECT_EQ(listen(fd, 4), 0);
    }
    return fd;
  };
  const int listener = bound(listening, true);
  close(bound(binding, false));
  // The next program's look.
  const fs::path next = start(root).second;
  ASSERT_FALSE(next.empty());
  for (const fs::path& socket : left) EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << socket;
  EXPECT_FALSE(fs::exists(otherFolder)) << "the other root's folder held only what an ended program left";
  EXPECT_FALSE(fs::exists(fs::symlink_status(binding)));
  EXPECT_TRUE(fs::exists(fs::symlink_status(listening)));
  EXPECT_TRUE(fs::exists(fs::symlink_status(live)));
  close(listener);
  unlink(listening.c_str());
}

// This process's standard error, in a file while one lives.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

// A program past its share is named by its file's whole path where its name
// alone would pass for one of ours (a program of that name lies beside this
// one, and it is not that one), and its name is escaped alike in every copy
// of the notice, the one on standard error too. Before, a copy of ipc_peer
// put elsewhere was said as "ipc_peer", and a name holding a right-to-left
// override reached the terminal as it was.
TEST_F(IpcTest, AProgramIsNamedByItsWholePathWhereItsNamePassesForOursAndEscapedOnEveryCopy) {
  auto owner = Endpoint::Open("Named", [](const Message&) -> std::int64_t { return 0; });
  ASSERT_TRUE(owner);
  std::filesystem::create_directories(File("elsewhere"));
  const std::string copy = File("elsewhere/ipc_peer"), reversed = File("elsewhere/\xE2\x80\xAEreep_cpi");
  for (const std::string& to : {copy, reversed})
    ASSERT_TRUE(std::filesystem::copy_file(vantor::testing::LibDir() + "/ipc_peer", to));
  Notices notices;
  std::vector<std::string> said;
  {
    StderrToFile onStderr(File("stderr.txt"));
    Crowd("Named", owner->Id(), {"idle", "20"}, copy);
    Crowd("Named", owner->Id(), {"idle", "20"}, reversed);
    for (int i = 0; i < 6000 && notices.Said().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    said = notices.Said();
  }
  const std::string share = " calls this program's endpoint Named more than its share allows";
  EXPECT_THAT(said, ::testing::UnorderedElementsAre(
                        ::testing::StartsWith("The program " + copy + " (process "),
                        ::testing::StartsWith("The program \\u202Ereep_cpi (process ")));
  for (const std::string& text : said) EXPECT_THAT(text, ::testing::HasSubstr(share));
  const std::string console = vantor::testing::ReadText(File("stderr.txt"));
  EXPECT_THAT(console, ::testing::HasSubstr("The program \\u202Ereep_cpi (process "));
  EXPECT_THAT(console, ::testing::HasSubstr("The program " + copy + " (process "));
  EXPECT_EQ(console.find("\xE2\x80\xAE"), std::string::npos) << console;
  // A program called is named alike.
  const EndpointId called = StartPeer("Called", {"answer", "1"}, copy);
  ASSERT_NE(called, 0);
  EXPECT_EQ(EndpointProgram(called), copy);
}

// The endpoints' folder is the user's own: what another user put at its
// name (a folder, whatever its rights; a link, a file, a FIFO), or a folder
// of ours that others may enter, is not used, nor changed, nor followed; it
// is said once, naming what is there and whose, and no endpoint of the
// machine's opens, while one that serves this program alone opens and
// answers (before, it did not open either). Made
// anew, the user's own, it is used. Before, another user's folder silently
// left every program without endpoints, one of ours with wider rights was
// made 0700 and used, and a link, a file or a FIFO was said only as "not a
// folder", whoever put it there.
TEST_F(IpcTest, WhatIsAtTheEndpointsFolderNameThatIsNotTheUsersOwnIsSaidWholeAndNotUsed) {
  // The user's runtime folder, where the endpoints' folder is made, for the test.
  struct RuntimeFolder {
    RuntimeFolder() {
      if (const char* now = std::getenv("XDG_RUNTIME_DIR")) was = now;
    }
    ~RuntimeFolder() {
      if (was) setenv("XDG_RUNTIME_DIR", was->c_str(), 1);
      else unsetenv("XDG_RUNTIME_DIR");
    }
    std::optional<std::string> was;
  } runtime;
  // Another user's where this one runs as root; this user's otherwise (said alike, whoever's it is).
  const bool root = geteuid() == 0;
  const uid_t other = root ? 4242 : getuid();
  const std::string whose = root ? "user 4242" : "user " + std::to_string(getuid());
  const std::string elsewhere = File("elsewhere");
  enum class Put { kFolder, kLink, kFile, kFifo };
  const struct {
    Put put;
    uid_t owner;
    mode_t mode;
    std::string said;  // after the folder's path
  } rows[] = {
      {Put::kFolder, 4242, 0700, " belongs to user 4242, not to this program's user 0"},
      {Put::kFolder, 4242, 0777, " belongs to user 4242, not to this program's user 0"},
      {Put::kFolder, getuid(), 0777, " may be entered by other users (its rights are 0777)"},
      {Put::kLink, other, 0, " is a link to " + elsewhere + " of " + whose + ", not a folder"},
      {Put::kFile, other, 0644, " is a file of " + whose + ", not a folder"},
      {Put::kFifo, other, 0666, " is a FIFO of " + whose + ", not a folder"},
  };
  int n = 0;
  for (const auto& row : rows) {
    if (row.owner != getuid() && !root) continue;  // a folder of another user's is made by root only
    SCOPED_TRACE(row.said);
    // A runtime folder of its own each: the folder is looked at once for each the program is given.
    const std::string run = File("run" + std::to_string(++n)), folder = run + "/vantor";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    switch (row.put) {
      case Put::kFolder: ASSERT_EQ(mkdir(folder.c_str(), row.mode), 0); break;
      case Put::kLink: ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0); break;
      case Put::kFile: ASSERT_TRUE(vantor::testing::WriteText(folder, "planted")); break;
      case Put::kFifo: ASSERT_EQ(mkfifo(folder.c_str(), row.mode), 0); break;
    }
    if (row.put != Put::kLink) {
      ASSERT_EQ(chmod(folder.c_str(), row.mode), 0);
    }
    ASSERT_EQ(lchown(folder.c_str(), row.owner, row.owner), 0);
    struct stat planted {};
    ASSERT_EQ(lstat(folder.c_str(), &planted), 0);
    Notices notices;
    EXPECT_EQ(EndpointFolder(), "");
    EXPECT_EQ(Endpoint::Open("Anywhere", nullptr), nullptr);
    EXPECT_TRUE(FindEndpoints("Anywhere").empty());
    {
      // What serves this program alone needs nothing of the folder: it opens, is found and answers.
      auto own = Endpoint::Open(
          "Anywhere", [](const Message&) -> std::int64_t { return 5; }, Endpoint::Delivery::Direct,
          Endpoint::Reach::ThisProgram);
      ASSERT_TRUE(own);
      EXPECT_THAT(FindEndpoints("Anywhere"), ::testing::ElementsAre(own->Id()));
      EXPECT_EQ(Send(own->Id(), Message{}).ValueOr(-1), 5);
    }
    const std::string said = "The endpoints' folder " + folder + row.said;
    EXPECT_THAT(notices.Said(), ::testing::ElementsAre(::testing::AllOf(::testing::StartsWith(said),
                                                                        ::testing::HasSubstr(": it is not used"))));
    EXPECT_THAT(EndpointFolderProblem(), ::testing::StartsWith("the" + said.substr(3)));
    // Left as it was, nothing followed.
    struct stat after {};
    ASSERT_EQ(lstat(folder.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(after.st_uid, row.owner);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    if (row.put == Put::kFolder) {
      EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(elsewhere)));
    ASSERT_EQ(row.put == Put::kFolder ? rmdir(folder.c_str()) : unlink(folder.c_str()), 0);
    // Gone, it is made anew, the user's own: endpoints open, and nothing more is said.
    EXPECT_TRUE(Endpoint::Open("Anywhere", nullptr));
    EXPECT_EQ(EndpointFolderProblem(), "");
    EXPECT_EQ(notices.Said().size(), 1u);
  }
}

}  // namespace
