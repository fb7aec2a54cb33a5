// Calls to other programs made in order on a thread of their own, for the
// channel's tick, which never waits on a peer for long: a tick begins with
// BeginTick and waits for a call only as long as SetWait allows (negative:
// without end, each call then as blocking as the messager's), then goes on
// without its answer. A call not answered in time is said in the log book
// then, and again once its answer comes. The title-server client and the
// shout client make their calls through one each. The caller's owner stops it
// before the messager its calls go through goes: what is still queued then is
// not made, and the call still out is abandoned (it ends at once, unanswered).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"

class PeerCaller {
 public:
  using Clock = std::chrono::steady_clock;

  // A call as the log book tells of it.
  struct Call {
    // How the calls of its run to the other program ended: answered, one of
    // them past its time-out, one not answered (the program gone, refusing or
    // dead), or abandoned when the caller stopped.
    enum class End { kAnswered, kTimedOut, kNoAnswer, kAbandoned };
    std::uint64_t number = 0;
    std::int64_t peer = 0;  // whom it asks (the caller's own naming), 0 when it serves one peer
    std::string what;       // "the load of /titles/news.spt"
    Clock::time_point asked;
    std::string answer;  // what its run gave back (once answered)
    bool made = false;   // its run has begun
    End end = End::kAnswered;  // once made
  };
  enum class Say {
    kBehind,        // what the tick went on without ("the title server's answer to ...")
    kNotInTime,     // a line: the call was not answered in time
    kAnsweredLate,  // a line: its answer came, `seconds` after it was asked
  };
  // Words for what is said. Called with the caller's lock held: they may
  // read the client's own state under its lock, and the client never calls
  // the caller while holding that lock.
  using Words = std::function<std::string(Say say, const Call& call, double seconds)>;

  explicit PeerCaller(Words words);
  ~PeerCaller();  // stops at once, unless stopped before
  PeerCaller(const PeerCaller&) = delete;
  PeerCaller& operator=(const PeerCaller&) = delete;

  // Queues a call; `run` makes it on the caller's thread and gives back what
  // the answer said, for the line once it came late. Its number, in order;
  // 0 once the caller has stopped (it is not made).
  std::uint64_t Queue(std::string what, std::function<std::string()> run, std::int64_t peer = 0);
  // Waits for the call as the tick allows; true once it has been answered.
  bool Await(std::uint64_t number);
  bool AwaitQueued();  // every call queued so far
  // Waits up to `ms` for every call queued so far; true when all were made.
  bool Drain(int ms);
  // The calls not made yet are not made; they are given back.
  std::vector<Call> Drop();
  // The call being made now ends at once, unanswered (the calls after it are
  // made as ever); Stop gives it back.
  void Abandon();
  // Stops the caller: the calls queued have until `by` to be made; then those
  // not made are dropped, the one still out is abandoned, and the thread
  // ends. Given back, in order: the calls dropped and abandoned (those
  // abandoned before too). Later calls are not queued.
  std::vector<Call> Stop(Clock::time_point by);
  // How many of the calls made were not answered (every End but kAnswered).
  std::uint64_t UnansweredCalls();
  // From inside a run: the calls it made that went unanswered were not to
  // its peer (a search asks every program on the machine), so it counts as
  // answered unless it was abandoned.
  static void NotItsPeersCalls();

  void SetWait(int ms);
  // A tick begins: its deadline is set, and a call asked longer ago than the
  // wait allows, that no tick waited for, is said not to be answered in time.
  void BeginTick();
  // What the tick went on without (the words' kBehind), empty when nothing.
  std::string Behind();
  // Lines for the log book, taken.
  std::vector<std::string> TakeReports();

 private:
  struct Queued {
    Call call;
    std::function<std::string()> run;
  };
  void Run();  // the thread
  // Whether the call has been made (or dropped).
  bool Done(std::uint64_t number) const;
  // The call the tick is held by (made now, or first in line), if any.
  const Call* Waiting() const;

  Words words_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  std::optional<Call> running_;
  vantor::ipc::CallCancel cancel_;  // the thread's calls, for Abandon
  bool abandoning_ = false;         // the call being made is abandoned
  std::vector<Call> abandoned_;     // for Stop to give back
  std::uint64_t unanswered_ = 0;
  bool stopped_ = false;        // nothing more is queued
  std::uint64_t queued_ = 0;    // calls are numbered in order
  std::uint64_t lateSaid_ = 0;  // the last call said to be late
  bool stop_ = false;
  int waitMs_ = -1;
  Clock::time_point deadline_{};  // this tick's
  std::string behind_;            // at this tick
  std::vector<std::string> reports_;
  std::thread thread_;  // last: it starts once the rest is made
};
