// For proxy libraries: the IUnknown part of a proxy and its calls through the
// channel. A proxy class derives from ProxyBase<Interface> and implements
// each method as `return Call(slot, arguments...);`.
#pragma once

#include <atomic>

#include "platform/com/local_server.h"

namespace vantor::com {

template <class Interface>
class ProxyBase : public Interface {
 public:
  explicit ProxyBase(ProxyChannel* channel) : channel_(channel) {}
  virtual ~ProxyBase() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, InterfaceId())) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<Interface*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      channel_->release(channel_);
      delete this;
    }
    return left;
  }

 protected:
  virtual REFIID InterfaceId() const = 0;
  template <class... Args>
  HRESULT Call(std::uint32_t slot, Args... args) {
    const LONG values[] = {static_cast<LONG>(args)..., 0};
    return channel_->call(channel_, slot, values, sizeof...(Args));
  }

 private:
  ProxyChannel* channel_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace vantor::com
