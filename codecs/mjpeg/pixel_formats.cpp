/*
 * Sorts a bitmap format into RGB, packed YUV or other, folding the FourCC's case first so that
 * lower-case spellings match.
 */
#include "codecs/mjpeg/pixel_formats.h"

#include <cctype>
#include <cstring>

namespace kvmj {

DWORD UpperFourCC(DWORD fourCC) {
  char c[4];
  std::memcpy(c, &fourCC, 4);
  // Stops at the first zero byte, so Y16 keeps its zero fourth character.
  for (int i = 0; i < 4 && c[i]; ++i) c[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c[i])));
  std::memcpy(&fourCC, c, 4);
  return fourCC;
}

int FormatClassOf(const BITMAPINFOHEADER* f) {
  if (!f) return FormatClassOther;
  if (f->biCompression == BI_RGB) return FormatClassRgb;
  switch (UpperFourCC(f->biCompression)) {
    case kFourCC_UYVY: case kFourCC_YUY2: case kFourCC_Y16: case kFourCC_YVYU: return FormatClassYuv;
    default: return FormatClassOther;
  }
}

}  // namespace kvmj
