#include "codecs/common/helper_thread.h"

#include <chrono>

#include "platform/win/debug.h"
#include "platform/win/handle.h"
#include "platform/win/cpu.h"
#include "platform/win/thread.h"

namespace vantor::codecs {
namespace {

using Clock = std::chrono::steady_clock;

// Where the hand-over stands. The caller moves it from idle to handed and,
// after the job, from done back to idle; the helper claims the share by moving
// it from handed to taken, and moves it from taken to done. A caller that
// takes the share back (to run it itself, or to withdraw it) moves it from
// handed to idle.
enum : std::uint32_t { kIdle, kHanded, kTaken, kDone, kStop };

// How long the caller polls for the helper's last piece of work, and how long
// the helper polls for the next frame when frames come back to back. Both are
// far below a frame and far above a wake-up.
constexpr auto kFinishPoll = std::chrono::microseconds(200);
constexpr auto kIdlePoll = std::chrono::microseconds(200);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Polls `state` until it leaves the values `busy` accepts, or until `budget`
// has passed. Answers the last value read.
template <class Busy>
std::uint32_t Poll(const std::atomic<std::uint32_t>& state, Clock::duration budget, Busy busy) {
  std::uint32_t s = state.load(std::memory_order_acquire);
  if (!busy(s)) return s;
  const auto end = Clock::now() + budget;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      CpuRelax();
      s = state.load(std::memory_order_acquire);
      if (!busy(s)) return s;
    }
    if (Clock::now() >= end) return s;
  }
}

// Polls, then sleeps, until `state` leaves the values `busy` accepts.
template <class Busy>
std::uint32_t WaitWhile(const std::atomic<std::uint32_t>& state, Clock::duration budget, Busy busy) {
  std::uint32_t s = budget > Clock::duration::zero() ? Poll(state, budget, busy) : state.load(std::memory_order_acquire);
  while (busy(s)) {
    state.wait(s, std::memory_order_acquire);
    s = state.load(std::memory_order_acquire);
  }
  return s;
}

std::atomic<HelperTestMode> testMode{HelperTestMode::kNormal};

HelperTestMode TestMode() { return testMode.load(std::memory_order_relaxed); }

}  // namespace

void SetHelperTestMode(HelperTestMode mode) { testMode.store(mode, std::memory_order_relaxed); }

struct HelperThread::Control {
  std::atomic<std::uint32_t> state{kIdle};
  std::atomic<bool> result{true};
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  // The processor the caller handed the frame over on.
  std::atomic<std::uint32_t> callerProcessor{~0u};
  std::function<bool()> job;
  const char* faultText = nullptr;
};

