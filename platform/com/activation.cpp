/*
 * Turns a class id into a class object or an instance, and keeps the tables this needs.
 * CoCreateInstance goes through CoGetClassObject, which asks the objects registered by this
 * process first, then the registry, and falls back to the built-in class list only when the class
 * has no registry key. In-process servers are loaded once per canonical path and counted busy
 * while their entry point runs, so that CoFreeUnusedLibraries leaves them alone. The server table
 * and the registration table each have their own mutex. The rest converts between ids, program
 * names and text, and hands out task memory.
 */
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "platform/com/class_keys.h"
#include "platform/com/com.h"
#include "platform/com/local_server.h"
#include "platform/com/utf.h"
#include "platform/win/device.h"
#include "platform/win/module.h"

namespace {

using vantor::com::GuidToString;
using vantor::com::detail::ClassKeyExists;
using vantor::com::detail::ReadClassText;

// ---- apartments -------------------------------------------------------------
thread_local int tInitCount = 0;

// ---- in-process servers, loaded once per process ----------------------------
struct Server {
  HMODULE handle = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  // May be null, as the export is optional; CoFreeUnusedLibraries then keeps the server loaded.
  DllCanUnloadNowFn canUnloadNow = nullptr;
  int busy = 0;  // DllGetClassObject calls in flight: the server must not be unloaded under them
  std::string key;  // the file's canonical path
};

std::mutex& ServersLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, Server>& Servers() {
  static auto* servers = new std::map<std::string, Server>;  // kept to the end: servers stay loaded
  return *servers;
}

// Finds or loads the server and marks it busy; ReleaseServer ends that.
HRESULT LoadServer(const std::string& given, Server& out) {
  // One server per file, however it is named (links, "..").
  char resolved[PATH_MAX];
  // A relative path is refused before it is resolved, so the current folder never decides which
  // file is loaded. realpath also fails for a file that does not exist.
  if (given.empty() || given[0] != '/' || !::realpath(given.c_str(), resolved)) return CO_E_DLLNOTFOUND;
  const std::string path = resolved;
  // Held through the load as well, so two threads asking for the same file cannot both load it and
  // store two entries.
  std::lock_guard lock(ServersLock());
  auto it = Servers().find(path);
  if (it != Servers().end()) {
    // The count that matters is the one in the table; out is only a copy, and its key leads
    // ReleaseServer back to the entry.
    ++it->second.busy;
    out = it->second;
    return S_OK;
  }
  struct stat st;
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return CO_E_DLLNOTFOUND;
  // LoadLibraryA runs the server's attach hook; a refusal there is an error in the server.
  HMODULE h = LoadLibraryA(path.c_str());
  if (!h) return CO_E_ERRORINDLL;
  Server s;
  s.handle = h;
  s.getClassObject = reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void (*)()>(GetProcAddress(h, "DllGetClassObject")));
  s.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(reinterpret_cast<void (*)()>(GetProcAddress(h, "DllCanUnloadNow")));
  // Without this export the library is no server. It is freed and not stored, so a later request
  // tries the file afresh.
  if (!s.getClassObject) {
    FreeLibrary(h);
    return CO_E_ERRORINDLL;
  }
  s.busy = 1;
  s.key = path;
  Servers()[path] = s;
  out = s;
  return S_OK;
}

void ReleaseServer(const std::string& path);

// The class object of an in-process server, loaded once.
HRESULT ClassObjectFrom(const std::string& path, REFCLSID clsid, REFIID riid, void** ppv) {
  // The lock is free again while getClassObject runs, so the server may itself ask for other
  // classes. The busy count protects it meanwhile, and is given back whether the call succeeds or
  // fails.
  Server server;
  HRESULT hr = LoadServer(path, server);
  if (FAILED(hr)) return hr;
  hr = server.getClassObject(clsid, riid, ppv);
  ReleaseServer(server.key);
  return hr;
}

// Classes that come with an emulated device's driver, present for every
// program of the machine without registration: the library is looked for
// where the device's is (never in the current folder or a search path).
struct InstalledClass {
  GUID clsid;
  const char* library;
};
constexpr InstalledClass kInstalledClasses[] = {
    {vantor::com::MakeGUID("{25AB2DEF-1F0D-11D3-B71B-00605206085C}"), "libvantor_emu_board.so"},  // VntDriver
    {vantor::com::MakeGUID("{E85EC9C1-1427-11D4-B9FB-00605206085C}"), "libvantor_emu_board.so"},  // VntFileReader
    {vantor::com::MakeGUID("{41DB4542-9349-11D3-B894-00605206085C}"), "libvantor_emu_board.so"},  // VntResourceOwner
};

