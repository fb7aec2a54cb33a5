/*
 * Keeps one record for each installable driver, found by its resolved file path or by its entry
 * function, and sends the load and free messages around its first and last open. A caller gets the
 * record from ModuleForPath or ModuleForProc, calls BeginOpen before the driver's instance opens,
 * and EndOpen once that instance has closed or failed to open. Between the two calls the handle
 * maps to its record, which is how GetDriverModuleHandle finds the module. The path and function
 * tables share one lock, the handle table has another, and each record has its own for the open
 * count.
 */
#include "platform/vfw/driver_module.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"

namespace vantor::vfw::detail {

namespace {
std::mutex gModulesLock;
// Modules live to the end of the process: instances may hold them from any thread.
std::map<std::string, DriverModule*>& ByPath() {
  // Allocated once and not deleted, so no destructor takes the table away at exit while another
  // thread still uses it.
  static auto* m = new std::map<std::string, DriverModule*>;
  return *m;
}
std::map<DRIVERPROC, DriverModule*>& ByProc() {
  static auto* m = new std::map<DRIVERPROC, DriverModule*>;
  return *m;
}
// The handles being served, from the start of their open to the end of their close.
std::mutex gHandlesLock;
std::map<HDRVR, DriverModule*>& Handles() {
  static auto* m = new std::map<HDRVR, DriverModule*>;
  return *m;
}
void Bind(HDRVR handle, DriverModule* m) {
  std::lock_guard lock(gHandlesLock);
  Handles()[handle] = m;
}
void Unbind(HDRVR handle) {
  std::lock_guard lock(gHandlesLock);
  Handles().erase(handle);
}
}  // namespace

DriverModule* ModuleForHandle(HDRVR handle) {
  std::lock_guard lock(gHandlesLock);
  const auto it = Handles().find(handle);
  return it == Handles().end() ? nullptr : it->second;
}

DriverModule* ModuleForPath(const std::string& given) {
  if (given.empty() || given[0] != '/') return nullptr;
  // One module per file, however it is named (links, "..").
  char resolved[PATH_MAX];
  // Fails for a file that does not exist; otherwise a link and its target give the same key and
  // therefore share one open count.
  if (!::realpath(given.c_str(), resolved)) return nullptr;
  const std::string path = resolved;
  // Held across the library load too, so two threads asking for the same new path cannot both
  // create a record.
  std::lock_guard lock(gModulesLock);
  auto it = ByPath().find(path);
  if (it != ByPath().end()) return it->second;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  HMODULE h = LoadLibraryA(path.c_str());
  if (!h) return nullptr;
  auto proc = reinterpret_cast<DRIVERPROC>(reinterpret_cast<void (*)()>(GetProcAddress(h, "DriverProc")));
  if (!proc) {
    FreeLibrary(h);
    return nullptr;
  }
  auto* m = new DriverModule;
  m->path = path;
  m->proc = proc;
  ByPath()[path] = m;
  return m;
}

DriverModule* ModuleForProc(DRIVERPROC proc) {
  if (!proc) return nullptr;
  std::lock_guard lock(gModulesLock);
  auto& slot = ByProc()[proc];
  if (!slot) {
    slot = new DriverModule;
    slot->proc = proc;
  }
  return slot;
}

bool BeginOpen(DriverModule* m, HDRVR handle) {
  // Bound before DRV_LOAD goes out, so the driver can already ask for its module while it loads.
  Bind(handle, m);
  std::lock_guard lock(m->lock);
  if (m->opens == 0) {
    if (m->proc(0, handle, DRV_LOAD, 0, 0) == 0) {
      Unbind(handle);
      return false;
    }
    if (m->proc(0, handle, DRV_ENABLE, 0, 0) == 0) {
      // Undoes the accepted DRV_LOAD; opens is still 0, so the next attempt starts again with
      // DRV_LOAD.
      m->proc(0, handle, DRV_FREE, 0, 0);
      Unbind(handle);
      return false;
    }
  }
  ++m->opens;
  return true;
}

void EndOpen(DriverModule* m, HDRVR handle) {
  {
    std::lock_guard lock(m->lock);
    // With two instances open the count goes 2, 1, 0, and just the second EndOpen sends the
    // messages.
    if (m->opens > 0 && --m->opens == 0) {
      m->proc(0, handle, DRV_DISABLE, 0, 0);
      m->proc(0, handle, DRV_FREE, 0, 0);
    }
  }
  Unbind(handle);
}

std::string RegisteredPath(const std::string& valueName, bool expandable) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0, size = 0;
  std::string out;
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || (expandable && type == REG_EXPAND_SZ))) {
    // The extra zero byte ends the string even when the stored value has no terminator of its own.
    std::string data(size + 1, '\0');
    DWORD got = size + 1;
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) ==
        ERROR_SUCCESS)
      out = data.c_str();
  }
  RegCloseKey(key);
  return out;
}

}  // namespace vantor::vfw::detail

extern "C" HMODULE GetDriverModuleHandle(HDRVR driver) {
  const vantor::vfw::detail::DriverModule* m = driver ? vantor::vfw::detail::ModuleForHandle(driver) : nullptr;
  return m ? vantor::win::ModuleFromAddress(reinterpret_cast<const void*>(m->proc)) : nullptr;
}
