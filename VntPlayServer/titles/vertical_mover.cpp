// The roll: lines of the strip, each filtered into every phase plane with the
// line above and the line below once the line below exists.
#include <algorithm>
#include <cstring>

#include "VntPlayServer/titles/title_kernels.h"
#include "VntPlayServer/titles/title_mover.h"

namespace vnt::titles {

// Feeds a vertically moving title into the ring line by line and tells the board where to read
// each output line. OpenOnBoard sizes the ring and starts the worker, which then hands each
// stretch to AppendEmpty or AppendImage, and these pass single lines to AppendLine. That waits for
// a free slot, filters the last three lines into the phase planes and calls SendFrames, which
// comes back to Records for the line lists.
VerticalTitleMover::VerticalTitleMover(bool up, double maxStep, LONG x0, LONG y0, LONG dx, LONG dy, int precision)
    : TitleMover(false, up, maxStep, 1 << std::clamp(precision, 0, 3), x0, y0, dx, dy) {
  try {
    for (auto& l : lines_) {
      l.resize(static_cast<std::size_t>(std::max<LONG>(dx, 0)) * 4);
      FillBlack(l);
    }
  } catch (...) {
    buffersOk_ = false;
  }
}

// Called here because the worker uses lines_ and this class's overrides, which are gone once a
// base destructor runs.
VerticalTitleMover::~VerticalTitleMover() { Shutdown(); }

HRESULT VerticalTitleMover::OpenOnBoard(IVntBoard* board, int maxFrames, int minFrames) {
  // The constructor catches a failed allocation, so it is reported here.
  if (!buffersOk_) return E_OUTOFMEMORY;
  maxFrames_ = maxFrames;
  if (maxStep_ < 0.000001) return E_INVALIDARG;
  const double need = 2.0 * maxFrames * maxStep_ + 8.5 + dy_;
  if (need < 12 || need > 1e8) return E_INVALIDARG;
  // Two fields a frame at maxStep_ each, plus the window: 25 frames at 2 lines a field and dy_ 576
  // give 108 + 576 = 684 lines.
  ring_ = static_cast<int>(2.0 * maxFrames * maxStep_ + 8.5) + dy_;
  page_ = ChoosePages(dx_);
  const std::int64_t frameBytes = std::int64_t{page_.pages} * dy_ * 8;
  const std::int64_t fifoBytes = (maxFrames + 1) * frameBytes, minFifoBytes = (minFrames + 1) * frameBytes;
  if (fifoBytes > 0x7FFFFFFF) return E_INVALIDARG;
  const std::int64_t lineSet = std::int64_t{page_.pages} * phases_ * page_.pageSize;  // one line in every plane
  const std::int64_t least = (static_cast<int>(2.0 * minFrames * maxStep_ + 4.5) + dy_) * lineSet;
  LONG granted = 0;
  HRESULT hr = OpenFifoAndMemory(board, static_cast<LONG>(fifoBytes), static_cast<LONG>(minFifoBytes),
                                 ring_ * lineSet, least, &granted);
  if (FAILED(hr)) return hr;
  // A smaller grant shortens the ring to whole lines. This must be settled before StartMover,
  // since the slot table and the plane stride depend on ring_.
  ring_ = std::min<int>(ring_, static_cast<int>(granted / lineSet));
  if (ring_ < dy_ + 2 || static_cast<std::size_t>(phases_) * PlaneBytes() > memorySize_) return E_OUTOFMEMORY;
  return StartMover();
}

void VerticalTitleMover::ResetStrip(LONG) {
  // Keeps the last lines of an earlier run from blending into the first of this one.
  for (auto& l : lines_) FillBlack(l);
}

HRESULT VerticalTitleMover::AppendEmpty(LONG length) {
  for (LONG i = 0; i < length; ++i) {
    const HRESULT hr = AppendLine(nullptr, 0, 0, 0);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT VerticalTitleMover::AppendImage(const std::uint8_t* pixels, int width, int height, LONG start,
                                        LONG length) {
  if (start < 0 || length < 0 || start + length > height) return E_INVALIDARG;
  for (LONG i = 0; i < length; ++i) {
    // Up, the picture enters with its top line first; down, with its bottom line.
    const int row = forward_ ? start + i : start + length - 1 - i;
    const HRESULT hr = AppendLine(pixels, width, height, row);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT VerticalTitleMover::AppendLine(const std::uint8_t* pixels, int width, int, int row) {
  // Must come before the write: the slot still holds line n - ring_, which a queued frame may
  // read.
  HRESULT hr = WaitSlot();
  if (hr != S_OK) return hr;
  std::vector<std::uint8_t>& newest = lines_[forward_ ? 2 : 0];
  FillBlack(newest);
  if (pixels) {
    // Centres the picture: with dx_ 720, a width of 700 starts at pixel 10, and one of 740 loses
    // 10 on each side.
    const int left = width < dx_ ? (dx_ - width) / 2 : 0;
    const int skipped = width > dx_ ? (width - dx_) / 2 : 0;
    const int count = std::min<int>(width, dx_);
    std::memcpy(newest.data() + static_cast<std::size_t>(left) * 4,
                pixels + (static_cast<std::size_t>(row) * width + skipped) * 4, static_cast<std::size_t>(count) * 4);
  }
  const LONG n = written_.load();
  const int slot = forward_ ? static_cast<int>(n % ring_) : ring_ - static_cast<int>(n % ring_) - 1;
  const int ppp = page_.pixelsPerPage;
  for (int i = 0; i < page_.pages; ++i) {
    const int first = i * ppp, count = std::min(ppp, static_cast<int>(dx_) - first);
    if (count <= 0) break;
    const std::size_t at = static_cast<std::size_t>(first) * 4;
    for (int j = 0; j < phases_; ++j) {
      std::uint8_t* dst = memory_ + j * PlaneBytes() + static_cast<std::size_t>(slot) * LineBytes() +
                          static_cast<std::size_t>(i) * page_.pageSize;
      // The middle input is line n - 1, so slot n holds that line filtered with both its
      // neighbours.
      VerticalKernelFor(RollPlaneStep(j, phases_))(lines_[0].data() + at, lines_[1].data() + at,
                                                    lines_[2].data() + at, dst, count);
    }
  }
  if (forward_)
    std::rotate(std::begin(lines_), std::begin(lines_) + 1, std::end(lines_));  // first <- second <- third <- first
  else
    std::rotate(std::begin(lines_), std::begin(lines_) + 2, std::end(lines_));  // third <- second <- first <- third
  LabelSlot(slot, n);
  written_ = n + 1;
  return SendFrames(n + 1);
}

std::size_t VerticalTitleMover::Records(double p, int field, std::uint8_t* out, LONG* firstLine) {
  LONG h = static_cast<LONG>(p + 0.5);
  int k = std::min(phases_ - 1, static_cast<int>((p + 0.5 - h) * phases_));
  *firstLine = h;
  if (!forward_) {
    // Mirrors the window into the backward ring; the two added rings keep the result positive.
    // With ring_ 100, dy_ 10 and h 5 it gives 186, so the top row reads slot 86 and the bottom row
    // slot 95. The phase is mirrored too, as h now falls while p grows.
    h = ring_ * (h / ring_ + 2) - dy_ - h + 1;
    k = phases_ - 1 - k;
  }
  const int ppp = page_.pixelsPerPage;
  std::size_t bytes = 0;
  for (int i = field; i < dy_; i += 2) {
    const std::size_t line = static_cast<std::size_t>((h + i) % ring_);
    for (int s = 0; s < page_.pages; ++s) {
      const int count = std::min(ppp, static_cast<int>(dx_) - s * ppp);
      if (count <= 0) break;
      // Each record is a byte offset into the title memory and a byte count, at 3 bytes a filtered
      // pixel.
      const LONG rec[2] = {static_cast<LONG>(line * LineBytes() + k * PlaneBytes() +
                                             static_cast<std::size_t>(s) * page_.pageSize),
                           static_cast<LONG>(count * 3)};
      if (out) std::memcpy(out + bytes, rec, 8);
      bytes += 8;
    }
  }
  return bytes;
}

}  // namespace vnt::titles
