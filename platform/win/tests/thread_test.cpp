/*
 * Checks thread creation, exit codes, suspension, priorities, processor affinity and thread-local
 * slots. The small thread procedures below are handed to CreateThread; an event passed as the
 * parameter holds a thread at a known point, so its state can be examined while it surely has not
 * returned. Tests that change a property of the calling thread do so in a std::thread of their
 * own, so the change ends with that thread and does not reach later tests.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/cpu.h"
#include "platform/win/error.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::SubfolderRootTest;
class WinThreadTest : public SubfolderRootTest {};

// The parameter is a number carried in the pointer and never dereferenced; it is cut to 32 bits.
DWORD ReturnParam(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

// The parameter is an event handle: the thread cannot finish before the event is set, and then
// ends with code 7.
DWORD WaitThenReturn(LPVOID p) {
  WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
  return 7;
}

DWORD ExitsEarly(LPVOID) {
  ExitThread(42);
}

// Global because RecordTid is started with a null parameter. Zero means the thread has not run, so
// a test must clear it first.
std::atomic<DWORD> g_seenTid{0};
DWORD RecordTid(LPVOID) {
  g_seenTid = GetCurrentThreadId();
  return 0;
}

TEST_F(WinThreadTest, ExitCodeIsStillActiveUntilTheThreadReturns) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, go, 0, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  // Certain, not a race: the thread cannot return while go is unset.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "a finished thread stays signalled";
  CloseHandle(t);
  CloseHandle(go);
}

TEST_F(WinThreadTest, ReturnValueAndExitThreadBecomeExitCodes) {
  HANDLE a = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<LPVOID>(0xBEEF), 0, nullptr);
  HANDLE b = CreateThread(nullptr, 0, ExitsEarly, nullptr, 0, nullptr);
  HANDLE both[2] = {a, b};
  // Both threads must have ended before their codes are read, or the code could still be
  // STILL_ACTIVE.
  ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(a, &code);
  EXPECT_EQ(code, 0xBEEFu);
  GetExitCodeThread(b, &code);
  EXPECT_EQ(code, 42u);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(WinThreadTest, SuspendedThreadRunsOnlyAfterResume) {
  g_seenTid = 0;
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, RecordTid, nullptr, CREATE_SUSPENDED, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
  EXPECT_EQ(g_seenTid.load(), 0u);
  // The result is the suspend count before the call: 1 for a thread created suspended, and 0
  // below, where the thread has already run to its end.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(g_seenTid.load(), tid) << "the id reported at creation is the thread's own";
  EXPECT_EQ(GetThreadId(t), tid);
  EXPECT_EQ(ResumeThread(t), 0u);
  CloseHandle(t);
}

TEST_F(WinThreadTest, ClosingTheHandleOfARunningThreadLeavesItRunning) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Lives on this test's stack and is read by the thread, so the test must not return before done
  // is signalled.
  struct Args {
    HANDLE go, done;
  } args{go, done};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        WaitForSingleObject(a->go, INFINITE);
        SetEvent(a->done);
        return 0;
      },
      &args, 0, nullptr);
  // Closed before go is set, so the thread is surely unfinished at this point. With the handle
  // gone, only the done event can show that it went on.
  ASSERT_TRUE(CloseHandle(t));
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  CloseHandle(go);
  CloseHandle(done);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it finish leaving
}

TEST_F(WinThreadTest, PrioritiesAreRememberedAndValidated) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Suspended, so the priorities are set and read back before the thread has run at all.
  HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, go, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_TIME_CRITICAL));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_FALSE(SetThreadPriority(t, 5));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Both steps are needed: once resumed, the thread still waits for go.
  ResumeThread(t);
  SetEvent(go);
  WaitForSingleObject(t, 5000);
  CloseHandle(t);
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x1234)), THREAD_PRIORITY_ERROR_RETURN);
  // A thread of its own, because an unprivileged process may not be able to raise a priority again
  // once it is lowered.
  std::thread own([] {
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
    // Lowering is always permitted, so it reaches the scheduler.
    errno = 0;
    // On Linux getpriority accepts a thread id and gives that thread's nice value, here 10 for
    // THREAD_PRIORITY_LOWEST. It can return -1 as a valid value, hence errno is cleared first.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(GetCurrentThreadId())), 10);
  });
  own.join();
  CloseHandle(go);
}

TEST_F(WinThreadTest, IdsAreThoseOfTheSystem) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD main = GetCurrentThreadId();
  DWORD other = 0;
  // Joined in the same statement, so the write to other is complete before it is read.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(main, other);
  EXPECT_NE(other, 0u);
}

// A thread limited to one processor runs there before the call returns, and
// the mask it had comes back, which restores it; a mask of no usable
// processor or another thread's handle is refused.
TEST_F(WinThreadTest, AffinityMovesTheCallingThreadAndAnswersTheMaskItHad) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  std::thread([process, system] {
    // The mask the next call should report as the previous one. With processors 0 and 2 allowed
    // (mask 5), the first call returns 5 and the second returns 1.
    DWORD_PTR had = process;
    for (unsigned i = 0; i < sizeof(DWORD_PTR) * 8; ++i) {
      const DWORD_PTR bit = DWORD_PTR{1} << i;
      // Processors this process may not use are skipped, since pinning to one could fail.
      if (!(process & bit)) continue;
      const DWORD_PTR before = SetThreadAffinityMask(GetCurrentThread(), bit);
      EXPECT_EQ(before, had) << i;
      EXPECT_EQ(GetCurrentProcessorNumber(), i);
      had = bit;
    }
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), had);
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), process);
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Bits of processors the system does not have; zero when every bit of the mask is in use, and
    // then there is nothing to try.
    const DWORD_PTR unusable = ~system;
    if (unusable != 0) {
      EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), unusable), 0u);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(SetThreadAffinityMask(reinterpret_cast<HANDLE>(0x1234), process), 0u);
    // The previous mask is still the full one, so none of the refused calls changed anything.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), process);
  }).join();
}

TEST_F(WinThreadTest, TlsSlotsArePerThreadAndStartEmpty) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  // A null result alone could also mean failure; the last error tells an empty slot from a bad
  // index.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  ASSERT_TRUE(TlsSetValue(slot, &mine));
  std::thread([&] {
    EXPECT_EQ(TlsGetValue(slot), nullptr) << "another thread starts empty";
    TlsSetValue(slot, &theirs);
    EXPECT_EQ(TlsGetValue(slot), &theirs);
  }).join();
  // The value set by the other thread under the same index has not touched this thread's.
  EXPECT_EQ(TlsGetValue(slot), &mine);
  ASSERT_TRUE(TlsFree(slot));
  EXPECT_FALSE(TlsFree(slot));
  DWORD again = TlsAlloc();
  EXPECT_EQ(again, slot) << "freed slots are reused";
  EXPECT_EQ(TlsGetValue(again), nullptr) << "a reused slot holds nothing of its past";
  TlsFree(again);
  // An index outside the slots handed out is refused, not stored.
  EXPECT_FALSE(TlsSetValue(5000, &mine));
}

}  // namespace
