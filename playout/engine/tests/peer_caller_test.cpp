// The peer caller on its own, with a clock of the test's and calls that end
// when the test lets them: the order calls are made in (a state read out at
// most once, the calls that change a state before it), each call's own
// outcome, the calls dropped, a cancel of the call out, and a stop that
// cancels the call out and returns at its time, the calls not made given back.
#include "playout/engine/peers/peer_caller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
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
using namespace std::chrono_literals;
using vantor::testing::EndedSo;
using vantor::testing::HeldCall;
using vantor::testing::HeldClock;

class PeerCallerTest : public ::testing::Test {
 protected:
  // A call that answers at once, noting it was made.
  PeerCaller::Run Quick(std::string name, Result result = {}) {
    return [this, name, result](const Context&) {
      std::lock_guard lk(lock_);
      made_.push_back(name);
      return result;
    };
  }
  std::vector<std::string> Made() {
    std::lock_guard lk(lock_);
    return made_;
  }

  HeldClock clock_;
  std::mutex lock_;
  std::vector<std::string> made_;
  PeerCaller calls_{clock_.Now()};
};

// A call that changes the peer's state goes before the state read waiting,
// and after every other call asked before it; a state read asked while one
// is out is that one.
TEST_F(PeerCallerTest, ACallThatChangesTheStateGoesBeforeTheReadWaiting) {
  HeldCall first;
  calls_.Queue(Kind::kOther, "the search", first.Run("the search", &made_, &lock_));
  first.AwaitBegun();
  const std::uint64_t read = calls_.Queue(Kind::kRead, "the state", Quick("the state"));
  EXPECT_EQ(calls_.Queue(Kind::kRead, "the state", Quick("the state again")), read);
  calls_.Queue(Kind::kOther, "the length", Quick("the length"));
  calls_.Queue(Kind::kChange, "the load", Quick("the load"));
  calls_.Queue(Kind::kChange, "the cue", Quick("the cue"));
  first.Answer();
  ASSERT_TRUE(calls_.AwaitQueued());
  EXPECT_THAT(Made(), ElementsAre("the search", "the load", "the cue", "the state", "the length"));
  // Once made, a new read is a new call.
  EXPECT_NE(calls_.Queue(Kind::kRead, "the state", Quick("the state")), read);
  ASSERT_TRUE(calls_.AwaitQueued());
}

// Each call ends with the outcome its own run gave, whatever the calls
// before it: the ended calls say so, in the order they ended, with when.
TEST_F(PeerCallerTest, EachCallEndsWithItsOwnOutcome) {
  calls_.Queue(Kind::kChange, "the start", Quick("the start"));
  calls_.Queue(Kind::kRead, "the state", Quick("the state", EndedSo(Outcome::kTimedOut)));
  calls_.Queue(Kind::kOther, "the stop", Quick("the stop", EndedSo(Outcome::kRefused)));
  Result gone;
  gone.text = "gone";
  calls_.Queue(Kind::kOther, "the goodbye", Quick("the goodbye", gone));
  ASSERT_TRUE(calls_.AwaitQueued());
  const std::vector<PeerCaller::Call> ended = calls_.TakeEnded();
  ASSERT_EQ(ended.size(), 4u);
  const std::pair<const char*, Outcome> expected[] = {{"the start", Outcome::kAnswered},
                                                      {"the state", Outcome::kTimedOut},
                                                      {"the stop", Outcome::kRefused},
                                                      {"the goodbye", Outcome::kAnswered}};
  for (std::size_t i = 0; i < ended.size(); ++i) {
    EXPECT_EQ(ended[i].what, expected[i].first);
    EXPECT_EQ(ended[i].result.outcome, expected[i].second) << ended[i].what;
    EXPECT_TRUE(ended[i].made);
    EXPECT_EQ(ended[i].ended, clock_.Now()());
  }
  EXPECT_EQ(ended[3].result.text, "gone");
  EXPECT_THAT(calls_.TakeEnded(), IsEmpty());
}

