/*
 * Answers the wave-in queries from two sources joined into one numbering: names parsed from a text
 * list of PCM devices, then devices held in the registry of waveout.cpp. The list is read again on
 * each query, so nothing is cached between calls. The only state kept here is the list's path,
 * guarded by a mutex.
 */
#include "platform/mm/wavein.h"

#include "platform/mm/waveout.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <mutex>
#include <vector>

#include "platform/win/file.h"

namespace vantor::mm {
namespace {

std::mutex g_lock;
std::string g_listPath;

// Lines of the list read "CC-DD: id : name : playback 1 : capture 1".
std::vector<std::string> CaptureNames() {
  std::string path;
  {
    // The path is copied under the lock, so the file is read without holding it.
    std::lock_guard lk(g_lock);
    path = g_listPath.empty() ? "/proc/asound/pcm" : g_listPath;
  }
  std::vector<std::string> names;
  std::string text;
  vantor::win::ReadWholeFile(path, text);  // bounded; what cannot be read lists no device
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && names.size() < 64) {
    if (line.find("capture") == std::string::npos) continue;
    std::vector<std::string> parts;
    // For "00-01: abc : My Card : capture 1" the parts are "00-01", "abc", "My Card" and "capture
    // 1". Using <= lets a line that ends in a colon yield a last empty part.
    for (std::size_t pos = 0; pos <= line.size();) {
      std::size_t end = line.find(':', pos);
      if (end == std::string::npos) end = line.size();
      std::string p = line.substr(pos, end - pos);
      const auto b = p.find_first_not_of(' ');
      const auto e = p.find_last_not_of(' ');
      parts.push_back(b == std::string::npos ? std::string() : p.substr(b, e - b + 1));
      pos = end + 1;
    }
    // Prefers the third field, then the second, and takes the whole line when it has no colon.
    names.push_back(parts.size() > 2 && !parts[2].empty() ? parts[2] : (parts.size() > 1 ? parts[1] : line));
  }
  return names;
}

}  // namespace

bool RegisteredWaveDevice(WaveDirection direction, UINT index, WaveDeviceSpec* spec);  // waveout.cpp
UINT RegisteredWaveDeviceCount(WaveDirection direction);

UINT MachineCaptureDeviceCount() { return static_cast<UINT>(CaptureNames().size()); }

void SetWaveInListPath(const std::string& path) {
  std::lock_guard lk(g_lock);
  g_listPath = path;
}

}  // namespace vantor::mm

// The machine's own capture devices first, then those the drivers registered (the board's input).
extern "C" UINT waveInGetNumDevs() {
  return static_cast<UINT>(vantor::mm::CaptureNames().size()) +
         vantor::mm::RegisteredWaveDeviceCount(vantor::mm::WaveDirection::In);
}

extern "C" MMRESULT waveInGetDevCapsA(UINT_PTR id, WAVEINCAPSA* caps, UINT size) {
  if (!caps || size == 0) return MMSYSERR_INVALPARAM;
  const auto names = vantor::mm::CaptureNames();
  WAVEINCAPSA c{};
  if (id < names.size()) {
    // Copies at most 31 characters; the zeroed record supplies the terminator.
    const std::size_t n = std::min(names[id].size(), sizeof c.szPname - 1);
    std::memcpy(c.szPname, names[id].data(), n);
    c.dwFormats = 0x00000FFF;  // every PCM format up to 44.1 kHz stereo 16-bit
    c.wChannels = 2;
  } else {
    vantor::mm::WaveDeviceSpec spec;
    // The range check comes before the cast, so a 64-bit id cannot wrap onto a small index. With 2
    // machine devices, id 3 is registered device 1.
    if (id > 0xFFFFFFFFu ||
        !vantor::mm::RegisteredWaveDevice(vantor::mm::WaveDirection::In, static_cast<UINT>(id - names.size()), &spec))
      return MMSYSERR_BADDEVICEID;
    std::memcpy(c.szPname, spec.name.data(), std::min(spec.name.size(), sizeof c.szPname - 1));
    c.dwFormats = spec.formats;
    c.wChannels = spec.channels;
  }
  // A caller with a shorter record gets only the leading bytes that fit.
  std::memcpy(caps, &c, std::min<std::size_t>(size, sizeof c));
  return MMSYSERR_NOERROR;
}
