// The FourCCs the board-format codec takes and gives.
#pragma once

#include "platform/win/types.h"

namespace vntd {

// MAKEFOURCC puts the first character in the lowest byte, so the characters lie in reading order
// in little-endian memory.
inline constexpr DWORD kFourCCVntt = MAKEFOURCC('V', 'N', 'T', 'T');
inline constexpr DWORD kFourCCVntd = MAKEFOURCC('V', 'N', 'T', 'D');
inline constexpr DWORD kFourCCUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
inline constexpr DWORD kFourCCYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kFourCCYvyu = MAKEFOURCC('Y', 'V', 'Y', 'U');
// The fourth byte is zero, so a code padded with a space does not match.
inline constexpr DWORD kFourCCY16 = MAKEFOURCC('Y', '1', '6', '\0');
inline constexpr DWORD kFourCCY16A = MAKEFOURCC('Y', '1', '6', 'A');
inline constexpr DWORD kFourCCNone = MAKEFOURCC('N', 'O', 'N', 'E');

}  // namespace vntd
