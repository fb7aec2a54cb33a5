/*
 * Drives Win32 events, mutexes, semaphores, critical sections and interlocked calls as a Windows
 * program would, and compares their results and last-error codes. Where a result depends on
 * threads already being blocked, the test starts std::thread waiters and asks WaitersOn to confirm
 * they are queued before it signals. Where only the order of two steps matters, a short sleep in a
 * helper thread is enough. GetLastError is read straight after the call it belongs to, in the same
 * thread, because a later call may overwrite it. Helper threads are joined before the handles and
 * locals they use go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"
#include "vantor/testing/temp_root.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantor::testing::SubfolderRootTest;

class WinSyncTest : public SubfolderRootTest {};

long ElapsedMs(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Until `count` threads wait on the event; the bound only ends a hang.
bool WaitersOn(HANDLE e, std::size_t count) {
  // The handle is looked up once and the result tested before each use, so a handle that names no
  // object gives false. The loop stops at the count or after 60 s, and the final reread turns a
  // timeout into false.
  const auto object = vantor::win::LookupHandle(e);
  for (auto start = Clock::now(); object && object->WaitingThreads() < count && ElapsedMs(start) < 60000;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return object && object->WaitingThreads() >= count;
}

TEST_F(WinSyncTest, WaitTimesOutOnUnsignalledEventAndSucceedsOnSignalled) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 50), WAIT_TIMEOUT);
  // The bound is 45 rather than 50 to leave room for rounding, as ElapsedMs cuts to whole
  // milliseconds. No upper bound is checked, because a busy machine may wake the thread late.
  EXPECT_GE(ElapsedMs(start), 45);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0) << "manual reset stays signalled";
  ASSERT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
}

TEST_F(WinSyncTest, InvalidHandlesFail) {
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(e));
  // No handle is created between the two closes: a new one could be given the same value, and the
  // second close would then succeed.
  EXPECT_FALSE(CloseHandle(e)) << "a closed handle is gone";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(e));
}

TEST_F(WinSyncTest, AutoResetEventWakesExactlyOneWaiter) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e, 60000) == WAIT_OBJECT_0) ++woken;
    });
  // With all four queued, a signal that released more than one would show in the count. With
  // fewer, the test could pass merely for want of waiters.
  ASSERT_TRUE(WaitersOn(e, 4));
  ASSERT_TRUE(SetEvent(e));
  for (auto start = Clock::now(); woken.load() == 0 && ElapsedMs(start) < 60000;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for a wrong second wake
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "the wake consumed the signal";
  // Each further signal releases one more (signals set while none has woken
  // yet would merge into one, so wait for each wake).
  for (int i = 2; i <= 4; ++i) {
    // Here i is the total expected after this signal: the count stands at 1 from the first wake,
    // and the three rounds take it to 2, 3 and 4.
    SetEvent(e);
    auto start = Clock::now();
    while (woken.load() < i && ElapsedMs(start) < 60000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(woken.load(), i);
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
  CloseHandle(e);
}

TEST_F(WinSyncTest, ManualResetEventWakesAllWaitersAcrossThreads) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  // The sleep only makes it likely that the threads are blocked by now. One that arrives late
  // still passes, since a manual-reset event stays signalled, so WaitersOn is not needed here as
  // it is for a pulse.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  SetEvent(e);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
  CloseHandle(e);
}

TEST_F(WinSyncTest, PulseReleasesCurrentWaitersAndLeavesEventReset) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      // A pulse that is missed never comes again, so the wait is bounded: the test then fails on
      // the count instead of hanging in join.
      if (WaitForSingleObject(e, 60000) == WAIT_OBJECT_0) ++woken;
    });
  ASSERT_TRUE(WaitersOn(e, 2)) << "a pulse releases only the threads already waiting";
  PulseEvent(e);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  PulseEvent(e);  // nobody waiting: nothing changes
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST_F(WinSyncTest, WaitForMultipleAnyReportsLowestSignalledIndex) {
  HANDLE h[3];
  // Auto-reset events, so each successful wait clears the one it reports and the next call shows
  // what is left.
  for (auto& x : h) x = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 20), WAIT_TIMEOUT);
  // Set in descending order, so that the index and not the order of signalling decides: the waits
  // report 1, then 2, then time out.
  SetEvent(h[2]);
  SetEvent(h[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_TIMEOUT);
  // The polls above find their events already set; this signal arrives while the wait is most
  // likely blocked, which exercises the wake-up path.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(h[0]);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 60000), WAIT_OBJECT_0);
  later.join();
  for (auto& x : h) CloseHandle(x);
}

TEST_F(WinSyncTest, WaitForMultipleAllNeedsEveryObjectAndConsumesOnlyThen) {
  HANDLE h[2];
  h[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  h[1] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  SetEvent(h[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_OBJECT_0) << "a failed wait-all must not consume";
  // The check above consumed the signal of h[0], so it is set again before the next wait-all.
  SetEvent(h[0]);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(h[1]);
  });
  // A wait-all that succeeds reports no particular index, just WAIT_OBJECT_0. It clears both
  // auto-reset events, which is why the wait-any after it times out.
  EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 60000), WAIT_OBJECT_0);
  later.join();
  EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 0), WAIT_TIMEOUT);
  // The same handle twice is refused for a wait-all, whatever the state of the event.
  HANDLE dup[2] = {h[0], h[0]};
  EXPECT_EQ(WaitForMultipleObjects(2, dup, TRUE, 0), WAIT_FAILED);
  // One value that is no handle fails the whole call, even for a wait-any that has a valid handle
  // beside it.
  HANDLE bad[2] = {h[0], reinterpret_cast<HANDLE>(0x7777)};
  EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  for (auto& x : h) CloseHandle(x);
}

TEST_F(WinSyncTest, NamedEventsInOneProcessAreOneObject) {
  // The process id in the name keeps test runs at the same time from meeting in one object.
  const std::string name = "vantor-test-event-" + std::to_string(GetCurrentProcessId());
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Creating under an existing name still returns a valid handle; only the last error tells the
  // two cases apart. On Windows the reset type and initial state asked for here are then ignored.
  HANDLE b = CreateEventA(nullptr, FALSE, TRUE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_NE(a, b);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  HANDLE c = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(c, nullptr);
  // Reset through one handle and seen through another: the state belongs to the object, not to the
  // handle.
  ResetEvent(c);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr) << "gone with its last handle";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(WinSyncTest, NamesHeldByAnotherProcessAreReportedAsExisting) {
  const std::string name = "vantor-test-guard-" + std::to_string(GetCurrentProcessId());
  const std::string ready = Dir() + "/ready", go = Dir() + "/go";
  HANDLE child = vantor::win::SpawnProcess("win_test_child", {"event", name, ready, go});
  ASSERT_NE(child, nullptr);
  // 6000 rounds of 10 ms allow the child about a minute to create the ready file, which tells that
  // it has got as far as holding the name.
  for (int i = 0; i < 6000 && !std::filesystem::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(ready));
  HANDLE mine = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // This handle must go before the last check, or this process itself would keep the name in
  // existence.
  CloseHandle(mine);
  // Once the holder is gone (here: killed, so nothing was cleaned up by it),
  // the name is free again.
  TerminateProcess(child, 1);
  // TerminateProcess may return before the process has ended, so its handle is waited on before
  // the name is tried again.
  ASSERT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0);
  CloseHandle(child);
  mine = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(mine);
}

TEST_F(WinSyncTest, MutexIsRecursiveAndOwnedByOneThread) {
  // Created owned, which counts as the first acquisition. The wait below makes it two, so two
  // releases succeed and the third fails.
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursion
  // A second thread is needed, since a wait by the owner would just recurse. It reads the last
  // error itself because that value is kept per thread.
  std::thread other([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  // Another thread can take the mutex at once only if the two releases really gave up ownership.
  std::thread taker([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
  });
  taker.join();
  CloseHandle(m);
}

TEST_F(WinSyncTest, SemaphoreCountsAndRejectsOverRelease) {
  HANDLE s = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG prev = -1;
  // The count is 0 after the first wait, so prev receives 0 and the count rises to 2, the maximum.
  // One more would make 3, which is refused.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &prev));
  EXPECT_EQ(prev, 0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  CloseHandle(s);
}

TEST_F(WinSyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // same thread: recursion
  std::atomic<bool> otherGot{false};
  std::thread other([&] { otherGot = TryEnterCriticalSection(&cs) != FALSE; });
  other.join();
  EXPECT_FALSE(otherGot);
  // Entered twice, left once: the owner still holds it, and a thread that tries must fail. The
  // second leave frees it for the workers below.
  LeaveCriticalSection(&cs);
  std::thread stillHeld([&] { otherGot = TryEnterCriticalSection(&cs) != FALSE; });
  stillHeld.join();
  EXPECT_FALSE(otherGot) << "one leave of two enters keeps the section";
  LeaveCriticalSection(&cs);

  // Counting under the section from several threads loses no update.
  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&cs);
        EnterCriticalSection(&cs);
        // A plain long, so only the section protects it: 4 threads times 10000 rounds must give
        // exactly 40000. Entering twice each round tests recursion under contention too.
        ++counter;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

TEST_F(WinSyncTest, InterlockedOperationsReturnWindowsValues) {
  volatile LONG v = 5;
  // Increment and decrement return the new value; the exchange calls return the old one. The value
  // goes 5, 6, 5, 9, 12.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The new value comes before the comparand: 12 is compared with 7, so 1 is not stored. With
  // comparand 12 it is.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12) << "no match: unchanged";
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  int a = 0, b = 0;
  PVOID volatile p = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);

  volatile LONG shared = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&shared);
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(shared, 40000);
}

}  // namespace
