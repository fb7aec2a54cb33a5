// The crawl: columns of the strip in groups of 4, each group filtered into
// every phase plane when the group after it exists (its right neighbours).
#include <algorithm>
#include <cstring>

#include "VntPlayServer/titles/title_kernels.h"
#include "VntPlayServer/titles/title_mover.h"

namespace vnt::titles {

namespace {

// Filters the title strip in groups of four columns into a ring of board memory pages, and turns a
// position into the transfer records of one field. AppendImage and AppendEmpty go through
// AppendColumn, which fills one of two work groups and on each fourth column calls FilterGroup,
// then SendFrames. Records reads the same ring back as offsets and lengths, so its slot arithmetic
// must stay matched to FilterGroup's. OpenOnBoard has to size the ring first.
struct Segment {
  std::size_t offset, bytes;
};

}  // namespace

// Precision 0 to 3 gives 2, 4, 8 or 16 phases. A work group holds 4 columns of 4 bytes, hence 16
// bytes a row. A failed allocation is only noted here and reported by OpenOnBoard.
HorizontalTitleMover::HorizontalTitleMover(bool left, double maxStep, LONG x0, LONG y0, LONG dx, LONG dy,
                                           int precision)
    : TitleMover(true, left, maxStep, 2 << std::clamp(precision, 0, 3), x0, y0, dx, dy) {
  try {
    for (auto& w : work_) {
      w.resize(static_cast<std::size_t>(std::max<LONG>(dy, 0)) * 16);
      FillBlack(w);
    }
  } catch (...) {
    buffersOk_ = false;
  }
}

HorizontalTitleMover::~HorizontalTitleMover() { Shutdown(); }

HRESULT HorizontalTitleMover::OpenOnBoard(IVntBoard* board, int maxFrames, int minFrames) {
  if (!buffersOk_) return E_OUTOFMEMORY;
  maxFrames_ = maxFrames;
  if (maxStep_ < 0.000001) return E_INVALIDARG;
  // Checked as a double first, so that the cast to int below stays in range. With 50 frames, a
  // step of 4 and 720 columns the ring needs 408 + 720 = 1128 columns.
  const double need = 2.0 * maxFrames * maxStep_ + 8.5 + dx_;
  if (need < 12 || need > 1e8) return E_INVALIDARG;
  const int c = static_cast<int>(2.0 * maxFrames * maxStep_ + 8.5) + dx_;
  page_ = ChoosePages(c);
  ring_ = page_.pages * page_.pixelsPerPage;
  // A span of dx_ columns touches at most this many pages, and each piece costs one 8-byte record
  // on every line.
  const std::int64_t recordBytes = ((dx_ - 1) / page_.pixelsPerPage + 2) * std::int64_t{dy_} * 8;
  const std::int64_t fifoBytes = (maxFrames + 1) * recordBytes, minFifoBytes = (minFrames + 1) * recordBytes;
  if (fifoBytes > 0x7FFFFFFF) return E_INVALIDARG;
  const std::int64_t pageBytes = std::int64_t{phases_} * dy_ * page_.pageSize;
  const std::int64_t least =
      ((static_cast<int>(2.0 * minFrames * maxStep_ + 4.5) + dx_ - 1) / page_.pixelsPerPage + 1) * pageBytes;
  LONG granted = 0;
  HRESULT hr = OpenFifoAndMemory(board, static_cast<LONG>(fifoBytes), static_cast<LONG>(minFifoBytes),
                                 page_.pages * pageBytes, least, &granted);
  if (FAILED(hr)) return hr;
  const int pages = static_cast<int>(granted / pageBytes);
  if (pages < page_.pages) {
    page_.pages = pages;
    ring_ = pages * page_.pixelsPerPage;
  }
  if (ring_ < dx_ + 4 || static_cast<std::size_t>(phases_) * PlaneBytes() > memorySize_) return E_OUTOFMEMORY;
  return StartMover();
}

void HorizontalTitleMover::ResetStrip(LONG) {
  for (auto& w : work_) FillBlack(w);
  newer_ = 0;
}

HRESULT HorizontalTitleMover::AppendEmpty(LONG length) {
  for (LONG i = 0; i < length; ++i) {
    const HRESULT hr = AppendColumn(nullptr, 0, 0, 0);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT HorizontalTitleMover::AppendImage(const std::uint8_t* pixels, int width, int height, LONG start,
                                          LONG length) {
  if (start < 0 || length < 0 || start + length > width) return E_INVALIDARG;
  for (LONG i = 0; i < length; ++i) {
    // To the right the picture enters with its last column first.
    const int column = forward_ ? start + i : start + length - 1 - i;
    const HRESULT hr = AppendColumn(pixels, width, height, column);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT HorizontalTitleMover::AppendColumn(const std::uint8_t* pixels, int width, int height, int column) {
  HRESULT hr = WaitSlot();
  if (hr != S_OK) return hr;
  const LONG n = written_.load();
  // Mirrored, a group fills from its right end: column 5 goes to place 1 when moving left, to
  // place 2 when moving right.
  const int at = forward_ ? n % 4 : 3 - n % 4;
  std::uint8_t* dst = work_[newer_].data() + at * 4;
  // Centred across the movement; rows are read top line first, as title images keep them.
  const int above = pixels && height < dy_ ? (dy_ - height) / 2 : 0;
  const int skipped = pixels && height > dy_ ? (height - dy_) / 2 : 0;
  for (int r = 0; r < dy_; ++r, dst += 16) {
    const int row = r - above + skipped;
    if (pixels && row >= 0 && row < height)
      std::memcpy(dst, pixels + (static_cast<std::size_t>(row) * width + column) * 4, 4);
    else
      std::memcpy(dst, &kBlackTransparent, 4);
  }
  // Counted before filtering, as FilterGroup works out the slot from the new count. An unfinished
  // group stays unsent until its fourth column comes.
  written_ = n + 1;
  if ((n + 1) % 4 != 0) return S_OK;
  FilterGroup();
  return SendFrames(n + 1);
}

void HorizontalTitleMover::FilterGroup() {
  const LONG w = written_.load();
  const int older = 1 - newer_;
  // To the left the older group is stored, the new one its right neighbours;
  // to the right (mirrored) the new group is stored beside the older one.
  const std::uint8_t* group = forward_ ? work_[older].data() : work_[newer_].data();
  const std::uint8_t* next = forward_ ? work_[newer_].data() : work_[older].data();
  // To the left, w = 8 puts columns 0 to 3 into slots 4 to 7, labelled 4 to 7. To the right, w = 4
  // fills the last four slots, labelled 3 down to 0. Both need pixelsPerPage to be a multiple of
  // 4, or a group would cross a page edge.
  const int slot = forward_ ? static_cast<int>((w - 4) % ring_) : ring_ - static_cast<int>((w - 4) % ring_) - 4;
  const std::size_t base = static_cast<std::size_t>(slot / page_.pixelsPerPage) * page_.pageSize +
                           3 * static_cast<std::size_t>(slot % page_.pixelsPerPage);
  for (int k = 0; k < phases_; ++k)
    HorizontalKernelFor(CrawlPlaneShift(k, phases_))(group, next, memory_ + k * PlaneBytes() + base, RowBytes(),
                                                      dy_);
  newer_ = older;
  for (int i = 0; i < 4; ++i) LabelSlot(slot + i, forward_ ? w - 4 + i : w - 1 - i);
}

std::size_t HorizontalTitleMover::Records(double p, int field, std::uint8_t* out, LONG* firstColumn) {
  LONG s = static_cast<LONG>(p);
  s -= s % 4;
  // The phase is the part of the four-column step already covered: with 8 phases, p = 10.5 gives s
  // = 8 and k = 8 * 2.5 / 4 = 5.
  int k = std::min(phases_ - 1, static_cast<int>(phases_ * (p - s) / 4));
  *firstColumn = s;
  if (!forward_) {
    // Slots run backwards here, and the added ring lengths keep the result positive. With ring_
    // 1024, dx_ 720 and s 8 this is 1321, rounded to 1320: slots 296 to 1015, which hold labels
    // 727 down to 8.
    s = ring_ * (s / ring_ + 2) - dx_ - s + 1;
    s -= s % 4;
    k = phases_ - 1 - k;
  }
  std::vector<Segment> segs;
  const int ppp = page_.pixelsPerPage;
  for (LONG col = s, left = dx_; left > 0;) {
    const int inPage = static_cast<int>(col % ppp);
    const LONG n = std::min<LONG>(left, ppp - inPage);
    segs.push_back({static_cast<std::size_t>((col / ppp) % page_.pages) * page_.pageSize +
                         3 * static_cast<std::size_t>(inPage),
                     3 * static_cast<std::size_t>(n)});
    col += n;
    left -= n;
  }
  std::size_t bytes = 0;
  for (int line = field; line < dy_; line += 2) {
    for (const Segment& seg : segs) {
      const LONG rec[2] = {static_cast<LONG>(seg.offset + k * PlaneBytes() + line * RowBytes()),
                           static_cast<LONG>(seg.bytes)};
      // With out null only the size is worked out.
      if (out) std::memcpy(out + bytes, rec, 8);
      bytes += 8;
    }
  }
  return bytes;
}

}  // namespace vnt::titles
