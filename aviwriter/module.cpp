// Avrix.so: the in-process server's exports, its class table and the
// registration of the AVRIXLib type library's keys.
#include <string>

#include "aviwriter/avrix.h"
#include "aviwriter/write_avi.h"
#include "platform/com/server.h"
#include "platform/gui/resource.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"

// C linkage keeps the entry points' names unmangled so a loader can look them up by name, and
// default visibility exports them even in a build that hides symbols.
#define AVRIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

vantor::com::ComModule gModule;

HRESULT CreateWriteAVI(IUnknown* outer, REFIID riid, void** ppv) {
  return avrix::CWriteAVI::Create(gModule, outer, riid, ppv);
}

// Class lookup, registration and unregistration all read this one table, so a class added here
// reaches all three.
const vantor::com::ClassEntry gClasses[] = {
    {&CLSID_WriteAVI, "WriteAVI Class", "Avrix.WriteAVI.1", "Avrix.WriteAVI", "Both", &CreateWriteAVI, true,
     &LIBID_AVRIXLib, true},
};

struct InterfaceKey {
  const IID* iid;
  const char* name;
};
const InterfaceKey gInterfaces[] = {{&IID_IWriteAVI, "IWriteAVI"}, {&IID_IWriteAVI2, "IWriteAVI2"}};

// Creates the key if it is absent and writes one string under it; a null `value` sets the key's
// default value.
bool SetText(const std::string& key, const char* value, const std::string& text) {
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // REG_SZ data is counted with its terminating null, hence the + 1: "1.0" is stored as 4 bytes.
  const LONG r = RegSetValueExA(h, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1));
  RegCloseKey(h);
  return r == ERROR_SUCCESS;
}

HRESULT RegisterTypeLibKeys() {
  const std::string path = gModule.ModulePath();
  // Keeps the trailing slash: "/opt/x/Avrix.so" gives "/opt/x/". With no slash, npos + 1 wraps to
  // 0 and the folder is empty.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  const std::string libid = vantor::com::GuidToString(LIBID_AVRIXLib);
  const std::string lib = "TypeLib\\" + libid + "\\1.0";
  bool ok = SetText(lib, nullptr, "Avrix 1.0 Type Library") && SetText(lib + "\\FLAGS", nullptr, "0") &&
            SetText(lib + "\\HELPDIR", nullptr, folder) && SetText(lib + "\\409\\win64", nullptr, path);
  for (const InterfaceKey& i : gInterfaces) {
    const std::string key = "Interface\\" + vantor::com::GuidToString(*i.iid);
    // Once one write has failed, `ok` short-circuits the remaining ones; keys already written stay
    // in place.
    ok = ok && SetText(key, nullptr, i.name) && SetText(key + "\\TypeLib", nullptr, libid) &&
         SetText(key + "\\TypeLib", "Version", "1.0");
  }
  return ok ? S_OK : SELFREG_E_CLASS;
}

void UnregisterTypeLibKeys() {
  // Deletion results are ignored, so keys that are already gone do not stop the rest of the
  // cleanup.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, ("TypeLib\\" + vantor::com::GuidToString(LIBID_AVRIXLib)).c_str());
  for (const InterfaceKey& i : gInterfaces)
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("Interface\\" + vantor::com::GuidToString(*i.iid)).c_str());
}

const StringResource gStrings[] = {{100, "Avrix"}};

BOOL AvrixDllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule.SetInstance(module);
    // The last argument is the number of entries in gStrings and must grow with it.
    VantorRegisterStrings(module, gStrings, 1);
  } else if (reason == DLL_PROCESS_DETACH) {
    VantorUnregisterResources(module);
  }
  return TRUE;
}

}  // namespace

VANTOR_DLL_MAIN(AvrixDllMain)

AVRIX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return gModule.GetClassObject(gClasses, clsid, riid, ppv);
}

AVRIX_EXPORT HRESULT DllCanUnloadNow() { return gModule.CanUnloadNow(); }

AVRIX_EXPORT HRESULT DllRegisterServer() {
  const HRESULT hr = gModule.RegisterServer(gClasses);
  // The type library keys are written only after the classes have registered.
  return FAILED(hr) ? hr : RegisterTypeLibKeys();
}

AVRIX_EXPORT HRESULT DllUnregisterServer() {
  // The returned result covers the class table only.
  UnregisterTypeLibKeys();
  return gModule.UnregisterServer(gClasses);
}
