// What the log book says of a peer's pace, decided from its calls' outcomes
// and the ticks that waited for them, with a clock of the test's and calls
// that end when the test lets them: how long a tick waits, a peer late said
// once when it starts and once when it ends, a late answer only when it held
// a take, a frame lost only to an answer the tick would have used, a call not
// answered said once until the peer answers again, and what a stop cancelled
// or never made.
#include "playout/engine/peers/peer_pace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vantor/testing/held_call.h"
#include "vantor/testing/held_clock.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = PeerCaller::Kind;
using Outcome = PeerCaller::Outcome;
using Result = PeerCaller::Result;
using Context = PeerCaller::Context;
using Say = PeerPace::Say;
using namespace std::chrono_literals;
using vantor::testing::EndedSo;
using vantor::testing::HeldCall;

class PeerPaceTest : public ::testing::Test {
 protected:
  // The log book's lines as the test names them: what was said, of which call, and the figures.
  static std::string Words(Say say, const PeerCaller::Call& call, double seconds, std::uint64_t count) {
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.2f", seconds);
    switch (say) {
      case Say::kBehind: return "behind " + call.what;
      case Say::kNotInTime: return "late from " + call.what;
      case Say::kAnsweredLate: return "answered " + call.what + " after " + figures;
      case Say::kInTimeAgain: return "in time again, " + std::to_string(count) + " late, slowest " + figures;
      case Say::kUnanswered: return "unanswered " + call.what + " within " + figures;
      case Say::kAnswersAgain: return "answers again with " + call.what;
      case Say::kStopped: return "stopped without " + call.what;
      case Say::kNotMade: return "never made " + call.what;
    }
    return {};
  }
  std::uint64_t Queue(Kind kind, const std::string& what, PeerCaller::Run run) {
    return calls_.Queue(kind, what, std::move(run));
  }
  PeerCaller::Run Quick(Result result = {}) {
    return [result](const Context&) { return result; };
  }
  // Waits (on the steady clock: a bound for a hang) until every call queued has ended.
  void Settle() { ASSERT_TRUE(calls_.AwaitQueued()); }

  vantor::testing::HeldClock clock_;
  PeerCaller calls_{clock_.Now()};
  PeerPace pace_{calls_, Words, clock_.Now()};
};

// A tick waits for a call as long as its wait allows (on the caller's clock);
// without a wait of its own (negative) it waits for the answer, however long
// it takes. What it went on without is named.
TEST_F(PeerPaceTest, ATickWaitsAsLongAsItsWaitAllows) {
  pace_.SetWait(0);
  pace_.BeginTick();
  HeldCall held;
  const std::uint64_t n = Queue(Kind::kChange, "the start", held.Run());
  EXPECT_FALSE(pace_.Await(n));
  EXPECT_EQ(pace_.Behind().words, "behind the start");
  pace_.SetWait(-1);
  std::thread answer([&] {
    held.AwaitBegun();
    held.Answer();
  });
  EXPECT_TRUE(pace_.Await(n));
  answer.join();
  pace_.BeginTick();
  EXPECT_EQ(pace_.Behind().words, "");
}

// The log book hears once that the peer is late, with the first call it did
// not answer in time, and once that it answers in time again, with how many
// answers came late meanwhile; a late answer only when it held a take.
TEST_F(PeerPaceTest, APeerLateForManyCallsIsSaidOnceAndItsEndOnce) {
  pace_.SetWait(10);
  std::vector<std::unique_ptr<HeldCall>> held;
  std::vector<std::string> said;
  auto take = [&] {
    for (std::string& line : pace_.TakeReports()) said.push_back(std::move(line));
  };
  for (int i = 0; i < 5; ++i) {
    clock_.Advance(40ms);
    pace_.BeginTick();
    held.push_back(std::make_unique<HeldCall>());
    const std::string name = "the state " + std::to_string(i);
    const std::uint64_t n = Queue(Kind::kOther, name, held.back()->Run());
    held.back()->AwaitBegun();
    clock_.Advance(20ms);  // past the tick's wait
    EXPECT_FALSE(pace_.Await(n));
    if (i == 2) pace_.Held(pace_.Behind());  // this one held a take
    clock_.Advance(80ms);
    pace_.BeginTick();  // still out a frame's time after it was asked: late
    held.back()->Answer();
    Settle();
    take();
  }
  EXPECT_THAT(said, ElementsAre("late from the state 0", "answered the state 2 after 0.10"));
  said.clear();
  // Answers in time (the ticks wait for them): said once they have come in
  // time for a while after the last late one.
  pace_.SetWait(-1);
  for (int i = 0; i < 30; ++i) {
    clock_.Advance(40ms);
    pace_.BeginTick();
    EXPECT_TRUE(pace_.Await(Queue(Kind::kOther, "the state", Quick())));
    take();
  }
  pace_.BeginTick();
  take();
  EXPECT_THAT(said, ElementsAre("in time again, 5 late, slowest 0.10"));
}

