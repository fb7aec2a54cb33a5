// The mixer's COM interface as clients and the server see it.
#pragma once

#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_VantorMixer = vantor::com::MakeGUID("{D8DD2364-5DE9-11D2-A529-0040F600D847}");
inline constexpr IID IID_IVantorMixer = vantor::com::MakeGUID("{D8DD2363-5DE9-11D2-A529-0040F600D847}");

struct IVantorMixer : IUnknown {
  STDMETHOD(Show)() PURE;                                       // slot 3
  STDMETHOD(MoveTo)(LONG x, LONG y) PURE;                       // slot 4
  STDMETHOD(ApplyState)(LONG state) PURE;                       // slot 5
  STDMETHOD(RevertState)() PURE;                                // slot 6
  STDMETHOD(Hide)() PURE;                                       // slot 7
  STDMETHOD(SelectWaveDevice)(LONG waveDevice, LONG direction) PURE;  // slot 8
  STDMETHOD(IsMixerReady)() PURE;                               // slot 9
};
