#include "VntPlayServer/titles/title_mover.h"

#include <algorithm>
#include <cmath>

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

namespace {
constexpr DWORD kFullPollMs = 50;
constexpr DWORD kQueueWaitMs = 333;
}  // namespace

// ---- MoverFifoPlayer ------------------------------------------------------------

HRESULT MoverFifoPlayer::Open(IVntFifo* f, LONG size) {
  if (!f || !region) return E_UNEXPECTED;
  HRESULT hr = CoCreateInstance(CLSID_VntResourceOwner, nullptr, CLSCTX_ALL, IID_IVntResourceCallBack,
                                owner.OutVoid());
  if (FAILED(hr)) return hr;
  fifo = ComPtr<IVntFifo>(f);
  hr = player.OpenFifoPlayer(f, size, 0, size, timeline::kFifoRealTime, kTitleKinds);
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
  return region->ShowWindow(x0, y0, x0 + dx, y0 + dy, owner.Get());
}

void MoverFifoPlayer::HideRegion() {
  if (region) region->HideWindow(owner.Get());
}

void MoverFifoPlayer::Poll(LONG x0, LONG y0, LONG dx, LONG dy) {
  const LONG before = player.State();
  player.SyncState();
  const LONG now = player.State();
  if (now == before) return;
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
  if (state != kPrepared) {
    const HRESULT hr = ShowRegion(x0, y0, dx, dy);
    if (FAILED(hr)) return hr;
  }
  return timer->SetStateAtTime(code, boardTime);
}

// ---- queue items and pages ----------------------------------------------------------

TitleMoverItem::~TitleMoverItem() {
  if (image) image->Unlock();
  if (reference) reference->Unlock();
}

PageChoice ChoosePages(int pixels) {
  PageChoice best;
  bool have = false;
  long long bestWaste = 0;
  for (int size = 4096; size >= 64; size /= 2) {
    const int perPage = size / 12 * 4;
    const int pages = (pixels - 1) / perPage + 1;
    if (pages > 8 && have) break;
    const long long waste = static_cast<long long>(pages) * size - 3LL * pixels;
    if (!have || waste < bestWaste) best = {size, perPage, pages}, bestWaste = waste, have = true;
    if (pages > 8) break;  // 4096 already needs more than 8: kept, nothing smaller is tried
  }
  return best;
}

// ---- TitleMover --------------------------------------------------------------------

TitleMover::TitleMover(bool horizontal, bool forward, double maxStep, int phases, LONG x0, LONG y0, LONG dx,
                       LONG dy)
    : horizontal_(horizontal),
      forward_(forward),
      maxStep_(maxStep),
      phases_(phases),
      x0_(x0),
      y0_(y0),
      dx_(dx),
      dy_(dy),
      step_(maxStep) {}

TitleMover::~TitleMover() { Shutdown(); }

