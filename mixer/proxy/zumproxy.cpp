// Zumproxy: the marshalling of IVantorMixer between programs. Registered, it
// names itself as the interface's ProxyStubClsid32 (the interface's own IID,
// as generated proxy libraries do); its proxies send each call through the
// platform's channel, and the server's stub checks calls against its list.
#include "mixer/proxy/ivantormixer.h"
#include "platform/com/class_keys.h"
#include "platform/com/proxy.h"
#include "platform/com/server.h"

#define ZUMPROXY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class VantorMixerProxy final : public vantor::com::ProxyBase<IVantorMixer> {
 public:
  using ProxyBase::ProxyBase;
  STDMETHODIMP Show() override { return Call(3); }
  STDMETHODIMP MoveTo(LONG x, LONG y) override { return Call(4, x, y); }
  STDMETHODIMP ApplyState(LONG state) override { return Call(5, state); }
  STDMETHODIMP RevertState() override { return Call(6); }
  STDMETHODIMP Hide() override { return Call(7); }
  STDMETHODIMP SelectWaveDevice(LONG device, LONG direction) override { return Call(8, device, direction); }
  STDMETHODIMP IsMixerReady() override { return Call(9); }

 private:
  REFIID InterfaceId() const override { return IID_IVantorMixer; }
};

IUnknown* MakeProxy(ProxyChannel* channel) { return new VantorMixerProxy(channel); }

const std::uint8_t kArguments[] = {0, 2, 1, 0, 0, 2, 0};
const ProxyInterfaceInfo kInterfaces[] = {{IID_IVantorMixer, 7, kArguments, &MakeProxy}};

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

// Proxies are made through GetProxyDllInfo: no class to create here.
ZUMPROXY_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// The platform keeps the list and proxies of this library: never unloaded.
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
