// What every play-server object shares: the module's lock, the
// non-delegating IUnknown that aggregation needs, and the free-threaded
// marshaler each object aggregates. A class derives from ObjectRoot and its
// interfaces, lists its interfaces in FindInterface, and puts
// VNT_DELEGATING_UNKNOWN in its body.
#pragma once

#include <new>

#include "platform/com/errorinfo.h"
#include "platform/com/server.h"

namespace vnt::playserver {

// The module of VntPlayServer.so (its lock count answers DllCanUnloadNow).
vantor::com::ComModule& Module();

class ObjectRoot {
 public:
  IUnknown* Inner() { return &inner_; }

  // Makes a T (constructor T(IUnknown* outer)) and hands out riid; with an
  // outer object only IUnknown may be asked for.
  template <class T>
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    T* obj = new (std::nothrow) T(outer);
    if (!obj) return E_OUTOFMEMORY;
    IUnknown* inner = obj->Inner();
    inner->AddRef();
    const HRESULT hr = inner->QueryInterface(riid, ppv);
    inner->Release();
    return hr;
  }

 protected:
  explicit ObjectRoot(IUnknown* outer);
  virtual ~ObjectRoot();
  ObjectRoot(const ObjectRoot&) = delete;
  ObjectRoot& operator=(const ObjectRoot&) = delete;

  // The object's interface for riid, or null (IUnknown is answered here).
  virtual IUnknown* FindInterface(REFIID riid) = 0;
  IUnknown* Outer() const { return outer_; }

 private:
  struct InnerUnknown final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    ObjectRoot* self = nullptr;
  };

  vantor::com::ModuleLock moduleLock_;
  vantor::com::RefCount refs_;
  InnerUnknown inner_;
  IUnknown* outer_;
  IUnknown* marshaler_ = nullptr;
};

// ISupportErrorInfo for a class: S_OK for the listed interfaces. No method
// sets error information; results are the only report.
template <const IID*... kIids>
class SupportErrorInfoFor : public ISupportErrorInfo {
 public:
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
    return ((IsEqualIID(riid, *kIids)) || ...) ? S_OK : S_FALSE;
  }
};

}  // namespace vnt::playserver

#define VNT_DELEGATING_UNKNOWN                                                                          \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Outer()->QueryInterface(riid, ppv); } \
  STDMETHODIMP_(ULONG) AddRef() override { return Outer()->AddRef(); }                                  \
  STDMETHODIMP_(ULONG) Release() override { return Outer()->Release(); }
