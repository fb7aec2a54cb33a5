// Zumproxy: the marshalling of IVantorMixer between programs. Registered, it
// names itself as the interface's ProxyStubClsid32 (the interface's own IID,
// as generated proxy libraries do); the platform builds the proxies and stubs
// from the method list it exports.
#include "mixer/proxy/ivantormixer.h"
#include "platform/com/class_keys.h"
#include "platform/com/local_server.h"
#include "platform/com/server.h"

#define ZUMPROXY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const std::uint8_t kArguments[] = {0, 2, 1, 0, 0, 2, 0};
const ProxyInterfaceInfo kInterfaces[] = {{IID_IVantorMixer, 7, kArguments}};

vantor::com::ComModule& Module() {
  static vantor::com::ComModule module;
  return module;
}

std::string InterfaceKey() { return "Interface\\" + vantor::com::GuidToString(IID_IVantorMixer); }
std::string FactoryKey() { return "CLSID\\" + vantor::com::GuidToString(IID_IVantorMixer); }

}  // namespace

ZUMPROXY_EXPORT HRESULT GetProxyDllInfo(const ProxyInterfaceInfo** interfaces, ULONG* count) {
  if (!interfaces || !count) return E_POINTER;
  *interfaces = kInterfaces;
  *count = 1;
  return S_OK;
}

// Proxies are made by the platform from the list above: nothing to create here.
ZUMPROXY_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// The platform keeps the method list it was given: never unloaded.
ZUMPROXY_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

ZUMPROXY_EXPORT HRESULT DllRegisterServer() {
  using vantor::com::detail::WriteClassText;
  const std::string iid = vantor::com::GuidToString(IID_IVantorMixer);
  const bool ok = WriteClassText(InterfaceKey(), nullptr, "IVantorMixer") &&
                  WriteClassText(InterfaceKey() + "\\NumMethods", nullptr, "10") &&
                  WriteClassText(InterfaceKey() + "\\ProxyStubClsid32", nullptr, iid) &&
                  WriteClassText(FactoryKey(), nullptr, "PSFactoryBuffer") &&
                  WriteClassText(FactoryKey() + "\\InprocServer32", nullptr, Module().ModulePath()) &&
                  WriteClassText(FactoryKey() + "\\InprocServer32", "ThreadingModel", "Both");
  return ok ? S_OK : SELFREG_E_CLASS;
}

ZUMPROXY_EXPORT HRESULT DllUnregisterServer() {
  vantor::com::detail::DeleteClassTree(InterfaceKey());
  vantor::com::detail::DeleteClassTree(FactoryKey());
  return S_OK;
}