void TitleMover::Shutdown() {
  if (thread_.joinable()) {
    SetState(kStopped);
    stop_.exchange(true);
    quit_.exchange(true);
    SetEvent(start_);
    WaitForSingleObject(threadFinished_, INFINITE);
    thread_.join();
  }
  fifo_.HideRegion();
  fifo_.Close();
  for (HANDLE* h : {&start_, &queuedEvent_, &runFinished_, &threadFinished_}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
  std::lock_guard lock(queueLock_);
  queue_.clear();
}

void TitleMover::Region(LONG* x0, LONG* y0, LONG* dx, LONG* dy) const {
  if (x0) *x0 = x0_;
  if (y0) *y0 = y0_;
  if (dx) *dx = dx_;
  if (dy) *dy = dy_;
}

HRESULT TitleMover::OpenFifoAndMemory(IVntBoard* board, LONG fifoBytes, LONG minFifoBytes, std::int64_t wanted,
                                      std::int64_t least, LONG* granted) {
  if (!board) return E_POINTER;
  if (wanted > 0x7FFFFFFF || least > wanted) return E_INVALIDARG;  // memory a LONG cannot ask for
  ComPtr<IVntPlay> play;
  if (FAILED(board->QueryInterface(IID_IVntPlay, play.OutVoid())) || !play) return E_FAIL;
  ComPtr<IVntFifo> fifo;
  LONG actual = 0;
  HRESULT hr = play->CreateFifo(fifoBytes, minFifoBytes, &actual, fifo.Out());
  if (FAILED(hr)) return hr;
  if (!fifo) return E_UNEXPECTED;
  if (FAILED(fifo.As(IID_IVntFifoRegion, fifo_.region)) || !fifo_.region) return E_UNEXPECTED;
  *granted = 0;
  hr = fifo_.region->AllocMemory(static_cast<LONG>(wanted), static_cast<LONG>(least), granted);
  if (FAILED(hr)) return hr;
  // Less than the least would leave a ring too short for the window (or none at all).
  if (*granted < least) return E_OUTOFMEMORY;
  hr = fifo_.Open(fifo.Get(), actual);
  if (FAILED(hr)) return hr;
  BYTE* memory = nullptr;
  LONG size = 0;
  hr = fifo_.region->GetMemory(&memory, &size);
  if (FAILED(hr) || !memory) return FAILED(hr) ? hr : E_UNEXPECTED;
  memory_ = memory;
  memorySize_ = static_cast<std::size_t>(size);
  return S_OK;
}

HRESULT TitleMover::StartWorker() {
  slots_ = std::unique_ptr<Slot[]>(new (std::nothrow) Slot[static_cast<std::size_t>(ring_)]);
  if (!slots_) return E_OUTOFMEMORY;
  haveSlots_ = true;
  for (HANDLE* h : {&start_, &queuedEvent_, &runFinished_, &threadFinished_}) {
    *h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!*h) return HRESULT_FROM_WIN32(GetLastError());
  }
  try {
    thread_ = std::thread([this] { Worker(); });
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void TitleMover::QueueItem(std::unique_ptr<TitleMoverItem> item) {
  {
    std::lock_guard lock(queueLock_);
    queued_ += item->length;
    queue_.push_back(std::move(item));
  }
  if (queuedEvent_) SetEvent(queuedEvent_);
}

std::unique_ptr<TitleMoverItem> TitleMover::TakeItem() {
  std::lock_guard lock(queueLock_);
  if (queue_.empty()) return nullptr;
  auto item = std::move(queue_.front());
  queue_.pop_front();
  taken_ += item->length;
  return item;
}

void TitleMover::DiscardQueue() {
  std::deque<std::unique_ptr<TitleMoverItem>> dropped;
  {
    std::lock_guard lock(queueLock_);
    for (auto& item : queue_) taken_ += item->length;
    dropped.swap(queue_);
  }
}

LONG TitleMover::GetState() {
  fifo_.Poll(x0_, y0_, dx_, dy_);
  return fifo_.player.State();
}

HRESULT TitleMover::SetState(LONG state) {
  if (state < kStopped || state > kPlaying) return E_INVALIDARG;
  if (!fifo_.fifo) return E_UNEXPECTED;
  auto& player = fifo_.player;
  const LONG now = player.State();
  if (state == kStopped) {
    if (now == kStopped) return S_OK;
    const HRESULT hr = player.Deactivate();
    if (FAILED(hr)) return hr;
    if (!stop_.exchange(true)) {
      SetEvent(queuedEvent_);
      WaitForSingleObject(runFinished_, INFINITE);
    }
    player.MarkStopped();
    fifo_.HideRegion();
    return S_OK;
  }
  if (state == kPreparing || state == kPrepared) {
    if (now == kStopped || now == kStopOnError) {
      {
        std::lock_guard lock(queueLock_);
        if (queue_.empty()) return E_FAIL;
      }
      // A failed run has ended; make sure the worker is between runs before the next.
      if (!stop_.exchange(true)) {
        player.Deactivate();
        SetEvent(queuedEvent_);
        WaitForSingleObject(runFinished_, INFINITE);
      }
      player.Prepare();
      ResetEvent(runFinished_);
      stop_.exchange(false);
      SetEvent(start_);
      if (state == kPreparing) return S_OK;
      return player.WaitPrepared();
    }
    if (now == kPreparing) return state == kPreparing ? S_OK : player.WaitPrepared();
    if (now == kPrepared) return S_OK;
    return player.Hold();
  }
  if (now == kStopped || now == kPreparing || now == kStopOnError) return E_INVALIDARG;
  if (now == state) return S_OK;
  const HRESULT hr = fifo_.ShowRegion(x0_, y0_, dx_, dy_);
  if (FAILED(hr)) return hr;
  return state == kPaused ? player.Pause() : player.Play();
}

HRESULT TitleMover::SetStateAtBoardTime(LONG state, double boardTime) {
  return fifo_.SetStateAtBoardTime(state, boardTime, x0_, y0_, dx_, dy_);
}

LONG TitleMover::LowestNeededColumn() {
  fifo_.player.SyncState();
  if (fifo_.player.State() == kStopped || !haveSlots_) return taken_.load();
  LONG current = 0;
  fifo_.player.CurrentFrame(&current);
  LONG lowest = static_cast<LONG>(position_.load() + 1.999);
  for (int i = 0; i < ring_; ++i) {
    if (slots_[static_cast<std::size_t>(i)].frame.load() >= current)
      lowest = std::min(lowest, slots_[static_cast<std::size_t>(i)].column.load());
  }
  return lowest;
}

void TitleMover::MarkSlots(LONG first, LONG last, LONG frame) {
  for (LONG c = first; c <= last; ++c) {
    LONG slot = ((c % ring_) + ring_) % ring_;
    if (!forward_) slot = ring_ - 1 - slot;  // moving right or down, the ring runs backwards
    slots_[static_cast<std::size_t>(slot)].frame = frame;
  }
}

HRESULT TitleMover::WaitSlot() {
  auto& player = fifo_.player;
  while (player.Active()) {
    if (written_.load() - ring_ - 1 < LowestNeededColumn()) return S_OK;
    player.SignalPrepared();
    Sleep(kFullPollMs);
  }
  return 1;
}

HRESULT TitleMover::SendFrames(LONG available) {
  auto& player = fifo_.player;
  const LONG L = WindowLength();
  while (player.Active()) {
    LONG current = 0;
    HRESULT hr = player.CurrentFrame(&current);
    if (FAILED(hr)) return hr;
    const LONG next = player.NextFrame();
    if (next - current >= maxFrames_) {
      player.SignalPrepared();
      Sleep(kFullPollMs);
      continue;
    }
    if (next != cachedFrame_) {
      cachedSteps_[0] = cachedSteps_[1] = step_.load();
      cachedFrame_ = next;
    }
    const double s0 = cachedSteps_[0], s1 = cachedSteps_[1];
    const double p = position_.load();
    if (available < p + L + s0 + s1) return S_OK;
    if (s0 == 0 && s1 == 0 && next == lastStill_ + 1) {
      lastStill_ = next;
      player.SkipFrame();
      continue;
    }
    hr = PutFrame(next, p + s0, p + s0 + s1);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) break;
    lastStill_ = s0 == 0 && s1 == 0 ? next : -1;
    position_ = p + s0 + s1;
  }
  return 1;
}

void TitleMover::Worker() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  while (!quit_) {
    WaitForSingleObject(start_, INFINITE);
    if (quit_) break;
    const HRESULT hr = Run();
    fifo_.player.SignalPrepared();
    if (FAILED(hr)) fifo_.player.Fail(hr);
    stop_.exchange(true);
    SetEvent(runFinished_);
  }
  SetEvent(threadFinished_);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  CoUninitialize();
}

