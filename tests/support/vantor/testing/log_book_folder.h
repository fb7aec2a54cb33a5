// Where the operator's program started as a process of its own writes its
// log book: the folder it keeps in the machine's registry.
#pragma once

#include <filesystem>
#include <string>

#include "platform/win/registry/registry.h"

namespace vantor::testing {

// Makes `folder` (ending in '/') and stores it as the log book's folder in
// the registry of the machine VANTOR_ROOT names. Whether it was stored.
inline bool StoreLogBookFolder(const std::string& folder) {
  std::filesystem::create_directories(folder);
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velmora\\Vantor\\VntRyno\\LogForm", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool stored = RegSetValueExA(key, "Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                     static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return stored;
}

}  // namespace vantor::testing