// A wait for a call ends at its time on the caller's clock, the call still
// out; without a time it waits for the call.
TEST_F(PeerCallerTest, AWaitEndsAtItsTimeOnTheCallersClock) {
  HeldCall held;
  const std::uint64_t n = calls_.Queue(Kind::kChange, "the start", held.Run("the start", &made_, &lock_));
  held.AwaitBegun();
  auto waited = std::async(std::launch::async, [&] { return calls_.Await(n, clock_.Now()() + 100ms); });
  EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout) << "its time has not come on the held clock";
  clock_.Advance(100ms);
  EXPECT_FALSE(waited.get());
  ASSERT_TRUE(calls_.Waiting());
  EXPECT_EQ(calls_.Waiting()->what, "the start");
  EXPECT_TRUE(calls_.IsOut(n));
  std::thread answer([&] { held.Answer(); });
  EXPECT_TRUE(calls_.Await(n));
  answer.join();
  EXPECT_FALSE(calls_.IsOut(n));
  EXPECT_FALSE(calls_.Waiting());
}

// Dropped, the calls not made yet are given back and not made (the state
// read among them: the next is a new one); the one being made ends as it answers.
TEST_F(PeerCallerTest, DroppedCallsAreGivenBackUnmade) {
  HeldCall first;
  calls_.Queue(Kind::kOther, "the search", first.Run("the search", &made_, &lock_));
  first.AwaitBegun();
  calls_.Queue(Kind::kRead, "the state", Quick("the state"));
  calls_.Queue(Kind::kChange, "the load", Quick("the load"));
  const std::vector<PeerCaller::Call> dropped = calls_.Drop();
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].what, "the load");
  EXPECT_EQ(dropped[1].what, "the state");
  EXPECT_FALSE(dropped[0].made);
  first.Answer();
  EXPECT_TRUE(calls_.AwaitQueued());
  // A read after the drop is a new call, made.
  calls_.Queue(Kind::kRead, "the state", Quick("the state"));
  EXPECT_TRUE(calls_.AwaitQueued());
  EXPECT_THAT(Made(), ElementsAre("the search", "the state"));
}

// The call out cancelled ends at once, cancelled; the call after it is made
// with a cancel of its own and ends as its run says. (With one cancel for
// every call, the call after a cancelled one ended at once unless the cancel
// was taken back.)
TEST_F(PeerCallerTest, ACancelledCallEndsAtOnceAndTheNextIsMadeAsEver) {
  HeldCall start;
  calls_.Queue(Kind::kChange, "the start", start.Run("the start", &made_, &lock_));
  start.AwaitBegun();
  calls_.Cancel();
  std::atomic<bool> cancelledBefore{true};
  calls_.Queue(Kind::kOther, "the goodbye", [&](const Context& context) {
    cancelledBefore = context.Cancelled();
    return Result{};
  });
  ASSERT_TRUE(calls_.AwaitQueued());
  const std::vector<PeerCaller::Call> ended = calls_.TakeEnded();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].result.outcome, Outcome::kCancelled);
  EXPECT_EQ(ended[1].what, "the goodbye");
  EXPECT_EQ(ended[1].result.outcome, Outcome::kAnswered);
  EXPECT_FALSE(cancelledBefore);
  start.Answer();
}

