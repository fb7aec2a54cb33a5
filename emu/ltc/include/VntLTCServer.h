// VntLTCServer: the LTC timecode server (type library VNTLTCSERVERLib) as its
// clients see it: one class reading longitudinal timecode from a sound card
// input. Slots 0-2 IUnknown, 3-6 IDispatch; slots no client of this system
// calls are reserved and answer E_NOTIMPL.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"

inline constexpr GUID LIBID_VNTLTCSERVERLib = vantor::com::MakeGUID("{1359EAC0-8254-11D3-9D73-0000B4907CBB}");
inline constexpr CLSID CLSID_VntLTCServer = vantor::com::MakeGUID("{1359EACD-8254-11D3-9D73-0000B4907CBB}");
inline constexpr IID IID_IVntLTCSvr = vantor::com::MakeGUID("{970A920C-8260-11D3-9D73-0000B4907CBB}");

struct IVntLTCSvr : IDispatch {
  // The last timecode read and the tick count (ms) at which it was read; a
  // stamp of 0 means no valid reading.
  STDMETHOD(GetTime)(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, LONG* stamp) PURE;  // slot 7
  STDMETHOD(Reserved8)() PURE;                    // slot 8
  STDMETHOD(Reserved9)() PURE;                    // slot 9
  STDMETHOD(StartDevice)(LONG device) PURE;       // slot 10: reads on wave-in device n
  STDMETHOD(Reserved11)() PURE;                   // slot 11
  STDMETHOD(Stop)() PURE;                         // slot 12
  STDMETHOD(GetStatus)(BSTR* text) PURE;          // slot 13: the caller frees the text
  STDMETHOD(Reserved14)() PURE;                   // slot 14
  STDMETHOD(Reserved15)() PURE;                   // slot 15
  STDMETHOD(SetLevel)(LONG percent) PURE;         // slot 16: detection level
};
