// Calls to other programs made on a thread of their own, for the channel's
// tick, which never waits on a peer for long: a tick begins with BeginTick
// and waits for a call only as long as SetWait allows (negative: without
// end, each call then as blocking as the messager's), then goes on without
// its answer. The title-server client and the shout client make their calls
// through one each.
//
// Order: calls are made in the order they were asked, but for two kinds. A
// state read is asked at most once at a time: one asked while another is
// still out is that one. A call that changes the peer's state (a load, a
// cue, a start, a stop) goes before the state read waiting, so it waits at
// most for the call being made.
//
// The log book: a peer that starts being late (a call still out a frame's
// time after it was asked) is said once, with that call, and so is the end
// of it, with how many answers came late meanwhile; an answer that came after
// the tick went on without it is said only when it held a take or a frame
// (Held). A call not answered (it timed out, or ended without an answer) is
// said once, naming the call and how long; until the peer answers again,
// Unanswered names it.
//
// The caller's owner stops it before the messager its calls go through goes:
// what is still queued then is not made, and the call still out is abandoned
// (it ends at once, unanswered).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"

class PeerCaller {
 public:
  using Clock = std::chrono::steady_clock;
  // The caller's clock (the steady clock unless a test gives its own).
  using Now = std::function<Clock::time_point()>;

  enum class Kind {
    kOther,   // in order after what was asked before
    kRead,    // a state read: at most one out at a time
    kChange,  // changes the peer's state: before the state read waiting
  };
  // What a call's run gives back (whether the program answered is known
  // from how its calls ended, Call::End, and from what the run says).
  struct Answer {
    std::string text;   // what the answer said, for the log book
    bool heard = true;  // false: the run knows the program did not answer
    bool asked = true;  // the call asked the program (false: it only read what the program shows, which
                        // says nothing of whether the program answers)
    bool changed = true;  // it told something the tick that asked would have used (false: a command whose
                          // answer no tick reads, a state read finding the state as it was known)
  };
  // A call as the log book tells of it.
  struct Call {
    // How the calls of its run to the other program ended: answered, one of
    // them past its time-out, one not answered (the program gone, refusing or
    // dead), or abandoned when the caller stopped.
    enum class End { kAnswered, kTimedOut, kNoAnswer, kAbandoned };
    std::uint64_t number = 0;
    std::int64_t peer = 0;  // whom it asks (the caller's own naming), 0 when it serves one peer
    std::string what;       // "the load of /titles/news.spt"
    Kind kind = Kind::kOther;
    Clock::time_point asked;    // queued
    Clock::time_point started;  // made (once running)
    std::string answer;         // what its run gave back (once answered)
    bool made = false;          // its run has begun
    End end = End::kAnswered;   // once made
    bool late = false;          // a tick found it out a frame's time after it was asked
    bool held = false;          // it held a take or a frame: its answer is said
    bool said = false;          // its answer has been said
    bool ended = false;         // its run has given back its answer
    bool changed = true;        // its answer told the tick something (Answer::changed)
    double seconds = 0;         // after how long it was answered (once answered), or not (once unanswered)
    bool unanswered = false;    // not answered: its call timed out, or ended without an answer
  };
  enum class Say {
    kBehind,         // what the tick went on without ("the title server's answer to ...")
    kNotInTime,      // a line: the peer starts being late, with this call
    kAnsweredLate,   // a line: the answer of a call that held a take or a frame came, `seconds` after it was asked
    kInTimeAgain,    // a line: the peer answers in time again; `count` answers came late, the slowest `seconds`
    kUnanswered,     // a line: the call was not answered within the messager's time-out (`seconds`)
    kAnswersAgain,   // a line: the peer answers again after one that it did not (this call, after `seconds`)
  };
  // Words for what is said; an empty text says nothing. Called with the
  // caller's lock held: they may read the client's own state under its lock,
  // and the client never calls the caller while holding that lock.
  using Words = std::function<std::string(Say say, const Call& call, double seconds, std::uint64_t count)>;

  // A call is late once a tick finds it out longer than this (a frame of
  // the board's 25) and than the tick's wait: its answer misses a frame.
  static constexpr int kLateMs = 40;
  // A peer is taken to answer in time again once its answers have come in
  // time for this long after its last late one.
  static constexpr int kSettleMs = 1000;

