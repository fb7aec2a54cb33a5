/*
 * Implements the Win32 event, mutex, semaphore, critical section and sleep calls on POSIX and the
 * C++ standard library. The Create functions pass a factory to CreateNamed, which reuses a live
 * object of the same name or builds one, and returns a handle; later calls turn that handle back
 * into the object through LookupHandleAs. Mutex and semaphore releases change state under
 * WaitLock, while g_namesLock guards the name table. Critical sections use no handle table: they
 * wrap a heap-allocated std::recursive_mutex, so they must be initialized before use and deleted
 * afterwards.
 */
#include "platform/win/sync.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/error.h"
#include "platform/win/lock_record.h"
#include "platform/win/thread.h"

namespace vantor::win {
namespace {

// A named object's claim on its name between processes: a shared lock on
// byte 1 of the name's record, held while the object lives.
class NameClaim {
 public:
  ~NameClaim() { detail::CloseRecord(fd_, record_, 2); }
  // Claims the name; `elsewhere` tells whether another process holds it.
  static std::unique_ptr<NameClaim> Take(const std::string& name, bool& elsewhere) {
    elsewhere = false;
    auto claim = std::unique_ptr<NameClaim>(new NameClaim);
    claim->record_ = RecordName(name);
    claim->fd_ = detail::OpenRecordWithGate(claim->record_);
    // With no record the caller gets null and elsewhere stays false, so CreateNamed still makes
    // the object and reports it as new.
    if (claim->fd_ < 0) return nullptr;
    // The test comes before this process takes its own hold, and both come before the gate is
    // released. Releasing the gate earlier would let two processes each find the name free.
    elsewhere = detail::RecordByteHeldByOthers(claim->fd_, 1);
    detail::HoldRecordByte(claim->fd_, 1);
    detail::ReleaseRecordGate(claim->fd_);
    return claim;
  }

 private:
  NameClaim() = default;
  // Hex digits make any name fit for a file name, slashes included: "ab" becomes "name-6162". With
  // the 5-character prefix, names of up to 97 bytes give at most 199 characters and stay in hex;
  // 98 bytes give 201 and take the digest form.
  static std::string RecordName(const std::string& name) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "name-";
    for (unsigned char c : name) out += hex[c >> 4], out += hex[c & 15];
    if (out.size() <= 200) return out;
    // Long names: a 64-bit FNV-1a digest and the length keep the file name short.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char buf[64];
    std::snprintf(buf, sizeof buf, "name-%016llx-%zu", static_cast<unsigned long long>(h), name.size());
    return buf;
  }
  int fd_ = -1;
  std::string record_;
};

// Gives an object a place for its claim, so the claim ends when the object is destroyed. It stays
// null for unnamed objects.
struct Named {
  std::unique_ptr<NameClaim> claim;
};

class EventObject : public SignalObject, public Named {
 public:
  using SignalObject::SignalObject;
};

// Recursive lock with a thread as owner; owner_ 0 means free. A thread that acquires it twice has
// count_ 2 and must release twice before waiters are notified.
class MutexObject : public KernelObject, public Named {
 public:
  bool IsWaitable() const override { return true; }
  // The answer depends on the calling thread, so it has to be asked on the thread that wants the
  // mutex.
  bool IsSignaledLocked() const override { return owner_ == 0 || owner_ == GetCurrentThreadId(); }
  void AcquireLocked() override {
    owner_ = GetCurrentThreadId();
    ++count_;
  }
  bool Release() {
    std::lock_guard lk(WaitLock());
    if (owner_ != GetCurrentThreadId() || count_ == 0) return false;
    if (--count_ == 0) {
      owner_ = 0;
      NotifyWaitersLocked();
    }
    return true;
  }

 private:
  DWORD owner_ = 0;
  unsigned count_ = 0;
};

class SemaphoreObject : public KernelObject, public Named {
 public:
  SemaphoreObject(LONG initial, LONG maximum) : count_(initial), max_(maximum) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked() const override { return count_ > 0; }
  void AcquireLocked() override { --count_; }
  bool Release(LONG n, LONG* previous) {
    std::lock_guard lk(WaitLock());
    // Comparing with the room left avoids the overflow that count_ + n could cause. With max_ 5
    // and count_ 3, a release of 3 fails because only 2 fit, and neither count_ nor *previous
    // changes.
    if (n <= 0 || n > max_ - count_) return false;
    if (previous) *previous = count_;
    count_ += n;
    NotifyWaitersLocked();
    return true;
  }

