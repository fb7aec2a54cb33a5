/*
 * Keeps the process-wide registry of wave devices, one list per direction, and answers the
 * wave-out queries from it. Drivers append through RegisterWaveDevice; a device's index is its
 * position in its list, which stays fixed because nothing is removed. Lookups first make sure the
 * drivers are loaded, then copy the entry out under the lock.
 */
#include "platform/mm/waveout.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace vantor::mm {

// mixer.cpp: the drivers' libraries are loaded, and a registered mixer's number.
void EnsureMixerDriversLoaded();
bool MixerNumberOf(const std::shared_ptr<MixerDevice>& device, UINT* number);
// wavein.cpp: the number of the machine's own capture devices, ahead of the registered ones.
UINT MachineCaptureDeviceCount();

namespace {

struct WaveDevices {
  std::mutex lock;
  std::vector<WaveDeviceSpec> out, in;
};

WaveDevices& Devices() {
  // Allocated once and not freed, so it outlives the destructors of static objects at exit.
  static auto* d = new WaveDevices;  // drivers register from their load to the end of the process
  return *d;
}

}  // namespace

void RegisterWaveDevice(WaveDirection direction, WaveDeviceSpec spec) {
  std::lock_guard lk(Devices().lock);
  (direction == WaveDirection::Out ? Devices().out : Devices().in).push_back(std::move(spec));
}

bool RegisteredWaveDevice(WaveDirection direction, UINT index, WaveDeviceSpec* spec) {
  // Must come before the lock: a driver that registers while loading takes the same non-recursive
  // mutex in RegisterWaveDevice.
  EnsureMixerDriversLoaded();
  std::lock_guard lk(Devices().lock);
  const auto& list = direction == WaveDirection::Out ? Devices().out : Devices().in;
  if (index >= list.size()) return false;
  // A null spec turns the call into a plain existence check.
  if (spec) *spec = list[index];
  return true;
}

UINT RegisteredWaveDeviceCount(WaveDirection direction) {
  EnsureMixerDriversLoaded();
  std::lock_guard lk(Devices().lock);
  return static_cast<UINT>((direction == WaveDirection::Out ? Devices().out : Devices().in).size());
}

MMRESULT MixerOfWaveDevice(WaveDirection direction, UINT number, UINT* mixerNumber) {
  UINT index = number;
  if (direction == WaveDirection::In) {
    const UINT machine = MachineCaptureDeviceCount();
    if (number < machine) return MMSYSERR_NODRIVER;  // the machine's own devices have no mixer here
    // With 2 machine devices, number 3 becomes index 1 of the registered inputs.
    index = number - machine;
  }
  WaveDeviceSpec spec;
  if (!RegisteredWaveDevice(direction, index, &spec)) return MMSYSERR_BADDEVICEID;
  // The copied spec shares ownership of the mixer, which is looked up after the registry lock has
  // been released.
  if (!spec.mixer || !MixerNumberOf(spec.mixer, mixerNumber)) return MMSYSERR_NODRIVER;
  return MMSYSERR_NOERROR;
}

}  // namespace vantor::mm

using namespace vantor::mm;

extern "C" UINT waveOutGetNumDevs() { return RegisteredWaveDeviceCount(WaveDirection::Out); }

extern "C" MMRESULT waveOutGetDevCapsA(UINT_PTR id, WAVEOUTCAPSA* caps, UINT size) {
  if (!caps || size == 0) return MMSYSERR_INVALPARAM;
  WaveDeviceSpec spec;
  // Ids above 32 bits are refused before the cast could cut them down to a valid index.
  if (id > 0xFFFFFFFFu || !RegisteredWaveDevice(WaveDirection::Out, static_cast<UINT>(id), &spec))
    return MMSYSERR_BADDEVICEID;
  WAVEOUTCAPSA c{};
  std::memcpy(c.szPname, spec.name.data(), std::min(spec.name.size(), sizeof c.szPname - 1));
  c.dwFormats = spec.formats;
  c.wChannels = spec.channels;
  c.dwSupport = spec.support;
  // Copies no more than the size the caller gave, so a short record receives a prefix.
  std::memcpy(caps, &c, std::min<std::size_t>(size, sizeof c));
  return MMSYSERR_NOERROR;
}
