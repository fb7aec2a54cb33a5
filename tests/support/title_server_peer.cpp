// A title server that is not ours: it speaks the title-server protocol from
// outside, through nothing but a messager endpoint of class "TVantorMessager"
// (code 5 of WM_USER answers its endpoint; WM_USER + 1 carries the commands;
// its state is the endpoint's user data), and misbehaves as it is told.
//   title_server_peer READY-FILE MODE [ARGUMENT...]
// Modes:
//   reason FILE  every title fails to load (state 6); asked why (command 12),
//                it sends FILE's bytes back as the reason, whatever they are
//   huge         the same with a reason of 1 MiB (control characters, bad UTF-8)
//   lies         says a title loaded and runs, with states, lengths and
//                answers no server gives (-7, 99, 2^40); claims to have sent
//                a reason it never sent
//   slow MS [LENGTH-MS [RUNS-MS]]
//                answers every request MS milliseconds late (it does what
//                it asks at once)
//   late COMMAND MS [LENGTH-MS [RUNS-MS]]
//                answers the command (of WM_USER + 1) numbered COMMAND MS
//                milliseconds late, every other request at once
//   halfway READS [LENGTH-MS [RUNS-MS]]
//                answers at once until it has answered the start and READS
//                state reads after it, then takes every request and answers
//                none (a server gone silent halfway through a title)
//   silent       takes requests and never answers one (the first it takes,
//                the search among them, is written down: code 5 of WM_USER
//                as the command -5)
//   stops [LENGTH-MS [RUNS-MS]]
//                answers at once until it has answered the start; the next
//                request it takes stops its whole program (SIGSTOP), as a
//                server stopped while its title runs
//   dies AFTER-MS [LENGTH-MS [RUNS-MS]]
//                answers at once until AFTER-MS after it answered the start;
//                the next request it takes then kills its whole program
//                (SIGKILL), as a server killed while its title runs (AFTER-MS
//                -1: the start itself, unanswered)
//   busy STATE [LENGTH-MS]
//                answers every request at once, but stays busy: a load
//                leaves it loading for ever (STATE 1), or a start leaves it
//                starting for ever (STATE 3: it loads and cues as asked)
//   mute         says where it is (code 5) and answers no command: each
//                waits until its caller's time-out (its state reads, the
//                endpoint's user data, answer: idle)
// In the modes slow, late, halfway, busy, stops and dies a title's length (the answer to command 4) is
// LENGTH-MS (default 10 s); started, it runs RUNS-MS (default its length),
// then the server is idle (state 0), as a title server's title ends.
// Every command taken is written to READY-FILE.log as it comes, a line each:
// the machine's monotonic clock in ms (CLOCK_MONOTONIC, as std::chrono's
// steady clock reads it), the command, its text.
// Writes READY-FILE once it can be found, then lives until it is ended (at
// most ten minutes, so a test that dies first leaves none behind).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ipc/ipc.h"