  explicit PeerCaller(Words words, Now now = {});
  ~PeerCaller();  // stops at once, unless stopped before
  PeerCaller(const PeerCaller&) = delete;
  PeerCaller& operator=(const PeerCaller&) = delete;

  // Queues a call; `run` makes it on the caller's thread. Its number; 0 once
  // the caller has stopped (it is not made). A state read asked while one is
  // out gives that one's number.
  std::uint64_t Queue(Kind kind, std::string what, std::function<Answer()> run, std::int64_t peer = 0);
  // The same for a call in order whose run gives back what the answer said.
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
  // Whether the call is still out (queued or being made).
  bool IsOut(std::uint64_t number);

  void SetWait(int ms);
  // A tick begins: its deadline is set; a call out a frame's time (and
  // longer than the wait) is late.
  void BeginTick();
  // What the tick went on without (the words' kBehind), empty when nothing.
  std::string Behind();
  // What the tick before went on without, when that cost it its frame (the
  // answer came no sooner than this tick, or told something that tick would
  // have used), else empty: a frame the tick gets no further than it would
  // have waiting for the answer.
  std::string Lost();
  // What the tick went on without held a take or a frame: its answer is said when it comes.
  void Held();
  // The same of what the tick before lost its frame to (Lost).
  void LostHeld();
  // The peer's call not answered (its `seconds` how long after it was
  // asked its call ended), while the peer has answered nothing since.
  std::optional<Call> Unanswered(std::int64_t peer = 0);
  // Lines for the log book, taken.
  std::vector<std::string> TakeReports();

 private:
  struct Queued {
    Call call;
    std::function<Answer()> run;
  };
  // What is known of a peer's pace.
  struct Peer {
    bool late = false;  // it is late (said), until it answers in time again
    std::uint64_t lateAnswers = 0;
    double slowest = 0;
    Clock::time_point lastLate{};
    bool inTimeSince = false;  // an answer came in time after the last late one
    std::optional<Call> unanswered;  // the call past the time-out, while it answers nothing
  };
  void Run();  // the thread
  // Waits for `done` as the tick allows; once it is not, the call the tick
  // is held by is what it went on without.
  bool AwaitDone(std::unique_lock<std::mutex>& lk, const std::function<bool()>& done, std::uint64_t awaited);
  // The call a tick went on without cost its frame (see Lost).
  bool CostFrame(std::uint64_t number) const;
  void MarkHeld(std::uint64_t number);
  // Whether the call has been made (or dropped); with `before`, every call asked up to it.
  bool Done(std::uint64_t number, bool before = false) const;
  // The call the tick is held by (made now, or first in line), if any.
  Call* Waiting();
  // Marks the call late; the peer starts being late with it.
  void MarkLate(Call& call, Clock::time_point now);
  // The call was not answered; said once while the peer answers nothing.
  void MarkUnanswered(Call& call);
  // A late call of the peer is still out.
  bool LateOut(std::int64_t peer) const;
  void Report(PeerCaller::Say say, const Call& call, double seconds, std::uint64_t count = 0);
  // The peer's answers came in time long enough: said, and it is no longer late.
  void Settle(std::int64_t peer, Peer& state, Clock::time_point now);
  void Answered(Call& call, const Answer& answer, Clock::time_point now);

  Words words_;
  Now now_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  std::optional<Call> running_;
  vantor::ipc::CallCancel cancel_;  // the thread's calls, for Abandon
  bool abandoning_ = false;         // the call being made is abandoned
  std::vector<Call> abandoned_;     // for Stop to give back
  std::uint64_t unanswered_ = 0;
  bool stopped_ = false;      // nothing more is queued
  std::uint64_t queued_ = 0;  // calls are numbered as they are asked
  std::uint64_t read_ = 0;    // the state read out, 0 for none
  std::map<std::int64_t, Peer> peers_;
  std::deque<Call> recent_;  // the calls answered last, for Held
  bool stop_ = false;
  int waitMs_ = -1;
  bool ticking_ = false;          // a tick has begun
  Clock::time_point firstTick_{};  // when it began
  Clock::time_point deadline_{};  // this tick's
  std::string behind_;            // at this tick
  std::uint64_t behindCall_ = 0;  // the call of behind_
  std::vector<std::uint64_t> awaited_;  // the calls this tick went on without
  std::string lost_;              // what the tick before lost its frame to
  std::uint64_t lostCall_ = 0;
  std::vector<std::string> reports_;
  std::thread thread_;  // last: it starts once the rest is made
};
