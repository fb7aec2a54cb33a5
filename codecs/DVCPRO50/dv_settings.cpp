// kvdv's library-wide settings block and its registry storage, and the
// full-screen host list.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "codecs/DVCPRO50/dv_codec.h"
#include "codecs/common/host_name.h"
#include "platform/win/registry/registry.h"

namespace {

// LoadGlobals and InitGlobals clear and refill this one block in place, so a reference taken
// through DVLibraryGlobals stays valid while its contents change.
DVCodecGlobals gGlobals;
HINSTANCE gModule = nullptr;

constexpr const char* kCodecKey = "Software\\Korvane\\DV codec";
constexpr const char* kFamilyKey = "Software\\Velmora\\Vantor\\Codec";

struct ListName {
  const char* count;
  const char* item;
};
// The %u takes a number that starts at 1: list index 0 is stored under "DV25Name1". The rows must
// stay in the order ListOf uses.
constexpr ListName kLists[3] = {{"DVSDNameCount", "DVSDName%u"}, {"DV25NameCount", "DV25Name%u"},
                                {"DV50NameCount", "DV50Name%u"}};

// Any index other than 0 or 1 gives the DV50 list, so callers keep i within 0 to 2.
DWORD* ListOf(DVCodecGlobals& g, int i) { return i == 0 ? g.dvsdList : i == 1 ? g.dv25List : g.dv50List; }

// A REG_DWORD value of non-zero size.
bool ReadDword(HKEY key, const char* name, DWORD* value) {
  // The size passed in caps the read at four bytes, and a longer value makes the query fail. The
  // result goes through v, so the caller's variable is untouched on failure.
  DWORD type = 0, size = sizeof(DWORD), v = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) return false;
  if (type != REG_DWORD || size == 0) return false;
  *value = v;
  return true;
}

bool WriteDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

bool WriteText(HKEY key, const char* name, const char* text) {
  // The extra byte stores the terminator along with the text.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

// Opens the key, or creates it if absent. Returns null on failure; otherwise the caller must close
// the key.
HKEY CreateKey(const char* path) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      &disposition) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// 0 or 1 as stored; anything else reads as 0.
DWORD ReadSwitch(HKEY key, const char* name) {
  DWORD v = 0;
  return ReadDword(key, name, &v) && v <= 1 ? v : 0;
}

// Empty slots are skipped and the rest renumbered without gaps: {A, 0, B} is stored as name 1 = A,
// name 2 = B and a count of 2. LoadGlobals relies on this, as it stops at the first missing name.
bool WriteLists(HKEY key, DVCodecGlobals& g) {
  bool ok = true;
  for (int l = 0; l < 3; ++l) {
    DWORD written = 0;
    for (int i = 0; i < 16; ++i) {
      const DWORD code = ListOf(g, l)[i];
      if (!code) continue;
      char name[32];
      std::snprintf(name, sizeof name, kLists[l].item, ++written);
      // The write stands left of &&, so it still runs after an earlier one has failed.
      ok = WriteDword(key, name, code) && ok;
    }
    // The count is written even when it is zero, because LoadGlobals treats a missing count as a
    // failure.
    ok = WriteDword(key, kLists[l].count, written) && ok;
  }
  return ok;
}

bool WriteHosts(HKEY key, DVCodecGlobals& g) {
  bool ok = true;
  DWORD written = 0;
  for (auto& host : g.fullScreenApps) {
    // WriteText measures the name with strlen, so the last byte is forced to zero first.
    host[sizeof host - 1] = '\0';
    if (!host[0]) continue;
    char name[32];
    std::snprintf(name, sizeof name, "App%u", ++written);
    ok = WriteText(key, name, host) && ok;
  }
  return WriteDword(key, "AppCount", written) && ok;
}

}  // namespace

DVCodecGlobals& DVLibraryGlobals() { return gGlobals; }
HINSTANCE DVCodecModule() { return gModule; }
void SetDVCodecModule(HINSTANCE module) { gModule = module; }

