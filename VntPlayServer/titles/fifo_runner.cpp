/*
 * Runs a title FIFO on a worker thread and shows its screen region only while it plays or is
 * paused. SetState drives everything: preparing wakes the worker for one run, stopping deactivates
 * the player, flags the run and waits for its end. MoverFifoPlayer holds the FIFO, the region and
 * the owner object under which the region is shown, and FifoRunner adds the events, flags and
 * region position. The worker must be started before a run is requested, and Shutdown ends it
 * before the FIFO is closed.
 */
#include "VntPlayServer/titles/fifo_runner.h"

#include "platform/com/com.h"
#include "platform/win/error.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace vnt::titles {

using timeline::kPaused;
using timeline::kPlaying;
using timeline::kPrepared;
using timeline::kPreparing;
using timeline::kStopOnError;
using timeline::kStopped;

HRESULT MoverFifoPlayer::Open(IVntFifo* f, LONG size) {
  // The region has to be set by the caller before opening.
  if (!f || !region) return E_UNEXPECTED;
  HRESULT hr = CoCreateInstance(CLSID_VntResourceOwner, nullptr, CLSCTX_ALL, IID_IVntResourceCallBack,
                                owner.OutVoid());
  if (FAILED(hr)) return hr;
  fifo = ComPtr<IVntFifo>(f);
  hr = player.OpenFifoPlayer(f, size, 0, size, timeline::kFifoRealTime, VntPlayTitle);
  // The player is opened with no audio part, so a success code such as S_FALSE is no news here and
  // becomes S_OK.
  return FAILED(hr) ? hr : S_OK;
}

void MoverFifoPlayer::Close() {
  player.Close();
  region.Reset();
  owner.Reset();
  fifo.Reset();
}

HRESULT MoverFifoPlayer::ShowRegion(LONG x0, LONG y0, LONG dx, LONG dy) {
  if (!region) return E_UNEXPECTED;
  // The region takes corners, not sizes: x0 = 100 with dx = 200 gives a right edge of 300.
  return region->ShowWindow(x0, y0, x0 + dx, y0 + dy, owner.Get());
}

void MoverFifoPlayer::HideRegion() {
  if (region) region->HideWindow(owner.Get());
}

void MoverFifoPlayer::Poll(LONG x0, LONG y0, LONG dx, LONG dy) {
  player.SyncState();
  const LONG now = player.State();
  // Acts only on a change of state, so frequent polling does not show or hide the region over and
  // over.
  if (now == polled_) return;
  polled_ = now;
  if (now == kPlaying || now == kPaused) ShowRegion(x0, y0, dx, dy);
  else HideRegion();
}

HRESULT MoverFifoPlayer::SetStateAtBoardTime(LONG state, double boardTime, LONG x0, LONG y0, LONG dx, LONG dy) {
  LONG code = 0;
  switch (state) {
    case kPlaying: code = 2; break;
    case kPaused: code = 1; break;
    case kPrepared: code = 3; break;
    default: return E_INVALIDARG;
  }
  if (!fifo) return E_UNEXPECTED;
  ComPtr<IVntFifoTimer> timer;
  if (FAILED(fifo.As(IID_IVntFifoTimer, timer)) || !timer) return E_UNEXPECTED;
  // A timed change to playing or paused needs the region visible beforehand; one to prepared
  // leaves it as it is.
  if (state != kPrepared) {
    const HRESULT hr = ShowRegion(x0, y0, dx, dy);
    if (FAILED(hr)) return hr;
  }
  return timer->SetStateAtTime(code, boardTime);
}

// ---- FifoRunner ------------------------------------------------------------------

FifoRunner::~FifoRunner() { Shutdown(); }

void FifoRunner::Region(LONG* x0, LONG* y0, LONG* dx, LONG* dy) const {
  if (x0) *x0 = x0_;
  if (y0) *y0 = y0_;
  if (dx) *dx = dx_;
  if (dy) *dy = dy_;
}

