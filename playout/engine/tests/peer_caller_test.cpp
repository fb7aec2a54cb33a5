// The peer caller on its own, with a clock of the test's and calls that
// answer when the test lets them: the order calls are made in (a state read
// out at most once, the calls that change a state before it), how long a
// tick waits, what the log book is told of a peer that is late (once when it
// starts, once when it ends, a late answer only when it held a take), a call
// the program did not answer, and the calls dropped.
#include "playout/engine/peers/peer_caller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = PeerCaller::Kind;
using Say = PeerCaller::Say;
using namespace std::chrono_literals;

// The caller's clock, moved by the test alone.
class FakeClock {
 public:
  PeerCaller::Now Now() {
    return [this] { return PeerCaller::Clock::time_point(PeerCaller::Clock::duration(at_.load())); };
  }
  void Advance(std::chrono::milliseconds ms) { at_ += std::chrono::duration_cast<PeerCaller::Clock::duration>(ms).count(); }

 private:
  std::atomic<PeerCaller::Clock::rep> at_{1'000'000'000};
};

// A call that answers once the test lets it, saying it has begun meanwhile.
// It outlives the caller that makes it.
class HeldCall {
 public:
  std::function<PeerCaller::Answer()> Run(std::string name, std::vector<std::string>* made, std::mutex* lock) {
    return [this, name, made, lock] {
      {
        std::lock_guard lk(*lock);
        made->push_back(name);
      }
      begun_.set_value();
      return answered_.get();
    };
  }
  void AwaitBegun() { ASSERT_EQ(begun_.get_future().wait_for(60s), std::future_status::ready); }
  void Answer(PeerCaller::Answer answer = {}) { answer_.set_value(std::move(answer)); }

 private:
  std::promise<void> begun_;
  std::promise<PeerCaller::Answer> answer_;
  std::shared_future<PeerCaller::Answer> answered_ = answer_.get_future().share();
};

class PeerCallerTest : public ::testing::Test {
 protected:
  PeerCallerTest()
      : calls_([this](Say say, const PeerCaller::Call& call, double seconds, std::uint64_t count) {
          return Words(say, call, seconds, count);
        }, clock_.Now()) {}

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
    }
    return {};
  }
  // A call that answers at once, noting it was made.
  std::function<PeerCaller::Answer()> Quick(std::string name) {
    return [this, name] {
      std::lock_guard lk(lock_);
      made_.push_back(name);
      return PeerCaller::Answer{};
    };
  }
  std::vector<std::string> Made() {
    std::lock_guard lk(lock_);
    return made_;
  }

  FakeClock clock_;
  std::mutex lock_;
  std::vector<std::string> made_;
  PeerCaller calls_;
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
  ASSERT_TRUE(calls_.Drain(60000));
  EXPECT_THAT(Made(), ElementsAre("the search", "the load", "the cue", "the state", "the length"));
  // Once made, a new read is a new call.
  EXPECT_NE(calls_.Queue(Kind::kRead, "the state", Quick("the state")), read);
  ASSERT_TRUE(calls_.Drain(60000));
}

// Thirty-nine ticks against a peer that answers slowly ask the state each:
// one read is out at a time, and a stop asked after them goes out right
// after the read being made.
TEST_F(PeerCallerTest, OneStateReadIsOutAtATimeAndAStopWaitsForNoMore) {
  calls_.SetWait(0);
  HeldCall slowRead;
  calls_.BeginTick();
  const std::uint64_t read = calls_.Queue(Kind::kRead, "the state", slowRead.Run("the state", &made_, &lock_));
  slowRead.AwaitBegun();
  for (int tick = 1; tick < 39; ++tick) {
    clock_.Advance(40ms);
    calls_.BeginTick();
    EXPECT_EQ(calls_.Queue(Kind::kRead, "the state", Quick("another state")), read);
    EXPECT_FALSE(calls_.Await(read));
  }
  const std::uint64_t stop = calls_.Queue(Kind::kChange, "the stop", Quick("the stop"));
  EXPECT_EQ(calls_.Queue(Kind::kRead, "the state", Quick("the next state")), read);
  slowRead.Answer();
  ASSERT_TRUE(calls_.Drain(60000));
  EXPECT_THAT(Made(), ElementsAre("the state", "the stop"));
  EXPECT_FALSE(calls_.IsOut(stop));
}