// A tick already past its deadline when it asks goes on without the answer,
// and the peer is not late for an answer that comes before the next frame.
TEST_F(PeerPaceTest, AnAnswerBeforeTheNextFrameIsNotLate) {
  pace_.SetWait(10);
  pace_.BeginTick();
  clock_.Advance(30ms);  // the tick's own work
  HeldCall read;
  const std::uint64_t n = Queue(Kind::kRead, "the state", read.Run());
  EXPECT_FALSE(pace_.Await(n));
  EXPECT_EQ(pace_.Behind().words, "behind the state");
  clock_.Advance(40ms);
  pace_.BeginTick();  // out a frame's time, not longer
  read.Answer();
  Settle();
  EXPECT_THAT(pace_.TakeReports(), IsEmpty());
}

TEST_F(PeerPaceTest, ALateAnswerComeBeforeItWasKnownToHoldATakeIsSaidThen) {
  pace_.SetWait(10);
  pace_.BeginTick();
  HeldCall load;
  const std::uint64_t n = Queue(Kind::kChange, "the load", load.Run());
  clock_.Advance(20ms);
  EXPECT_FALSE(pace_.Await(n));
  clock_.Advance(280ms);
  load.Answer();
  Settle();
  EXPECT_THAT(pace_.TakeReports(), IsEmpty());  // no tick found it out
  pace_.Held(pace_.Behind());
  EXPECT_THAT(pace_.TakeReports(), ElementsAre("answered the load after 0.30"));
  pace_.Held(pace_.Behind());
  EXPECT_THAT(pace_.TakeReports(), IsEmpty());  // said once
}

// A call the program did not answer (past its time-out, or refused) is said
// once, naming it and how long after it was asked, and named by Unanswered
// until the peer answers again; another it does not answer meanwhile says
// nothing more, nor does a read of what it shows. Each call's own outcome
// decides: a start answered is never taken for unanswered because the read
// after it was not.
TEST_F(PeerPaceTest, ACallNotAnsweredIsSaidOnceUntilThePeerAnswersAgain) {
  HeldCall load;
  Queue(Kind::kChange, "the load", load.Run());
  load.AwaitBegun();
  clock_.Advance(5000ms);
  load.Answer(EndedSo(Outcome::kTimedOut));
  Settle();
  ASSERT_TRUE(pace_.Unanswered());
  EXPECT_EQ(pace_.Unanswered()->what, "the load");
  EXPECT_EQ(pace_.Unanswered()->result.outcome, Outcome::kTimedOut);
  EXPECT_EQ(pace_.UnansweredCalls(), 1u);
  EXPECT_THAT(pace_.TakeReports(), ElementsAre("unanswered the load within 5.00"));
  Queue(Kind::kRead, "the state", Quick(EndedSo(Outcome::kTimedOut, false)));
  Queue(Kind::kOther, "the probe", Quick(EndedSo(Outcome::kRefused)));
  Settle();
  EXPECT_TRUE(pace_.Unanswered());
  EXPECT_THAT(pace_.TakeReports(), IsEmpty());
  Queue(Kind::kChange, "the start", Quick());
  Queue(Kind::kRead, "the state", Quick(EndedSo(Outcome::kTimedOut)));
  Settle();
  EXPECT_THAT(pace_.TakeReports(), ElementsAre("answers again with the start", "unanswered the state within 0.00"));
  EXPECT_EQ(pace_.Unanswered()->what, "the state");
  EXPECT_EQ(pace_.UnansweredCalls(), 4u);
}

// What a stop cancelled is said as such, and so is what it never made.
TEST_F(PeerPaceTest, WhatAStopCancelledOrNeverMadeIsSaid) {
  HeldCall start;
  Queue(Kind::kChange, "the start", start.Run());
  start.AwaitBegun();
  Queue(Kind::kOther, "the goodbye", Quick());
  clock_.Advance(500ms);
  pace_.NotMade(calls_.Stop(clock_.Now()()));
  EXPECT_THAT(pace_.TakeReports(), ElementsAre("stopped without the start", "never made the goodbye"));
  EXPECT_EQ(pace_.UnansweredCalls(), 1u);
  start.Answer();
}

}  // namespace
