// BSTR, UTF-8/UTF-16 conversion, VARIANT and per-thread error info.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/utf.h"
#include "platform/com/variant.h"

namespace {

using vantor::com::Utf16ToUtf8;
using vantor::com::Utf8ToUtf16;

TEST(ComBstr, LengthPrefixEmbeddedZerosAndNull) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  ASSERT_NE(b, nullptr);
  DWORD prefix;
  // The length sits in the four bytes before the text and counts bytes without the terminator: 3
  // characters of 2 bytes give 6. memcpy reads it without an unsuitable pointer cast.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[3], 0) << "terminated after the text";
  // The explicit length keeps the zero inside the expected string; without it the string would end
  // after "a".
  EXPECT_EQ(vantor::com::Utf8FromBstr(b), std::string("a\0b", 3));
  SysFreeString(b);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);

  BSTR room = SysAllocStringLen(nullptr, 4);  // uninitialised text, still terminated
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(SysStringLen(room), 4u);
  EXPECT_EQ(room[4], 0);
  SysFreeString(room);

  BSTR bytes = SysAllocStringByteLen("abc", 3);  // odd byte length
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  // 3 bytes hold one whole character, so the character count rounds down while the byte count
  // stays exact.
  EXPECT_EQ(SysStringLen(bytes), 1u);
  EXPECT_EQ(std::memcmp(bytes, "abc\0", 4), 0);
  SysFreeString(bytes);
}

TEST(ComBstr, ReAllocReplacesAndAcceptsItsOwnText) {
  BSTR b = SysAllocString(u"hello world");
  // The source lies in the string being replaced, so the new text has to be copied before the old
  // one is freed.
  ASSERT_TRUE(SysReAllocString(&b, b + 6));  // source inside the old string
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"world");
  ASSERT_TRUE(SysReAllocStringLen(&b, u"xyz", 2));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"xy");
  // A null source succeeds, frees the old string and leaves b null, so nothing remains to be freed
  // here.
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(ComUtf, RoundTripWithSurrogatePairs) {
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC";  // A é € 🎬
  std::u16string w = Utf8ToUtf16(utf8);
  // The first three characters take one unit each and the last takes two. For U+1F3AC, subtracting
  // 0x10000 leaves 0xF3AC; its upper bits 0x3C give 0xD83C and its lower ten bits 0x3AC give
  // 0xDFAC.
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[3], 0xD83C);
  EXPECT_EQ(w[4], 0xDFAC);
  EXPECT_EQ(Utf16ToUtf8(w), utf8);
}

// A whole malformed sequence becomes a single U+FFFD and the valid text around it is kept. In the
// first case the literal is split because "b" would otherwise be read as part of the hex escape.
TEST(ComUtf, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},              // invalid byte
      {"\xC3", u"\uFFFD"},                     // truncated sequence at end
      {"\xC0\xAF", u"\uFFFD"},                 // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD"},             // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},         // beyond U+10FFFF
      {"\x80x", u"\uFFFDx"},                   // stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
  // A high surrogate followed by an ordinary letter and a low one at the end: neither has a
  // partner, so each becomes U+FFFD, which is EF BF BD in UTF-8.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00, 0};
  EXPECT_EQ(Utf16ToUtf8(lone), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
  // The cast gives the null a character pointer type, so that the pointer overload is chosen.
  EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

// The returned VARIANT owns its string, so the caller has to pass it to VariantClear.
VARIANT MakeText(const char16_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}

TEST(ComVariant, CopyDuplicatesTextAndClearFreesIt) {
  VARIANT a = MakeText(u"abc"), b;
  // VariantCopy clears its destination first, so b needs a valid type before the call.
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.vt, VT_BSTR);
  // Separate strings, so clearing a and then b frees each one once.
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(std::u16string(b.bstrVal), u"abc");
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&b), S_OK);
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x7FF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