// A tick waits for a call as long as its wait allows; without a wait of its
// own (negative) it waits for the answer, however long it takes.
TEST_F(PeerCallerTest, ATickWaitsAsLongAsItsWaitAllows) {
  calls_.SetWait(0);
  calls_.BeginTick();
  HeldCall held;
  const std::uint64_t n = calls_.Queue(Kind::kChange, "the start", held.Run("the start", &made_, &lock_));
  EXPECT_FALSE(calls_.Await(n));
  EXPECT_EQ(calls_.Behind(), "behind the start");
  EXPECT_TRUE(calls_.IsOut(n));
  calls_.SetWait(-1);
  std::thread answer([&] {
    held.AwaitBegun();
    held.Answer();
  });
  EXPECT_TRUE(calls_.Await(n));
  answer.join();
  EXPECT_FALSE(calls_.IsOut(n));
  calls_.BeginTick();
  EXPECT_EQ(calls_.Behind(), "");
}

// The log book hears once that the peer is late, with the first call it did
// not answer in time, and once that it answers in time again, with how many
// answers came late meanwhile; a late answer only when it held a take.
TEST_F(PeerCallerTest, APeerLateForManyCallsIsSaidOnceAndItsEndOnce) {
  calls_.SetWait(10);
  std::vector<std::unique_ptr<HeldCall>> held;
  std::vector<std::string> said;
  auto take = [&] {
    for (std::string& line : calls_.TakeReports()) said.push_back(std::move(line));
  };
  for (int i = 0; i < 5; ++i) {
    clock_.Advance(40ms);
    calls_.BeginTick();
    held.push_back(std::make_unique<HeldCall>());
    const std::string name = "the state " + std::to_string(i);
    const std::uint64_t n = calls_.Queue(Kind::kOther, name, held.back()->Run(name, &made_, &lock_));
    held.back()->AwaitBegun();
    clock_.Advance(20ms);  // past the tick's wait
    EXPECT_FALSE(calls_.Await(n));
    if (i == 2) calls_.Held();  // this one held a take
    clock_.Advance(80ms);
    calls_.BeginTick();  // still out a frame's time after it was asked: late
    held.back()->Answer();
    ASSERT_TRUE(calls_.Drain(60000));
    take();
  }
  EXPECT_THAT(said, ElementsAre("late from the state 0", "answered the state 2 after 0.10"));
  said.clear();
  // Answers in time (the ticks wait for them): said once they have come in
  // time for a while after the last late one.
  calls_.SetWait(-1);
  for (int i = 0; i < 30; ++i) {
    clock_.Advance(40ms);
    calls_.BeginTick();
    EXPECT_TRUE(calls_.Await(calls_.Queue(Kind::kOther, "the state", Quick("the state"))));
    take();
  }
  EXPECT_THAT(said, ElementsAre("in time again, 5 late, slowest 0.10"));
}

// A tick already past its deadline when it asks goes on without the answer,
// and the peer is not late for an answer that comes before the next frame.
TEST_F(PeerCallerTest, AnAnswerBeforeTheNextFrameIsNotLate) {
  calls_.SetWait(10);
  calls_.BeginTick();
  clock_.Advance(30ms);  // the tick's own work
  HeldCall read;
  const std::uint64_t n = calls_.Queue(Kind::kRead, "the state", read.Run("the state", &made_, &lock_));
  EXPECT_FALSE(calls_.Await(n));
  EXPECT_EQ(calls_.Behind(), "behind the state");
  clock_.Advance(40ms);
  calls_.BeginTick();  // out a frame's time, not longer
  read.Answer();
  ASSERT_TRUE(calls_.Drain(60000));
  EXPECT_THAT(calls_.TakeReports(), IsEmpty());
}

