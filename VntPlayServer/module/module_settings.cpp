/*
 * Reads the play server's settings from the registry into two process-wide variables and answers
 * from those copies. A later registry change is seen only when a load function runs again. DV
 * codes are lower-cased both when stored and when asked about, so letter case does not matter.
 */
#include "VntPlayServer/module/module_settings.h"

#include <cstdio>

#include "platform/win/registry/registry.h"

namespace vnt::playserver {

namespace {

DWORD gPageLimit = 0;
DvFourCCList gDvList;

// Opens a key path one part at a time, as reading only; null when a part is missing.
HKEY OpenPath(HKEY root, std::initializer_list<const char*> parts) {
  HKEY key = root;
  for (const char* part : parts) {
    HKEY next = nullptr;
    const LONG r = RegOpenKeyExA(key, part, 0, KEY_READ, &next);
    // Each parent is closed once its child was tried, opened or not, but never the caller's root.
    // The caller closes the key returned.
    if (key != root) RegCloseKey(key);
    if (r != ERROR_SUCCESS) return nullptr;
    key = next;
  }
  return key;
}

bool ReadDword(HKEY key, const char* name, DWORD& out) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return false;
  // Written only on success, so a caller's preset default survives a missing or mistyped value.
  out = value;
  return true;
}

constexpr std::uint32_t kDvsd = 'd' | ('v' << 8) | ('s' << 16) | ('d' << 24);

}  // namespace

std::uint32_t LowerFourCC(std::uint32_t code) {
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t b = (code >> (8 * i)) & 0xFF;
    if (b >= 'A' && b <= 'Z') b += 32;
    out |= b << (8 * i);
  }
  return out;
}

DWORD ReadFifoPageLimit() {
  DWORD limit = 0;
  if (HKEY key = OpenPath(HKEY_CURRENT_USER, {"Software", "Korvane", "Zumclip", "Settings", "VantorPlayback"})) {
    ReadDword(key, "MaxPageNumber", limit);
    RegCloseKey(key);
  }
  return limit;
}

DvFourCCList ReadDvFourCCList() {
  DvFourCCList list;
  if (HKEY key = OpenPath(HKEY_CLASSES_ROOT, {"Software", "Korvane", "DV codec"})) {
    DWORD count = 0;
    ReadDword(key, "DVNameCount", count);
    // Keeps codes[] from overflowing: a count of 40 becomes 32.
    if (count > kDvFourCCSlots) count = kDvFourCCSlots;
    for (DWORD i = 1; i <= count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "DVName%u", static_cast<unsigned>(i));
      DWORD code = 0;
      // Skipped names leave no gap: without DVName2, DVName3 lands in codes[1].
      if (ReadDword(key, name, code)) list.codes[list.count++] = LowerFourCC(code);
    }
    RegCloseKey(key);
  }
  if (list.count == 0) list.codes[list.count++] = kDvsd;
  return list;
}

void LoadModuleSettings() {
  gPageLimit = ReadFifoPageLimit();
  LoadDvFourCCList();
}

DWORD FifoPageLimit() { return gPageLimit; }

void LoadDvFourCCList() { gDvList = ReadDvFourCCList(); }

bool IsDvFourCC(std::uint32_t code) {
  const std::uint32_t lower = LowerFourCC(code);
  for (int i = 0; i < gDvList.count; ++i)
    if (gDvList.codes[i] == lower) return true;
  return false;
}

}  // namespace vnt::playserver