TEST(ComVariant, ChangeTypeBetweenNumbersBooleansAndText) {
  VARIANT v, out;
  VariantInit(&out);

  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 2.5;
  ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_I4), S_OK);
  // 2.5 becomes 2 and 3.5 becomes 4. Both are needed: rounding halves up would give 3 for the
  // first, and cutting off would give 3 for the second.
  EXPECT_EQ(out.lVal, 2) << "half to even";
  v.dblVal = 3.5;
  ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_I2), S_OK);
  EXPECT_EQ(out.iVal, 4);

  v.vt = VT_I4;
  v.lVal = 300;
  // 300 is above the 255 a byte can hold, and -1 below is under the unsigned range. Neither is
  // wrapped.
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_UI1), DISP_E_OVERFLOW);
  v.lVal = -1;
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_UI4), DISP_E_OVERFLOW);
  v.lVal = 7;
  ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_BOOL), S_OK);
  // Any non-zero number becomes VARIANT_TRUE, which is -1 and not 1; that is why the text made
  // from it next is "-1".
  EXPECT_EQ(out.boolVal, VARIANT_TRUE);

  // Source and destination are the same VARIANT, so the value has to be read before the
  // destination is cleared.
  ASSERT_EQ(VariantChangeType(&out, &out, 0, VT_BSTR), S_OK);  // in place
  EXPECT_EQ(std::u16string(out.bstrVal), u"-1");
  VariantClear(&out);
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_FALSE;
  // This flag asks for the word; without it a boolean is written as its number.
  ASSERT_EQ(VariantChangeType(&out, &v, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(out.bstrVal), u"False");
  VariantClear(&out);

  VARIANT t = MakeText(u" 42 ");
  // Spaces around the number are ignored, but letters after it, as in "12abc" below, make the
  // whole text a type mismatch.
  ASSERT_EQ(VariantChangeType(&out, &t, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 42);
  VariantClear(&t);
  t = MakeText(u"1.25");
  ASSERT_EQ(VariantChangeType(&out, &t, 0, VT_R4), S_OK);
  EXPECT_FLOAT_EQ(out.fltVal, 1.25f);
  VariantClear(&t);
  t = MakeText(u"True");
  ASSERT_EQ(VariantChangeType(&out, &t, 0, VT_BOOL), S_OK);
  EXPECT_EQ(out.boolVal, VARIANT_TRUE);
  VariantClear(&t);
  t = MakeText(u"12abc");
  EXPECT_EQ(VariantChangeType(&out, &t, 0, VT_I4), DISP_E_TYPEMISMATCH);
  VariantClear(&t);

  v.vt = VT_R8;
  v.dblVal = 0.1;
  ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), S_OK);
  // The short decimal form is expected, not the long expansion of the nearest binary value.
  EXPECT_EQ(std::u16string(out.bstrVal), u"0.1");
  VariantClear(&out);

  VARIANT empty;
  VariantInit(&empty);
  // VT_EMPTY converts to a string of length 0 or to the number 0, whereas VT_NULL has no numeric
  // value and is refused.
  ASSERT_EQ(VariantChangeType(&out, &empty, 0, VT_BSTR), S_OK);
  EXPECT_EQ(SysStringLen(out.bstrVal), 0u);
  VariantClear(&out);
  ASSERT_EQ(VariantChangeType(&out, &empty, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 0);
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(ComVariant, ChangeTypeReadsThroughReferences) {
  LONG value = 1234;
  VARIANT ref, out;
  VariantInit(&ref);
  VariantInit(&out);
  // With VT_BYREF the VARIANT holds only the address of value, so clearing it would not free or
  // change the number.
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &value;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(out.bstrVal), u"1234");
  VariantClear(&out);
  BSTR text = SysAllocString(u"5");
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &text;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_NE(out.bstrVal, text) << "a copy, the referenced text stays the caller's";
  VariantClear(&out);
  // Two steps in one call: the reference is followed to the text "5", which is then parsed into a
  // byte.
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_UI1), S_OK);
  EXPECT_EQ(out.bVal, 5);
  SysFreeString(text);
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = nullptr;
  // A reference to nothing must give an error instead of being read.
  EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), DISP_E_BADVARTYPE);
}

TEST(ComErrorInfo, SetAndReadPerThread) {
  vantor::com::ReportError(IID_IDispatch, "Source", "Something failed", E_FAIL);

  std::thread other([] {
    // Non-null at first, so the check below shows that the output is cleared even when there is no
    // error to return.
    IErrorInfo* info = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE) << "another thread sees nothing";
    EXPECT_EQ(info, nullptr);
  });
  other.join();

  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  BSTR desc = nullptr, src = nullptr;
  info->GetDescription(&desc);
  info->GetSource(&src);
  GUID g{};
  info->GetGUID(&g);
  EXPECT_EQ(vantor::com::Utf8FromBstr(desc), "Something failed");
  EXPECT_EQ(vantor::com::Utf8FromBstr(src), "Source");
  EXPECT_EQ(g, IID_IDispatch);
  SysFreeString(desc);
  SysFreeString(src);
  info->Release();
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE) << "reading takes the object";

  vantor::com::ReportError(IID_IDispatch, "Source", "Ünïcode failed", E_FAIL);
  EXPECT_EQ(vantor::com::TakeErrorDescription(), "Ünïcode failed");
  EXPECT_EQ(vantor::com::TakeErrorDescription(), "") << "taken with its description";
}

}  // namespace

#include "platform/com/dispatch.h"

namespace {

struct IDualSample : IDispatch {
  STDMETHOD(Ping)(LONG* out) PURE;  // slot 7
};

// The base class supplies the IDispatch methods, which leaves IUnknown and Ping to this class. The
// object lives on the test's stack, so the reference counts are fixed values and nothing is
// deleted.
class DualSample final : public vantor::com::DispatchWithoutTypeInfo<IDualSample> {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Ping(LONG* out) override {
    *out = 7;
    return S_OK;
  }
};

TEST(ComDispatch, DualInterfaceSlotsAndNoLateBinding) {
  DualSample sample;
  IDualSample* itf = &sample;
  // The vtable keeps the slot order: IUnknown 0-2, IDispatch 3-6, then the interface.
  using PingFn = HRESULT (*)(IDualSample*, LONG*);
  // The object begins with its vtable pointer. Calling through entry 7 with the object as an
  // explicit first argument does what a caller that knows only the binary layout would do, so an
  // added or moved virtual function shows up here.
  void** vtable = *reinterpret_cast<void***>(itf);
  LONG v = 0;
  EXPECT_EQ(reinterpret_cast<PingFn>(vtable[7])(itf, &v), S_OK);
  EXPECT_EQ(v, 7);
  // A value other than 0, so the check proves that the count was written.
  UINT count = 9;
  EXPECT_EQ(itf->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  OLECHAR name[] = u"Ping";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(itf->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // The output is set even though the name is unknown, so a caller does not go on with the 0 it
  // started from.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(itf->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

}  // namespace
