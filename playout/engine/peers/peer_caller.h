// Calls to another program, made one after another on a thread of their own,
// so that whoever asks (the channel's tick) waits for a call only as long as
// it chooses. A call's run makes its calls to the program through the call's
// context (the messager's time-out, and a cancel of the call's own) and gives
// back how the call ended, from those calls' own outcomes: nothing else
// decides it. What the log book says of the program's pace is decided from
// these outcomes where the channel's tick is (PeerPace), not here.
//
// Order: calls are made in the order they were asked, but for two kinds. A
// state read is asked at most once at a time: one asked while another is
// still out is that one. A call that changes the peer's state (a load, a
// cue, a start, a stop) goes before the state read waiting, so it waits at
// most for the call being made.
//
// The caller's owner stops it before what its calls go through goes: the
// calls still queued then have until the stop's time, the call out is
// cancelled (it ends at once) and the thread is joined. A call ends as its
// run says: one whose answer came before its cancel was answered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"

class PeerCaller {
 public:
  using Clock = std::chrono::steady_clock;
  // The caller's clock (the steady clock unless a test holds its own).
  using Now = std::function<Clock::time_point()>;
  using Outcome = vantor::ipc::Outcome;

  enum class Kind {
    kOther,   // in order after what was asked before
    kRead,    // a state read: at most one out at a time
    kChange,  // changes the peer's state: before the state read waiting
  };
  // What a call's run gives back.
  struct Result {
    Outcome outcome = Outcome::kAnswered;  // how its calls to the program ended
    std::string text;      // what the answer said, for the log book
    bool asked = true;     // it asked the program (false: it only read what the program shows, or asked nobody)
  };
  // A call, and once its run has ended, how.
  struct Call {
    std::uint64_t number = 0;
    std::int64_t peer = 0;  // whom it asks (the caller's own naming), 0 when it serves one peer
    std::string what;       // "the load of /titles/news.spt"
    Kind kind = Kind::kOther;
    int timeoutMs = vantor::ipc::kDefaultTimeoutMs;  // its calls' one deadline, from its start
    Clock::time_point asked, started, ended;  // queued, made, given back
    bool made = false;      // its run has begun
    bool answered = false;  // what it was asked for has been answered (its run may ask on)
    Result result;          // once it has ended
  };
  // What a run makes its calls with: every message it sends is within the
  // call's one deadline, from its start.
  struct Context {
    int timeoutMs = vantor::ipc::kDefaultTimeoutMs;
    const vantor::ipc::CallCancel* cancel = nullptr;
    vantor::ipc::Clock::time_point deadline{};  // the machine's steady clock, whatever the caller's
    bool Cancelled() const { return cancel && cancel->Cancelled(); }
    vantor::ipc::CallOptions Options() const { return {.timeoutMs = timeoutMs, .deadline = deadline, .cancel = cancel}; }
    // What the run asks from now on, once what it was asked for has been
    // answered ("the state asked" after a command): the call is named so
    // while it is out, and when it ends.
    std::function<void(std::string)> Asking;
    // What the call was asked for has been answered, and what the run asks
    // on is for later ticks (the state after a command): a wait for the call
    // ends here, though the call is out until its run ends, as its outcome.
    std::function<void()> Answered;
  };
  using Run = std::function<Result(const Context&)>;

  explicit PeerCaller(Now now = {});
  ~PeerCaller();  // stops at once, unless stopped before
  PeerCaller(const PeerCaller&) = delete;
  PeerCaller& operator=(const PeerCaller&) = delete;

  // Queues a call, its calls each answered within `timeoutMs`. Its number;
  // 0 once the caller has stopped (it is not made). A state read asked while
  // one is out gives that one's number.
  std::uint64_t Queue(Kind kind, std::string what, Run run, std::int64_t peer = 0,
                      int timeoutMs = vantor::ipc::kDefaultTimeoutMs);
  // Waits for the call until `until` on the caller's clock (none: as long as
  // it takes), and at most `atMost` of the machine's steady clock (none: no
  // bound of its own); true once it has ended, or what it was asked for has
  // been answered.
  bool Await(std::uint64_t number, std::optional<Clock::time_point> until = std::nullopt,
             std::optional<Clock::duration> atMost = std::nullopt);
  // The same for every call queued so far.
  bool AwaitQueued(std::optional<Clock::time_point> until = std::nullopt,
                   std::optional<Clock::duration> atMost = std::nullopt);
  // Whether the call is still out (queued or being made).
  bool IsOut(std::uint64_t number);
  // The call being made now, else the first in line; none when none is out.
  std::optional<Call> Waiting();
  // The call if it is out (queued or being made), else the last queued that is; none when none is.
  std::optional<Call> Find(std::uint64_t number);
  std::optional<Call> Last();
  // The calls ended since they were last taken, in the order they ended.
  std::vector<Call> TakeEnded();
  // The calls not made yet are not made; they are given back.
  std::vector<Call> Drop();
  // The call being made is cancelled: it ends at once (the calls after it
  // are made as ever, each with a cancel of its own).
  void Cancel();
  // Stops the caller: the calls queued have until `by` (the caller's clock)
  // to be made; then those not made are dropped and given back, the call out
  // is cancelled (its end among the calls ended), and the thread ends. Later
  // calls are not queued.
  std::vector<Call> Stop(Clock::time_point by);

 private:
  struct Queued {
    Call call;
    Run run;
  };
  void Thread();
  // Waits under the lock for `done` until `until` on the caller's clock, and at most `atMost`.
  bool WaitFor(std::unique_lock<std::mutex>& lk, std::optional<Clock::time_point> until,
               std::optional<Clock::duration> atMost, const std::function<bool()>& done);
  bool Out(std::uint64_t number, bool orBefore) const;

  Now now_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  std::optional<Call> running_;
  std::shared_ptr<vantor::ipc::CallCancel> cancel_;  // the running call's
  std::vector<Call> ended_;
  bool stopped_ = false;      // nothing more is queued
  bool stop_ = false;         // the thread ends
  std::uint64_t queued_ = 0;  // calls are numbered as they are asked
  std::uint64_t read_ = 0;    // the state read out, 0 for none
  std::thread thread_;        // last: it starts once the rest is made
};