// Returns false if either key or a count can't be read. The block then keeps what was read up to
// that point, not its former contents.
bool DVCodec::LoadGlobals() {
  std::memset(&gGlobals, 0, sizeof gGlobals);
  gGlobals.fourCC = kFourCC_KVDV;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kCodecKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  gGlobals.FastCompress = ReadSwitch(key, "FastCompress");
  gGlobals.ChangeFieldsOrder = ReadSwitch(key, "ChangeFieldsOrder");
  bool ok = true;
  for (int l = 0; l < 3 && ok; ++l) {
    DWORD count = 0;
    // A count above 16 would index past the list's slots, so it fails the load instead of being
    // cut.
    if (!ReadDword(key, kLists[l].count, &count) || count > 16) {
      ok = false;
      break;
    }
    DWORD* list = ListOf(gGlobals, l);
    for (DWORD n = 1; n <= count; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, kLists[l].item, n);
      DWORD code = 0;
      // A missing name only ends this list: the codes before it stay and the load goes on.
      if (!ReadDword(key, name, &code)) break;
      list[n - 1] = UpperFourCC(code);
    }
  }
  RegCloseKey(key);
  if (!ok) return false;

  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kFamilyKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD count = 0;
  if (!ReadDword(key, "AppCount", &count) || count > 16) {
    RegCloseKey(key);
    return false;
  }
  for (DWORD n = 1; n <= count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "App%u", n);
    char* slot = gGlobals.fullScreenApps[n - 1];
    // The size is the whole slot. A longer stored string fails the query, and the slot is then
    // cleared so that no partial or wrongly typed data remains.
    DWORD type = 0, size = 64;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(slot), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
      std::memset(slot, 0, 64);
      break;
    }
    slot[63] = '\0';  // a name stored without its terminator is cut, never left open
  }
  RegCloseKey(key);
  return true;
}

// Sets the defaults in memory first, then tries to store them. It returns true even when the
// registry refuses the writes, since the block is usable either way.
bool DVCodec::InitGlobals() {
  std::memset(&gGlobals, 0, sizeof gGlobals);
  gGlobals.fourCC = kFourCC_KVDV;
  gGlobals.dvsdList[0] = kFourCC_DVSD, gGlobals.dvsdList[1] = kFourCC_KVDV, gGlobals.dvsdList[2] = kFourCC_DSVD;
  gGlobals.dv25List[0] = kFourCC_DV25, gGlobals.dv25List[1] = kFourCC_KV25;
  gGlobals.dv50List[0] = kFourCC_DV50, gGlobals.dv50List[1] = kFourCC_KV50;
  std::strcpy(gGlobals.fullScreenApps[0], "PREMIERE.EXE");
  std::strcpy(gGlobals.fullScreenApps[1], "QUELDAN.EXE");
  if (HKEY key = CreateKey(kCodecKey)) {
    WriteDword(key, "FastCompress", 0);
    WriteDword(key, "ChangeFieldsOrder", 0);
    WriteLists(key, gGlobals);
    RegCloseKey(key);
  }
  if (HKEY key = CreateKey(kFamilyKey)) {
    WriteHosts(key, gGlobals);
    RegCloseKey(key);
  }
  return true;
}

// Opens existing keys only and creates none. The host list is still tried after the codec key has
// failed, and the result is true only if every write succeeded.
bool DVCodec::SaveGlobals() {
  HKEY codec = nullptr, family = nullptr;
  bool ok = RegOpenKeyExA(HKEY_CLASSES_ROOT, kCodecKey, 0, KEY_WRITE, &codec) == ERROR_SUCCESS;
  if (ok) {
    ok = WriteLists(codec, gGlobals) && ok;
    ok = WriteDword(codec, "FastCompress", gGlobals.FastCompress) && ok;
    ok = WriteDword(codec, "ChangeFieldsOrder", gGlobals.ChangeFieldsOrder) && ok;
    RegCloseKey(codec);
  }
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kFamilyKey, 0, KEY_WRITE, &family) == ERROR_SUCCESS) {
    ok = WriteHosts(family, gGlobals) && ok;
    RegCloseKey(family);
  } else {
    ok = false;
  }
  return ok;
}

// Compares only the file name, ignoring case: "C:\Apps\premiere.exe" is cut to "premiere.exe" and
// matches "PREMIERE.EXE". An unknown host path counts as no match.
bool IsFullScreenHost() {
  char path[257] = {};
  if (!HostProgramPath(path, 256)) return false;
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  for (const auto& host : gGlobals.fullScreenApps) {
    if (!host[0]) continue;
    char bounded[64];
    // The copy is terminated instead of the shared entry, so this check never modifies the
    // settings.
    std::memcpy(bounded, host, 64);
    bounded[63] = '\0';
    if (strcasecmp(bounded, name) == 0) return true;
  }
  return false;
}
