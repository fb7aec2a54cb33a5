// Wave-in device names: the machine's sound capture devices (ALSA's capture
// devices where there are any, none otherwise).
#pragma once

#include <string>

#include "platform/mm/mmsystem.h"

#pragma pack(push, 1)
struct WAVEINCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
#pragma pack(pop)
static_assert(sizeof(WAVEINCAPSA) == 48, "WAVEINCAPSA layout");

extern "C" {
UINT waveInGetNumDevs();
MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, WAVEINCAPSA* caps, UINT cbwic);
}

namespace vantor::mm {
// Where the capture devices are listed (ALSA's pcm list by default); tests
// point it at a file of their own. An empty path restores the default.
void SetWaveInListPath(const std::string& path);
}  // namespace vantor::mm