// Takes the first folder, in the order EmulatorFolders gives, that holds the library as a regular
// file. An empty result means the class is not listed or its library was not found.
std::optional<std::string> InstalledServer(REFCLSID clsid) {
  for (const auto& c : kInstalledClasses) {
    if (c.clsid != clsid) continue;
    for (const auto& folder : vantor::win::EmulatorFolders()) {
      const std::string path = folder + "/" + c.library;
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
  }
  return std::nullopt;
}

void ReleaseServer(const std::string& path) {
  std::lock_guard lock(ServersLock());
  auto it = Servers().find(path);
  if (it != Servers().end()) --it->second.busy;
}

// ---- class objects registered by this process -------------------------------
struct RegisteredClass {
  CLSID clsid;
  // The table owns one reference, taken in CoRegisterClassObject and given back in
  // CoRevokeClassObject.
  IUnknown* object;
  DWORD ctx;
  DWORD flags;
};
std::mutex gRegisteredLock;
std::map<DWORD, RegisteredClass>& Registered() {
  static auto* m = new std::map<DWORD, RegisteredClass>;
  return *m;
}
DWORD gNextCookie = 0;

// The registered class object for clsid in ctx (AddRef'd), or null.
IUnknown* FindRegistered(REFCLSID clsid, DWORD ctx) {
  // The AddRef happens under the lock, so a revoke on another thread cannot drop the last
  // reference before the caller has its own.
  std::lock_guard lock(gRegisteredLock);
  for (auto& [cookie, r] : Registered()) {
    if (!IsEqualCLSID(r.clsid, clsid)) continue;
    DWORD serves = r.ctx;
    // A multiple-use local server also answers in-process requests from its own process.
    // Registered with CLSCTX_LOCAL_SERVER alone and without that flag, it is passed over when ctx
    // asks only for CLSCTX_INPROC_SERVER.
    if ((r.ctx & CLSCTX_LOCAL_SERVER) && (r.flags & REGCLS_MULTIPLEUSE)) serves |= CLSCTX_INPROC_SERVER;
    if (serves & ctx) {
      r.object->AddRef();
      return r.object;
    }
  }
  return nullptr;
}

using vantor::com::detail::ActivateLocalServer;

// The free-threaded marshaler's inner object: it answers IUnknown only.
class FreeThreadedMarshaler final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Increment(); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ is gone once the object deletes itself.
    ULONG n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }

 private:
  vantor::com::RefCount refs_;
};

// Copies the text as UTF-16 into task memory, which the caller frees with CoTaskMemFree. Three
// characters take (3 + 1) * 2 = 8 bytes with the terminator. Null means the allocation failed.
LPOLESTR TaskString(const std::string& utf8) {
  std::u16string w = vantor::com::Utf8ToUtf16(utf8);
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(OLECHAR)));
  if (!p) return nullptr;
  std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(OLECHAR));
  return p;
}

}  // namespace

