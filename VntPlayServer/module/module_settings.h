// The play server's process-wide settings, read once when the library loads:
// the FIFO page limit and the list of FourCCs decoded as DV.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

namespace vnt::playserver {

inline constexpr int kDvFourCCSlots = 32;

struct DvFourCCList {
  std::uint32_t codes[kDvFourCCSlots] = {};
  int count = 0;
};

// HKCU "Software\Korvane\Zumclip\Settings\VantorPlayback", "MaxPageNumber"
// (a REG_DWORD only); 0 when missing.
DWORD ReadFifoPageLimit();
// HKCR "Software\Korvane\DV codec": "DVNameCount" and "DVName1".. (REG_DWORD
// only, at most 32), lower-cased; "dvsd" alone when none was read.
DvFourCCList ReadDvFourCCList();

// Each byte 'A'..'Z' lower-cased, the others kept.
std::uint32_t LowerFourCC(std::uint32_t code);

// The settings as loaded at attach.
void LoadModuleSettings();
DWORD FifoPageLimit();
void LoadDvFourCCList();
bool IsDvFourCC(std::uint32_t code);

}  // namespace vnt::playserver
