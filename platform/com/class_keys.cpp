/*
 * Reads, writes, tests and deletes keys under HKEY_CLASSES_ROOT. Each function stands alone: it
 * takes a path relative to that root, and those that open a key close it before returning, so no
 * handle is kept between calls. Failures come back as false or an empty optional, without the
 * registry's error code.
 */
#include "platform/com/class_keys.h"

#include <vector>

#include "platform/win/registry/registry.h"

namespace vantor::com::detail {

std::optional<std::string> ReadClassText(const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::string> result;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // The extra byte keeps buf.data() non-null for a value of size 0, so the second call still
    // reads data rather than asking for the size.
    std::vector<BYTE> buf(size + 1, 0);
    DWORD got = size;
    // A value that grew since the size query fails here and reads as missing.
    if (RegQueryValueExA(key, name, nullptr, &type, buf.data(), &got) == ERROR_SUCCESS) {
      std::string text(reinterpret_cast<const char*>(buf.data()), got <= buf.size() ? got : buf.size());
      while (!text.empty() && text.back() == '\0') text.pop_back();
      result = text;
    }
  }
  RegCloseKey(key);
  return result;
}

bool ClassKeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool CreateClassKey(const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

bool WriteClassText(const std::string& path, const char* name, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // The size counts the terminating zero: "abc" is stored as 4 bytes, and ReadClassText strips the
  // zero again.
  LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool DeleteClassTree(const std::string& path) {
  LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
  // A missing tree counts as deleted, so repeating the call succeeds.
  return rc == ERROR_SUCCESS || rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}

}  // namespace vantor::com::detail