extern "C" {

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// Counts per thread and ignores the requested mode. The first call returns S_OK, a nested one
// S_FALSE, which still counts as success and needs its own CoUninitialize.
HRESULT CoInitializeEx(LPVOID, DWORD) { return tInitCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // A surplus call is ignored, so the count never goes below zero and the next CoInitializeEx
  // returns S_OK again.
  if (tInitCount > 0) --tInitCount;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IUnknown* registered = FindRegistered(clsid, ctx)) {
    HRESULT hr = registered->QueryInterface(riid, ppv);
    registered->Release();
    return hr;
  }
  const std::string clsKey = "CLSID\\" + GuidToString(clsid);
  if (!ClassKeyExists(clsKey)) {
    const auto installed = (ctx & CLSCTX_INPROC_SERVER) ? InstalledServer(clsid) : std::nullopt;
    return installed ? ClassObjectFrom(*installed, clsid, riid, ppv) : REGDB_E_CLASSNOTREG;
  }
  // With both contexts allowed, the in-process server wins. Its result is final: if it fails to
  // load, the local server is not tried.
  if (ctx & CLSCTX_INPROC_SERVER) {
    if (auto path = ReadClassText(clsKey + "\\InprocServer32")) return ClassObjectFrom(*path, clsid, riid, ppv);
  }
  if (ctx & CLSCTX_LOCAL_SERVER) {
    if (auto command = ReadClassText(clsKey + "\\LocalServer32")) return ActivateLocalServer(clsid, *command, riid, ppv);
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD ctx, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, ctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // Guards against a server that reports success but leaves the pointer null.
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD ctx, DWORD flags, LPDWORD cookie) {
  if (!object || !cookie) return E_INVALIDARG;
  *cookie = 0;
  object->AddRef();
  std::lock_guard lock(gRegisteredLock);
  // Skips 0, which stands for no registration, and cookies still in use, which matters once the
  // counter wraps from 0xFFFFFFFF.
  do {
    ++gNextCookie;
  } while (gNextCookie == 0 || Registered().count(gNextCookie));
  Registered()[gNextCookie] = {clsid, object, ctx, flags};
  *cookie = gNextCookie;
  if (ctx & CLSCTX_LOCAL_SERVER) vantor::com::detail::PublishLocalClass(gNextCookie, clsid, object);
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* object = nullptr;
  {
    // Finding and erasing under one lock lets only one caller take the object; a second revoke of
    // the same cookie gets CO_E_OBJNOTREG.
    std::lock_guard lock(gRegisteredLock);
    auto it = Registered().find(cookie);
    if (it == Registered().end()) return CO_E_OBJNOTREG;
    object = it->second.object;
    Registered().erase(it);
  }
  vantor::com::detail::WithdrawLocalClass(cookie);
  object->Release();  // outside the lock: the release may run the server's code
  return S_OK;
}

// Nothing is left to resume: CoRegisterClassObject makes a class findable at once, whatever its
// flags.
HRESULT CoResumeClassObjects() { return S_OK; }

void CoFreeUnusedLibraries() {
  std::lock_guard lock(ServersLock());
  for (auto it = Servers().begin(); it != Servers().end();) {
    // Unloads a server only if no call is in flight and it agrees itself. One that lacks the
    // export or answers S_FALSE stays.
    if (it->second.busy == 0 && it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
      FreeLibrary(it->second.handle);
      it = Servers().erase(it);
    } else {
      ++it;
    }
  }
}

void CoFreeUnusedLibrariesEx(DWORD, DWORD) { CoFreeUnusedLibraries(); }

HRESULT CoCreateFreeThreadedMarshaler(LPUNKNOWN, LPUNKNOWN* marshaler) {
  if (!marshaler) return E_INVALIDARG;
  auto* m = new (std::nothrow) FreeThreadedMarshaler;
  *marshaler = m;
  if (!m) return E_OUTOFMEMORY;
  m->AddRef();
  return S_OK;
}

// Reads the id from the program name's CLSID subkey. The result goes through a local, so clsid is
// untouched on failure.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  std::string name = vantor::com::Utf16ToUtf8(progId);
  if (name.empty()) return CO_E_CLASSSTRING;
  auto text = ReadClassText(name + "\\CLSID");
  GUID g;
  if (!text || !vantor::com::ParseGuid(text->c_str(), g)) return CO_E_CLASSSTRING;
  *clsid = g;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  auto text = ReadClassText("CLSID\\" + GuidToString(clsid) + "\\ProgID");
  // A class that is registered but has no ProgID text gets this error too.
  if (!text) return REGDB_E_CLASSNOTREG;
  *progId = TaskString(*text);
  return *progId ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  // The opening brace decides: such text must parse as an id, and anything else is looked up as a
  // program name.
  if (text[0] == u'{') return vantor::com::ParseGuid(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
  return CLSIDFromProgID(text, clsid);
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) {
    *iid = IID_NULL;
    return S_OK;
  }
  // Only the braced form is accepted; a program name is not looked up here.
  return vantor::com::ParseGuid(text, *iid) && text[0] == u'{' ? S_OK : E_INVALIDARG;
}

// Returns the characters written including the terminator, or 0 with nothing written if they do
// not fit. A braced id of 38 characters needs cchMax of at least 39.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  const std::string s = GuidToString(guid);
  if (!buffer || cchMax < static_cast<int>(s.size() + 1)) return 0;
  for (std::size_t i = 0; i < s.size(); ++i) buffer[i] = static_cast<OLECHAR>(s[i]);
  buffer[s.size()] = 0;
  return static_cast<int>(s.size() + 1);
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = TaskString(GuidToString(clsid));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

// A size of 0 still gets a one-byte block, so null can only mean failure.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) {
  if (!block) return CoTaskMemAlloc(size);
  // Size 0 shrinks the block to one byte and does not free it. If realloc fails, the old block
  // stays valid and still belongs to the caller.
  return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }

}  // extern "C"
