// The board's audio mixer as the machine's mixer device: manufacturer 228,
// product 3, a speakers destination with line in, wave out, CD and microphone,
// and a recording destination. Its control values belong to the machine: they
// live in VANTOR_ROOT/board/mixer.levels under a lock, so every program sees
// the same levels and hears of changes made by another.
#pragma once

#include <memory>

#include "platform/mm/mixer.h"

namespace vantor::emu {

// Control identifiers of the board mixer (tests and tools use them).
enum BoardMixerControl : DWORD {
  kMasterVolume = 1,
  kMasterMute = 2,
  kLineVolume = 3,
  kLineMute = 4,
  kWaveVolume = 5,
  kWaveMute = 6,
  kCdVolume = 7,
  kCdMute = 8,
  kMicVolume = 9,
  kMicMute = 10,
  kRecordSource = 11,
  kRecordLineVolume = 12,
  kRecordCdVolume = 13,
  kRecordMicVolume = 14,
};

std::shared_ptr<vantor::mm::MixerDevice> MakeBoardMixerDevice();

}  // namespace vantor::emu