// Stopped, the calls queued have until the stop's time on the caller's clock
// to be made; then the call out is cancelled (it ends so, among the calls
// ended), those not made are given back in order, the stop returns, and no
// call is queued after. Made by then, nothing is given back.
TEST_F(PeerCallerTest, AStopCancelsTheCallOutAtItsTimeAndGivesBackWhatWasNotMade) {
  for (const bool inTime : {true, false}) {
    SCOPED_TRACE(inTime ? "made by the stop's time" : "the stop's time passed");
    HeldClock clock;
    PeerCaller calls(clock.Now());
    std::vector<std::string> made;
    std::mutex lock;
    HeldCall search;
    calls.Queue(Kind::kOther, "the search", search.Run("the search", &made, &lock));
    search.AwaitBegun();
    const std::uint64_t read = calls.Queue(Kind::kRead, "the state", [&](const Context&) {
      std::lock_guard lk(lock);
      made.push_back("the state");
      return Result{};
    });
    calls.Queue(Kind::kChange, "the stop", [&](const Context&) {
      std::lock_guard lk(lock);
      made.push_back("the stop");
      return Result{};
    });
    auto stopped = std::async(std::launch::async, [&] { return calls.Stop(clock.Now()() + 500ms); });
    // Once stopped, nothing is queued (a read asked meanwhile is the one queued).
    while (calls.Queue(Kind::kRead, "the state", [](const Context&) { return Result{}; }) == read)
      std::this_thread::yield();
    EXPECT_EQ(calls.Queue(Kind::kChange, "the load", [](const Context&) { return Result{}; }), 0u);
    if (inTime) search.Answer();
    EXPECT_EQ(stopped.wait_for(inTime ? 60s : 100ms), inTime ? std::future_status::ready : std::future_status::timeout);
    clock.Advance(500ms);
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready) << "the stop waited past its time";
    const std::vector<PeerCaller::Call> given = stopped.get();
    const std::vector<PeerCaller::Call> ended = calls.TakeEnded();
    std::lock_guard lk(lock);
    if (inTime) {
      EXPECT_THAT(given, IsEmpty());
      EXPECT_THAT(made, ElementsAre("the search", "the stop", "the state"));
    } else {
      ASSERT_EQ(given.size(), 2u);
      EXPECT_EQ(given[0].what, "the stop");  // in their order
      EXPECT_EQ(given[1].what, "the state");
      EXPECT_THAT(made, ElementsAre("the search"));
      ASSERT_EQ(ended.size(), 1u);
      EXPECT_EQ(ended[0].result.outcome, Outcome::kCancelled);
      search.Answer();
    }
  }
}

// A call whose answer has come is answered, whatever cancels it after (the
// channel's stop, before the run has given its result back): its outcome is
// what came. The cancel turned it into "cancelled", and the log book said
// the server had not answered a start it had answered.
TEST_F(PeerCallerTest, ACancelAfterTheAnswerLeavesTheCallAnswered) {
  std::promise<void> answered, cancelled;
  calls_.Queue(Kind::kChange, "the start", [&](const Context& context) {
    answered.set_value();  // its answer has come: the run gives it back once the cancel has come too
    cancelled.get_future().wait();
    EXPECT_TRUE(context.Cancelled());
    return Result{};
  });
  answered.get_future().wait();
  calls_.Cancel();
  cancelled.set_value();
  ASSERT_TRUE(calls_.AwaitQueued());
  const std::vector<PeerCaller::Call> ended = calls_.TakeEnded();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(vantor::ipc::OutcomeName(ended[0].result.outcome), std::string("answered"));
}

// A call is what its run asks, however many messages it sends: they share
// one deadline from the call's start. Here each message to the program is
// answered 0.4 s after it comes and the call's time-out is 0.6 s: the second
// is not answered within the call's 0.6 s (each had a time-out of its own,
// and the call was answered after 0.8 s).
TEST_F(PeerCallerTest, TheMessagesOfACallShareItsOneDeadline) {
  auto slow = vantor::ipc::Endpoint::Open("SlowPeer", [](const vantor::ipc::Message&) -> std::int64_t {
    std::this_thread::sleep_for(400ms);
    return 1;
  });
  ASSERT_TRUE(slow);
  std::vector<vantor::ipc::Outcome> outcomes;
  calls_.Queue(
      Kind::kOther, "the load",
      [&](const Context& context) {
        for (int i = 0; i < 2; ++i) outcomes.push_back(vantor::ipc::Send(slow->Id(), {}, context.Options()).outcome);
        Result result;
        result.outcome = outcomes.back();
        return result;
      },
      0, 600);
  ASSERT_TRUE(calls_.AwaitQueued());
  const std::vector<PeerCaller::Call> ended = calls_.TakeEnded();
  ASSERT_EQ(ended.size(), 1u);
  ASSERT_EQ(outcomes.size(), 2u);
  // The first within its 0.6 s unless the machine is too busy to answer in time: then neither is.
  EXPECT_EQ(vantor::ipc::OutcomeName(outcomes[1]), std::string("timed out"));
  EXPECT_EQ(ended[0].result.outcome, outcomes[1]);
}

}  // namespace
