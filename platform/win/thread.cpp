/*
 * Implements Win32-style thread, priority, affinity and thread-local-slot calls on pthreads and
 * Linux system calls. CreateThread starts a std::thread that publishes its id, waits at a gate
 * while its suspend count is above zero, then runs the caller's routine; a guard on its stack
 * records the exit code and wakes waiters. Handle-based calls reach the shared ThreadObject
 * through ThreadOf, while calls on the current thread mostly use thread_local copies. The slot
 * functions at the end are separate: a locked table of used indexes, with values held per thread
 * and checked against a generation counter.
 */
#include "platform/win/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win/error.h"

namespace vantor::win {
namespace {

// Nice values run opposite to Win32 priorities: above normal gives -5, below normal gives 5. The
// two extremes are tested first because they lie outside the range the switch covers.
int NiceFor(int priority) {
  if (priority <= THREAD_PRIORITY_IDLE) return 19;
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -15;
  switch (priority) {
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    default: return 0;
  }
}

bool ValidPriority(int p) {
  return p == THREAD_PRIORITY_IDLE || p == THREAD_PRIORITY_TIME_CRITICAL ||
         (p >= THREAD_PRIORITY_LOWEST && p <= THREAD_PRIORITY_HIGHEST);
}

// Linux keeps nice values per thread, so PRIO_PROCESS with a thread id changes that thread alone.
void ApplyPriority(DWORD tid, int priority) {
  // Best effort: a failure (no privilege to raise) leaves the remembered value.
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority));
}

class ThreadObject : public KernelObject {
 public:
  // A std::thread destroyed while joinable terminates the process, and a thread cannot join
  // itself, hence the two branches.
  ~ThreadObject() override {
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // the thread itself dropped the last reference on its way out
      else
        thread_.join();  // it has already finished: only references outlive it
    }
  }
  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked() const override { return exited_; }

  // Code and flag change under the wait lock together, so a woken waiter never sees the thread
  // signaled without its exit code.
  void Finish(DWORD code) {
    std::lock_guard lk(WaitLock());
    exitCode_ = code;
    exited_ = true;
    NotifyWaitersLocked();
  }
  bool Exited() const {
    std::lock_guard lk(WaitLock());
    return exited_;
  }
  DWORD ExitCode() const {
    std::lock_guard lk(WaitLock());
    return exited_ ? exitCode_ : STILL_ACTIVE;
  }

  std::thread thread_;
  std::atomic<DWORD> tid_{0};
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
  std::mutex gateLock_;
  std::condition_variable gate_;
  DWORD suspendCount_ = 0;  // guarded by gateLock_
  bool started_ = false;    // guarded by gateLock_

 private:
  bool exited_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

thread_local DWORD t_tid = 0;
thread_local int t_priority = THREAD_PRIORITY_NORMAL;
// Raw pointer, set only while a CreateThread routine runs; null on other threads, so check it
// before use.
thread_local ThreadObject* t_self = nullptr;
std::atomic<DWORD> g_priorityClass{NORMAL_PRIORITY_CLASS};

// Signals the thread's handle however the thread ends (return or ExitThread).
thread_local bool t_exiting = false;
thread_local DWORD t_exitCode = 0;

// Must live on the new thread's stack, so that both a normal return and the unwinding from
// pthread_exit run its destructor. It holds its own reference, which keeps the object alive
// through Finish.
struct FinishGuard {
  std::shared_ptr<ThreadObject> self;
  DWORD code = STILL_ACTIVE;
  ~FinishGuard() {
    t_self = nullptr;
    self->Finish(t_exiting ? t_exitCode : code);
  }
};

}  // namespace
}  // namespace vantor::win

using namespace vantor::win;

