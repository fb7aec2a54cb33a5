// A local server for the tests (or, with "client", a client that ends
// holding an object): registers its class object for other programs, notes each start in <root>/peer-starts, serves calls on its main
// thread and ends after 20 s or when told.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/com/tests/local_peer_interface.h"
#include "platform/win/registry/root.h"

namespace {

class Peer final : public ITestLocalPeer, public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualIID(iid, IID_IClassFactory)) *ppv = static_cast<IClassFactory*>(this);
    else if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITestLocalPeer)) *ppv = static_cast<ITestLocalPeer*>(this);
    else return E_NOINTERFACE;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID iid, void** ppv) override {
    return static_cast<ITestLocalPeer*>(this)->QueryInterface(iid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  STDMETHODIMP Store(LONG v) override {
    stored_ = v;
    return S_OK;
  }
  STDMETHODIMP Check(LONG v) override { return v == stored_ ? S_OK : S_FALSE; }
  STDMETHODIMP Sum(LONG a, LONG b, LONG c) override { return a + 10 * b + 100 * c; }
  STDMETHODIMP Exit() override { std::_Exit(0); }

 private:
  LONG stored_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // As a client: takes an object, stores a value and ends without releasing it.
  if (argc > 1 && std::string(argv[1]) == "client") {
    ITestLocalPeer* p = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TestLocalPeer, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestLocalPeer,
                                reinterpret_cast<void**>(&p))))
      return 1;
    std::_Exit(p->Store(77) == S_OK ? 0 : 1);
  }
  std::ofstream(vantor::MachineRoot() + "/peer-starts", std::ios::app) << (argc > 1 ? argv[1] : "") << "\n";
  static Peer peer;
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(CLSID_TestLocalPeer, static_cast<IClassFactory*>(&peer), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie)))
    return 1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) vantor::com::ServeLocalCalls(100);
  CoRevokeClassObject(cookie);
  return 0;
}
