// What the log book says of another program's pace, decided on the channel's
// thread from how its calls ended (a PeerCaller's outcomes) and from what the
// channel's ticks waited for: a tick waits for a call only as long as its
// wait allows (negative: as long as the call takes), then goes on without
// its answer. Said:
//   once when the program starts being late (a call still out a frame's time
//   after it was asked), and once when it answers in time again, with how
//   many answers came late meanwhile;
//   an answer that came after the tick went on without it, only where it
//   held a take (Held);
//   a call the program did not answer (refused, or past its time-out), once,
//   naming it, and until the program answers again Unanswered names it;
//   the calls the channel's stop cancelled or never made.
// A tick never waits on a program that has not answered a call (it is silent
// until it answers again), nor past the program's end request.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "playout/engine/peers/peer_caller.h"

// What a tick went on without: the log book's words for it, and the call.
struct PeerWait {
  std::string words;  // "the title server's answer to the load of ..."; empty when nothing
  std::uint64_t call = 0;
  std::string what;   // what the call asked then
  bool Empty() const { return words.empty(); }
};

class PeerPace {
 public:
  using Clock = PeerCaller::Clock;
  using Call = PeerCaller::Call;
  enum class Say {
    kBehind,        // what the tick went on without ("the title server's answer to ...")
    kNotInTime,     // a line: the peer starts being late, with this call
    kAnsweredLate,  // a line: the answer of a call that held a take came, `seconds` after it was asked
    kInTimeAgain,   // a line: the peer answers in time again; `count` answers came late, the slowest `seconds`
    kUnanswered,    // a line: the call was refused or past its time-out, `seconds` after it was asked
    kAnswersAgain,  // a line: the peer answers again after one it did not (this call, after `seconds`)
    kStopped,       // a line: the channel stopped `seconds` after the call was asked, without its answer
    kNotMade,       // a line: the channel stopped before the call's turn came
  };
  // Words for what is said; an empty text says nothing.
  using Words = std::function<std::string(Say say, const Call& call, double seconds, std::uint64_t count)>;

  // A call is late once a tick finds it out longer than this (a frame of
  // the board's 25) and than the tick's wait: its answer misses a frame.
  static constexpr int kLateMs = 40;
  // A peer is taken to answer in time again once its answers have come in
  // time for this long after its last late one.
  static constexpr int kSettleMs = 1000;

  // `now`: the caller's clock.
  PeerPace(PeerCaller& calls, Words words, PeerCaller::Now now = {});

  void SetWait(int ms) { waitMs_ = ms; }
  // The program's end request (true once it is asked to end): every wait ends on it.
  void SetEndRequest(std::function<bool()> asked) { endAsked_ = std::move(asked); }
  bool EndAsked() const { return endAsked_ && endAsked_(); }
  // A tick begins: its deadline is set; a call out a frame's time (and
  // longer than the wait) is late.
  void BeginTick();
  // Waits for the call as the tick allows; true once it has ended. Not: the
  // call the tick is held by is what it went on without. It waits for no
  // call while the one being made goes to a program that has not answered,
  // and no longer once the program is asked to end.
  bool Await(std::uint64_t number);
  bool AwaitQueued();  // every call queued so far
  // What the tick went on without (the words' kBehind), empty when nothing.
  const PeerWait& Behind() const { return behind_; }
  // What a tick went on without held a take: its answer is said when it
  // comes (now, when it has come since).
  void Held(const PeerWait& wait) { MarkHeld(wait.call, wait.what); }
  // The peer's call not answered (its `seconds` how long after it was
  // asked it ended), while the peer has answered nothing since.
  std::optional<Call> Unanswered(std::int64_t peer = 0);
  // Another program takes the peer's place (a title server found where the
  // last has gone): what was known of the last one is forgotten.
  void Forget(std::int64_t peer);
  // How many calls ended without an answer (refused, past their time-out, cancelled).
  std::uint64_t UnansweredCalls();
  // The calls a stop gave back unmade, said.
  void NotMade(const std::vector<Call>& calls);
  // Lines for the log book, taken.
  std::vector<std::string> TakeReports();

 private:
  // What a tick found of a call while it was out.
  struct Marks {
    std::int64_t peer = 0;
    bool late = false;  // a tick found it out a frame's time after it was asked
    bool held = false;  // it held a take: its answer is said
    std::string heldAs;  // what it asked when it held one (a run asks on after what it was asked for)
  };
  // A call ended and judged, kept for a Held that comes after.
  struct Judged {
    Call call;
    bool said = false;        // its answer has been said
    bool unanswered = false;  // it was not answered
  };
  // What is known of a peer's pace.
  struct Peer {
    bool late = false;  // it is late (said), until it answers in time again
    std::uint64_t lateAnswers = 0;
    double slowest = 0;
    Clock::time_point lastLate{};
    bool inTimeSince = false;        // an answer came in time after the last late one
    std::optional<Call> unanswered;  // the call not answered, while it answers nothing
  };
  // Judges the calls ended since last looked at.
  void Collect();
  // Waits for the call (or every call queued so far) as Await does.
  bool Awaited(std::uint64_t number, bool queued);
  // Whether the call being made goes to a program that has not answered.
  bool HeldBySilence();
  void Judge(const Call& call);
  void MarkLate(const Call& call, Clock::time_point now);
  void MarkHeld(std::uint64_t number, const std::string& what);
  bool LateOut(std::int64_t peer) const;
  void Settle(std::int64_t id, Peer& peer, Clock::time_point now);
  void Report(Say say, const Call& call, double seconds, std::uint64_t count = 0);
  std::optional<Clock::time_point> Until();

  PeerCaller& calls_;
  Words words_;
  PeerCaller::Now now_;
  int waitMs_ = -1;
  std::function<bool()> endAsked_;
  bool ticking_ = false;
  Clock::time_point firstTick_{}, deadline_{};
  std::map<std::uint64_t, Marks> out_;  // marks of calls not judged yet
  std::deque<Judged> recent_;           // the calls judged last
  std::map<std::int64_t, Peer> peers_;
  PeerWait behind_;
  std::uint64_t unanswered_ = 0;
  std::vector<std::string> reports_;
};
