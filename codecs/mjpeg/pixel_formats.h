// The uncompressed formats of the codec's raw side and how they are classified.
#pragma once

#include "platform/vfw/bitmap.h"
#include "platform/win/types.h"

namespace kvmj {

inline constexpr DWORD kFourCC_UYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
inline constexpr DWORD kFourCC_YUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kFourCC_YVYU = MAKEFOURCC('Y', 'V', 'Y', 'U');
inline constexpr DWORD kFourCC_Y16 = MAKEFOURCC('Y', '1', '6', 0);
inline constexpr DWORD kFourCC_KVMJ = MAKEFOURCC('K', 'V', 'M', 'J');
inline constexpr DWORD kFourCC_MJPG = MAKEFOURCC('M', 'J', 'P', 'G');

// Format classes of a bitmap format.
inline constexpr int FormatClassYuv = 12345;
inline constexpr int FormatClassRgb = 12346;
inline constexpr int FormatClassOther = 12347;

// The four characters as a terminated text, upper-cased, packed again.
DWORD UpperFourCC(DWORD fourCC);
int FormatClassOf(const BITMAPINFOHEADER* format);

}  // namespace kvmj
