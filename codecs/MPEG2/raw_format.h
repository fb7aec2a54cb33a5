// Uncompressed frame formats the codec reads and writes, judged on the bitmap
// header's biCompression and biBitCount.
#pragma once

#include "codecs/MPEG2/bitmap_header.h"

namespace kvif {

inline constexpr DWORD kFourCC_Y16 = MAKEFOURCC('Y', '1', '6', 0);
inline constexpr DWORD kFourCC_Y16A = MAKEFOURCC('Y', '1', '6', 'A');
inline constexpr DWORD kFourCC_YUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kFourCC_YVYU = MAKEFOURCC('Y', 'V', 'Y', 'U');
inline constexpr DWORD kFourCC_UYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');

// BI_RGB at 24 or 32 bits; Y16, YUY2, YVYU, UYVY at 16; Y16A at 24.
bool IsSupportedRawFormat(const BITMAPINFOHEADER* format);

}  // namespace kvif