DWORD GetCurrentThreadId() {
  // Zero means not fetched yet, so the system call is made once per thread.
  if (t_tid == 0) t_tid = static_cast<DWORD>(syscall(SYS_gettid));
  return t_tid;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (lpStartAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto self = std::make_shared<ThreadObject>();
  self->suspendCount_ = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
  std::mutex readyLock;
  std::condition_variable readyCv;
  bool ready = false;
  try {
    // The closure's copy of self keeps the object alive while the thread runs. The ready variables
    // are captured by reference to the creator's stack, so the thread must not touch them after
    // releasing readyLock.
    self->thread_ = std::thread([self, lpStartAddress, lpParameter, &readyLock, &readyCv, &ready] {
      self->tid_ = GetCurrentThreadId();
      {
        std::lock_guard lk(readyLock);
        ready = true;
        readyCv.notify_one();
      }
      {
        // Setting started_ under gateLock_ closes the window for SuspendThread: a suspend either
        // raises the count before this wait ends or is refused.
        std::unique_lock lk(self->gateLock_);
        self->gate_.wait(lk, [&] { return self->suspendCount_ == 0; });
        self->started_ = true;
      }
      // Read after the gate, so a priority set while the thread was suspended takes effect here.
      int priority = self->priority_;
      t_priority = priority;
      if (priority != THREAD_PRIORITY_NORMAL) ApplyPriority(self->tid_, priority);
      FinishGuard guard{self};
      t_self = self.get();
      guard.code = lpStartAddress(lpParameter);
    });
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    // Waits even for a suspended thread, since ready is set before the gate. This makes tid_ valid
    // for the caller and keeps the captured locals alive long enough.
    std::unique_lock lk(readyLock);
    readyCv.wait(lk, [&] { return ready; });
  }
  if (lpThreadId) *lpThreadId = self->tid_;
  return InsertHandle(self);
}

static std::shared_ptr<ThreadObject> ThreadOf(HANDLE h) {
  auto t = LookupHandleAs<ThreadObject>(h);
  if (!t) SetLastError(ERROR_INVALID_HANDLE);
  return t;
}

DWORD ResumeThread(HANDLE hThread) {
  auto t = ThreadOf(hThread);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard lk(t->gateLock_);
  DWORD previous = t->suspendCount_;
  // With a count of 2, the first call returns 2 and leaves 1; the second returns 1 and opens the
  // gate. At 0 the count stays put, avoiding unsigned wraparound.
  if (t->suspendCount_ > 0 && --t->suspendCount_ == 0) t->gate_.notify_all();
  return previous;
}

DWORD SuspendThread(HANDLE hThread) {
  auto t = ThreadOf(hThread);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard lk(t->gateLock_);
  if (t->started_) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return static_cast<DWORD>(-1);
  }
  return t->suspendCount_++;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto t = ThreadOf(hThread);
  if (!t || !lpExitCode) {
    // For a bad handle ThreadOf has already set the error, so it is not overwritten.
    if (t) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = t->ExitCode();
  return TRUE;
}

void ExitThread(DWORD dwExitCode) {
  // The thread unwinds; its FinishGuard signals the handle with this code.
  t_exiting = true;
  // Must be stored before pthread_exit, because the guard reads it during unwinding.
  t_exitCode = dwExitCode;
  pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE, DWORD) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  if (!ValidPriority(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hThread == GetCurrentThread()) {
    t_priority = nPriority;
    if (t_self) t_self->priority_ = nPriority;
    ApplyPriority(GetCurrentThreadId(), nPriority);
    return TRUE;
  }
  auto t = ThreadOf(hThread);
  if (!t) return FALSE;
  // Stored before started_ is checked: a thread still at the gate will pick the value up itself,
  // and a running one gets it applied below.
  t->priority_ = nPriority;
  std::lock_guard lk(t->gateLock_);
  if (t->started_ && !t->Exited()) ApplyPriority(t->tid_, nPriority);
  return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
  if (hThread == GetCurrentThread()) return t_priority;
  auto t = ThreadOf(hThread);
  return t ? t->priority_.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL SetPriorityClass(HANDLE, DWORD dwPriorityClass) {
  g_priorityClass = dwPriorityClass;
  return TRUE;
}

DWORD GetPriorityClass(HANDLE) { return g_priorityClass; }

DWORD GetThreadId(HANDLE hThread) {
  if (hThread == GetCurrentThread()) return GetCurrentThreadId();
  auto t = ThreadOf(hThread);
  return t ? t->tid_.load() : 0;
}

BOOL SwitchToThread() { return sched_yield() == 0; }

DWORD GetCurrentProcessorNumber() {
  const int cpu = sched_getcpu();
  return cpu >= 0 ? static_cast<DWORD>(cpu) : 0;
}

DWORD_PTR SetThreadAffinityMask(HANDLE hThread, DWORD_PTR mask) {
  if (hThread != GetCurrentThread() || mask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  // Starting from the current set leaves CPUs beyond the mask's width unchanged. With CPUs 0 and 1
  // allowed, a mask of 2 clears CPU 0, keeps CPU 1 and returns 3.
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  constexpr unsigned kBits = sizeof(DWORD_PTR) * 8;
  DWORD_PTR previous = 0;
  for (unsigned i = 0; i < kBits && i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) previous |= DWORD_PTR{1} << i;
    if (mask & (DWORD_PTR{1} << i)) CPU_SET(i, &set);
    else CPU_CLR(i, &set);
  }
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : Win32ErrorFromErrno(errno));
    return 0;
  }
  return previous;
}

// ---- thread-local slots -------------------------------------------------------

namespace {

constexpr DWORD kTlsSlots = 1088;
std::mutex g_tlsLock;
bool g_tlsUsed[kTlsSlots];
// A slot's generation changes when it is freed, so a reused slot reads as
// empty in threads that stored into its previous owner.
std::atomic<std::uint32_t> g_tlsGeneration[kTlsSlots];

struct TlsValues {
  void* value[kTlsSlots] = {};
  // Zeros match a slot that was never freed, so an unwritten entry there reads as its null value.
  std::uint32_t generation[kTlsSlots] = {};
};
// Allocated on a thread's first store, to keep the static TLS block small.
thread_local std::unique_ptr<TlsValues> t_tls;

}  // namespace

DWORD TlsAlloc() {
  std::lock_guard lk(g_tlsLock);
  for (DWORD i = 0; i < kTlsSlots; ++i)
    if (!g_tlsUsed[i]) {
      g_tlsUsed[i] = true;
      return i;
    }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD dwTlsIndex) {
  std::lock_guard lk(g_tlsLock);
  if (dwTlsIndex >= kTlsSlots || !g_tlsUsed[dwTlsIndex]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_tlsUsed[dwTlsIndex] = false;
  // A value stored at generation 0 stops matching once this makes it 1, so no other thread's table
  // needs touching.
  ++g_tlsGeneration[dwTlsIndex];
  return TRUE;
}

LPVOID TlsGetValue(DWORD dwTlsIndex) {
  if (dwTlsIndex >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Lets callers tell a null value from a bad index, as both return nullptr.
  SetLastError(ERROR_SUCCESS);
  if (!t_tls || t_tls->generation[dwTlsIndex] != g_tlsGeneration[dwTlsIndex].load()) return nullptr;
  return t_tls->value[dwTlsIndex];
}

BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  if (dwTlsIndex >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!t_tls) t_tls = std::make_unique<TlsValues>();
  t_tls->value[dwTlsIndex] = lpTlsValue;
  t_tls->generation[dwTlsIndex] = g_tlsGeneration[dwTlsIndex].load();
  return TRUE;
}
