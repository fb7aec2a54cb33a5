// Class objects in another program of the machine (CLSCTX_LOCAL_SERVER), over
// ipc/ endpoints of the user's own. A server that registers a class object
// for CLSCTX_LOCAL_SERVER publishes it under its CLSID; a client finds it, or
// starts the program of the class's LocalServer32 (an absolute path) with
// "-Embedding", once however many clients ask at the same time.
//
// Calls travel as {object, slot, arguments} and come back as the HRESULT.
// The marshalling of an interface is found through its ProxyStubClsid32: the
// proxy library (the InprocServer32 of that class) exports GetProxyDllInfo,
// which lists its interfaces as ProxyInterfaceInfo records and makes their
// proxies. Only methods whose arguments are [in] 32-bit values travel. Without a proxy for the interface
// the object cannot be reached from another process: E_NOINTERFACE. A server
// that went away gives RPC_E_DISCONNECTED, one that does not answer
// RPC_S_SERVER_UNAVAILABLE (as HRESULT). The objects a client holds go with
// its last proxy's release, or when the client process ends.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/com/com.h"

inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = VANTOR_HR(0x800706BA);
inline constexpr HRESULT RPC_E_DISCONNECTED = VANTOR_HR(0x80010108);

// The way a proxy's calls travel: given to the proxy the library makes.
struct ProxyChannel {
  // Sends {slot, arguments} and returns the server's HRESULT.
  HRESULT (*call)(ProxyChannel* self, std::uint32_t slot, const LONG* arguments, std::uint32_t count);
  // The proxy's last release: the server's object goes, and the channel.
  void (*release)(ProxyChannel* self);
};

// One interface of a proxy library: its IID, for each method after the three
// of IUnknown how many 32-bit arguments it takes, and the maker of its proxy
// (an object of the interface whose methods go through the channel; its
// QueryInterface answers IUnknown and the interface).
struct ProxyInterfaceInfo {
  IID iid;
  std::uint32_t methodCount;  // after IUnknown
  const std::uint8_t* argumentCounts;
  IUnknown* (*createProxy)(ProxyChannel* channel);
};
// Exported by a proxy library: its interfaces, count in *count.
using GetProxyDllInfoFn = HRESULT (*)(const ProxyInterfaceInfo** interfaces, ULONG* count);

namespace vantor::com {

// Serves the calls waiting for the class objects this thread published (the
// program's GUI thread, between its window messages); waits up to
// timeoutMs for the first. Returns how many were served.
int ServeLocalCalls(int timeoutMs = 0);

// How many objects of the class clients hold in its running server (none
// when no server runs). A client process that ends releases what it held
// within a fraction of a second, while the server serves its calls.
std::optional<long> LocalObjectsHeld(REFCLSID clsid);

namespace detail {
HRESULT ActivateLocalServer(REFCLSID clsid, const std::string& command, REFIID riid, LPVOID* ppv);
void PublishLocalClass(DWORD cookie, REFCLSID clsid, IUnknown* classObject);
void WithdrawLocalClass(DWORD cookie);
}  // namespace detail

}  // namespace vantor::com
