/*
 * Keeps a process-wide table of device providers and loaders, opens devices through it and passes
 * control requests on to them. An open lowercases the name and looks for a factory; on a miss it
 * runs the loaders until one returns true and the name is then found. The device the factory makes
 * becomes a handle, which DeviceIoControl resolves back to the object. The table's lock covers
 * lookups and edits but not the running of a factory or loader, so either may register providers
 * itself.
 */
#include "platform/win/device.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/sync.h"

namespace vantor::win {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct Registry {
  std::mutex lock;
  std::map<std::string, DeviceFactory> providers;
  std::vector<DeviceProviderLoader> loaders;
};

Registry& Providers() {
  // Built on first use, so a static constructor in another file can register before main; not
  // freed, so it outlives static destructors at exit.
  static Registry* r = new Registry;
  return *r;
}

DeviceFactory FindProvider(const std::string& key) {
  auto& r = Providers();
  std::lock_guard lk(r.lock);
  auto it = r.providers.find(key);
  // The factory is copied out, so it stays callable if its provider is replaced or removed once
  // the lock is released.
  return it == r.providers.end() ? nullptr : it->second;
}

}  // namespace

bool RegisterDeviceProvider(const std::string& name, DeviceFactory factory) {
  if (name.empty() || !factory) return false;
  auto& r = Providers();
  std::lock_guard lk(r.lock);
  r.providers[Lower(name)] = std::move(factory);
  return true;
}

bool UnregisterDeviceProvider(const std::string& name) {
  auto& r = Providers();
  std::lock_guard lk(r.lock);
  return r.providers.erase(Lower(name)) > 0;
}

void AddDeviceProviderLoader(DeviceProviderLoader loader) {
  if (!loader) return;
  auto& r = Providers();
  std::lock_guard lk(r.lock);
  r.loaders.push_back(std::move(loader));
}

HANDLE OpenDevice(const std::string& name, DWORD access) {
  const std::string key = Lower(name);
  DeviceFactory factory = FindProvider(key);
  if (!factory) {
    std::vector<DeviceProviderLoader> loaders;
    {
      auto& r = Providers();
      std::lock_guard lk(r.lock);
      // The loaders run from a copy: they register providers under this same non-recursive lock,
      // which would deadlock if still held.
      loaders = r.loaders;
    }
    for (auto& load : loaders)
      if (load(name) && (factory = FindProvider(key))) break;
  }
  if (!factory) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Cleared first, so that a factory returning null without setting an error is told from one that
  // did, and no stale code is reported.
  SetLastError(ERROR_SUCCESS);
  std::shared_ptr<Device> device = factory(name, access);
  if (!device) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = InsertHandle(std::move(device));
  if (!h) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return h;
}

}  // namespace vantor::win

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  auto device = vantor::win::LookupHandleAs<vantor::win::Device>(hDevice);
  if (!device) {
    // A live handle of another kind gets ERROR_INVALID_FUNCTION, an unknown one
    // ERROR_INVALID_HANDLE.
    SetLastError(vantor::win::LookupHandle(hDevice) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((lpInBuffer == nullptr && nInBufferSize > 0) || (lpOutBuffer == nullptr && nOutBufferSize > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD returned = 0;
  BOOL ok = device->Control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, &returned);
  if (returned > nOutBufferSize) returned = nOutBufferSize;  // never report more than the caller gave
  if (lpBytesReturned) *lpBytesReturned = returned;
  if (lpOverlapped) {
    // Both result fields are filled before the event is set, so a thread it wakes finds them
    // complete.
    lpOverlapped->Internal = ok ? 0 : GetLastError();
    lpOverlapped->InternalHigh = returned;
    if (lpOverlapped->hEvent) SetEvent(lpOverlapped->hEvent);
  }
  return ok;
}
