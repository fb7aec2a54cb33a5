/*
 * Builds COM error objects and passes them from a failing method to its caller through one slot
 * per thread. ReportError creates an object, fills it through ICreateErrorInfo and stores it with
 * SetErrorInfo; TakeErrorDescription later removes it with GetErrorInfo and converts its text.
 * Both must run on the same thread, since the slot is thread-local. The slot owns one reference to
 * what it holds, while a mutex in each ErrorObject guards its fields.
 */
#include "platform/com/errorinfo.h"

#include <mutex>
#include <new>
#include <string>

#include "platform/com/utf.h"

namespace {

BSTR Dup(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// Both bases carry their own IUnknown, so the order of the table matters: QITableQuery answers
// IID_IUnknown with the first entry, which gives one identity pointer whichever interface is
// asked.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    static const vantor::com::QITableEntry table[] = {
        {&IID_IErrorInfo, vantor::com::InterfaceOf<ErrorObject, IErrorInfo>},
        {&IID_ICreateErrorInfo, vantor::com::InterfaceOf<ErrorObject, ICreateErrorInfo>},
        {nullptr, nullptr}};
    return vantor::com::QITableQuery(this, table, riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Increment(); }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }

  STDMETHODIMP GetGUID(GUID* g) override {
    if (!g) return E_INVALIDARG;
    std::lock_guard lock(mu_);
    *g = guid_;
    return S_OK;
  }
  STDMETHODIMP GetSource(BSTR* out) override { return Get(source_, out); }
  STDMETHODIMP GetDescription(BSTR* out) override { return Get(description_, out); }
  STDMETHODIMP GetHelpFile(BSTR* out) override { return Get(helpFile_, out); }
  STDMETHODIMP GetHelpContext(DWORD* ctx) override {
    if (!ctx) return E_INVALIDARG;
    std::lock_guard lock(mu_);
    *ctx = helpContext_;
    return S_OK;
  }

  STDMETHODIMP SetGUID(REFGUID g) override {
    std::lock_guard lock(mu_);
    guid_ = g;
    return S_OK;
  }
  STDMETHODIMP SetSource(LPOLESTR s) override { return Set(source_, s); }
  STDMETHODIMP SetDescription(LPOLESTR s) override { return Set(description_, s); }
  STDMETHODIMP SetHelpFile(LPOLESTR s) override { return Set(helpFile_, s); }
  STDMETHODIMP SetHelpContext(DWORD ctx) override {
    std::lock_guard lock(mu_);
    helpContext_ = ctx;
    return S_OK;
  }

 private:
  // The caller gets a copy of its own and frees it with SysFreeString. An unset field gives an
  // empty, non-null string, so null can stand for out of memory.
  HRESULT Get(const std::u16string& field, BSTR* out) {
    if (!out) return E_INVALIDARG;
    std::lock_guard lock(mu_);
    *out = Dup(field);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Set(std::u16string& field, LPOLESTR s) {
    std::lock_guard lock(mu_);
    field.assign(s ? s : u"", vantor::com::WideLength(s));
    return S_OK;
  }

  vantor::com::RefCount refs_;
  std::mutex mu_;
  GUID guid_{};
  std::u16string source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// This thread's error object; released when the thread ends.
struct ThreadSlot {
  IErrorInfo* info = nullptr;
  ~ThreadSlot() {
    if (info) info->Release();
  }
};
thread_local ThreadSlot tSlot;

}  // namespace

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto* obj = new (std::nothrow) ErrorObject;
  if (!obj) return E_OUTOFMEMORY;
  return obj->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(out));
}

// The new reference is taken before the old one is dropped, so setting the object already in the
// slot cannot destroy it. The slot is updated before Release, which may run the old object's
// destructor.
HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  if (info) info->AddRef();
  IErrorInfo* old = tSlot.info;
  tSlot.info = info;
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = tSlot.info;
  // No AddRef or Release: the slot's reference passes to the caller.
  tSlot.info = nullptr;
  return *info ? S_OK : S_FALSE;
}

}  // extern "C"

namespace vantor::com {

HRESULT ReportError(REFIID iid, std::string_view source, std::string_view description, HRESULT hr) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return hr;
  std::u16string s = Utf8ToUtf16(source), d = Utf8ToUtf16(description);
  create->SetGUID(iid);
  create->SetSource(s.data());
  create->SetDescription(d.data());
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    // SetErrorInfo takes its own reference, so the one from QueryInterface is still released here.
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hr;
}

std::string TakeErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR text = nullptr;
  std::string out;
  if (info->GetDescription(&text) == S_OK && text) out = Utf8FromBstr(text);
  SysFreeString(text);
  info->Release();
  return out;
}

}  // namespace vantor::com
