#include "VntPlayServer/titles/title_mover.h"

#include <algorithm>
#include <cmath>

#include "platform/com/com.h"
#include "platform/win/error.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace vnt::titles {

using timeline::kStopped;

namespace {
constexpr DWORD kFullPollMs = 50;
constexpr DWORD kQueueWaitMs = 333;

// How long a worker waits for the board to take frames: on a board that waits
// for the title (its clock may run unthrottled) a moment, else a poll.
DWORD FullPollMs(const timeline::FifoPlayer& player) { return player.Handshake() ? 1 : kFullPollMs; }
}  // namespace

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
    : FifoRunner(x0, y0, dx, dy),
      horizontal_(horizontal),
      forward_(forward),
      maxStep_(maxStep),
      phases_(phases),
      step_(maxStep) {}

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

HRESULT TitleMover::StartMover() {
  slots_ = std::unique_ptr<Slot[]>(new (std::nothrow) Slot[static_cast<std::size_t>(ring_)]);
  if (!slots_) return E_OUTOFMEMORY;
  haveSlots_ = true;
  return StartWorker(THREAD_PRIORITY_HIGHEST);
}

bool TitleMover::QueueEmpty() {
  std::lock_guard lock(queueLock_);
  return queue_.empty();
}

void TitleMover::QueueItem(std::unique_ptr<TitleMoverItem> item) {
  {
    std::lock_guard lock(queueLock_);
    queued_ += item->length;
    queue_.push_back(std::move(item));
  }
  NotifyQueued();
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

LONG TitleMover::LowestNeededColumn() {
  return LowestInUse(static_cast<LONG>(position_.load() + 1.999));
}

LONG TitleMover::LowestInUse(LONG unsent) {
  fifo_.player.SyncState();
  if (fifo_.player.State() == kStopped || !haveSlots_) return taken_.load();
  LONG current = 0;
  fifo_.player.CurrentFrame(&current);
  LONG lowest = unsent;
  for (int i = 0; i < ring_; ++i) {
    if (slots_[static_cast<std::size_t>(i)].frame.load() >= current)
      lowest = std::min(lowest, slots_[static_cast<std::size_t>(i)].column.load());
  }
  return lowest;
}

HRESULT TitleMover::PutFrame(LONG frame, double p0, double p1) {
  LONG c0 = 0, c1 = 0;
  const std::size_t bytes0 = Records(p0, 0, nullptr, &c0), bytes1 = Records(p1, 1, nullptr, &c1);
  auto& player = fifo_.player;
  BYTE* at = nullptr;
  HRESULT hr = player.WaitRoom(static_cast<LONG>(bytes0 + bytes1), &at);
  if (hr != S_OK) return hr;
  Records(p0, 0, at, &c0);
  Records(p1, 1, at + bytes0, &c1);
  if ((hr = player.AddData(frame, 0, VntKindTitleLines, static_cast<LONG>(bytes0))) != S_OK) return hr;
  if ((hr = player.AddData(frame, 1, VntKindTitleLines, static_cast<LONG>(bytes1))) != S_OK) return hr;
  if ((hr = player.EndFrame(frame)) != S_OK) return hr;
  // A frame the board has already passed is taken late, at its next frame:
  // until then its columns stay in use as that frame's.
  LONG current = frame;
  if (FAILED(player.CurrentFrame(&current))) current = frame;
  const LONG shownBy = std::max(frame, current);
  if (c0 > c1 + 1)
    MarkSlots(c1 + 1, c0 + WindowLength() - 1, shownBy);
  else
    MarkSlots(c0, c1 + WindowLength() - 1, shownBy);
  return S_OK;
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
    // Writing column n replaces column n - ring (a crawl's group, the three
    // before it too): only once no frame still to be shown reads it. The next
    // frame to be sent reads from the position's column (its group of 4).
    LONG next = static_cast<LONG>(position_.load());
    if (horizontal_) next -= next % 4;
    if (written_.load() - ring_ < LowestInUse(next)) return S_OK;
    player.SignalPrepared();
    Sleep(FullPollMs(player));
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
      Sleep(FullPollMs(player));
      continue;
    }
    if (next != cachedFrame_) {
      cachedSteps_[0] = cachedSteps_[1] = step_.load();
      cachedFrame_ = next;
    }
    const double s0 = cachedSteps_[0], s1 = cachedSteps_[1];
    const double p = position_.load();
    // The board waits for each frame of the strip that is queued; past its
    // end the title has nothing to give until more comes. The end is where
    // the item being written can give no further group (line) and nothing is
    // queued behind it: saying so any earlier lets an unthrottled board pass
    // frames the writer is still making, and they go on air late.
    if (available < p + L + s0 + s1) {
      if (itemEnd_ - available < (horizontal_ ? 4 : 1) && QueueEmpty()) player.SetProducing(false);
      return S_OK;
    }
    player.SetProducing(true);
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
  while (!Stopping()) {
    auto item = TakeItem();
    if (!item) {
      // Idle: whatever is left of the strip (a part group, a dropped queue) gives no frame.
      player.SetProducing(false);
      player.SignalPrepared();
      WaitQueued(kQueueWaitMs);
      continue;
    }
    hr = Feed(*item);
    item.reset();
    if (FAILED(hr)) return hr;
    if (hr == 1) break;  // deactivated: the stop is on its way
  }
  return S_OK;
}

HRESULT ReadTitlePixels(const ComPtr<IVntPlayTitleImage>& image, const ComPtr<IVntPlayTitleImageReference>& reference,
                        std::vector<std::uint8_t>& pixels, LONG* width, LONG* height) {
  ComPtr<IVntPlayTitleImage> picture = image;
  if (!picture) {
    HRESULT hr = reference->get_TitleImage(picture.Out());
    if (FAILED(hr)) return hr;
    if (!picture) return E_UNEXPECTED;
  }
  ComPtr<IVntPlayTitleImageData> data;
  if (FAILED(picture.As(IID_IVntPlayTitleImageData, data)) || !data) return E_UNEXPECTED;
  LONG w = 0, h = 0;
  HRESULT hr = picture->GetImageInfo(&w, &h);
  if (FAILED(hr)) return hr;
  if (w < 1 || h < 1) return E_UNEXPECTED;
  try {
    pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  hr = data->GetImageData(pixels.data(), static_cast<LONG>(pixels.size()));
  if (FAILED(hr)) return hr;
  *width = w;
  *height = h;
  return S_OK;
}

HRESULT TitleMover::Feed(TitleMoverItem& item) {
  itemEnd_ = written_.load() + item.length;
  if (!item.image && !item.reference) return AppendEmpty(item.length);
  std::vector<std::uint8_t> pixels;
  LONG w = 0, h = 0;
  HRESULT hr = ReadTitlePixels(item.image, item.reference, pixels, &w, &h);
  if (FAILED(hr)) return hr;
  return AppendImage(pixels.data(), w, h, item.start, item.length);
}

}  // namespace vnt::titles