 private:
  LONG count_;
  const LONG max_;
};

// Named objects of this process. Entries die with their objects.
std::mutex g_namesLock;
// The map is allocated once and not destroyed, so it stays usable while other static objects are
// torn down at exit.
std::map<std::string, std::weak_ptr<KernelObject>>& Names() {
  static auto* names = new std::map<std::string, std::weak_ptr<KernelObject>>;
  return *names;
}

// Finds or makes a named object of type T. make() builds a new one.
template <class T, class Make>
HANDLE CreateNamed(LPCSTR name, Make make) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(make());
  }
  // Held to the end of the function, so two threads creating the same name cannot both miss it and
  // build separate objects.
  std::lock_guard lk(g_namesLock);
  auto& names = Names();
  auto it = names.find(name);
  if (it != names.end()) {
    // An entry whose object has died yields null here; the code then falls through to build a new
    // object and overwrites the entry.
    if (auto existing = it->second.lock()) {
      // Events, mutexes and semaphores share one name space, so a name in use by another type is
      // refused.
      if (!std::dynamic_pointer_cast<T>(existing)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      // The existing object keeps its state: make() is not called, so the initial values passed by
      // this caller have no effect.
      HANDLE h = InsertHandle(existing);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  std::shared_ptr<T> object = make();
  bool elsewhere = false;
  object->claim = NameClaim::Take(name, elsewhere);
  names[name] = object;
  // Drop dead names now and then so the map does not grow without bound.
  for (auto i = names.begin(); i != names.end();) i = i->second.expired() ? names.erase(i) : std::next(i);
  HANDLE h = InsertHandle(object);
  // Another process's object of that name is not shared with this one (signals
  // stay within a process), but its existence is reported as Windows does.
  SetLastError(elsewhere ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace
}  // namespace vantor::win

using namespace vantor::win;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  return CreateNamed<EventObject>(lpName, [&] {
    return std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE);
  });
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR lpName) {
  if (lpName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Looks only at this process's table, so an event that exists just in another process is
  // reported as not found.
  std::lock_guard lk(g_namesLock);
  auto it = Names().find(lpName);
  std::shared_ptr<KernelObject> object = it == Names().end() ? nullptr : it->second.lock();
  if (!object) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (!std::dynamic_pointer_cast<EventObject>(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return InsertHandle(object);
}

template <class Fn>
static BOOL WithSignalObject(HANDLE h, Fn fn) {
  auto e = LookupHandleAs<SignalObject>(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  fn(*e);
  return TRUE;
}

BOOL SetEvent(HANDLE hEvent) {
  return WithSignalObject(hEvent, [](SignalObject& e) { e.Signal(); });
}
BOOL ResetEvent(HANDLE hEvent) {
  return WithSignalObject(hEvent, [](SignalObject& e) { e.Reset(); });
}
BOOL PulseEvent(HANDLE hEvent) {
  return WithSignalObject(hEvent, [](SignalObject& e) { e.Pulse(); });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  HANDLE h = CreateNamed<MutexObject>(lpName, [] { return std::make_shared<MutexObject>(); });
  // A mutex reported as existing is not acquired, even if bInitialOwner is set; the caller has to
  // wait for it. That includes a name claimed by another process.
  if (h && bInitialOwner && GetLastError() != ERROR_ALREADY_EXISTS) {
    // The wait may change the last error, which callers of CreateMutexA read to learn whether the
    // name was new.
    DWORD saved = GetLastError();
    WaitForSingleObject(h, 0);
    SetLastError(saved);
  }
  return h;
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto m = LookupHandleAs<MutexObject>(hMutex);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!m->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateNamed<SemaphoreObject>(
      lpName, [&] { return std::make_shared<SemaphoreObject>(lInitialCount, lMaximumCount); });
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto s = LookupHandleAs<SemaphoreObject>(hSemaphore);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!s->Release(lReleaseCount, lpPreviousCount)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

// ---- critical sections ------------------------------------------------------

static std::recursive_mutex* LockOf(LPCRITICAL_SECTION cs) { return static_cast<std::recursive_mutex*>(cs->DebugInfo); }

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  cs->DebugInfo = new std::recursive_mutex;
  cs->LockCount = -1;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = nullptr;
  cs->SpinCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
  InitializeCriticalSection(cs);
  cs->SpinCount = dwSpinCount;
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  LockOf(cs)->lock();
  // The bookkeeping fields are plain integers and pointers, so they are changed only while the
  // lock is held.
  ++cs->RecursionCount;
  cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentThreadId()));
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (!LockOf(cs)->try_lock()) return FALSE;
  ++cs->RecursionCount;
  cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentThreadId()));
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  // Must come before unlock(): afterwards another thread may enter and write the same fields.
  // After two entries the first leave brings the count to 1 and keeps OwningThread.
  if (--cs->RecursionCount == 0) cs->OwningThread = nullptr;
  LockOf(cs)->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete LockOf(cs);
  cs->DebugInfo = nullptr;
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  // INFINITE needs its own loop, because as a plain number of milliseconds it would end after
  // about 49.7 days.
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD SleepEx(DWORD dwMilliseconds, BOOL) {
  Sleep(dwMilliseconds);
  return 0;
}
