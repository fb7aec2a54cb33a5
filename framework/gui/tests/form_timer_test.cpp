// The forms' timers on the held clock: nothing fires by itself, a step fires
// each due timer once per interval in time order, and handlers may stop,
// restart and step timers while the clock moves; released, the clock is the
// wall clock again.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/form_timer.h"

namespace {

class FwGuiFormTimer : public ::testing::Test {
 protected:
  void SetUp() override { HoldFormClock(true); }
  void TearDown() override { HoldFormClock(false); }
  // A timer that notes its name on each timeout.
  std::unique_ptr<TFormTimer> Make(const std::string& name, int interval) {
    auto t = std::make_unique<TFormTimer>(nullptr, interval);
    QObject::connect(t.get(), &TFormTimer::timeout, [this, name] { fired.push_back(name); });
    return t;
  }
  std::vector<std::string> fired;
};

TEST_F(FwGuiFormTimer, OnlyStepsFireAndEachDueIntervalFiresOnceInTimeOrder) {
  auto fast = Make("fast", 100), slow = Make("slow", 250), idle = Make("idle", 10);
  fast->start();
  slow->start();
  EXPECT_TRUE(fast->isActive());
  QTest::qWait(300);  // the wall clock moves; the held one does not
  EXPECT_TRUE(fired.empty());
  StepFormClock(99);
  EXPECT_TRUE(fired.empty());
  StepFormClock(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"fast"}));
  fired.clear();
  StepFormClock(400);  // 200, 250, 300, 400, 500
  EXPECT_EQ(fired, (std::vector<std::string>{"fast", "slow", "fast", "fast", "fast", "slow"}));
  fired.clear();
  fast->stop();
  StepFormClock(1000);
  EXPECT_EQ(fired, (std::vector<std::string>(4, "slow")));
  EXPECT_FALSE(idle->isActive());
}

TEST_F(FwGuiFormTimer, HandlersMayStopRestartAndStep) {
  auto a = Make("a", 100), b = Make("b", 100);
  int nested = 0;
  QObject::connect(a.get(), &TFormTimer::timeout, [&] {
    if (fired.size() == 1) {
      b->stop();  // stopped before its turn in the same step
      a->start();  // restarted: next one interval from now
    } else if (nested++ == 0) {
      StepFormClock(100);  // a handler that runs the clock itself
    }
  });
  a->start();
  b->start();
  StepFormClock(100);
  EXPECT_EQ(fired, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(b->isActive());
  StepFormClock(100);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "a", "a"}));
  b.reset();  // a timer that goes leaves the clock
  StepFormClock(100);
  EXPECT_EQ(fired.size(), 4u);
}

TEST_F(FwGuiFormTimer, ReleasedTheTimersRunOnTheWallClock) {
  auto t = Make("t", 5);
  t->start();
  HoldFormClock(false);
  // A wait bounded only against a hang: the result is that it fired at all.
  for (int i = 0; i < 6000 && fired.empty(); ++i) QTest::qWait(10);
  EXPECT_FALSE(fired.empty());
  t->stop();
  StepFormClock(1000);  // stepping a released clock does nothing
  const auto seen = fired.size();
  StepFormClock(1000);
  EXPECT_EQ(fired.size(), seen);
}

}  // namespace
