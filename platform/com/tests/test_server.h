// Interfaces and identifiers of the COM server built for the tests.
#pragma once

#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_TestCounter = vantor::com::MakeGUID("{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B01}");
inline constexpr CLSID CLSID_TestHidden = vantor::com::MakeGUID("{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B02}");
inline constexpr IID IID_ITestCounter = vantor::com::MakeGUID("{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B10}");
inline constexpr IID IID_ITestName = vantor::com::MakeGUID("{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B11}");

struct ITestCounter : IUnknown {
  STDMETHOD(Add)(LONG delta) PURE;
  STDMETHOD(Get)(LONG* value) PURE;
};

struct ITestName : IUnknown {
  // Returns a BSTR the caller frees.
  STDMETHOD(Name)(char16_t** name) PURE;
};
