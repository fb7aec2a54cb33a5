// Emulated devices whose provider lives in an emulator library: the first open
// of such a device loads the library, whose load registers the provider. The
// library is looked for beside the platform layer, beside the program and in
// VANTOR_LIBDIR only.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/device.h"

namespace vantor::win {
namespace {

struct EmulatedDevice {
  const char* name;
  const char* library;
};
constexpr EmulatedDevice kEmulatedDevices[] = {
    {"vantor", "libvantor_emu_board.so"},
    {"vantor.vxd", "libvantor_emu_board.so"},
};

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string p(path, static_cast<std::size_t>(n));
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// The folder of the library that holds this code: the platform layer's.
std::string PlatformFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&PlatformFolder), &info) || !info.dli_fname) return {};
  std::string p = info.dli_fname;
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

bool LoadEmulator(const std::string& name) {
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& d : kEmulatedDevices) {
    if (key != d.name) continue;
    for (const auto& folder : EmulatorFolders()) {
      // Kept loaded for the life of the process: it owns the device model.
      if (dlopen((folder + "/" + d.library).c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> EmulatorFolders() {
  std::vector<std::string> folders{PlatformFolder(), ProgramFolder()};
  if (const char* lib = std::getenv("VANTOR_LIBDIR")) {
    // A colon-separated list, as LoadLibraryA reads it.
    std::string list = lib;
    for (std::size_t pos = 0; pos <= list.size();) {
      std::size_t end = list.find(':', pos);
      if (end == std::string::npos) end = list.size();
      folders.push_back(list.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  std::erase_if(folders, [](const std::string& f) { return f.empty() || f[0] != '/'; });
  return folders;
}

namespace {

struct Autoload {
  Autoload() { AddDeviceProviderLoader(LoadEmulator); }
} g_autoload;

}  // namespace
}  // namespace vantor::win
