// Multimedia timers: period, one-shot, and no call after timeKillEvent returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/mm/timer.h"

namespace {

struct Recorder {
  std::atomic<int> calls{0};
  std::atomic<bool> killed{false};
  std::atomic<bool> lateCall{false};
  std::atomic<DWORD> first{0}, last{0};
};

void Tick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* r = reinterpret_cast<Recorder*>(user);
  if (r->killed.load()) r->lateCall = true;
  DWORD now = timeGetTime();
  if (r->calls.fetch_add(1) == 0) r->first = now;
  r->last = now;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // widen the window for a racing kill
}

// Waits until `done` holds; the bound only ends a hang.
template <class F>
bool WaitFor(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(MmTimer, PeriodicFiresRoughlyPeriodicallyAndStopsOnKill) {
  ASSERT_EQ(timeBeginPeriod(10), TIMERR_NOERROR);
  Recorder r;
  const auto start = std::chrono::steady_clock::now();
  UINT id = timeSetEvent(10, 10, Tick, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // Counted calls, not time: a loaded machine only makes them come later.
  EXPECT_TRUE(WaitFor([&] { return r.calls.load() >= 20; }));
  ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  r.killed = true;
  const auto passed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const int calls = r.calls.load();
  // Never ahead of the period: at most one call per 10 ms that passed.
  EXPECT_LE(calls, passed / 10 + 1);
  const double period = double(r.last - r.first) / (calls - 1);
  EXPECT_GE(period, 9.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(r.lateCall.load());
  EXPECT_EQ(r.calls.load(), calls);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
  EXPECT_EQ(timeEndPeriod(10), TIMERR_NOERROR);
}

TEST(MmTimer, KillFromAnotherThreadWhileCallbacksRun) {
  // Many short-lived timers killed at random moments: no call may follow a kill.
  for (int round = 0; round < 20; ++round) {
    Recorder r;
    UINT id = timeSetEvent(1, 1, Tick, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    std::thread killer([&] {
      timeKillEvent(id);
      r.killed = true;
    });
    killer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(r.lateCall.load()) << "round " << round;
  }
}

TEST(MmTimer, OneShotFiresOnceAndCanKillItself) {
  Recorder r;
  UINT id = timeSetEvent(5, 1, Tick, reinterpret_cast<DWORD_PTR>(&r), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(WaitFor([&] { return r.calls.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // room for a wrong second call
  EXPECT_EQ(r.calls.load(), 1);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM) << "a fired one-shot timer is gone";

  static std::atomic<int> selfCalls{0};
  selfCalls = 0;
  auto selfKill = [](UINT timerId, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    ++selfCalls;
    timeKillEvent(timerId);  // must not deadlock
  };
  UINT self = timeSetEvent(2, 1, selfKill, 0, TIME_PERIODIC);
  ASSERT_NE(self, 0u);
  EXPECT_TRUE(WaitFor([] { return selfCalls.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for a call after the kill
  EXPECT_EQ(selfCalls.load(), 1);

  EXPECT_EQ(timeSetEvent(0, 1, Tick, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(5, 1, nullptr, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

}  // namespace
