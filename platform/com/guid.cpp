/*
 * Converts GUIDs to and from text and answers QueryInterface from a table of interfaces. Both
 * ParseGuid overloads share one template, so narrow and UTF-16 text follow the same rules.
 * QITableQuery works apart from these: it looks up the identifier, casts the object to that
 * interface and adds the reference the caller must release.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/com/unknown.h"

namespace vantor::com {

namespace {
// Accepts the 8-4-4-4-12 form with or without braces, and writes out only once the whole text has
// matched.
template <class Char>
bool Parse(const Char* s, GUID& out) {
  if (!s) return false;
  bool braced = false;
  if (*s == '{') braced = true, ++s;
  GUID g{};
  auto hex = [&s](int digits, unsigned long long& v) {
    v = 0;
    for (int i = 0; i < digits; ++i) {
      Char c = *s;
      // The range is checked before the cast: U+0141 would otherwise narrow to 0x41 and pass as
      // 'A'.
      int d = (c >= 0 && c < 128) ? detail::HexDigit(static_cast<char>(c)) : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
      ++s;
    }
    return true;
  };
  auto dash = [&s]() { return *s++ == '-'; };
  unsigned long long v;
  if (!hex(8, v)) return false;
  g.Data1 = static_cast<DWORD>(v);
  if (!dash() || !hex(4, v)) return false;
  g.Data2 = static_cast<WORD>(v);
  if (!dash() || !hex(4, v)) return false;
  g.Data3 = static_cast<WORD>(v);
  if (!dash()) return false;
  for (int i = 0; i < 8; ++i) {
    // The fourth group is Data4[0] and Data4[1]; the other six bytes follow this dash.
    if (i == 2 && !dash()) return false;
    if (!hex(2, v)) return false;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  if (braced && *s++ != '}') return false;
  if (*s != 0) return false;
  out = g;
  return true;
}
}  // namespace

bool ParseGuid(const char* text, GUID& out) { return Parse(text, out); }
bool ParseGuid(const char16_t* text, GUID& out) { return Parse(text, out); }

std::string GuidToString(REFGUID g) {
  // The text is 38 characters plus the zero, 39 in all.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

HRESULT QITableQuery(void* object, const QITableEntry* table, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!object || !table || !table[0].iid) return E_NOINTERFACE;
  IUnknown* found = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    found = table[0].cast(object);
  } else {
    for (const QITableEntry* e = table; e->iid; ++e)
      if (IsEqualIID(riid, *e->iid)) {
        found = e->cast(object);
        break;
      }
  }
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  *ppv = found;
  return S_OK;
}

}  // namespace vantor::com
