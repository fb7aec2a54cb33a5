// The process-wide settings record and its registry keys.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "codecs/mjpeg/mjpeg_codec.h"
#include "platform/win/registry/registry.h"

using namespace kvmj;

namespace {

// Holds the one settings record of the process and moves it between memory and two keys under
// HKEY_CLASSES_ROOT, one for the field order and FourCCs, the other for host names. Each list is
// stored as a count plus values numbered from 1. LoadGlobals reports false when something is
// missing or malformed; InitGlobals resets the record and creates both keys. SaveGlobals only
// opens existing keys, so it depends on them having been created before.
MjpegCodecGlobals gGlobals;

constexpr const char* kCodecKey = "Software\\Korvane\\MJPG codec";
constexpr const char* kFamilyKey = "Software\\Velmora\\Vantor\\Codec";
constexpr const char* kDefaultHosts[] = {"PREMIERE.EXE", "QUELDAN.EXE"};

// Succeeds only for a REG_DWORD of exactly four bytes. The output may be changed even on failure,
// so callers go by the result.
bool readDword(HKEY key, const char* name, DWORD* value) {
  DWORD type = 0, size = sizeof(DWORD);
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(DWORD);
}

bool writeDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

bool writeText(HKEY key, const char* name, const char* text) {
  // The stored size includes the terminator: "QUELDAN.EXE" is written as 12 bytes.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

// Builds value names such as "App2"; the longer stem with a ten-digit number needs 19 bytes, well
// within 32.
void numbered(char (&name)[32], const char* stem, DWORD n) { std::snprintf(name, sizeof name, "%s%u", stem, n); }

// Creates HKEY_CLASSES_ROOT\a\b\... one level at a time; the last level's key, or null.
HKEY createPath(std::initializer_list<const char*> parts) {
  HKEY parent = HKEY_CLASSES_ROOT;
  for (const char* part : parts) {
    HKEY next = nullptr;
    DWORD disposition = 0;
    const bool ok = RegCreateKeyExA(parent, part, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &next,
                                    &disposition) == ERROR_SUCCESS;
    // The parent is no longer needed once the child has been tried, and closing it before the
    // failure check avoids a leak. The predefined root is not ours to close. The caller closes the
    // key returned.
    if (parent != HKEY_CLASSES_ROOT) RegCloseKey(parent);
    if (!ok) return nullptr;
    parent = next;
  }
  return parent;
}

void setDefaults(MjpegCodecGlobals& g) {
  std::memset(&g, 0, sizeof g);
  g.fourCC = kFourCC_KVMJ;
  g.acceptedFourCC[0] = kFourCC_KVMJ;
  g.acceptedFourCC[1] = kFourCC_MJPG;
  for (int i = 0; i < 2; ++i) std::strcpy(g.fullScreenHosts[i], kDefaultHosts[i]);
}

}  // namespace

MjpegCodecGlobals& LibraryGlobals() { return gGlobals; }

// Clears the record first, so slots beyond the stored count read as empty. When it returns false
// the record may be partly filled; InitGlobals replaces it whole.
bool MjpegCodec::LoadGlobals() {
  std::memset(&gGlobals, 0, sizeof gGlobals);
  gGlobals.fourCC = kFourCC_KVMJ;
  bool ok = true;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kCodecKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD order = 0, count = 0;
  ok = readDword(key, "ChangeFieldsOrder", &order) && order <= 1;
  if (ok) gGlobals.ChangeFieldsOrder = order;
  if (ok) ok = readDword(key, "MJPGNameCount", &count);
  if (ok) {
    // The count comes from the registry and drives the index n - 1, so it is capped at the array's
    // 16 slots.
    count = count > 16 ? 16 : count;
    for (DWORD n = 1; n <= count && ok; ++n) {
      char name[32];
      numbered(name, "MJPGName", n);
      DWORD v = 0;
      ok = readDword(key, name, &v);
      gGlobals.acceptedFourCC[n - 1] = UpperFourCC(v);
    }
  }
  RegCloseKey(key);
  if (!ok) return false;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kFamilyKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ok = readDword(key, "AppCount", &count);
  if (ok) {
    count = count > 16 ? 16 : count;
    for (DWORD n = 1; n <= count && ok; ++n) {
      char name[32];
      numbered(name, "App", n);
      char* slot = gGlobals.fullScreenHosts[n - 1];
      // RegQueryValueExA overwrites size with the stored length, so the slot's capacity must be
      // set anew for each name.
      DWORD type = 0, size = 512;
      ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(slot), &size) == ERROR_SUCCESS &&
           type == REG_SZ;
      slot[511] = '\0';  // a name stored without its terminator is cut, never left open
      if (!ok) std::memset(slot, 0, 512);
    }
  }
  RegCloseKey(key);
  return ok;
}

bool MjpegCodec::InitGlobals() {
  setDefaults(gGlobals);
  // Removes old values, including numbered ones above 2. The result is ignored because the key may
  // not exist yet.
  RegDeleteKeyA(HKEY_CLASSES_ROOT, kCodecKey);
  HKEY key = createPath({"Software", "Korvane", "MJPG codec"});
  if (!key) return false;
  bool ok = writeDword(key, "ChangeFieldsOrder", 0) && writeDword(key, "MJPGNameCount", 2) &&
            writeDword(key, "MJPGName1", kFourCC_KVMJ) && writeDword(key, "MJPGName2", kFourCC_MJPG);
  RegCloseKey(key);
  if (!ok) return false;
  key = createPath({"Software", "Velmora", "Vantor", "Codec"});
  if (!key) return false;
  ok = writeDword(key, "AppCount", 2) && writeText(key, "App1", kDefaultHosts[0]) && writeText(key, "App2", kDefaultHosts[1]);
  RegCloseKey(key);
  return ok;
}

// A key that cannot be opened is not treated as an error: saving stops there and true is returned.
bool MjpegCodec::SaveGlobals() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kCodecKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return true;
  writeDword(key, "ChangeFieldsOrder", gGlobals.ChangeFieldsOrder);
  DWORD written = 0;
  for (DWORD fourCC : gGlobals.acceptedFourCC) {
    if (!fourCC) continue;
    char name[32];
    // Numbers run over used slots only: a record holding KVMJ, 0, MJPG is saved as MJPGName1 and
    // MJPGName2 with a count of 2.
    numbered(name, "MJPGName", ++written);
    writeDword(key, name, fourCC);
  }
  // Higher-numbered values from a longer earlier list may remain in the key; the count keeps
  // LoadGlobals from reading them.
  writeDword(key, "MJPGNameCount", written);
  RegCloseKey(key);
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kFamilyKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return true;
  written = 0;
  for (auto& host : gGlobals.fullScreenHosts) {
    host[sizeof host - 1] = '\0';
    if (!host[0]) continue;
    char name[32];
    numbered(name, "App", ++written);
    writeText(key, name, host);
  }
  writeDword(key, "AppCount", written);
  RegCloseKey(key);
  return true;
}