namespace {

constexpr std::uint32_t kWmUser = 0x400, kCommand = kWmUser + 1;
constexpr std::uint64_t kWhy = 12;

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string HugeReason() {
  std::string why;
  while (why.size() < (1u << 20)) why += "huge \x1B[2J\x07\r\xFF\xC0 reason ";
  return why;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  const std::string reason = mode == "reason" && argc > 3 ? ReadFile(argv[3]) : mode == "huge" ? HugeReason() : "";
  // The command answered late (-1: every request), how late, and a title's length.
  std::int64_t lateCommand = -1;
  int lateMs = 0, lengthMs = 10000, runsMs = -1;
  bool timed = false;
  int next = 3;  // the argument after the mode's own
  if (mode == "slow") {
    lateMs = argc > 3 ? std::atoi(argv[3]) : 0;
    next = 4;
    timed = true;
  } else if (mode == "late") {
    lateCommand = argc > 3 ? std::atoi(argv[3]) : -1;
    lateMs = argc > 4 ? std::atoi(argv[4]) : 0;
    next = 5;
    timed = true;
  } else if (mode == "halfway" || mode == "busy" || mode == "dies") {
    next = 4;
    timed = true;
  } else if (mode == "stops") {
    timed = true;
  }
  if (timed && argc > next) lengthMs = std::atoi(argv[next]);
  if (timed && argc > next + 1) runsMs = std::atoi(argv[next + 1]);
  if (runsMs < 0) runsMs = lengthMs;
  const bool fails = mode == "reason" || mode == "huge";
  const bool mute = mode == "mute";
  // Busy: the state a load (1) or a start (3) leaves it in for ever.
  const std::int64_t busyState = mode == "busy" && argc > 3 ? std::atoi(argv[3]) : 0;
  // Halfway: the state reads it still answers once the start was answered (-1: no start yet).
  std::atomic<int> readsLeft{-1};
  const int halfwayReads = mode == "halfway" && argc > 3 ? std::atoi(argv[3]) : 0;
  // Dies: how long after the start's answer it dies at the next request (-1: no start answered yet).
  const int diesAfterMs = mode == "dies" && argc > 3 ? std::atoi(argv[3]) : 0;
  std::atomic<std::int64_t> diesFrom{-1};
  std::ofstream log(std::string(argv[1]) + ".log");
  std::mutex lock;
  std::atomic<std::int64_t> endsAt{0};  // when the running title ends (timed modes), 0 for none
  std::unique_ptr<vantor::ipc::Endpoint> endpoint;
  std::atomic<vantor::ipc::Endpoint*> self{nullptr};  // set once the endpoint is open; its thread may ask first
  auto act = [&](const vantor::ipc::Message& m) -> std::int64_t {
    while (!self.load()) std::this_thread::yield();
    if (m.msg == kWmUser) return m.wparam == 5 ? self.load()->Id() : 0;
    if (m.msg != kCommand) return 0;
    if (mute || (mode == "halfway" && readsLeft == 0)) {
      std::this_thread::sleep_for(std::chrono::minutes(10));
      return 0;
    }
    if (mode == "halfway" && m.wparam == 0 && readsLeft > 0) --readsLeft;
    switch (m.wparam) {
      case 0: return mode == "lies" ? -7 : self.load()->UserData();
      case 2:
      case 3:
        endsAt = 0;
        self.load()->SetUserData(fails ? 6 : mode == "lies" ? 99 : busyState == 1 ? 1 : 2);
        return 0;
      case 4: return mode == "lies" ? std::int64_t{1} << 40 : timed ? lengthMs : 10000;
      case 5:
        if (mode == "lies") self.load()->SetUserData(4);
        else if (self.load()->UserData() == 2) self.load()->SetUserData(5);
        return 0;
      case 6:
        if (busyState == 3) {
          self.load()->SetUserData(3);
          return 0;
        }
        self.load()->SetUserData(4);
        if (timed) endsAt = NowMs() + runsMs;
        if (mode == "halfway") readsLeft = halfwayReads;
        return 0;
      case 8: endsAt = 0; self.load()->SetUserData(0); return 0;
      case kWhy: {
        if (mode == "lies" || !fails || m.from == 0) return 1;
        vantor::ipc::Message reply;
        reply.msg = kCommand;
        reply.wparam = kWhy;
        reply.text = reason;
        reply.from = self.load()->Id();
        return vantor::ipc::Send(m.from, reply, {.timeoutMs = 2000}).ValueOr(0) != 0 ? 1 : 0;
      }
      default: return 0;
    }
  };
  std::atomic<bool> started{false};  // stops: the start was answered
  auto answer = [&](const vantor::ipc::Message& m) -> std::int64_t {
    if (m.msg == kCommand || (mode == "silent" && m.msg == kWmUser)) {
      std::lock_guard lk(lock);
      log << NowMs() << ' ' << (m.msg == kCommand ? static_cast<std::int64_t>(m.wparam) : -static_cast<std::int64_t>(m.wparam))
          << ' ' << m.text << std::endl;
    }
    if (mode == "silent") {
      std::this_thread::sleep_for(std::chrono::minutes(10));
      return 0;
    }
    if (mode == "stops" && started) raise(SIGSTOP);
    if (mode == "stops" && m.msg == kCommand && m.wparam == 6) started = true;
    if (const std::int64_t from = diesFrom; from >= 0 && NowMs() >= from) raise(SIGKILL);
    if (mode == "dies" && diesAfterMs < 0 && m.msg == kCommand && m.wparam == 6) raise(SIGKILL);
    const std::int64_t result = act(m);
    if (mode == "dies" && m.msg == kCommand && m.wparam == 6) diesFrom = NowMs() + diesAfterMs;
    if (lateMs > 0 && (lateCommand < 0 || (m.msg == kCommand && m.wparam == static_cast<std::uint64_t>(lateCommand))))
      std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
    return result;
  };
  endpoint = vantor::ipc::Endpoint::Open("TVantorMessager", answer);
  if (!endpoint) return 1;
  self = endpoint.get();
  std::ofstream(argv[1]) << "ready\n";
  // Timed: a running title ends after its length.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::int64_t at = endsAt;
    if (at != 0 && NowMs() >= at && endsAt.compare_exchange_strong(at, 0)) self.load()->SetUserData(0);
  }
  return 0;
}
