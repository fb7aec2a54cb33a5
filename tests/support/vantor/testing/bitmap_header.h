// A picture's description as a codec's client fills it in: width x height
// (a negative height is top-down), `bits` per pixel, one plane.
#pragma once

#include <cstdlib>

#include "platform/vfw/bitmap.h"

namespace vantor::testing {

// `sizeImage` as given (0: the codec works it out).
inline BITMAPINFOHEADER BitmapHeader(LONG width, LONG height, int bits, DWORD compression, DWORD sizeImage) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = compression;
  h.biSizeImage = sizeImage;
  return h;
}

// An uncompressed picture: its size is the whole picture's bytes.
inline BITMAPINFOHEADER PictureHeader(LONG width, LONG height, int bits, DWORD compression = BI_RGB) {
  return BitmapHeader(width, height, bits, compression,
                      static_cast<DWORD>(std::labs(width) * std::labs(height) * (bits / 8)));
}

}  // namespace vantor::testing
