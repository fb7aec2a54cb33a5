// The table of kernel objects behind HANDLE values, closing and waiting.
//
// Every kernel object (event, thread, process, file, device, ...) derives from
// vantor::win::KernelObject. Waitable objects report their state through
// IsSignaledLocked() and change it only while holding WaitLock(), calling
// NotifyWaitersLocked() afterwards; waits re-check the state under the same
// lock, so a wake-up can never be lost. Other parts (registry notifications,
// COM, emulated devices) derive their own objects the same way, or reuse
// SignalObject for a plain event-like state.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/types.h"

namespace vantor::win {

struct Waiter;

class KernelObject {
 public:
  KernelObject() = default;
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  // Whether WaitForSingleObject accepts the object at all.
  virtual bool IsWaitable() const { return false; }
  // Both run with WaitLock() held, on the waiting thread.
  virtual bool IsSignaledLocked() const { return false; }
  // A wait was satisfied by this object: consume the signal (auto reset,
  // semaphore count, mutex ownership).
  virtual void AcquireLocked() {}
  // The last HANDLE to the object was closed; other references may remain.
  virtual void OnLastHandleClosed() {}
  // How many threads wait on the object right now (for tests that must know a wait has begun).
  std::size_t WaitingThreads() const;

 protected:
  // Wakes every thread waiting on this object. Call with WaitLock() held.
  void NotifyWaitersLocked();
  std::size_t WaiterCountLocked() const { return waiters_.size(); }

 private:
  friend struct WaitRegistration;
  friend class HandleTable;
  std::vector<Waiter*> waiters_;  // guarded by WaitLock()
  std::size_t handleCount_ = 0;   // guarded by the handle table's lock
};

// The single lock under which every waitable object's state changes.
std::mutex& WaitLock();

// An object with a signalled flag: manual reset (stays signalled until Reset)
// or auto reset (one satisfied wait clears it).
class SignalObject : public KernelObject {
 public:
  SignalObject(bool manualReset, bool initialState) : manualReset_(manualReset), signaled_(initialState) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked() const override { return signaled_; }
  void AcquireLocked() override;
  void Signal();
  void Reset();
  // Releases the threads waiting right now (manual reset) or one of them
  // (auto reset) and leaves the object non-signalled.
  void Pulse();
  bool IsSignaled() const;
  bool ManualReset() const { return manualReset_; }

 private:
  const bool manualReset_;
  bool signaled_;
  std::size_t pulseRemaining_ = 0;
};

// Adds a handle for the object; nullptr (with ERROR_NO_SYSTEM_RESOURCES) if it
// cannot. Handles are never reused within a process.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or nullptr (GetLastError unchanged).
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Waits on objects (any one, or all at once). Returns WAIT_OBJECT_0 + i,
// WAIT_TIMEOUT or WAIT_FAILED (with the last error set). At most
// MAXIMUM_WAIT_OBJECTS objects.
DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll, DWORD milliseconds);

}  // namespace vantor::win

inline HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }
inline HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;

BOOL CloseHandle(HANDLE hObject);
// Only within this process: both process handles must be GetCurrentProcess().
BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     HANDLE* lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
// No asynchronous procedure calls exist here: the alertable forms wait as the plain ones.
DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                               BOOL bAlertable);
