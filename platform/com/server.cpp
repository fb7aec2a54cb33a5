/*
 * Hands out class factories from a server's class table and writes or removes the registry keys
 * that let clients find its classes and type library. GetClassObject picks the table entry for a
 * CLSID, and the factory it returns calls that entry's create function. Living factories and
 * LockServer calls raise the module's lock count, which CanUnloadNow reads. Registration takes the
 * file path from ModulePath and stops at the first failed write, while removal carries on past
 * failures and reports them at the end.
 */
#include "platform/com/server.h"

#include <climits>
#include <cstdlib>

#include "platform/com/class_keys.h"
#include "platform/win/module.h"

namespace vantor::com {

namespace {

// One factory per DllGetClassObject call; it keeps the module locked while it lives.
class ClassFactory final : public IClassFactory {
 public:
  // The entry is kept by reference, so the class table must outlive the factories made from it.
  ClassFactory(ComModule& module, const ClassEntry& entry) : lock_(module), module_(module), entry_(entry) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    static const QITableEntry table[] = {{&IID_IClassFactory, InterfaceOf<ClassFactory, IClassFactory>},
                                         {nullptr, nullptr}};
    return QITableQuery(this, table, riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Increment(); }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = refs_.Decrement();
    // Deleting the factory also destroys lock_, which gives back its hold on the module; n is a
    // copy because refs_ is gone by then.
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregating object must ask for IUnknown: it needs the inner object's own IUnknown to
    // control its lifetime, and other interfaces would delegate to the outer one.
    if (outer && (!entry_.aggregatable || !IsEqualIID(riid, IID_IUnknown))) return CLASS_E_NOAGGREGATION;
    return entry_.create(outer, riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    // Counts on the module itself rather than through lock_, so the lock lasts after this factory
    // is released and needs its own matching unlock.
    if (lock) module_.Lock();
    else module_.Unlock();
    return S_OK;
  }

