// The channel's shouts and wait-for-shout questions to the other programs'
// messagers: made in order on a thread of their own (a PeerCaller's), one
// call a program, so that a program answering late holds none of the
// channel's ticks. A shout is sent and not waited for; a question is waited
// for as long as the tick allows, and what the programs have not answered by
// then is taken as their last known answer. The log book says, naming the
// program, when one starts and stops being late, the late answers that held
// a take, and a call it did not answer at all (a PeerPace, from how each
// call ended).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "playout/engine/peers/messager.h"

#include "playout/engine/peers/peer_caller.h"
#include "playout/engine/peers/peer_pace.h"

class ShoutClient {
 public:
  ShoutClient();
  ~ShoutClient();
  ShoutClient(const ShoutClient&) = delete;
  ShoutClient& operator=(const ShoutClient&) = delete;

  // The text to every other program's messager (code 7), in order after
  // what was asked before; nothing waits for it. Nothing without a messager.
  void Shout(const std::string& text);
  // A wait for a shout begins: until an answer says otherwise, some program
  // is taken to answer to it still.
  void BeginWait();
  // Whether some program still answers to the text (code 8; the first
  // non-zero answer counts, a program gone or past the messager's time-out
  // is no answer), as far as is known at this tick: asked off the tick, and
  // while the answers are out the last known one holds. False without a
  // messager or another program.
  bool IsShoutAnswered(const std::string& text);

  // How long a tick waits for the answers (ms); negative: without end.
  void SetAnswerWait(int ms) { pace_.SetWait(ms); }
  // Every wait for the answers also ends once the program is asked to end.
  void SetEndRequest(std::function<bool()> asked) { pace_.SetEndRequest(std::move(asked)); }
  void BeginTick() { pace_.BeginTick(); }
  // What the last tick went on without ("the answer of the program ... to
  // the question ..."); empty when nothing.
  const PeerWait& Behind() const { return pace_.Behind(); }
  // What the last tick went on without held a take: the log book says when its answer came.
  void Held(const PeerWait& wait) { pace_.Held(wait); }
  // Lines for the log book (answers not come in time, and late), taken.
  std::vector<std::string> TakeReports() { return pace_.TakeReports(); }
  // How many calls to the programs ended without an answer (refused, past their time-out, cancelled).
  std::uint64_t UnansweredCalls() { return pace_.UnansweredCalls(); }
  // Waits until every call asked so far has ended, or `until`; true when they have.
  bool AwaitCalls(PeerCaller::Clock::time_point until) { return calls_.AwaitQueued(until); }
  // The channel stops: the shouts still queued have until `by` (by default
  // the messager's end wait from now) to go out; then those not made are
  // dropped and the call still out is given up. The log book's lines for the
  // shouts not sent and the call not answered. Nothing is asked after.
  std::vector<std::string> Stop(std::optional<PeerCaller::Clock::time_point> by = std::nullopt);

 private:
  struct Question {
    std::string text;
    std::uint64_t last = 0;   // the number of its last call
    std::int64_t answer = 0;  // the first non-zero answer (written by the caller's thread)
  };
  std::string Words(PeerPace::Say say, const PeerCaller::Call& call, double seconds, std::uint64_t count) const;
  std::uint64_t Queue(MessagerWindow peer, std::string what, PeerCaller::Run run);

  std::shared_ptr<Question> asking_;  // the tick's question while its answers are out
  std::atomic<bool> known_{true};     // the last known answer
  PeerCaller calls_;  // its thread ends before what its calls use goes
  PeerPace pace_;     // the channel's
};
