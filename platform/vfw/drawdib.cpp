/*
 * Hands uncompressed or compressed images to one process-wide sink instead of drawing them.
 * Handles come from DrawDibOpen and stay valid until DrawDibClose; the other calls check them
 * against a set guarded by the same lock as the sink. DrawDibDraw measures the image from its
 * header and passes the sink the caller's pointers, both rectangles and the byte count.
 */
#include "platform/vfw/drawdib.h"

#include <mutex>
#include <set>

namespace {

struct DrawDib {
  bool begun = false;
};

std::mutex gDrawLock;
std::set<DrawDib*>& Handles() {
  static auto* s = new std::set<DrawDib*>;
  return *s;
}
vantor::vfw::DrawDibSink& Sink() {
  static auto* s = new vantor::vfw::DrawDibSink;
  return *s;
}

bool Valid(HDRAWDIB h) {
  std::lock_guard lock(gDrawLock);
  return h && Handles().count(static_cast<DrawDib*>(h)) != 0;
}

// Bytes of the image a header describes; 0 when it is implausible.
std::size_t ImageBytes(const BITMAPINFOHEADER* b) {
  if (!b || b->biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (b->biWidth <= 0 || b->biWidth > 65536 || b->biHeight == 0 || b->biHeight > 65536 || b->biHeight < -65536)
    return 0;
  // Compressed sizes cannot be computed from the dimensions, so the header's own figure is used;
  // if that is 0, the image is refused.
  if (b->biCompression != BI_RGB && b->biCompression != BI_BITFIELDS) return b->biSizeImage;
  if (b->biBitCount == 0 || b->biBitCount > 32) return 0;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which round up to 128, or 16
  // bytes.
  const std::size_t stride = ((static_cast<std::size_t>(b->biWidth) * b->biBitCount + 31) / 32) * 4;
  // A negative height marks a top-down image; only its magnitude counts for the size.
  const std::size_t height = static_cast<std::size_t>(b->biHeight < 0 ? -static_cast<long>(b->biHeight) : b->biHeight);
  return stride * height;
}

}  // namespace

namespace vantor::vfw {
void SetDrawDibSink(DrawDibSink sink) {
  std::lock_guard lock(gDrawLock);
  Sink() = std::move(sink);
}
}  // namespace vantor::vfw

extern "C" {

HDRAWDIB DrawDibOpen() {
  auto* d = new DrawDib;
  std::lock_guard lock(gDrawLock);
  Handles().insert(d);
  return d;
}

BOOL DrawDibClose(HDRAWDIB hdd) {
  auto* d = static_cast<DrawDib*>(hdd);
  {
    std::lock_guard lock(gDrawLock);
    if (!hdd || Handles().erase(d) == 0) return FALSE;
  }
  delete d;
  return TRUE;
}

BOOL DrawDibBegin(HDRAWDIB hdd, HDC, int, int, LPBITMAPINFOHEADER lpbi, int, int, UINT) {
  if (!Valid(hdd) || ImageBytes(lpbi) == 0) return FALSE;
  static_cast<DrawDib*>(hdd)->begun = true;
  return TRUE;
}

BOOL DrawDibEnd(HDRAWDIB hdd) {
  if (!Valid(hdd)) return FALSE;
  static_cast<DrawDib*>(hdd)->begun = false;
  return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst, LPBITMAPINFOHEADER lpbi,
                 LPVOID lpBits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT wFlags) {
  if (!Valid(hdd)) return FALSE;
  if (wFlags & (DDF_DONTDRAW | DDF_UPDATE)) return TRUE;  // nothing is kept to redraw
  const std::size_t bytes = ImageBytes(lpbi);
  if (bytes == 0 || !lpBits) return FALSE;
  vantor::vfw::DrawDibSink sink;
  {
    std::lock_guard lock(gDrawLock);
    // Copied so that it runs without the lock and may call back into these functions.
    sink = Sink();
  }
  // With no sink set, the draw still reports success.
  if (sink) sink({hdc, xDst, yDst, dxDst, dyDst, lpbi, lpBits, bytes, xSrc, ySrc, dxSrc, dySrc, wFlags});
  return TRUE;
}

// No palettes here: nothing ever changes.
UINT DrawDibRealize(HDRAWDIB, HDC, BOOL) { return 0; }

}  // extern "C"
