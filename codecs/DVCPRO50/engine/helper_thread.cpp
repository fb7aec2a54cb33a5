/*
 * Runs a stored job on a second thread, once per hand-over, using two auto-reset events: Hand
 * signals start, the loop runs the job and signals done, and Finish waits for that. Each signal
 * releases one wait, so every Hand needs its own Finish before the next.
 */
#include "codecs/DVCPRO50/engine/helper_thread.h"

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

// Stops any earlier thread first, so it can be called again with a new job.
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

void HelperThread::ThreadLoop(HANDLE startEvent, HANDLE doneEvent) {
  int applied = THREAD_PRIORITY_NORMAL;
  for (;;) {
    if (WaitForSingleObject(startEvent, INFINITE) != WAIT_OBJECT_0) return;
    if (stop_) return;
    const int wanted = priority_;
    // Skips the system call while the priority is unchanged.
    if (wanted != THREAD_PRIORITY_ERROR_RETURN && wanted != applied) {
      SetThreadPriority(GetCurrentThread(), wanted);  // best effort
      applied = wanted;
    }
    try {
      job_();
    } catch (...) {
      OutputDebugStringA(faultText_);
    }
    // Signalled after a throw too, otherwise Finish would wait for ever.
    SetEvent(doneEvent);
  }
}

void HelperThread::Hand() {
  // Stored before the signal, so the woken thread sees this frame's priority.
  priority_ = GetThreadPriority(GetCurrentThread());
  SetEvent(startEvent_);
}

void HelperThread::Finish() { WaitForSingleObject(doneEvent_, INFINITE); }

void HelperThread::Stop() {
  if (thread_.joinable()) {
    // Set before the wake-up, so the loop leaves without running the job.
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
