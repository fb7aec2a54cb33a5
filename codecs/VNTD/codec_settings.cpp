// The library-wide settings and their registry values.
#include <cstdio>
#include <cstring>

#include "codecs/VNTD/vntd_codec.h"
#include "platform/win/registry/registry.h"

namespace {

constexpr const char* kLevels[] = {"Software", "Velmora", "Vantor", "Codec"};
constexpr const char* kDefaultHosts[] = {"PREMIERE.EXE", "QUELDAN.EXE"};

// Opens (or, with `create`, creates) the four levels one by one; the last key, or null.
HKEY OpenLevels(REGSAM access, bool create) {
  // HKEY_CLASSES_ROOT is a predefined handle that was not opened here, so the loop closes each
  // parent except this one.
  HKEY parent = HKEY_CLASSES_ROOT;
  for (const char* level : kLevels) {
    HKEY next = nullptr;
    DWORD disposition = 0;
    // One access mask serves all the levels, so with `create` it must include the right to create
    // subkeys, as KEY_WRITE does.
    const LONG r = create ? RegCreateKeyExA(parent, level, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &next,
                                            &disposition)
                          : RegOpenKeyExA(parent, level, 0, access, &next);
    // An open child does not depend on its parent's handle, so the parent is closed before the
    // result is checked. A failure halfway then leaves no key open, and on success the caller has
    // one key to close.
    if (parent != HKEY_CLASSES_ROOT) RegCloseKey(parent);
    if (r != ERROR_SUCCESS) return nullptr;
    parent = next;
  }
  return parent;
}

// Accepts just a four-byte REG_DWORD. On a mismatch *value may already be overwritten, so callers
// use it only after true.
bool ReadDword(HKEY key, const char* name, DWORD* value) {
  DWORD type = 0, size = sizeof(DWORD);
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(DWORD);
}

void WriteDword(HKEY key, const char* name, DWORD value) {
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void WriteText(HKEY key, const char* name, const char* text) {
  // The size of a REG_SZ includes its terminator: PREMIERE.EXE is stored as 12 + 1 = 13 bytes.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text) + 1));
}

}  // namespace

// The chained `ok` ends the reading at the first missing or mistyped setting; those read before it
// stay applied although the result is false.
bool BoardFormatCodec::LoadGlobals() {
  BoardFormatCodecGlobals& g = VntdGlobals();
  HKEY key = OpenLevels(KEY_READ, false);
  if (key == nullptr) return false;
  DWORD v = 0, count = 0;
  bool ok = ReadDword(key, "FastDCT", &v);
  if (ok) g.FastDCT = v != 0;
  ok = ok && ReadDword(key, "ChangeFieldsOrder", &v);
  if (ok) g.ChangeFieldsOrder = v != 0;
  ok = ok && ReadDword(key, "FiltrateAlpha", &v);
  if (ok) g.FiltrateAlpha = v != 0;
  // The list has 16 slots, so a count of 17 fails the load and leaves the list in memory as it
  // was.
  ok = ok && ReadDword(key, "AppCount", &count) && count <= 16;
  if (ok) {
    DWORD loaded = 0;
    for (DWORD n = 1; n <= count; ++n) {
      char name[16], text[64];
      std::snprintf(name, sizeof name, "App%u", n);
      DWORD type = 0, size = sizeof text;
      if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
          type != REG_SZ || size > sizeof text)
        break;
      text[sizeof text - 1] = '\0';  // a value stored without its terminator is cut, never left open
      std::memcpy(g.FullScreenAppList[loaded++], text, sizeof text);
    }
    // Slots after the last name read are emptied: with AppCount 5 and App3 missing, slots 2 to 15
    // are cleared.
    for (DWORD i = loaded; i < 16; ++i) std::memset(g.FullScreenAppList[i], 0, 64);
  }
  RegCloseKey(key);
  return ok;
}

void BoardFormatCodec::InitGlobals() {
  BoardFormatCodecGlobals& g = VntdGlobals();
  // The list in memory is set before the key is opened, so it holds the defaults even when the key
  // cannot be created.
  std::memset(g.FullScreenAppList, 0, sizeof g.FullScreenAppList);
  std::strcpy(g.FullScreenAppList[0], kDefaultHosts[0]);
  std::strcpy(g.FullScreenAppList[1], kDefaultHosts[1]);
  HKEY key = OpenLevels(KEY_WRITE, true);
  if (key == nullptr) return;
  // The defaults written differ from the in-memory ones (FastDCT): this process
  // keeps the fast writer, later ones read 0.
  WriteDword(key, "FiltrateAlpha", 1);
  WriteDword(key, "FastDCT", 0);
  WriteDword(key, "ChangeFieldsOrder", 0);
  WriteDword(key, "AppCount", 2);
  WriteText(key, "App1", kDefaultHosts[0]);
  WriteText(key, "App2", kDefaultHosts[1]);
  RegCloseKey(key);
}

void BoardFormatCodec::SaveGlobals() {
  const BoardFormatCodecGlobals& g = VntdGlobals();
  // Opened without creating: nothing is saved unless the four levels already exist.
  HKEY key = OpenLevels(KEY_WRITE, false);
  if (key == nullptr) return;
  DWORD n = 0;
  for (const auto& slot : g.FullScreenAppList) {
    // Empty slots are passed over and the names numbered without gaps, because LoadGlobals stops
    // at the first missing one. Slots 0 and 2 in use become App1 and App2.
    if (slot[0] == '\0') continue;
    char name[16], text[64];
    std::snprintf(name, sizeof name, "App%u", ++n);
    std::memcpy(text, slot, sizeof text);
    text[sizeof text - 1] = '\0';
    WriteText(key, name, text);
  }
  // Values of an earlier, longer list may remain in the key; this count keeps LoadGlobals from
  // reading them.
  WriteDword(key, "AppCount", n);
  WriteDword(key, "FastDCT", g.FastDCT ? 1 : 0);
  WriteDword(key, "ChangeFieldsOrder", g.ChangeFieldsOrder ? 1 : 0);
  WriteDword(key, "FiltrateAlpha", g.FiltrateAlpha ? 1 : 0);
  RegCloseKey(key);
}
