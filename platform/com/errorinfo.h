// Rich error information of COM: an object a failing method leaves for its
// caller, per thread (SetErrorInfo/GetErrorInfo).
#pragma once

#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

struct ISupportErrorInfo : IUnknown {
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) PURE;  // slot 3
};

struct IErrorInfo : IUnknown {
  STDMETHOD(GetGUID)(GUID* guid) PURE;          // slot 3
  STDMETHOD(GetSource)(BSTR* source) PURE;      // slot 4
  STDMETHOD(GetDescription)(BSTR* text) PURE;   // slot 5
  STDMETHOD(GetHelpFile)(BSTR* file) PURE;      // slot 6
  STDMETHOD(GetHelpContext)(DWORD* ctx) PURE;   // slot 7
};

struct ICreateErrorInfo : IUnknown {
  STDMETHOD(SetGUID)(REFGUID guid) PURE;             // slot 3
  STDMETHOD(SetSource)(LPOLESTR source) PURE;        // slot 4
  STDMETHOD(SetDescription)(LPOLESTR text) PURE;     // slot 5
  STDMETHOD(SetHelpFile)(LPOLESTR file) PURE;        // slot 6
  STDMETHOD(SetHelpContext)(DWORD ctx) PURE;         // slot 7
};

extern "C" {
HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Replaces this thread's error object (null clears it).
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands this thread's error object to the caller and clears it; S_FALSE when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
}

namespace vantor::com {
// Sets this thread's error object from UTF-8 texts and returns hr (for servers' failure paths).
HRESULT ReportError(REFIID iid, std::string_view source, std::string_view description, HRESULT hr);
// Takes this thread's error object and gives its description as UTF-8; empty when there is none.
std::string TakeErrorDescription();
}  // namespace vantor::com
