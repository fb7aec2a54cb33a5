// Internal: installable driver modules shared by the codec and capture hosts.
// A module (a .so or an in-process DriverProc) is loaded once per process and
// never unloaded; DRV_LOAD/DRV_ENABLE go out before its first open and
// DRV_DISABLE/DRV_FREE after its last close.
#pragma once

#include <mutex>
#include <string>

#include "platform/vfw/icm.h"

namespace vantor::vfw::detail {

struct DriverModule {
  std::string path;  // empty for an in-process DriverProc
  DRIVERPROC proc = nullptr;
  std::mutex lock;   // serialises the load/free handshake
  int opens = 0;     // instances open
};

// The module of a .so (absolute path), loaded on first use; null when it
// cannot be loaded or exports no DriverProc.
DriverModule* ModuleForPath(const std::string& path);
// The module of an in-process DriverProc.
DriverModule* ModuleForProc(DRIVERPROC proc);

// Before an instance opens: DRV_LOAD and DRV_ENABLE when it is the first.
// False when the driver refuses to load.
bool BeginOpen(DriverModule* m, HDRVR handle);
// After an open failed or an instance closed: DRV_DISABLE and DRV_FREE after the last.
void EndOpen(DriverModule* m, HDRVR handle);
// The module a handle is being served by, between BeginOpen and EndOpen.
DriverModule* ModuleForHandle(HDRVR handle);

// The path a driver is registered under: the Drivers32 value of that name when
// it is a REG_SZ (or, with `expandable`, a REG_EXPAND_SZ); empty otherwise.
std::string RegisteredPath(const std::string& valueName, bool expandable);

}  // namespace vantor::vfw::detail
