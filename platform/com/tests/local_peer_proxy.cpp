// The marshalling of the test local server's interface.
#include "platform/com/tests/local_peer_interface.h"

namespace {
const std::uint8_t kArguments[] = {1, 1, 3, 0};
const ProxyInterfaceInfo kInterfaces[] = {{IID_ITestLocalPeer, 4, kArguments}};
}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT GetProxyDllInfo(const ProxyInterfaceInfo** list, ULONG* count) {
  *list = kInterfaces;
  *count = 1;
  return S_OK;
}
