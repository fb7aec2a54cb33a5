#include "codecs/DVCPRO50/engine/helper_thread.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/win/cpu.h"
#include "platform/win/debug.h"
#include "platform/win/handle.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace kvdv {

bool WantSecondThread(int threads) {
  if (threads == 1) return false;
  if (threads >= 2) return true;
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors >= 2;
}

bool HelperThread::Start(std::function<void()> job, const char* faultText) {
  Stop();
  job_ = std::move(job);
  faultText_ = faultText;
  startEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  doneEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (startEvent_ && doneEvent_) {
    try {
      thread_ = std::thread(&HelperThread::ThreadProc, this, startEvent_, doneEvent_);
      return true;
    } catch (...) {
    }
  }
  Stop();
  return false;
}

DWORD HelperThread::ThreadProc(HelperThread* self, HANDLE startEvent, HANDLE doneEvent) {
  self->ThreadLoop(startEvent, doneEvent);
  return 12;
}

namespace {

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Waits for an auto-reset event, first polling it for a short while: frames
// come one after the other, and a thread that is still running when the next
// one is handed over needs no wake-up (on a busy machine a woken thread may
// wait behind the thread that woke it). Touches nothing but the event.
DWORD SpinThenWait(HANDLE event, int spinMicroseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicroseconds);
  for (int i = 0;; ++i) {
    if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    if ((i & 15) == 15 && std::chrono::steady_clock::now() >= until) break;
    for (int k = 0; k < 32; ++k) CpuRelax();
  }
  return WaitForSingleObject(event, INFINITE);
}

}  // namespace

void HelperThread::ThreadLoop(HANDLE startEvent, HANDLE doneEvent) {
  int applied = THREAD_PRIORITY_NORMAL;
  for (;;) {
    if (SpinThenWait(startEvent, kSpinMicroseconds) != WAIT_OBJECT_0) return;
    if (stop_) return;
    const int wanted = priority_;
    if (wanted != THREAD_PRIORITY_ERROR_RETURN && wanted != applied) {
      SetThreadPriority(GetCurrentThread(), wanted);  // best effort
      applied = wanted;
    }
    try {
      job_();
    } catch (...) {
      OutputDebugStringA(faultText_);
    }
    SetEvent(doneEvent);
  }
}

void HelperThread::Hand() {
  priority_ = GetThreadPriority(GetCurrentThread());
  SetEvent(startEvent_);
}

void HelperThread::Finish() { SpinThenWait(doneEvent_, kSpinMicroseconds); }

void HelperThread::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    SetEvent(startEvent_);
    thread_.join();
  }
  stop_ = false;
  if (startEvent_) CloseHandle(startEvent_);
  if (doneEvent_) CloseHandle(doneEvent_);
  startEvent_ = doneEvent_ = nullptr;
  job_ = nullptr;
}

}  // namespace kvdv
