// COM activation: apartments (no-op, counted), class objects found through
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (default value: the absolute
// path of the server .so, loaded once per process), ProgIDs, GUID text and
// the task allocator.
//
// In-process servers, class objects the process itself registered with
// CoRegisterClassObject, and local servers in other programs (LocalServer32,
// CLSCTX_LOCAL_SERVER; see local_server.h: CO_E_SERVER_EXEC_FAILURE when the
// program cannot be started or never registers) are activated here;
// REGDB_E_CLASSNOTREG when nothing is registered.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

using LPCLSID = CLSID*;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
inline constexpr DWORD REGCLS_SUSPENDED = 4;
inline constexpr DWORD REGCLS_SURROGATE = 8;

inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = VANTOR_HR(0x80080005);
inline constexpr HRESULT CO_E_OBJNOTREG = VANTOR_HR(0x800401FB);

// Exports every in-process server offers.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

extern "C" {
// Apartments are not modelled: every thread may use every object. The calls
// are counted per thread: the first answers S_OK, later ones S_FALSE.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
void CoUninitialize();

HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, LPVOID serverInfo, REFIID riid, LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD ctx, REFIID riid, LPVOID* ppv);
// A program publishes its class object (a local server's start-up). Within the
// process it is found by CoGetClassObject before the registry, for contexts
// that include the registered one (a REGCLS_MULTIPLEUSE local-server object
// also serves CLSCTX_INPROC_SERVER, as on the original platform).
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD ctx, DWORD flags, LPDWORD cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
HRESULT CoResumeClassObjects();
// Unloads servers whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD delay, DWORD reserved);
// In one process every object is free-threaded; the marshaler is an inner
// object that only answers IUnknown, for servers that aggregate it.
HRESULT CoCreateFreeThreadedMarshaler(LPUNKNOWN outer, LPUNKNOWN* marshaler);

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);  // CoTaskMemFree the result
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);     // "{...}" or a ProgID
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);  // characters written incl. the zero, or 0
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);         // CoTaskMemFree the result
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);
}