int AllowedProcessors() {
  // Held to one processor, two threads would only take turns.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return __builtin_popcountll(static_cast<unsigned long long>(process));
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors >= 1 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

bool WantSecondThread(int threads) {
  if (threads == 1) return false;
  if (threads >= 2) return true;
  return AllowedProcessors() >= 2;
}

unsigned LeaveProcessor(unsigned processor) {
  constexpr unsigned kBits = sizeof(DWORD_PTR) * 8;
  if (processor >= kBits) return GetCurrentProcessorNumber();
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return GetCurrentProcessorNumber();
  const DWORD_PTR others = process & ~(DWORD_PTR{1} << processor);
  if (others == 0) return processor;
  // Leaving the processor out moves the thread at once; taking it back in
  // leaves the thread where it went.
  const DWORD_PTR had = SetThreadAffinityMask(GetCurrentThread(), others);
  const DWORD now = GetCurrentProcessorNumber();
  if (had != 0) SetThreadAffinityMask(GetCurrentThread(), had);
  return now;
}

bool HelperThread::Start(std::function<bool()> job, const char* faultText) {
  Stop();
  try {
    control_ = std::make_shared<Control>();
    control_->job = std::move(job);
    control_->faultText = faultText;
    thread_ = std::thread(&HelperThread::ThreadProc, control_);
    return true;
  } catch (...) {
  }
  Stop();
  return false;
}

std::uint32_t HelperThread::ThreadProc(std::shared_ptr<Control> control) {
  ThreadLoop(*control);
  return 12;
}

void HelperThread::ThreadLoop(Control& c) {
  int applied = THREAD_PRIORITY_NORMAL;
  // Whether the last frame came soon enough after the one before that a
  // short poll would have caught it.
  bool backToBack = false;
  auto doneAt = Clock::now();
  for (;;) {
    const std::uint32_t s = WaitWhile(c.state, backToBack ? Clock::duration(kIdlePoll) : Clock::duration::zero(),
                                      [](std::uint32_t v) { return v != kHanded && v != kStop; });
    if (s == kStop) return;
    backToBack = Clock::now() - doneAt < kIdlePoll;
    if (TestMode() == HelperTestMode::kHelperHeld) {
      // Held: the caller takes the share back, and the helper waits for the next.
      WaitWhile(c.state, Clock::duration::zero(), [](std::uint32_t v) { return v == kHanded; });
      continue;
    }
    std::uint32_t handed = kHanded;
    // Fails when the caller has taken the frame back, or stops the thread.
    if (!c.state.compare_exchange_strong(handed, kTaken, std::memory_order_acq_rel)) continue;
    const std::uint32_t caller = c.callerProcessor.load(std::memory_order_relaxed);
    if (GetCurrentProcessorNumber() == caller) LeaveProcessor(caller);
    const int wanted = c.priority.load(std::memory_order_relaxed);
    if (wanted != THREAD_PRIORITY_ERROR_RETURN && wanted != applied) {
      SetThreadPriority(GetCurrentThread(), wanted);  // best effort: raising may need privileges
      applied = wanted;
    }
    c.result.store(RunJob(c), std::memory_order_relaxed);
    doneAt = Clock::now();
    std::uint32_t taken = kTaken;
    // Fails only when the thread is being stopped.
    if (!c.state.compare_exchange_strong(taken, kDone, std::memory_order_acq_rel)) return;
    c.state.notify_one();
  }
}

bool HelperThread::RunJob(Control& c) {
  try {
    return c.job();
  } catch (...) {
    OutputDebugStringA(c.faultText);
  }
  return false;
}

void HelperThread::Hand() {
  Control& c = *control_;
  c.priority.store(GetThreadPriority(GetCurrentThread()), std::memory_order_relaxed);
  c.callerProcessor.store(GetCurrentProcessorNumber(), std::memory_order_relaxed);
  // Releases everything the caller set up for the frame to the helper.
  c.state.store(kHanded, std::memory_order_release);
  c.state.notify_one();
  if (TestMode() == HelperTestMode::kHelperFirst)
    WaitWhile(c.state, Clock::duration::zero(), [](std::uint32_t v) { return v == kHanded; });
}

bool HelperThread::Finish() {
  Control& c = *control_;
  std::uint32_t handed = kHanded;
  // Not begun: the share is the caller's. The acquire orders what the helper
  // wrote for its last share before what the job writes here.
  if (c.state.compare_exchange_strong(handed, kIdle, std::memory_order_acq_rel)) {
    c.state.notify_one();  // a held helper waits for the share to be taken
    return RunJob(c);
  }
  WaitWhile(c.state, kFinishPoll, [](std::uint32_t v) { return v != kDone; });
  const bool ok = c.result.load(std::memory_order_relaxed);
  c.state.store(kIdle, std::memory_order_relaxed);
  return ok;
}

bool HelperThread::FinishOrWithdraw() {
  std::uint32_t handed = kHanded;
  if (control_->state.compare_exchange_strong(handed, kIdle, std::memory_order_acq_rel)) {
    control_->state.notify_one();  // a held helper waits for the share to be taken
    return true;
  }
  return Finish();
}

void HelperThread::Stop() {
  if (thread_.joinable()) {
    // A job that is running ends first; the thread then sees the stop.
    control_->state.exchange(kStop, std::memory_order_acq_rel);
    control_->state.notify_all();
    thread_.join();
  }
  control_.reset();
}

}  // namespace vantor::codecs
