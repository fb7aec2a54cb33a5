#include "platform/mm/timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/win/sync.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  UINT delay;
  UINT flags;
  LPTIMECALLBACK callback;
  DWORD_PTR user;
  Clock::time_point due;
};

// One thread serves every timer of the process. It is started on the first
// timer and joined when the process ends.
class TimerService {
 public:
  static TimerService& Get() {
    static TimerService service;
    return service;
  }

  UINT Add(const Timer& t) {
    std::unique_lock lock(mu_);
    if (stopping_) return 0;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    do {
      if (++nextId_ == 0) nextId_ = 1;
    } while (timers_.count(nextId_));
    timers_[nextId_] = t;
    cv_.notify_all();
    return nextId_;
  }

  bool Kill(UINT id) {
    std::unique_lock lock(mu_);
    // A one-shot timer whose call has begun is no longer listed, but is still waited for.
    if (timers_.erase(id) == 0 && running_ != id) return false;
    // Wait for a running callback of this timer, unless we are that callback.
    if (std::this_thread::get_id() != thread_.get_id())
      idle_.wait(lock, [&] { return running_ != id; });
    return true;
  }

  ~TimerService() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      timers_.clear();
      cv_.notify_all();
    }
    if (thread_.joinable()) {
      // A process may end from inside a timer callback: the thread cannot wait for itself.
      if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
      else thread_.join();
    }
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      if (timers_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto next = timers_.begin();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due < next->second.due) next = it;
      const auto now = Clock::now();
      if (next->second.due > now) {
        const auto due = next->second.due;  // a copy: the timer may be killed while we wait
        cv_.wait_until(lock, due);
        continue;
      }
      const UINT id = next->first;
      Timer t = next->second;
      if (t.flags & TIME_PERIODIC) {
        // Keep the period without drift; after a long stall start afresh.
        next->second.due += std::chrono::milliseconds(t.delay);
        if (next->second.due < now) next->second.due = now + std::chrono::milliseconds(t.delay);
      } else {
        timers_.erase(next);  // a one-shot timer ends with its call
      }
      running_ = id;
      lock.unlock();
      if (t.flags & TIME_CALLBACK_EVENT_SET) {
        SetEvent(reinterpret_cast<HANDLE>(t.callback));
      } else if (t.flags & TIME_CALLBACK_EVENT_PULSE) {
        PulseEvent(reinterpret_cast<HANDLE>(t.callback));
      } else {
        t.callback(id, 0, t.user, 0, 0);
      }
      lock.lock();
      running_ = 0;
      idle_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  std::map<UINT, Timer> timers_;
  std::thread thread_;
  UINT nextId_ = 0;
  UINT running_ = 0;
  bool stopping_ = false;
};

std::mutex gPeriodLock;
int gPeriods = 0;

}  // namespace

extern "C" {

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  if (delay == 0 || !callback) return 0;
  Timer t{delay, flags, callback, user, Clock::now() + std::chrono::milliseconds(delay)};
  return TimerService::Get().Add(t);
}

MMRESULT timeKillEvent(UINT timerId) {
  return TimerService::Get().Kill(timerId) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}

MMRESULT timeBeginPeriod(UINT period) {
  if (period == 0) return TIMERR_NOCANDO;
  std::lock_guard lock(gPeriodLock);
  ++gPeriods;
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  if (period == 0) return TIMERR_NOCANDO;
  std::lock_guard lock(gPeriodLock);
  if (gPeriods == 0) return TIMERR_NOCANDO;
  --gPeriods;
  return TIMERR_NOERROR;
}

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return TIMERR_STRUCT;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

DWORD timeGetTime() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  return static_cast<DWORD>(static_cast<std::uint64_t>(ms));
}

MMRESULT timeGetSystemTime(LPMMTIME time, UINT size) {
  if (!time || size < sizeof(MMTIME)) return TIMERR_STRUCT;
  time->wType = TIME_MS;
  time->u.ms = timeGetTime();
  return TIMERR_NOERROR;
}

}  // extern "C"
