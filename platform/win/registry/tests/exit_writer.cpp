// Writes HKCU\\Software\\AtExit "Written" = 42 from an exit handler registered
// before the registry is first used, so that the handler runs after the
// registry's static destructors would have (see registry_test.cpp).
#include <cstdlib>

#include "platform/win/registry/registry.h"

namespace {

void WriteAtExit() {
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\AtExit", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    std::_Exit(3);
  const DWORD v = 42;
  RegSetValueExA(k, "Written", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(k);
}

}  // namespace

int main() {
  std::atexit(WriteAtExit);
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k) == ERROR_SUCCESS) RegCloseKey(k);
  return 0;
}
