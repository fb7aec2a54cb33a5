// vantor-register: registers the deliverables of one or more folders in an
// emulated machine's registry (or removes them again).
//
//   vantor-register [--root DIR] [--unregister] [FOLDER...]
//
// Every .so of the folders (default: this program's own folder) is loaded;
// one that exports DllRegisterServer is a COM server and registers itself;
// one that exports DriverProc and VantorCodecFourCCs is a codec, registered
// for the codec host under each FourCC it declares; one that exports
// DriverProc and VantorCaptureDriver is a capture driver, registered as the
// first free "msvideo" device. Platform libraries (lib*.so) and test modules
// (names containing "test") are skipped. One line is printed per item.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"
#include "platform/win/registry/root.h"

namespace {

namespace fs = std::filesystem;

void Usage(std::FILE* to) {
  std::fprintf(to, "usage: vantor-register [--root DIR] [--unregister] [FOLDER...]\n");
}

bool IsCandidate(const fs::path& p) {
  const std::string name = p.filename().string();
  if (p.extension() != ".so" || name.rfind("lib", 0) == 0) return false;
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("test") == std::string::npos;
}

// Capture drivers are "msvideo", "msvideo1" .. "msvideo9" in Drivers32.
std::string CaptureValueName(int i) { return i == 0 ? "msvideo" : "msvideo" + std::to_string(i); }

bool RegisterCapture(const std::string& path, bool add, std::string& item) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  int freeSlot = -1;
  bool ok = !add;
  for (int i = 0; i <= 9; ++i) {
    char value[PATH_MAX + 1] = {};
    DWORD size = PATH_MAX, type = 0;
    const std::string name = CaptureValueName(i);
    LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    if (rc == ERROR_SUCCESS && type == REG_SZ && path == value) {
      if (add) {
        item = name;
        ok = true;
        freeSlot = -2;  // already there
        break;
      }
      if (RegDeleteValueA(key, name.c_str()) == ERROR_SUCCESS) item = name;
    } else if (rc != ERROR_SUCCESS && freeSlot == -1) {
      freeSlot = i;
    }
  }
  if (add && freeSlot >= 0) {
    const std::string name = CaptureValueName(freeSlot);
    ok = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        static_cast<DWORD>(path.size() + 1)) == ERROR_SUCCESS;
    if (ok) item = name;
  }
  RegCloseKey(key);
  return ok;
}

// Registers (or unregisters) one module; false when something failed.
bool Process(const std::string& path, bool unregister) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    std::fprintf(stderr, "vantor-register: cannot load %s\n", path.c_str());
    return false;
  }
  bool ok = true;
  auto serverFn = reinterpret_cast<HRESULT (*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, unregister ? "DllUnregisterServer" : "DllRegisterServer")));
  if (serverFn) {
    HRESULT hr = serverFn();
    if (SUCCEEDED(hr)) {
      std::printf("%s COM server %s\n", unregister ? "unregistered" : "registered", path.c_str());
    } else {
      std::fprintf(stderr, "vantor-register: %s of %s failed (0x%08X)\n",
                   unregister ? "DllUnregisterServer" : "DllRegisterServer", path.c_str(), static_cast<unsigned>(hr));
      ok = false;
    }
  }
  if (GetProcAddress(module, "DriverProc")) {
    if (GetProcAddress(module, "VantorCodecFourCCs")) {
      auto done = unregister ? vantor::vfw::UnregisterCodecModule(path) : vantor::vfw::RegisterCodecModule(path);
      for (const std::string& f : done)
        std::printf("%s codec vidc.%s %s\n", unregister ? "unregistered" : "registered", f.c_str(), path.c_str());
      if (done.empty() && !unregister) {
        std::fprintf(stderr, "vantor-register: codec %s declares no FourCC\n", path.c_str());
        ok = false;
      }
    }
    if (GetProcAddress(module, "VantorCaptureDriver")) {
      std::string item;
      if (RegisterCapture(path, !unregister, item)) {
        if (!item.empty())
          std::printf("%s capture driver %s %s\n", unregister ? "unregistered" : "registered", item.c_str(),
                      path.c_str());
      } else {
        std::fprintf(stderr, "vantor-register: no free capture device slot for %s\n", path.c_str());
        ok = false;
      }
    }
  }
  FreeLibrary(module);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders;
  bool unregister = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      std::error_code ec;
      fs::path root = fs::absolute(argv[++i], ec);
      if (ec || ::setenv("VANTOR_ROOT", root.c_str(), 1) != 0) {
        std::fprintf(stderr, "vantor-register: bad root %s\n", argv[i]);
        return 2;
      }
      vantor::ForgetMachineRoot();
      vantor::ForgetRegistryCache();
    } else if (a == "--unregister") {
      unregister = true;
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "vantor-register: unknown option or missing value: %s\n", a.c_str());
      Usage(stderr);
      return 2;
    } else {
      folders.push_back(a);
    }
  }
  if (folders.empty()) folders.push_back(vantor::win::ExecutableFolder());
  if (vantor::MachineRoot().empty()) {
    std::fprintf(stderr, "vantor-register: the machine root cannot be created\n");
    return 1;
  }

  bool ok = true;
  for (const std::string& folder : folders) {
    // Only the folder's own listing can fail the folder; an entry that cannot
    // be examined (a dangling link, one removed meanwhile) is skipped alone.
    std::error_code ec;
    std::vector<std::string> modules;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code entryError;
      if (!it->is_regular_file(entryError) || !IsCandidate(it->path())) continue;
      fs::path canonical = fs::canonical(it->path(), entryError);
      if (!entryError) modules.push_back(canonical.string());
    }
    if (ec) {
      std::fprintf(stderr, "vantor-register: cannot read folder %s\n", folder.c_str());
      ok = false;
      continue;
    }
    if (modules.empty()) {
      // Nothing failed, but a wrong or unbuilt folder must not pass in silence.
      std::printf("vantor-register: %s holds no library to %s\n", folder.c_str(), unregister ? "unregister" : "register");
      continue;
    }
    std::sort(modules.begin(), modules.end());
    for (const std::string& m : modules) ok = Process(m, unregister) && ok;
  }
  return ok ? 0 : 1;
}
