// Timers: one thread of the layer watches the due times and posts WM_TIMER to
// the owning thread's queue; a timer has at most one WM_TIMER waiting, as on
// Windows, so a busy thread sees one message however many periods passed.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/gui/window_impl.h"
#include "platform/win/error.h"
#include "platform/win/thread.h"

namespace vantor::gui::detail {
namespace {

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

class TimerThread {
 public:
  ~TimerThread() {
    {
      std::lock_guard g(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  UINT_PTR Set(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    std::lock_guard g(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    const DWORD tid = GetCurrentThreadId();
    if (!window) {
      // Thread timers get a fresh id unless an existing one of this thread is named.
      bool known = false;
      for (auto& t : timers_) known |= !t.window && t.id == id && t.thread == tid;
      if (!known) id = nextId_++;
    }
    elapse = std::max<UINT>(elapse, 10);
    for (auto& t : timers_) {
      if (t.window == window && t.id == id && (window || t.thread == tid)) {
        t.elapse = elapse;
        t.proc = proc;
        t.due = NowMs() + elapse;
        cv_.notify_all();
        return window ? (id ? id : 1) : id;
      }
    }
    timers_.push_back(Timer{window, id, tid, elapse, proc, NowMs() + elapse, false});
    cv_.notify_all();
    return window ? (id ? id : 1) : id;
  }

  bool Kill(HWND window, UINT_PTR id) {
    std::lock_guard g(mutex_);
    const DWORD tid = GetCurrentThreadId();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->window == window && it->id == id && (window || it->thread == tid)) {
        timers_.erase(it);
        return true;
      }
    }
    return false;
  }

  void KillAll(HWND window) {
    std::lock_guard g(mutex_);
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
  }

  // Called when a WM_TIMER is dispatched: the next one may be posted.
  bool Delivered(const MSG& m) {
    std::lock_guard g(mutex_);
    const DWORD tid = GetCurrentThreadId();
    for (auto& t : timers_) {
      if (t.window == m.hwnd && t.id == m.wParam && (m.hwnd || t.thread == tid)) {
        t.pending = false;
        return true;
      }
    }
    return false;
  }

 private:
  void Run() {
    std::unique_lock lk(mutex_);
    while (!stop_) {
      std::uint64_t now = NowMs(), next = now + 1000;
      for (auto& t : timers_) {
        if (t.due <= now) {
          if (!t.pending) {
            MSG m{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), 0, {0, 0}};
            t.pending = vantor::win::PostToThreadQueue(t.thread, m);
          }
          t.due = now + t.elapse;
        }
        next = std::min(next, t.due);
      }
      cv_.wait_for(lk, std::chrono::milliseconds(next > now ? next - now : 1));
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Timer> timers_;
  std::thread thread_;
  bool stop_ = false;
  UINT_PTR nextId_ = 0x7000;
};

TimerThread& timers() {
  static TimerThread t;  // its destructor joins the thread at exit
  return t;
}

}  // namespace

void KillTimersOf(HWND window) { timers().KillAll(window); }
bool TimerDelivered(const MSG& m) { return timers().Delivered(m); }

}  // namespace vantor::gui::detail

using namespace vantor::gui::detail;

extern "C" {

VANTOR_GUI_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (window && !Find(window)) {
    SetLastError(1400);
    return 0;
  }
  return timers().Set(window, id, elapse, proc);
}

VANTOR_GUI_API BOOL KillTimer(HWND window, UINT_PTR id) { return timers().Kill(window, id) ? TRUE : FALSE; }

}  // extern "C"
