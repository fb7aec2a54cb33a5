/*
 * Gives kernel objects their HANDLE values and lets threads wait on them. A table maps each handle
 * to a shared reference; the wait calls turn handles into such references before passing them to
 * WaitForObjects, so closing a handle during a wait does not destroy the object. A wait registers
 * a Waiter with its objects, then checks and sleeps in a loop under WaitLock(), which state
 * changes also hold while they notify.
 */
#include "platform/win/handle.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <unordered_map>

#include "platform/win/error.h"

namespace vantor::win {

struct Waiter {
  std::condition_variable cv;
};

std::mutex& WaitLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads may wait during exit
  return *lock;
}

// One thread sleeps on each Waiter, so notify_one is enough. A wake-up promises nothing: the
// thread checks the state again under WaitLock() and sleeps on if another took the signal.
void KernelObject::NotifyWaitersLocked() {
  for (Waiter* w : waiters_) w->cv.notify_one();
}

// Auto reset gives its signal to the first satisfied wait. Manual reset keeps it unless a pulse is
// running: with pulseRemaining_ at 3, three acquisitions count 2, 1, 0 and the third clears the
// flag.
void SignalObject::AcquireLocked() {
  if (!manualReset_) {
    signaled_ = false;
  } else if (pulseRemaining_ > 0 && --pulseRemaining_ == 0) {
    signaled_ = false;
  }
}

void SignalObject::Signal() {
  std::lock_guard lk(WaitLock());
  signaled_ = true;
  // Ends a pulse still being counted down; otherwise its last waiter would clear this lasting
  // signal.
  pulseRemaining_ = 0;
  NotifyWaitersLocked();
}

void SignalObject::Reset() {
  std::lock_guard lk(WaitLock());
  signaled_ = false;
  pulseRemaining_ = 0;
}

void SignalObject::Pulse() {
  std::lock_guard lk(WaitLock());
  // Waiters are the threads registered right now; each satisfied wait counts
  // one down, and the last one leaves the object reset.
  const std::size_t waiting = WaiterCountLocked();
  if (waiting == 0) {
    signaled_ = false;
    return;
  }
  signaled_ = true;
  pulseRemaining_ = manualReset_ ? waiting : 0;
  NotifyWaitersLocked();
}

bool SignalObject::IsSignaled() const {
  std::lock_guard lk(WaitLock());
  return signaled_;
}

// ---- handle table -----------------------------------------------------------

class HandleTable {
 public:
  static HandleTable& Get() {
    static HandleTable* table = new HandleTable;  // outlives static destructors
    return *table;
  }

  HANDLE Insert(std::shared_ptr<KernelObject> object) {
    std::lock_guard lk(mutex_);
    // The first handle is 0x104, the next 0x108. Values only go up, so a closed handle does not
    // come to name a newer object.
    next_ += 4;
    ++object->handleCount_;
    std::uintptr_t value = next_;
    objects_.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
  }

  std::shared_ptr<KernelObject> Lookup(HANDLE h) {
    std::lock_guard lk(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
    return it == objects_.end() ? nullptr : it->second;
  }

  bool Close(HANDLE h) {
    std::shared_ptr<KernelObject> object;
    bool last = false;
    {
      std::lock_guard lk(mutex_);
      auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
      if (it == objects_.end()) return false;
      // This reference outlives the erase, so the callback below still has its object. Both the
      // callback and any destruction run after mutex_ is released.
      object = std::move(it->second);
      objects_.erase(it);
      last = --object->handleCount_ == 0;
    }
    if (last) object->OnLastHandleClosed();
    return true;  // the object itself goes when its last reference does
  }

 private:
  std::mutex mutex_;
  std::uintptr_t next_ = 0x100;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects_;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  if (!object) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return HandleTable::Get().Insert(std::move(object));
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) { return HandleTable::Get().Lookup(handle); }

std::size_t KernelObject::WaitingThreads() const {
  std::lock_guard lk(WaitLock());
  return waiters_.size();
}

// WaitLock() must be held at both construction and destruction, because it guards waiters_. The
// caller's vector is held by reference and must outlive this.
struct WaitRegistration {
  WaitRegistration(const std::vector<std::shared_ptr<KernelObject>>& objects, Waiter* w) : objects_(objects), w_(w) {
    for (auto& o : objects_) o->waiters_.push_back(w_);
  }
  ~WaitRegistration() {
    for (auto& o : objects_) {
      auto& v = o->waiters_;
      auto it = std::find(v.begin(), v.end(), w_);
      if (it != v.end()) v.erase(it);
    }
  }
  const std::vector<std::shared_ptr<KernelObject>>& objects_;
  Waiter* w_;
};

DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll, DWORD milliseconds) {
  if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!objects[i] || !objects[i]->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Waiting for all acquires every entry, and one auto reset signal cannot serve the same object
    // twice, so duplicates are refused. Waiting for any allows them.
    if (waitAll)
      for (std::size_t j = 0; j < i; ++j)
        if (objects[j] == objects[i]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }
  using Clock = std::chrono::steady_clock;
  // A fixed deadline keeps wake-ups from stretching the wait: woken in vain after 200 of 500 ms,
  // the thread sleeps about 300 more.
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lk(WaitLock());
  Waiter waiter;
  // Declared after lk and waiter, so on return it unregisters while the lock is held and the
  // Waiter still exists.
  WaitRegistration reg(objects, &waiter);
  for (;;) {
    if (waitAll) {
      // Nothing is consumed until all are signalled together, so an incomplete wait leaves the
      // signals to other threads.
      bool all = std::all_of(objects.begin(), objects.end(), [](auto& o) { return o->IsSignaledLocked(); });
      if (all) {
        for (auto& o : objects) o->AcquireLocked();
        return WAIT_OBJECT_0;
      }
    } else {
      // The lowest signalled index wins and only that object is acquired. With entries 1 and 2
      // signalled, the result is WAIT_OBJECT_0 + 1 and entry 2 keeps its signal.
      for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->IsSignaledLocked()) {
          objects[i]->AcquireLocked();
          return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      waiter.cv.wait(lk);
    } else if (waiter.cv.wait_until(lk, deadline) == std::cv_status::timeout) {
      milliseconds = 0;  // one last look, then time out
    }
  }
}

}  // namespace vantor::win

using vantor::win::HandleTable;

BOOL CloseHandle(HANDLE hObject) {
  if (!HandleTable::Get().Close(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     HANDLE* lpTargetHandle, DWORD, BOOL, DWORD dwOptions) {
  if (hSourceProcessHandle != GetCurrentProcess() || hTargetProcessHandle != GetCurrentProcess()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto object = vantor::win::LookupHandle(hSourceHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Insert before closing the source: a sole handle's count then goes 1, 2, 1 and never touches 0,
  // which would run OnLastHandleClosed.
  HANDLE dup = lpTargetHandle ? vantor::win::InsertHandle(object) : nullptr;
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) CloseHandle(hSourceHandle);
  if (lpTargetHandle) {
    *lpTargetHandle = dup;
    if (!dup) return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto object = vantor::win::LookupHandle(hHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return vantor::win::WaitForObjects({object}, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<vantor::win::KernelObject>> objects;
  objects.reserve(nCount);
  for (DWORD i = 0; i < nCount; ++i) {
    auto o = vantor::win::LookupHandle(lpHandles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  return vantor::win::WaitForObjects(objects, bWaitAll != FALSE, dwMilliseconds);
}

DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL) {
  return WaitForSingleObject(hHandle, dwMilliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds, BOOL) {
  return WaitForMultipleObjects(nCount, lpHandles, bWaitAll, dwMilliseconds);
}
