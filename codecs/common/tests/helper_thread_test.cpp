// The engines' second thread: it runs the job once per frame, on its own
// thread or, not begun in time, on the caller's, answers the job's result,
// survives a throwing job, never runs a frame it gave back, stops whether it
// sleeps or polls, and steps off a processor without changing where it may run.
#include "codecs/common/helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win/handle.h"
#include "platform/win/cpu.h"
#include "platform/win/thread.h"

namespace {

using vantor::codecs::HelperThread;

// Whichever thread runs a frame's share, it runs once, its result (a throw:
// failure) is the frame's, and what it wrote is there when Finish returns.
TEST(HelperThread, RunsTheJobOncePerFrameOnEitherThreadAndAnswersItsResult) {
  using vantor::codecs::HelperTestMode;
  for (HelperTestMode mode : {HelperTestMode::kHelperFirst, HelperTestMode::kHelperHeld, HelperTestMode::kNormal}) {
    SCOPED_TRACE(static_cast<int>(mode));
    vantor::codecs::SetHelperTestMode(mode);
    HelperThread helper;
    std::vector<int> written(64, 0);  // plain memory: the hand-over orders it
    int frame = 0, runs = 0;
    std::thread::id ran;
    bool fail = false, fault = false;
    ASSERT_TRUE(helper.Start([&] {
      ran = std::this_thread::get_id();
      ++runs;
      if (fault) throw std::runtime_error("fault");
      for (int& w : written) w = frame;
      return !fail;
    }));
    ASSERT_TRUE(helper.Running());
    for (frame = 1; frame <= 300; ++frame) {
      fail = frame % 7 == 0;
      fault = frame % 11 == 0;
      helper.Hand();
      const bool ok = helper.Finish();
      EXPECT_EQ(ok, !fail && !fault) << frame;
      ASSERT_EQ(runs, frame);
      if (mode == HelperTestMode::kHelperFirst) {
        EXPECT_NE(ran, std::this_thread::get_id());
      } else if (mode == HelperTestMode::kHelperHeld) {
        EXPECT_EQ(ran, std::this_thread::get_id());
      }
      if (!fault) {
        for (int w : written) ASSERT_EQ(w, frame);
      }
    }
    helper.Stop();
    EXPECT_FALSE(helper.Running());
    // A later start begins anew.
    ASSERT_TRUE(helper.Start([&] { return written[0] == 300; }));
    helper.Hand();
    EXPECT_TRUE(helper.Finish());
    vantor::codecs::SetHelperTestMode(HelperTestMode::kNormal);
  }
}

// A frame is either run whole before FinishOrWithdraw returns or never run:
// the count of runs moves by at most one per frame and never between frames.
// Every other frame waits until the helper has begun, so that it must be
// waited for; the rest are taken back whenever the helper is not yet there.
TEST(HelperThread, AWithdrawnFrameIsNeverRunLater) {
  HelperThread helper;
  std::atomic<int> runs{0}, begun{0};
  int payload = 0;
  ASSERT_TRUE(helper.Start([&] {
    begun.fetch_add(1);
    ++payload;
    runs.fetch_add(1);
    return true;
  }));
  int expected = 0;
  for (int frame = 0; frame < 3000; ++frame) {
    ASSERT_EQ(runs.load(), expected) << "a run between frames, before frame " << frame;
    const bool waitForIt = frame % 2 == 1;
    const int before = begun.load();
    helper.Hand();
    if (waitForIt) {
      while (begun.load() == before) std::this_thread::yield();
    }
    EXPECT_TRUE(helper.FinishOrWithdraw());
    const int now = runs.load();
    if (waitForIt) {
      ASSERT_EQ(now, expected + 1) << frame;
    } else {
      ASSERT_TRUE(now == expected || now == expected + 1) << frame;
    }
    expected = now;
    EXPECT_EQ(payload, expected);
  }
  helper.Stop();
  EXPECT_EQ(runs.load(), expected);
}

TEST(HelperThread, StopsWhileAsleepOrPollingAndWithoutAFrame) {
  for (int frames : {0, 1, 50}) {
    HelperThread helper;
    int count = 0;
    ASSERT_TRUE(helper.Start([&] { return ++count > 0; }));
    for (int i = 0; i < frames; ++i) {
      helper.Hand();
      ASSERT_TRUE(helper.Finish());
    }
    helper.Stop();  // right after a frame the helper polls; after none it sleeps
    EXPECT_EQ(count, frames);
  }
}

// Leaving a processor moves the thread onto another of its own processors
// and leaves it free to run on all of them, the one it left too; with no
// other processor it stays.
TEST(HelperThread, LeavingAProcessorMovesTheThreadAndKeepsItsProcessors) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  std::thread([process] {
    unsigned first = 0;
    while (!(process & (DWORD_PTR{1} << first))) ++first;
    if (process == (DWORD_PTR{1} << first)) {
      EXPECT_EQ(vantor::codecs::LeaveProcessor(first), first);
      return;
    }
    for (unsigned i = first; i < sizeof(DWORD_PTR) * 8; ++i) {
      if (!(process & (DWORD_PTR{1} << i))) continue;
      SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << i);
      ASSERT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), DWORD_PTR{1} << i);
      const unsigned now = vantor::codecs::LeaveProcessor(i);
      EXPECT_NE(now, i);
      EXPECT_TRUE(process & (DWORD_PTR{1} << now)) << now;
      EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), process) << i;
    }
    // Held to one processor, there is nowhere to go.
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << first);
    EXPECT_EQ(vantor::codecs::LeaveProcessor(first), first);
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), DWORD_PTR{1} << first);
  }).join();
}

}  // namespace
