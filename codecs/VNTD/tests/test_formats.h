// Bitmap headers for the vntd tests.
#pragma once

#include "platform/vfw/bitmap.h"

namespace vntd::test {

inline BITMAPINFOHEADER Header(int w, int h, DWORD compression, WORD bits) {
  BITMAPINFOHEADER b{};
  b.biSize = sizeof b;
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = bits;
  b.biCompression = compression;
  b.biSizeImage = static_cast<DWORD>(static_cast<long long>(w) * (h < 0 ? -h : h) * bits / 8);
  return b;
}

}  // namespace vntd::test
