// Wave devices that drivers put on the machine's list (the board's audio output and input),
// each tied to the mixer device that adjusts it, and wave-out capabilities. Wave-in devices
// the driver registers follow the machine's own capture devices (wavein.h).
#pragma once

#include <memory>
#include <string>

#include "platform/mm/mixer.h"
#include "platform/mm/wavein.h"

#pragma pack(push, 1)
struct WAVEOUTCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
#pragma pack(pop)
static_assert(sizeof(WAVEOUTCAPSA) == 52, "WAVEOUTCAPSA layout");

inline constexpr DWORD WAVECAPS_VOLUME = 0x0004;
inline constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;
inline constexpr DWORD WAVECAPS_SAMPLEACCURATE = 0x0020;

extern "C" {
UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsA(UINT_PTR uDeviceID, WAVEOUTCAPSA* caps, UINT cbwoc);
}

namespace vantor::mm {

enum class WaveDirection { Out, In };

struct WaveDeviceSpec {
  std::string name;               // the product name (at most 31 characters are shown)
  DWORD formats = 0x00000FFF;     // WAVE_FORMAT_* bits
  WORD channels = 2;
  DWORD support = 0;              // WAVECAPS_* (wave-out only)
  std::shared_ptr<MixerDevice> mixer;  // registered with RegisterMixerDevice; null: no mixer
};

// Adds a device at the end of its direction's list; devices stay for the process's life.
void RegisterWaveDevice(WaveDirection direction, WaveDeviceSpec spec);
// The mixer device number of a registered device (by its number in the direction's list, as
// mixerGetID takes it): MMSYSERR_BADDEVICEID for no such device, MMSYSERR_NODRIVER when the
// device has no mixer.
MMRESULT MixerOfWaveDevice(WaveDirection direction, UINT number, UINT* mixerNumber);

// Tests: a mixer device whose capabilities cannot be read (mixerGetDevCapsA fails with
// MMSYSERR_NODRIVER), as a device whose driver does not answer.
void SetMixerDeviceReadable(UINT number, bool readable);

}  // namespace vantor::mm