HRESULT TitleMover::Run() {
  auto& player = fifo_.player;
  HRESULT hr = player.Reset(player.StartFrame(), timeline::kFifoRealTime);
  if (FAILED(hr)) return hr;
  // The strip of this run starts where the items it takes start.
  const LONG origin = taken_.load();
  for (int i = 0; i < ring_; ++i) {
    slots_[static_cast<std::size_t>(i)].frame = player.StartFrame();
    slots_[static_cast<std::size_t>(i)].column = origin;
  }
  written_ = origin;
  position_ = origin;
  cachedFrame_ = -1;
  // No still frame yet: a title that starts standing still shows its first frame.
  lastStill_ = player.StartFrame() - 2;
  ResetStrip(origin);
  while (!stop_.load()) {
    auto item = TakeItem();
    if (!item) {
      player.SignalPrepared();
      WaitForSingleObject(queuedEvent_, kQueueWaitMs);
      continue;
    }
    hr = Feed(*item);
    item.reset();
    if (FAILED(hr)) return hr;
    if (hr == 1) break;  // deactivated: the stop is on its way
  }
  return S_OK;
}

HRESULT TitleMover::Feed(TitleMoverItem& item) {
  if (!item.image && !item.reference) return AppendEmpty(item.length);
  ComPtr<IVntPlayTitleImage> image = item.image;
  if (!image) {
    HRESULT hr = item.reference->get_TitleImage(image.Out());
    if (FAILED(hr)) return hr;
    if (!image) return E_UNEXPECTED;
  }
  ComPtr<IVntPlayTitleImageData> data;
  if (FAILED(image.As(IID_IVntPlayTitleImageData, data)) || !data) return E_UNEXPECTED;
  LONG w = 0, h = 0;
  HRESULT hr = image->GetImageInfo(&w, &h);
  if (FAILED(hr)) return hr;
  if (w < 1 || h < 1) return E_UNEXPECTED;
  std::vector<std::uint8_t> pixels;
  try {
    pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  hr = data->GetImageData(pixels.data(), static_cast<LONG>(pixels.size()));
  if (FAILED(hr)) return hr;
  return AppendImage(pixels.data(), w, h, item.start, item.length);
}

}  // namespace vnt::titles
