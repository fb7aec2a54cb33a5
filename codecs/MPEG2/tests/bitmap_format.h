// The bitmap header the kvif tests and benchmarks describe frames with: one
// plane of `bits` per pixel without row padding, so the image size is
// width x |height| x bits / 8 (a negative height is a top-down frame). The
// size defaults to one 16 x 16 macroblock.
#pragma once

#include <cstdlib>

#include "codecs/MPEG2/bitmap_header.h"

namespace kvif::test {

inline BITMAPINFOHEADER Format(DWORD compression, int bits, LONG w = 16, LONG h = 16) {
  BITMAPINFOHEADER f{};
  f.biSize = 40;
  f.biWidth = w;
  f.biHeight = h;
  f.biPlanes = 1;
  f.biBitCount = static_cast<WORD>(bits);
  f.biCompression = compression;
  f.biSizeImage = static_cast<DWORD>(static_cast<long long>(w) * std::llabs(h) * bits / 8);
  return f;
}

}  // namespace kvif::test
