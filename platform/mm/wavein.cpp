#include "platform/mm/wavein.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace vantor::mm {
namespace {

std::mutex g_lock;
std::string g_listPath;

// Lines of the list read "CC-DD: id : name : playback 1 : capture 1".
std::vector<std::string> CaptureNames() {
  std::string path;
  {
    std::lock_guard lk(g_lock);
    path = g_listPath.empty() ? "/proc/asound/pcm" : g_listPath;
  }
  std::vector<std::string> names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line) && names.size() < 64) {
    if (line.find("capture") == std::string::npos) continue;
    std::vector<std::string> parts;
    for (std::size_t pos = 0; pos <= line.size();) {
      std::size_t end = line.find(':', pos);
      if (end == std::string::npos) end = line.size();
      std::string p = line.substr(pos, end - pos);
      const auto b = p.find_first_not_of(' ');
      const auto e = p.find_last_not_of(' ');
      parts.push_back(b == std::string::npos ? std::string() : p.substr(b, e - b + 1));
      pos = end + 1;
    }
    names.push_back(parts.size() > 2 && !parts[2].empty() ? parts[2] : (parts.size() > 1 ? parts[1] : line));
  }
  return names;
}

}  // namespace

void SetWaveInListPath(const std::string& path) {
  std::lock_guard lk(g_lock);
  g_listPath = path;
}

}  // namespace vantor::mm

extern "C" UINT waveInGetNumDevs() { return static_cast<UINT>(vantor::mm::CaptureNames().size()); }

extern "C" MMRESULT waveInGetDevCapsA(UINT_PTR id, WAVEINCAPSA* caps, UINT size) {
  if (!caps || size == 0) return MMSYSERR_INVALPARAM;
  const auto names = vantor::mm::CaptureNames();
  if (id >= names.size()) return MMSYSERR_BADDEVICEID;
  WAVEINCAPSA c{};
  const std::size_t n = std::min(names[id].size(), sizeof c.szPname - 1);
  std::memcpy(c.szPname, names[id].data(), n);
  c.dwFormats = 0x00000FFF;  // every PCM format up to 44.1 kHz stereo 16-bit
  c.wChannels = 2;
  std::memcpy(caps, &c, std::min<std::size_t>(size, sizeof c));
  return MMSYSERR_NOERROR;
}
