// The marshalling of the test local server's interface.
#include "platform/com/proxy.h"
#include "platform/com/tests/local_peer_interface.h"

namespace {

class PeerProxy final : public vantor::com::ProxyBase<ITestLocalPeer> {
 public:
  using ProxyBase::ProxyBase;
  // The number is the method's place in the vtable: IUnknown takes 0 to 2, so Store is 3.
  // Reordering ITestLocalPeer means changing these numbers too.
  STDMETHODIMP Store(LONG v) override { return Call(3, v); }
  STDMETHODIMP Check(LONG v) override { return Call(4, v); }
  STDMETHODIMP Sum(LONG a, LONG b, LONG c) override { return Call(5, a, b, c); }
  STDMETHODIMP Exit() override { return Call(6); }

 private:
  REFIID InterfaceId() const override { return IID_ITestLocalPeer; }
};

IUnknown* MakeProxy(ProxyChannel* channel) { return new PeerProxy(channel); }

const std::uint8_t kArguments[] = {1, 1, 3, 0};
const ProxyInterfaceInfo kInterfaces[] = {{IID_ITestLocalPeer, 4, kArguments, &MakeProxy}};

}  // namespace

// C linkage and default visibility let the function be looked up by its plain name. The list is a
// static table that the caller must not free.
extern "C" __attribute__((visibility("default"))) HRESULT GetProxyDllInfo(const ProxyInterfaceInfo** list, ULONG* count) {
  *list = kInterfaces;
  *count = 1;
  return S_OK;
}
