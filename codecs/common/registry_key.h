// A small wrapper around one open registry key, used as a local object.
#pragma once

#include "platform/win/registry/registry.h"
#include "platform/win/types.h"

class RegistryKey {
 public:
  RegistryKey() = default;
  virtual ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  void Close();
  // Opens `path` below `root` with `access`, creating it when it cannot be opened.
  bool OpenOrCreate(HKEY root, LPCSTR path, REGSAM access);
  // Opens a second handle to the other object's key with its access mask.
  bool OpenFrom(const RegistryKey& other);
  // Reads a value; with a default, a missing value is written first (REG_SZ with
  // its terminator, other types with `size` bytes) and read again.
  bool QueryOrWriteDefault(LPCSTR name, DWORD type, void* buffer, DWORD size, const void* defaultValue = nullptr);
  bool SetValue(LPCSTR name, DWORD type, const void* data, DWORD size);

  HKEY Handle() const { return key_; }
  REGSAM Access() const { return access_; }

 private:
  HKEY key_ = nullptr;
  REGSAM access_ = 0;
};
