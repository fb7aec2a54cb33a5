// Helpers for in-process COM servers: the module object with its lock count
// (DllCanUnloadNow), a class table from which DllGetClassObject hands out
// class factories, and registration of the table's classes in
// HKEY_CLASSES_ROOT for DllRegisterServer/DllUnregisterServer.
//
// A server keeps one ComModule as a global of its own .so, and a table:
//
//   vantor::com::ComModule gModule;
//   const vantor::com::ClassEntry gClasses[] = {
//     {&CLSID_X, "X Class", "Lib.X.1", "Lib.X", "Free", &CreateX, false, &LIBID_Lib, true},
//   };
//   STDAPI DllGetClassObject(REFCLSID c, REFIID i, void** p) { return gModule.GetClassObject(gClasses, c, i, p); }
//   STDAPI DllCanUnloadNow() { return gModule.CanUnloadNow(); }
//   STDAPI DllRegisterServer() { return gModule.RegisterServer(gClasses); }
//   STDAPI DllUnregisterServer() { return gModule.UnregisterServer(gClasses); }
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <span>
#include <string>

#include "platform/com/com.h"

namespace vantor::com {

// Makes a new object of a class (outer: the aggregating object or null).
using CreateFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

struct ClassEntry {
  const CLSID* clsid;
  const char* name;                      // description, e.g. "WriteAVI Class"
  const char* progId;                    // "Avrix.WriteAVI.1", or null
  const char* versionIndependentProgId;  // "Avrix.WriteAVI", or null
  const char* threadingModel;            // "Free", "Both", "Apartment", or null
  CreateFn create;                       // null: registered, but not creatable
  bool aggregatable = false;
  const GUID* typeLib = nullptr;         // LIBID written under the class, or null
  bool programmable = false;             // writes the "Programmable" key
  bool localServer = false;              // a program: LocalServer32 instead of InprocServer32
};

// A type library's registration (the library itself is not served: clients
// bind through the vtables).
struct TypeLibEntry {
  const GUID* libid;
  const char* version;   // "1.1"
  const char* helpText;  // "Avrix 1.0 Type Library"
};

struct InterfaceEntry {
  const IID* iid;
  const char* name;  // "IWriteAVI"
};

class ComModule {
 public:
  // The module handle from the library's attach hook; without it the path is
  // found from the address of this object.
  void SetInstance(HINSTANCE instance) { instance_ = instance; }
  HINSTANCE Instance() const { return instance_; }
  // Absolute path of the .so that holds this object.
  std::string ModulePath() const;

  // Live objects, class factories and LockServer locks.
  LONG Lock() { return ++locks_; }
  LONG Unlock() { return --locks_; }
  LONG LockCount() const { return locks_.load(); }
  HRESULT CanUnloadNow() const { return locks_.load() == 0 ? S_OK : S_FALSE; }

  // DllGetClassObject: a factory for a creatable class of the table;
  // CLASS_E_CLASSNOTAVAILABLE for a class it does not create.
  HRESULT GetClassObject(std::span<const ClassEntry> classes, REFCLSID clsid, REFIID riid, void** ppv);

  // Writes, below HKEY_CLASSES_ROOT: CLSID\{clsid} (default = name) with
  // InprocServer32 (default = ModulePath(), ThreadingModel) or LocalServer32, ProgID,
  // VersionIndependentProgID, Programmable and TypeLib; <ProgID> (default =
  // name) with CLSID; <VersionIndependentProgID> with CLSID and CurVer.
  // SELFREG_E_CLASS when a write fails.
  HRESULT RegisterServer(std::span<const ClassEntry> classes) const;
  HRESULT UnregisterServer(std::span<const ClassEntry> classes) const;

  // HKEY_CLASSES_ROOT\TypeLib\{libid}\<version> (default = help text, 0\win64 =
  // ModulePath(), FLAGS, HELPDIR) and Interface\{iid} (default = name,
  // TypeLib, ProxyStubClsid32 = the automation marshaler) for each interface.
  HRESULT RegisterTypeLibrary(const TypeLibEntry& lib, std::span<const InterfaceEntry> interfaces) const;
  HRESULT UnregisterTypeLibrary(const TypeLibEntry& lib, std::span<const InterfaceEntry> interfaces) const;

 private:
  std::atomic<LONG> locks_{0};
  HINSTANCE instance_ = nullptr;
};

// Keeps the module locked while an object lives: embed one in each object.
class ModuleLock {
 public:
  explicit ModuleLock(ComModule& m) : module_(m) { module_.Lock(); }
  ~ModuleLock() { module_.Unlock(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;

 private:
  ComModule& module_;
};

// Standard creation for a class T with a constructor T(ComModule&) and a
// reference count starting at 0; without aggregation.
template <class T>
HRESULT CreateObject(ComModule& module, IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  T* obj = new (std::nothrow) T(module);
  if (!obj) return E_OUTOFMEMORY;
  obj->AddRef();
  HRESULT hr = obj->QueryInterface(riid, ppv);
  obj->Release();
  return hr;
}

}  // namespace vantor::com
