/*
 * Looks up two host functions by ordinal on the first call of either wrapper and keeps their
 * pointers for the rest of the process. The lookup runs once even with several threads calling,
 * and a failed load is not tried again: both wrappers then keep returning nullptr.
 */
#include "plugin/host_services.h"

#include <mutex>

#include "platform/gui/dialog.h"
#include "platform/win/module.h"

namespace {

struct Services {
  HostMainWindowFn mainWindow = nullptr;
  HostNewHandleFn newHandle = nullptr;
};

// The library stays loaded for the rest of the process, as an import would.
const Services& Bound() {
  static Services services;
  static std::once_flag once;
  std::call_once(once, [] {
    HMODULE host = LoadLibraryA(kHostLibrary);
    if (!host) return;
    services.mainWindow =
        reinterpret_cast<HostMainWindowFn>(GetProcAddress(host, MAKEINTRESOURCEA(kHostMainWindowOrdinal)));
    services.newHandle =
        reinterpret_cast<HostNewHandleFn>(GetProcAddress(host, MAKEINTRESOURCEA(kHostNewHandleOrdinal)));
  });
  return services;
}

}  // namespace

HWND HostMainWindow() {
  auto fn = Bound().mainWindow;
  return fn ? fn() : nullptr;
}

Handle HostNewHandle(LONG size) {
  auto fn = Bound().newHandle;
  return fn ? fn(size) : nullptr;
}
