// The four-character codes of the DV codec: its kinds, the formats it accepts
// by default and the packed-YUV outputs.
#pragma once

#include "platform/vfw/bitmap.h"

namespace kvdv {

inline constexpr DWORD kFourCC_KVDV = MAKEFOURCC('K', 'V', 'D', 'V');
inline constexpr DWORD kFourCC_KV25 = MAKEFOURCC('K', 'V', '2', '5');
inline constexpr DWORD kFourCC_KV50 = MAKEFOURCC('K', 'V', '5', '0');
inline constexpr DWORD kFourCC_TEST = MAKEFOURCC('T', 'E', 'S', 'T');
inline constexpr DWORD kFourCC_NONE = MAKEFOURCC('N', 'O', 'N', 'E');
inline constexpr DWORD kFourCC_DVSD = MAKEFOURCC('D', 'V', 'S', 'D');
inline constexpr DWORD kFourCC_DSVD = MAKEFOURCC('D', 'S', 'V', 'D');
inline constexpr DWORD kFourCC_DV25 = MAKEFOURCC('D', 'V', '2', '5');
inline constexpr DWORD kFourCC_DV50 = MAKEFOURCC('D', 'V', '5', '0');
inline constexpr DWORD kFourCC_UYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
inline constexpr DWORD kFourCC_YUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kFourCC_YVYU = MAKEFOURCC('Y', 'V', 'Y', 'U');
inline constexpr DWORD kFourCC_Y16 = MAKEFOURCC('Y', '1', '6', 0);

}  // namespace kvdv
