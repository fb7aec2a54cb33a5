/*
 * Decides from a bitmap header's compression code and bit depth whether the codec handles that raw
 * format; null is refused.
 */
#include "codecs/MPEG2/raw_format.h"

namespace kvif {

bool IsSupportedRawFormat(const BITMAPINFOHEADER* f) {
  if (!f) return false;
  switch (f->biCompression) {
    case BI_RGB: return f->biBitCount == 24 || f->biBitCount == 32;
    case kFourCC_Y16: case kFourCC_YUY2: case kFourCC_YVYU: case kFourCC_UYVY: return f->biBitCount == 16;
    case kFourCC_Y16A: return f->biBitCount == 24;
    default: return false;
  }
}

}  // namespace kvif
