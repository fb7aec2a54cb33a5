/*
 * Keeps an object's reference count and deletion in an inner IUnknown, while its interfaces
 * delegate to the outer one, which is that same inner unknown when nothing aggregates the object.
 */
#include "VntPlayServer/module/object_root.h"

#include "platform/com/com.h"

namespace vnt::playserver {

vantor::com::ComModule& Module() {
  static vantor::com::ComModule module;
  return module;
}

ObjectRoot::ObjectRoot(IUnknown* outer) : moduleLock_(Module()), outer_(outer ? outer : &inner_) {
  inner_.self = this;
  CoCreateFreeThreadedMarshaler(outer_, &marshaler_);
}

ObjectRoot::~ObjectRoot() {
  if (marshaler_) marshaler_->Release();
}

STDMETHODIMP ObjectRoot::InnerUnknown::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  // Without a marshaler, IMarshal falls through to FindInterface like other interfaces.
  if (IsEqualIID(riid, IID_IMarshal) && self->marshaler_) return self->marshaler_->QueryInterface(riid, ppv);
  IUnknown* itf = self->FindInterface(riid);
  if (!itf) return E_NOINTERFACE;
  itf->AddRef();  // through the outer object, as aggregation asks
  *ppv = itf;
  return S_OK;
}

STDMETHODIMP_(ULONG) ObjectRoot::InnerUnknown::AddRef() { return self->refs_.Increment(); }

STDMETHODIMP_(ULONG) ObjectRoot::InnerUnknown::Release() {
  const ULONG n = self->refs_.Decrement();
  // Deletes the whole object, inner_ included, so only the local n may be used afterwards.
  if (n == 0) delete self;
  return n;
}

}  // namespace vnt::playserver