// What a tick went on without cost it its frame when its answer came no
// sooner than the next tick, or told something the tick would have used (a
// read finding a new state); an answer in time for the next tick that told
// nothing new (a command, which the next tick reads the effect of) cost none.
// The next tick tells which.
TEST_F(PeerCallerTest, ATickLostItsFrameOnlyToAnAnswerItWouldHaveUsed) {
  calls_.SetWait(0);
  const struct {
    const char* name;
    bool answeredBeforeTheNextTick, changed;
    const char* lost;
  } rows[] = {
      {"an answer still out at the next tick", false, false, "behind the call"},
      {"an answer telling a new state", true, true, "behind the call"},
      {"an answer telling nothing new", true, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    calls_.BeginTick();
    HeldCall call;
    EXPECT_FALSE(calls_.Await(calls_.Queue(Kind::kOther, "the call", call.Run("the call", &made_, &lock_))));
    PeerCaller::Answer answer;
    answer.changed = row.changed;
    if (row.answeredBeforeTheNextTick) {
      call.Answer(answer);
      ASSERT_TRUE(calls_.Drain(60000));
    }
    clock_.Advance(40ms);
    calls_.BeginTick();
    EXPECT_EQ(calls_.Lost(), row.lost);
    if (!row.answeredBeforeTheNextTick) {
      call.Answer(answer);
      ASSERT_TRUE(calls_.Drain(60000));
    }
    calls_.BeginTick();
    EXPECT_EQ(calls_.Lost(), "");  // this tick went on without nothing
  }
  // The answer that cost a frame which held a take is said.
  calls_.TakeReports();
  calls_.BeginTick();
  HeldCall start;
  EXPECT_FALSE(calls_.Await(calls_.Queue(Kind::kChange, "the start", start.Run("the start", &made_, &lock_))));
  clock_.Advance(40ms);
  calls_.BeginTick();
  EXPECT_EQ(calls_.Lost(), "behind the start");
  calls_.LostHeld();
  clock_.Advance(20ms);
  start.Answer();
  ASSERT_TRUE(calls_.Drain(60000));
  EXPECT_THAT(calls_.TakeReports(), ElementsAre("answered the start after 0.06"));
}

// A late answer that held a take, come before the take was known to be held, is said then.
TEST_F(PeerCallerTest, ALateAnswerComeBeforeItWasKnownToHoldATakeIsSaidThen) {
  calls_.SetWait(10);
  calls_.BeginTick();
  HeldCall load;
  const std::uint64_t n = calls_.Queue(Kind::kChange, "the load", load.Run("the load", &made_, &lock_));
  clock_.Advance(20ms);
  EXPECT_FALSE(calls_.Await(n));
  clock_.Advance(280ms);
  load.Answer();
  ASSERT_TRUE(calls_.Drain(60000));
  EXPECT_THAT(calls_.TakeReports(), IsEmpty());  // no tick found it out
  calls_.Held();
  EXPECT_THAT(calls_.TakeReports(), ElementsAre("answered the load after 0.30"));
  calls_.Held();
  EXPECT_THAT(calls_.TakeReports(), IsEmpty());  // said once
}

// A call the program did not answer (its call timed out, or ended without
// an answer) is said once, naming it and how long after it was asked, and
// named by Unanswered until the peer answers again; another it does not
// answer meanwhile says nothing more, nor does a read of what it shows.
TEST_F(PeerCallerTest, ACallNotAnsweredIsSaidOnceUntilThePeerAnswersAgain) {
  calls_.SetWait(10);
  calls_.BeginTick();
  HeldCall load;
  calls_.Queue(Kind::kChange, "the load", load.Run("the load", &made_, &lock_));
  load.AwaitBegun();
  clock_.Advance(5000ms);
  PeerCaller::Answer none;
  none.heard = false;
  load.Answer(none);
  ASSERT_TRUE(calls_.Drain(60000));
  ASSERT_TRUE(calls_.Unanswered());
  EXPECT_EQ(calls_.Unanswered()->what, "the load");
  EXPECT_DOUBLE_EQ(calls_.Unanswered()->seconds, 5.0);
  EXPECT_EQ(calls_.Unanswered()->end, PeerCaller::Call::End::kNoAnswer);
  EXPECT_EQ(calls_.UnansweredCalls(), 1u);
  EXPECT_THAT(calls_.TakeReports(), ElementsAre("unanswered the load within 5.00"));
  PeerCaller::Answer shown;
  shown.asked = false;
  calls_.Queue(Kind::kRead, "the state", [shown] { return shown; });
  calls_.Queue(Kind::kOther, "the probe", [none] { return none; });
  ASSERT_TRUE(calls_.Drain(60000));
  EXPECT_TRUE(calls_.Unanswered());
  EXPECT_THAT(calls_.TakeReports(), IsEmpty());
  calls_.Queue(Kind::kOther, "the probe", Quick("the probe"));
  ASSERT_TRUE(calls_.Drain(60000));
  EXPECT_FALSE(calls_.Unanswered());
  EXPECT_THAT(calls_.TakeReports(), ElementsAre("answers again with the probe"));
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
  EXPECT_FALSE(calls_.Drain(0));  // the search is still being made
  first.Answer();
  EXPECT_TRUE(calls_.Drain(60000));
  // A read after the drop is a new call, made.
  calls_.Queue(Kind::kRead, "the state", Quick("the state"));
  EXPECT_TRUE(calls_.Drain(60000));
  EXPECT_THAT(Made(), ElementsAre("the search", "the state"));
}

// Stopped, the calls queued have until the stop's time to be made: those
// made by then are made, the rest are given back unmade, in order, and no
// call is queued after. (The call still out then is abandoned through the
// messager's calls: the peers' tests, with a real endpoint.)
TEST_F(PeerCallerTest, StoppedTheCallsNotMadeInTimeAreGivenBackAndNoneIsQueued) {
  for (const bool inTime : {true, false}) {
    SCOPED_TRACE(inTime ? "made by the stop's time" : "the stop's time passed");
    PeerCaller calls([](Say, const PeerCaller::Call&, double, std::uint64_t) { return std::string(); }, clock_.Now());
    std::vector<std::string> made;
    std::mutex lock;
    HeldCall search;
    calls.Queue(Kind::kOther, "the search", search.Run("the search", &made, &lock));
    search.AwaitBegun();
    const std::uint64_t read = calls.Queue(Kind::kRead, "the state", [&] {
      std::lock_guard lk(lock);
      made.push_back("the state");
      return PeerCaller::Answer{};
    });
    calls.Queue(Kind::kChange, "the stop", [&] {
      std::lock_guard lk(lock);
      made.push_back("the stop");
      return PeerCaller::Answer{};
    });
    auto stopped = std::async(std::launch::async, [&] {
      return calls.Stop(PeerCaller::Clock::now() + (inTime ? 60s : 0s));
    });
    // Once stopped, nothing is queued (a read asked meanwhile is the one
    // queued); past the stop's time, what was queued is dropped before the
    // call out answers.
    while (calls.Queue(Kind::kRead, "the state", [] { return PeerCaller::Answer{}; }) == read) std::this_thread::yield();
    EXPECT_EQ(calls.Queue(Kind::kChange, "the load", [] { return PeerCaller::Answer{}; }), 0u);
    while (!inTime && calls.IsOut(read)) std::this_thread::yield();
    search.Answer();
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
    const std::vector<PeerCaller::Call> given = stopped.get();
    std::lock_guard lk(lock);
    if (inTime) {
      EXPECT_THAT(given, IsEmpty());
      EXPECT_THAT(made, ElementsAre("the search", "the stop", "the state"));
    } else {
      ASSERT_EQ(given.size(), 2u);
      EXPECT_EQ(given[0].what, "the state");  // in the order asked
      EXPECT_EQ(given[1].what, "the stop");
      EXPECT_THAT(made, ElementsAre("the search"));
    }
  }
}

}  // namespace
