/*
 * Tells the registry how COM starts this program as a local server, and takes that entry back. The
 * command-line scan picks which of the two is wanted; both then work on keys below
 * HKEY_CLASSES_ROOT built from the identities in the header. Writing stops at the first failure,
 * while removal goes through its whole list.
 */
#include "mixer/app/registration.h"

#include <strings.h>

#include <cstring>

#include "platform/win/registry/registry.h"

namespace vantor::mixer {
namespace {

bool SetText(const std::string& key, const char* name, const std::string& value) {
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // A null name writes the key's default value; the size counts the closing zero, as REG_SZ data
  // must.
  const LONG r = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

}  // namespace

RegistrationSwitch ScanRegistrationSwitch(const std::string& commandLine) {
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    // A dash inside the path does not end the scan: in "my-app /RegServer" the text after the dash
    // fails to match and the slash is tried next. Anything after the switch, even a space,
    // prevents a match.
    if (commandLine[i] != '-' && commandLine[i] != '/') continue;
    const char* rest = commandLine.c_str() + i + 1;
    if (strcasecmp(rest, "UnregServer") == 0) return RegistrationSwitch::Unregister;
    if (strcasecmp(rest, "RegServer") == 0) return RegistrationSwitch::Register;
  }
  return RegistrationSwitch::None;
}

bool RegisterMixerServer(const std::string& programPath) {
  const std::string appId = std::string("AppID\\") + kAppIdVntMix;
  const std::string cls = std::string("CLSID\\") + kClsidVantorMixer;
  const std::string progId = kProgId, independent = kVersionIndependentProgId;
  // Nothing is rolled back: values written before a failed one stay.
  return SetText(appId, nullptr, "VntMix") && SetText("AppID\\VntMix.EXE", "AppID", kAppIdVntMix) &&
         SetText(progId, nullptr, kClassDescription) && SetText(progId + "\\CLSID", nullptr, kClsidVantorMixer) &&
         SetText(independent, nullptr, kClassDescription) &&
         SetText(independent + "\\CLSID", nullptr, kClsidVantorMixer) &&
         SetText(independent + "\\CurVer", nullptr, kProgId) && SetText(cls, nullptr, kClassDescription) &&
         SetText(cls, "AppID", kAppIdVntMix) && SetText(cls + "\\ProgID", nullptr, kProgId) &&
         SetText(cls + "\\VersionIndependentProgID", nullptr, kVersionIndependentProgId) &&
         SetText(cls + "\\LocalServer32", nullptr, programPath) &&
         SetText(cls + "\\TypeLib", nullptr, kTypeLibVntMix);
}

bool UnregisterMixerServer() {
  bool ok = true;
  for (const std::string& key : {std::string("AppID\\") + kAppIdVntMix, std::string("AppID\\VntMix.EXE"),
                                std::string(kProgId), std::string(kVersionIndependentProgId),
                                std::string("CLSID\\") + kClsidVantorMixer}) {
    const LONG r = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    // A key that is already gone counts as removed, so a repeated call also succeeds.
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) ok = false;
  }
  return ok;
}

}  // namespace vantor::mixer
