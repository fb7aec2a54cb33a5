// GUIDs: the 16-byte identifier record, its text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
// and the well-known interface identifiers every COM client and server needs.
#pragma once

#include <cstring>
#include <string>

#include "platform/win/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is a 16-byte record");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID& a, const GUID& b) { return !IsEqualGUID(a, b); }

namespace vantor::com {

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, hex in any case).
// Returns false on anything else and leaves `out` alone.
bool ParseGuid(const char* text, GUID& out);
bool ParseGuid(const char16_t* text, GUID& out);
// Upper-case text form with braces, as the registry holds it.
std::string GuidToString(REFGUID g);

namespace detail {
constexpr int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
}  // namespace detail

// Compile-time GUID from its text form: constexpr GUID CLSID_X = MakeGUID("{...}").
consteval GUID MakeGUID(const char* s) {
  if (s[0] == '{') ++s;
  auto hex = [&s](int digits) -> unsigned long long {
    unsigned long long v = 0;
    for (int i = 0; i < digits; ++i) {
      int d = detail::HexDigit(*s++);
      if (d < 0) throw "bad GUID text";
      v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
  };
  auto dash = [&s]() {
    if (*s++ != '-') throw "bad GUID text";
  };
  GUID g{};
  g.Data1 = static_cast<DWORD>(hex(8));
  dash();
  g.Data2 = static_cast<WORD>(hex(4));
  dash();
  g.Data3 = static_cast<WORD>(hex(4));
  dash();
  g.Data4[0] = static_cast<BYTE>(hex(2));
  g.Data4[1] = static_cast<BYTE>(hex(2));
  dash();
  for (int i = 2; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(hex(2));
  return g;
}

}  // namespace vantor::com

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};
inline constexpr IID IID_IUnknown = vantor::com::MakeGUID("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = vantor::com::MakeGUID("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IMarshal = vantor::com::MakeGUID("{00000003-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = vantor::com::MakeGUID("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeInfo = vantor::com::MakeGUID("{00020401-0000-0000-C000-000000000046}");
inline constexpr IID IID_ISupportErrorInfo = vantor::com::MakeGUID("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
inline constexpr IID IID_IErrorInfo = vantor::com::MakeGUID("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ICreateErrorInfo = vantor::com::MakeGUID("{22F03340-547D-101B-8E65-08002B2BD119}");
