#include "codecs/DVCPRO50/engine/helper_thread.h"

#include "platform/win/cpu.h"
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

bool HelperThread::Start(std::function<void()> job) {
  Stop();
  job_ = std::move(job);
  startEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  doneEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (startEvent_ && doneEvent_) {
    try {
      thread_ = std::thread(&HelperThread::Loop, this);
      return true;
    } catch (...) {
    }
  }
  Stop();
  return false;
}

void HelperThread::Loop() {
  int applied = THREAD_PRIORITY_NORMAL;
  for (;;) {
    WaitForSingleObject(startEvent_, INFINITE);
    if (stop_) return;
    const int wanted = priority_;
    if (wanted != THREAD_PRIORITY_ERROR_RETURN && wanted != applied) {
      SetThreadPriority(GetCurrentThread(), wanted);  // best effort
      applied = wanted;
    }
    job_();
    SetEvent(doneEvent_);
  }
}

void HelperThread::Hand() {
  priority_ = GetThreadPriority(GetCurrentThread());
  SetEvent(startEvent_);
}

void HelperThread::Finish() { WaitForSingleObject(doneEvent_, INFINITE); }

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