 private:
  RefCount refs_;
  ModuleLock lock_;
  ComModule& module_;
  const ClassEntry& entry_;
};

}  // namespace

std::string ComModule::ModulePath() const {
  // Without a handle, the address of this object identifies the module, which works because the
  // ComModule is a global inside the library.
  HMODULE module = instance_ ? instance_ : vantor::win::ModuleFromAddress(this);
  if (!module) return {};
  char path[PATH_MAX];
  DWORD n = GetModuleFileNameA(module, path, sizeof path);
  // A length that fills the buffer means the path was cut off, and a cut path must not reach the
  // registry.
  if (n == 0 || n >= sizeof path) return {};
  char resolved[PATH_MAX];
  // Links are resolved so the real file is registered; if that fails, the path is used as the
  // loader gave it.
  return ::realpath(path, resolved) ? std::string(resolved) : std::string(path, n);
}

HRESULT ComModule::GetClassObject(std::span<const ClassEntry> classes, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const ClassEntry& e : classes) {
    if (!e.clsid || !IsEqualCLSID(*e.clsid, clsid)) continue;
    // The first entry with the CLSID decides: one without a create function ends the search.
    if (!e.create) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) ClassFactory(*this, e);
    if (!factory) return E_OUTOFMEMORY;
    // This reference holds the factory through QueryInterface. If the interface is refused, the
    // Release below frees it; otherwise the caller's reference keeps it.
    factory->AddRef();
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::RegisterServer(std::span<const ClassEntry> classes) const {
  using namespace detail;
  const std::string path = ModulePath();
  if (path.empty()) return SELFREG_E_CLASS;
  for (const ClassEntry& e : classes) {
    if (!e.clsid) continue;
    const std::string clsid = GuidToString(*e.clsid);
    const std::string key = "CLSID\\" + clsid;
    const std::string name = e.name ? e.name : "";
    const std::string serverKey = key + (e.localServer ? "\\LocalServer32" : "\\InprocServer32");
    // Each later step runs only while ok holds, so a failure skips the rest of this class. Keys
    // already written stay until UnregisterServer.
    bool ok = WriteClassText(key, nullptr, name) && WriteClassText(serverKey, nullptr, path);
    if (ok && e.threadingModel && !e.localServer) ok = WriteClassText(serverKey, "ThreadingModel", e.threadingModel);
    if (ok && e.progId) ok = WriteClassText(key + "\\ProgID", nullptr, e.progId);
    if (ok && e.versionIndependentProgId)
      ok = WriteClassText(key + "\\VersionIndependentProgID", nullptr, e.versionIndependentProgId);
    if (ok && e.programmable) ok = CreateClassKey(key + "\\Programmable");
    if (ok && e.typeLib) ok = WriteClassText(key + "\\TypeLib", nullptr, GuidToString(*e.typeLib));
    // The ProgID key points back to the CLSID, so the class can be looked up from either side.
    if (ok && e.progId) {
      ok = WriteClassText(e.progId, nullptr, name) && WriteClassText(std::string(e.progId) + "\\CLSID", nullptr, clsid);
    }
    if (ok && e.versionIndependentProgId) {
      const std::string vi = e.versionIndependentProgId;
      ok = WriteClassText(vi, nullptr, name) && WriteClassText(vi + "\\CLSID", nullptr, clsid);
      // CurVer leads from the general name to the versioned one, for example from "Lib.X" to
      // "Lib.X.1".
      if (ok && e.progId) ok = WriteClassText(vi + "\\CurVer", nullptr, e.progId);
    }
    if (!ok) return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT ComModule::UnregisterServer(std::span<const ClassEntry> classes) const {
  using namespace detail;
  bool ok = true;
  for (const ClassEntry& e : classes) {
    if (!e.clsid) continue;
    // The delete stands left of && so that it runs even when an earlier one failed; the other
    // order would skip it.
    ok = DeleteClassTree("CLSID\\" + GuidToString(*e.clsid)) && ok;
    if (e.progId) ok = DeleteClassTree(e.progId) && ok;
    if (e.versionIndependentProgId) ok = DeleteClassTree(e.versionIndependentProgId) && ok;
  }
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT ComModule::RegisterTypeLibrary(const TypeLibEntry& lib, std::span<const InterfaceEntry> interfaces) const {
  using namespace detail;
  // Both values are parts of the key path, so neither can be left out.
  if (!lib.libid || !lib.version) return E_INVALIDARG;
  const std::string path = ModulePath();
  if (path.empty()) return SELFREG_E_CLASS;
  const std::string libid = GuidToString(*lib.libid);
  const std::string key = "TypeLib\\" + libid + "\\" + lib.version;
  // HELPDIR gets the library's folder: "/opt/a/libx.so" gives "/opt/a".
  const std::string folder = path.substr(0, path.find_last_of('/'));
  bool ok = WriteClassText(key, nullptr, lib.helpText ? lib.helpText : "") &&
            WriteClassText(key + "\\0\\win64", nullptr, path) && WriteClassText(key + "\\FLAGS", nullptr, "0") &&
            WriteClassText(key + "\\HELPDIR", nullptr, folder);
  for (const InterfaceEntry& i : interfaces) {
    if (!ok) break;
    if (!i.iid) continue;
    const std::string ik = "Interface\\" + GuidToString(*i.iid);
    // ProxyStubClsid32 is also the value FindMarshalling in local_server.cpp starts from, so an
    // interface has one entry for both uses.
    ok = WriteClassText(ik, nullptr, i.name ? i.name : "") && WriteClassText(ik + "\\TypeLib", nullptr, libid) &&
         WriteClassText(ik + "\\TypeLib", "Version", lib.version) &&
         WriteClassText(ik + "\\ProxyStubClsid32", nullptr, "{00020424-0000-0000-C000-000000000046}");
  }
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT ComModule::UnregisterTypeLibrary(const TypeLibEntry& lib, std::span<const InterfaceEntry> interfaces) const {
  using namespace detail;
  if (!lib.libid) return E_INVALIDARG;
  // Removes the whole LIBID key with every version below it, which is why no version is required
  // here.
  bool ok = DeleteClassTree("TypeLib\\" + GuidToString(*lib.libid));
  for (const InterfaceEntry& i : interfaces)
    if (i.iid) ok = DeleteClassTree("Interface\\" + GuidToString(*i.iid)) && ok;
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace vantor::com
