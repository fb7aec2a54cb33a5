/*
 * Keeps at most one open registry key per object. Both open methods close the old key first and
 * store the new handle and its access mask only on success, so a failed open leaves the object
 * empty. Text read by QueryOrWriteDefault must also pass the terminator check before the read
 * counts as a success.
 */
#include "codecs/common/registry_key.h"

#include <cstring>

namespace {
// A text read must end within the buffer; one that fills it without a terminator is refused.
bool terminated(DWORD type, void* buffer, DWORD size, DWORD got) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return true;
  auto* text = static_cast<char*>(buffer);
  if (!text || size == 0) return false;
  // With `size` 8, a 3-byte result gets its terminator at text[3]; an 8-byte result leaves no room
  // and passes only if text[7] is already zero.
  if (got < size) {
    text[got] = '\0';
    return true;
  }
  return text[size - 1] == '\0';
}
}  // namespace

RegistryKey::~RegistryKey() { Close(); }

void RegistryKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
  access_ = 0;
}

bool RegistryKey::OpenOrCreate(HKEY root, LPCSTR path, REGSAM access) {
  Close();
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, path, 0, access, &k) != ERROR_SUCCESS) {
    k = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &k, &disposition) !=
        ERROR_SUCCESS)
      return false;
  }
  key_ = k;
  access_ = access;
  return true;
}

bool RegistryKey::OpenFrom(const RegistryKey& other) {
  Close();
  if (!other.key_) return false;
  HKEY k = nullptr;
  // A null subkey name opens the same key again under a handle of its own, so each object closes
  // only what it opened.
  if (RegOpenKeyExA(other.key_, nullptr, 0, other.access_, &k) != ERROR_SUCCESS) return false;
  key_ = k;
  access_ = other.access_;
  return true;
}

bool RegistryKey::QueryOrWriteDefault(LPCSTR name, DWORD type, void* buffer, DWORD size, const void* defaultValue) {
  if (!key_) return false;
  DWORD t = type, n = size;
  if (RegQueryValueExA(key_, name, nullptr, &t, static_cast<BYTE*>(buffer), &n) == ERROR_SUCCESS)
    return terminated(type, buffer, size, n);
  if (!defaultValue) return false;
  const DWORD writeSize =
      type == REG_SZ ? static_cast<DWORD>(std::strlen(static_cast<const char*>(defaultValue)) + 1) : size;
  if (!SetValue(name, type, defaultValue, writeSize)) return false;
  // The failed query may have changed both in-out values, so they are set again before the read
  // back.
  t = type;
  n = size;
  return RegQueryValueExA(key_, name, nullptr, &t, static_cast<BYTE*>(buffer), &n) == ERROR_SUCCESS &&
         terminated(type, buffer, size, n);
}

bool RegistryKey::SetValue(LPCSTR name, DWORD type, const void* data, DWORD size) {
  return key_ && RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}
