// IUnknown and IClassFactory in their binary shape (pure virtual slots, no
// virtual destructor), plus small helpers servers use for reference counting
// and QueryInterface.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/com/guid.h"

#define STDMETHOD(name) virtual HRESULT STDMETHODCALLTYPE name
#define STDMETHOD_(type, name) virtual type STDMETHODCALLTYPE name
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) PURE;  // slot 0
  STDMETHOD_(ULONG, AddRef)() PURE;                          // slot 1
  STDMETHOD_(ULONG, Release)() PURE;                         // slot 2
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) PURE;  // slot 3
  STDMETHOD(LockServer)(BOOL lock) PURE;                                     // slot 4
};

namespace vantor::com {

// A thread-safe reference count starting at zero (objects are handed out
// through QueryInterface, which takes the first reference).
class RefCount {
 public:
  ULONG Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Returns the new count; the caller deletes the object when it is 0.
  ULONG Decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  ULONG Value() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<ULONG> count_{0};
};

// One entry of a QueryInterface table: the interface and how to reach it from
// the object. The table ends with an entry whose iid is null.
struct QITableEntry {
  const IID* iid;
  IUnknown* (*cast)(void* object);
};

// The cast of a QITableEntry for interface Itf of Class.
template <class Class, class Itf>
IUnknown* InterfaceOf(void* object) {
  return static_cast<Itf*>(static_cast<Class*>(object));
}

// Looks riid up in the table; IID_IUnknown answers with the first entry.
// On success AddRefs through the found interface and returns S_OK.
HRESULT QITableQuery(void* object, const QITableEntry* table, REFIID riid, void** ppv);

}  // namespace vantor::com
