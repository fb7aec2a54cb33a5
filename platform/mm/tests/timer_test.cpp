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

TEST(MmTimer, PeriodicFiresRoughlyPeriodicallyAndStopsOnKill) {
  ASSERT_EQ(timeBeginPeriod(10), TIMERR_NOERROR);
  Recorder r;
  UINT id = timeSetEvent(10, 10, Tick, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  r.killed = true;
  const int calls = r.calls.load();
  // 300 ms at 10 ms: about 30 calls; allow for a loaded machine.
  EXPECT_GE(calls, 10);
  EXPECT_LE(calls, 32);
  if (calls > 1) {
    const double period = double(r.last - r.first) / (calls - 1);
    EXPECT_GE(period, 9.0);
  }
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
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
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
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(selfCalls.load(), 1);

  EXPECT_EQ(timeSetEvent(0, 1, Tick, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(5, 1, nullptr, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

}  // namespace