HRESULT FifoRunner::StartWorker(int priority) {
  for (HANDLE* h : {&start_, &queued_, &runFinished_, &threadFinished_}) {
    *h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!*h) return HRESULT_FROM_WIN32(GetLastError());
  }
  // Set back if the thread cannot be started, so the flag is false only when there is a worker.
  finished_ = false;  // before the worker looks at it
  try {
    thread_ = std::thread([this, priority] { Worker(priority); });
  } catch (...) {
    finished_ = true;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void FifoRunner::Shutdown() {
  if (thread_.joinable()) {
    // Ends a running pass first; the flags and the start event then bring the worker out of its
    // wait and its loop.
    SetState(kStopped);
    stop_.exchange(true);
    finished_.exchange(true);
    SetEvent(start_);
    WaitForSingleObject(threadFinished_, INFINITE);
    thread_.join();
  }
  finished_ = true;
  fifo_.HideRegion();
  fifo_.Close();
  for (HANDLE* h : {&start_, &queued_, &runFinished_, &threadFinished_}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
}

void FifoRunner::NotifyQueued() {
  // Before StartWorker and after Shutdown there is no event, and the call does nothing.
  if (queued_) SetEvent(queued_);
}

void FifoRunner::WaitQueued(DWORD milliseconds) { WaitForSingleObject(queued_, milliseconds); }

void FifoRunner::Worker(int priority) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  SetThreadPriority(GetCurrentThread(), priority);
  while (!finished_) {
    WaitForSingleObject(start_, INFINITE);
    if (finished_) break;
    const HRESULT hr = Run();
    fifo_.player.SignalPrepared();
    if (FAILED(hr)) fifo_.player.Fail(hr);
    // True means that no run is active, which lets SetState skip its wait.
    stop_.exchange(true);
    SetEvent(runFinished_);
  }
  SetEvent(threadFinished_);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  CoUninitialize();
}

LONG FifoRunner::GetState() {
  fifo_.Poll(x0_, y0_, dx_, dy_);
  return fifo_.player.State();
}

HRESULT FifoRunner::SetStateAtBoardTime(LONG state, double boardTime) {
  return fifo_.SetStateAtBoardTime(state, boardTime, x0_, y0_, dx_, dy_);
}

HRESULT FifoRunner::SetState(LONG state) {
  // The range check relies on the numeric order of the states, from kStopped up to kPlaying.
  if (state < kStopped || state > kPlaying) return E_INVALIDARG;
  if (!fifo_.fifo) return E_UNEXPECTED;
  auto& player = fifo_.player;
  const LONG now = GetState();
  if (state == kStopped) {
    if (now == kStopped) return S_OK;
    const HRESULT hr = player.Deactivate();
    if (FAILED(hr)) return hr;
    // Only a run that had not ended yet is waited for. Waking queued_ lets it notice the flag if
    // it is waiting for items.
    if (!stop_.exchange(true)) {
      SetEvent(queued_);
      WaitForSingleObject(runFinished_, INFINITE);
    }
    player.MarkStopped();
    fifo_.HideRegion();
    return S_OK;
  }
  if (state == kPreparing || state == kPrepared) {
    if (now == kStopped || now == kStopOnError) {
      // An empty queue is refused before the worker is woken.
      if (QueueEmpty()) return E_FAIL;
      // A failed run has ended; make sure the worker is between runs before the next.
      if (!stop_.exchange(true)) {
        player.Deactivate();
        SetEvent(queued_);
        WaitForSingleObject(runFinished_, INFINITE);
      }
      player.Prepare();
      // A run that ended by itself leaves this event set, and it would satisfy the wait of a later
      // stop too early. Event and flag are therefore put right before the worker is started.
      ResetEvent(runFinished_);
      stop_.exchange(false);
      SetEvent(start_);
      return state == kPreparing ? S_OK : player.WaitPrepared();
    }
    if (now == kPreparing) return state == kPreparing ? S_OK : player.WaitPrepared();
    if (now == kPrepared) return S_OK;
    // Only playing and paused get this far, and both fall back to prepared through a hold.
    const HRESULT hr = player.Hold();
    fifo_.Poll(x0_, y0_, dx_, dy_);  // held: the region is hidden
    return hr;
  }
  if (now == kStopped || now == kPreparing || now == kStopOnError) return E_INVALIDARG;
  if (now == state) return S_OK;
  // The region is shown before the player moves, and if that fails the playback state is left
  // alone.
  const HRESULT hr = fifo_.ShowRegion(x0_, y0_, dx_, dy_);
  if (FAILED(hr)) return hr;
  return state == kPaused ? player.Pause() : player.Play();
}

}  // namespace vnt::titles
