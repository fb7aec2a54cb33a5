/*
 * Implements the lifetime and conversion functions of VARIANT. A conversion follows one path: a
 * by-reference source is resolved to a borrowed plain variant, its content is reduced to a Value,
 * text is parsed if the target is not text, and the result is built in a local variant before dest
 * is replaced. Interface targets skip the Value step and go through QueryInterface instead.
 * Ownership follows the type tag: a variant without VT_BYREF owns its text or interface reference,
 * while one with VT_BYREF owns nothing.
 */
#include "platform/com/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/com/dispatch.h"

namespace {

// Compares the whole tag, so a type combined with VT_BYREF or VT_ARRAY is not simple. VariantClear
// and VariantCopy rely on this list to know which contents they can release or duplicate; a new
// type added here must also be handled there if it owns something.
bool IsSimple(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// A source value reduced to one of three kinds before it is stored in the target type.
struct Value {
  // Selects which one of i, u, d and text holds the value. Int is the default, and ReadValue
  // relies on that: most of its signed cases set only i, so it must be given a fresh Value.
  enum Kind { Int, UInt, Real, Text } kind = Int;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  std::string text;
  // Set beside an Int of -1 or 0. Only ToText looks at it; numeric targets see the plain integer.
  bool isBool = false;
};

HRESULT ReadValue(const VARIANT& v, Value& out) {
  switch (v.vt) {
    case VT_EMPTY: out.kind = Value::Int; out.i = 0; return S_OK;
    case VT_I1: out.i = v.cVal; return S_OK;
    case VT_I2: out.i = v.iVal; return S_OK;
    case VT_I4: out.i = v.lVal; return S_OK;
    case VT_INT: out.i = v.intVal; return S_OK;
    case VT_I8: out.i = v.llVal; return S_OK;
    case VT_ERROR: out.i = v.scode; return S_OK;
    // Any nonzero boolVal is normalised to -1, the value of VARIANT_TRUE.
    case VT_BOOL: out.i = v.boolVal ? -1 : 0; out.isBool = true; return S_OK;
    case VT_UI1: out.kind = Value::UInt; out.u = v.bVal; return S_OK;
    case VT_UI2: out.kind = Value::UInt; out.u = v.uiVal; return S_OK;
    case VT_UI4: out.kind = Value::UInt; out.u = v.ulVal; return S_OK;
    case VT_UINT: out.kind = Value::UInt; out.u = v.uintVal; return S_OK;
    case VT_UI8: out.kind = Value::UInt; out.u = v.ullVal; return S_OK;
    case VT_R4: out.kind = Value::Real; out.d = v.fltVal; return S_OK;
    case VT_R8: case VT_DATE: out.kind = Value::Real; out.d = v.dblVal; return S_OK;
    // The stored integer counts ten-thousandths, so 12345 reads as 1.2345.
    case VT_CY: out.kind = Value::Real; out.d = static_cast<double>(v.cyVal.int64) / 10000.0; return S_OK;
    case VT_BSTR: out.kind = Value::Text; out.text = vantor::com::Utf8FromBstr(v.bstrVal); return S_OK;
    // VT_NULL and interface sources end here; they have no numeric or text value.
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Text to number: decimal or floating text (C locale), or True/False.
HRESULT ParseText(const std::string& raw, Value& out) {
  // raw may be the text member of out, as it is in VariantChangeType, so out.text must not be
  // changed while raw is still needed.
  std::size_t b = raw.find_first_not_of(" \t");
  std::size_t e = raw.find_last_not_of(" \t");
  if (b == std::string::npos) return DISP_E_TYPEMISMATCH;
  std::string t = raw.substr(b, e - b + 1);
  std::string lower;
  for (char c : t) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  if (lower == "true" || lower == "#true#") { out.kind = Value::Int; out.i = -1; out.isBool = true; return S_OK; }
  if (lower == "false" || lower == "#false#") { out.kind = Value::Int; out.i = 0; out.isBool = true; return S_OK; }
  errno = 0;
  char* end = nullptr;
  long long ll = std::strtoll(t.c_str(), &end, 10);
  // The whole text has to be consumed; "1.5" stops at the point and falls through to the
  // floating-point attempt.
  if (end && *end == 0 && errno == 0) { out.kind = Value::Int; out.i = ll; return S_OK; }
  // Negative text is kept away from strtoull, which accepts a minus sign and wraps the result into
  // the unsigned range.
  if (errno == ERANGE && t[0] != '-') {
    errno = 0;
    unsigned long long ull = std::strtoull(t.c_str(), &end, 10);
    if (end && *end == 0 && errno == 0) { out.kind = Value::UInt; out.u = ull; return S_OK; }
  }
  errno = 0;
  double d = std::strtod(t.c_str(), &end);
  if (!end || *end != 0 || std::isnan(d)) return DISP_E_TYPEMISMATCH;
  // ERANGE is also possible for values too close to zero; those keep the tiny result, and only an
  // overflow to infinity is refused.
  if (errno == ERANGE && std::isinf(d)) return DISP_E_OVERFLOW;
  out.kind = Value::Real;
  out.d = d;
  return S_OK;
}

// Stores v in T or reports DISP_E_OVERFLOW, leaving out unchanged on failure. Text must have gone
// through ParseText first, because any kind other than Int and UInt is treated as Real. With the
// default rounding mode 2.5 gives 2 and 3.5 gives 4.
template <class T>
HRESULT ToInteger(const Value& v, T& out) {
  using L = std::numeric_limits<T>;
  if (v.kind == Value::Int) {
    if constexpr (L::is_signed) {
      if (v.i < static_cast<long long>(L::min()) || v.i > static_cast<long long>(L::max())) return DISP_E_OVERFLOW;
    } else {
      // The sign is tested first, as a negative value cast to unsigned would look like a huge
      // positive one.
      if (v.i < 0 || static_cast<unsigned long long>(v.i) > static_cast<unsigned long long>(L::max())) return DISP_E_OVERFLOW;
    }
    out = static_cast<T>(v.i);
    return S_OK;
  }
  if (v.kind == Value::UInt) {
    if (v.u > static_cast<unsigned long long>(L::max())) return DISP_E_OVERFLOW;
    out = static_cast<T>(v.u);
    return S_OK;
  }
  // Reals round half to even, as Automation does.
  double r = std::nearbyint(v.d);
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (!(r >= static_cast<double>(L::min()) && r <= static_cast<double>(L::max()))) return DISP_E_OVERFLOW;
  // The largest signed 64-bit value becomes 2^63 as a double, so a real of exactly 2^63 passes the
  // test above although it does not fit; the same happens at 2^64 for unsigned.
  if constexpr (sizeof(T) == 8) {
    // the upper bound of a 64-bit type is not exact as a double
    if (r >= 9.2233720368547758e18 && L::is_signed) return DISP_E_OVERFLOW;
    if (r >= 1.8446744073709552e19) return DISP_E_OVERFLOW;
  }
  out = static_cast<T>(r);
  return S_OK;
}

// Integers beyond 2^53 may lose their low digits here, which also affects conversions to VT_CY.
double ToReal(const Value& v) {
  return v.kind == Value::Int ? static_cast<double>(v.i) : v.kind == Value::UInt ? static_cast<double>(v.u) : v.d;
}

// Expects a number or boolean; text is used directly by the caller. alphaBool chooses between
// "True"/"False" and "-1"/"0".
std::string ToText(const Value& v, bool alphaBool) {
  if (v.isBool) return alphaBool ? (v.i ? "True" : "False") : (v.i ? "-1" : "0");
  if (v.kind == Value::Int) return std::to_string(v.i);
  if (v.kind == Value::UInt) return std::to_string(v.u);
  char buf[64];
  // Fifteen significant digits hide binary rounding noise: 0.1 prints as "0.1", and 1e20 as
  // "1E+20".
  std::snprintf(buf, sizeof buf, "%.15G", v.d);
  return buf;
}

// The value a VT_BYREF variant points at, as a plain variant whose text and
// interfaces are borrowed, not owned.
bool Deref(const VARIANT& v, VARIANT& out) {
  std::memset(&out, 0, sizeof out);
  if (!v.byref) return false;
  out.vt = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
  switch (out.vt) {
    // Signed and unsigned types of one width share a case, since the union member only has to
    // carry the same bits.
    case VT_I1: case VT_UI1: out.bVal = *v.pbVal; return true;
    case VT_I2: case VT_UI2: case VT_BOOL: out.iVal = *v.piVal; return true;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: out.lVal = *v.plVal; return true;
    case VT_R4: out.fltVal = *v.pfltVal; return true;
    case VT_R8: case VT_DATE: out.dblVal = *v.pdblVal; return true;
    case VT_I8: case VT_UI8: case VT_CY: out.llVal = *v.pllVal; return true;
    case VT_BSTR: out.bstrVal = *v.pbstrVal; return true;
    case VT_UNKNOWN: out.punkVal = *v.ppunkVal; return true;
    case VT_DISPATCH: out.pdispVal = *v.ppdispVal; return true;
    case VT_VARIANT:
      // Also guarantees that the result never carries VT_BYREF, so the caller need not resolve it
      // again.
      if (v.pvarVal->vt & VT_BYREF) return false;  // one level only
      out = *v.pvarVal;
      return true;
    default: return false;
  }
}

}  // namespace

extern "C" {

void VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant is only forgotten; what it points at belongs to someone else.
  if (!(v->vt & VT_BYREF)) {
    // Refused before anything is released, so a variant with an unsupported tag is left as it was.
    if ((v->vt & VT_ARRAY) || !IsSimple(v->vt)) return DISP_E_BADVARTYPE;
    switch (v->vt) {
      case VT_BSTR: SysFreeString(v->bstrVal); break;
      case VT_UNKNOWN: if (v->punkVal) v->punkVal->Release(); break;
      case VT_DISPATCH: if (v->pdispVal) v->pdispVal->Release(); break;
      default: break;
    }
  }
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!(src->vt & VT_BYREF) && ((src->vt & VT_ARRAY) || !IsSimple(src->vt))) return DISP_E_BADVARTYPE;
  // Starts as a bitwise copy, which is already complete for numbers and by-reference variants.
  // Text and interfaces then need an owner of their own, or both variants would release the same
  // one.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt == VT_BSTR && src->bstrVal) {
      // Copies by byte length, so embedded zeros and an odd final byte survive.
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if (src->vt == VT_UNKNOWN && src->punkVal) {
      src->punkVal->AddRef();
    } else if (src->vt == VT_DISPATCH && src->pdispVal) {
      src->pdispVal->AddRef();
    }
  }
  // dest is released only after src has been duplicated; dest may hold the last other reference to
  // the same object.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // Gives back the text or reference just taken, since dest did not accept it.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // Equal types need no conversion, so even types that ReadValue refuses, such as VT_NULL, are
  // handled by copying.
  if (vt == src->vt) return VariantCopy(dest, src);
  VARIANT target;
  if (src->vt & VT_BYREF) {
    if (!Deref(*src, target)) return DISP_E_BADVARTYPE;
    src = &target;
    // target only borrows its content; VariantCopy gives dest its own text or reference.
    if (vt == src->vt) return VariantCopy(dest, src);
  }
  if (src->vt & VT_ARRAY || !IsSimple(src->vt)) return DISP_E_BADVARTYPE;

  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  if (vt == VT_EMPTY) {
    return VariantClear(dest);
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (src->vt != VT_UNKNOWN && src->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* unk = src->vt == VT_UNKNOWN ? src->punkVal : static_cast<IUnknown*>(src->pdispVal);
    void* p = nullptr;
    // A null interface converts to a null interface and still succeeds.
    if (unk) {
      HRESULT hr = unk->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
      if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    }
    if (vt == VT_UNKNOWN) out.punkVal = static_cast<IUnknown*>(p);
    else out.pdispVal = static_cast<IDispatch*>(p);
    // QueryInterface has already taken the new reference, so the object survives even if dest is
    // src and held the only one.
    VariantClear(dest);
    *dest = out;
    return S_OK;
  }

  Value v;
  if (src->vt == VT_EMPTY && vt == VT_BSTR) {  // an empty value is empty text, not "0"
    v.kind = Value::Text;
  }
  // Text can be the kind here only through the empty case above, which has nothing to read.
  HRESULT hr = v.kind == Value::Text ? S_OK : ReadValue(*src, v);
  if (FAILED(hr)) return hr;
  if (v.kind == Value::Text && vt != VT_BSTR) {
    hr = ParseText(v.text, v);
    if (FAILED(hr)) return hr;
  }
  switch (vt) {
    case VT_I1: hr = ToInteger(v, out.cVal); break;
    case VT_I2: hr = ToInteger(v, out.iVal); break;
    case VT_I4: hr = ToInteger(v, out.lVal); break;
    case VT_INT: hr = ToInteger(v, out.intVal); break;
    case VT_I8: hr = ToInteger(v, out.llVal); break;
    case VT_UI1: hr = ToInteger(v, out.bVal); break;
    case VT_UI2: hr = ToInteger(v, out.uiVal); break;
    case VT_UI4: hr = ToInteger(v, out.ulVal); break;
    case VT_UINT: hr = ToInteger(v, out.uintVal); break;
    case VT_UI8: hr = ToInteger(v, out.ullVal); break;
    case VT_ERROR: hr = ToInteger(v, out.scode); break;
    case VT_R4: {
      double d = ToReal(v);
      // Only finite values can overflow; infinity and NaN pass into the float unchanged.
      if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) hr = DISP_E_OVERFLOW;
      else out.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: case VT_DATE: out.dblVal = ToReal(v); break;
    case VT_CY: {
      double d = ToReal(v) * 10000.0;
      // The limit lies just under 2^63, which keeps the cast in range, and the negated test also
      // refuses NaN. For example, 1.23456 scales to 12345.6 and is stored as 12346, or 1.2346.
      if (!(std::fabs(d) < 9.2e18)) hr = DISP_E_OVERFLOW;
      else out.cyVal.int64 = static_cast<LONGLONG>(std::nearbyint(d));
      break;
    }
    case VT_BOOL: out.boolVal = ToReal(v) != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR: {
      const std::string text = v.kind == Value::Text ? v.text : ToText(v, (flags & VARIANT_ALPHABOOL) != 0);
      out.bstrVal = vantor::com::BstrFromUtf8(text);
      if (!out.bstrVal) hr = E_OUTOFMEMORY;
      break;
    }
    case VT_NULL:
      hr = DISP_E_TYPEMISMATCH;
      break;
    default:
      hr = DISP_E_BADVARTYPE;
      break;
  }
  // dest is still untouched here, so a failed conversion leaves the caller's old value in place.
  if (FAILED(hr)) return hr;
  // Clear dest only now: dest may be src, whose value was read above.
  VariantClear(dest);
  *dest = out;
  return S_OK;
}

}  // extern "C"
