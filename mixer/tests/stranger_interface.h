// IVantorMixer as a program outside this project declares it from the
// published interface definition: identities and slots, nothing else.
#pragma once

#include "platform/com/com.h"

namespace stranger {

inline constexpr CLSID kClsid = vantor::com::MakeGUID("{D8DD2364-5DE9-11D2-A529-0040F600D847}");
inline constexpr IID kIid = vantor::com::MakeGUID("{D8DD2363-5DE9-11D2-A529-0040F600D847}");

struct IVantorMixer : IUnknown {
  STDMETHOD(Show)() PURE;
  STDMETHOD(MoveTo)(LONG x, LONG y) PURE;
  STDMETHOD(ApplyState)(LONG state) PURE;
  STDMETHOD(RevertState)() PURE;
  STDMETHOD(Hide)() PURE;
  STDMETHOD(SelectWaveDevice)(LONG waveDevice, LONG direction) PURE;
  STDMETHOD(IsMixerReady)() PURE;
};

inline IVantorMixer* CreateMixer(HRESULT* result = nullptr) {
  IVantorMixer* mixer = nullptr;
  const HRESULT hr = CoCreateInstance(kClsid, nullptr, CLSCTX_LOCAL_SERVER, kIid, reinterpret_cast<void**>(&mixer));
  if (result) *result = hr;
  return SUCCEEDED(hr) ? mixer : nullptr;
}

}  // namespace stranger
