// The interface a test local server offers, with its identities.
#pragma once

#include "platform/com/local_server.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_TestLocalPeer = vantor::com::MakeGUID("{7E1A0C01-35B2-4C1D-9A0E-5D4C3B2A1901}");
inline constexpr IID IID_ITestLocalPeer = vantor::com::MakeGUID("{7E1A0C02-35B2-4C1D-9A0E-5D4C3B2A1901}");
inline constexpr CLSID CLSID_TestLocalPeerProxy = vantor::com::MakeGUID("{7E1A0C03-35B2-4C1D-9A0E-5D4C3B2A1901}");

struct ITestLocalPeer : IUnknown {
  STDMETHOD(Store)(LONG value) PURE;                   // slot 3
  STDMETHOD(Check)(LONG value) PURE;                   // slot 4: S_OK when it is the stored one
  STDMETHOD(Sum)(LONG a, LONG b, LONG c) PURE;         // slot 5: a + 10 b + 100 c as the result
  STDMETHOD(Exit)() PURE;                              // slot 6: the server ends at once
};
