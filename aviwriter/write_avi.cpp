/*
 * Wraps the AVI writer in a COM object that can stand alone or be aggregated. Calls that reach the
 * writer pass a lambda to Locked, which runs it and turns exceptions into result codes. inner_
 * counts the references on the object itself, while the public IUnknown methods go through outer_.
 * When that count reaches zero, the destructor closes a file still open.
 */
#include "aviwriter/write_avi.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/utf.h"

namespace avrix {

// Takes the value only if all of it parses as a decimal number: 5000 is accepted, while 0 or 5000k
// falls back to the default.
std::uint64_t SegmentLimitFromEnvironment() {
  const char* v = std::getenv("VANTOR_AVRIX_SEGMENT_LIMIT");
  if (v == nullptr || *v == '\0') return kDefaultSegmentLimit;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  if (end == v || *end != '\0' || n == 0) return kDefaultSegmentLimit;
  return n;  // the writer clamps it to what the layout can carry
}

HRESULT CWriteAVI::Create(vantor::com::ComModule& module, IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  CWriteAVI* obj = nullptr;
  try {
    obj = new CWriteAVI(module, outer);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
  // Holds a reference across QueryInterface. With riid refused, no other reference was added, so
  // the Release below can bring the count to zero and delete the object; on success the caller's
  // reference remains.
  obj->inner_.AddRef();
  const HRESULT hr = obj->inner_.QueryInterface(riid, ppv);
  obj->inner_.Release();
  return hr;
}

CWriteAVI::CWriteAVI(vantor::com::ComModule& module, IUnknown* outer)
    : module_lock_(module), outer_(outer != nullptr ? outer : &inner_),
      writer_(nullptr, SegmentLimitFromEnvironment()) {
  inner_.self = this;
}

CWriteAVI::~CWriteAVI() {
  std::lock_guard<std::mutex> guard(lock_);
  // Finish the file as Close does; a failure here cannot be reported, and the
  // unfinished file then stays under its temporary name.
  try {
    writer_.Close();
  } catch (...) {
    writer_.Abandon();
  }
}

STDMETHODIMP CWriteAVI::Inner::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown*>(this);
  } else if (IsEqualIID(riid, IID_IWriteAVI) || IsEqualIID(riid, IID_IWriteAVI2)) {
    *ppv = static_cast<IWriteAVI2*>(self);
  } else {
    return E_NOINTERFACE;
  }
  // Called on the returned pointer so that the right count rises: inner_ counts in refs_, whereas
  // the IWriteAVI2 pointer passes the call to outer_, which may be the aggregating object.
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CWriteAVI::Inner::AddRef() { return self->refs_.Increment(); }

STDMETHODIMP_(ULONG) CWriteAVI::Inner::Release() {
  // inner_ is a member of the object being deleted, so the count is kept in a local and no member
  // is read after the delete.
  const ULONG n = self->refs_.Decrement();
  if (n == 0) delete self;
  return n;
}

template <class Fn>
HRESULT CWriteAVI::Locked(Fn&& fn) {
  // The mutex is not recursive: a lambda that called another locking method of this object would
  // block itself.
  std::lock_guard<std::mutex> guard(lock_);
  try {
    fn();
  } catch (const AviError& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
  return S_OK;
}

// No name: the file still open is closed and the call refused.
void CWriteAVI::CloseForMissingName() {
  try {
    writer_.Close();
  } catch (...) {
    writer_.Abandon();
  }
  throw AviError{E_UNEXPECTED};
}

STDMETHODIMP CWriteAVI::Init(BSTR file_name, BYTE* avi_header, UINT size) {
  // Checked ahead of the name, so a short header is refused without closing a file that is open.
  if (size < kMainHeaderSize) return E_INVALIDARG;
  return Locked([&] {
    if (file_name == nullptr) CloseForMissingName();
    writer_.Open(vantor::com::Utf16ToUtf8(static_cast<const char16_t*>(file_name)), avi_header, size);
  });
}

STDMETHODIMP CWriteAVI::InitMBSTR(char* file_name, LONG name_size, BYTE* avi_header, UINT size) {
  if (size < kMainHeaderSize) return E_INVALIDARG;
  // The name is read no further than the caller's buffer size.
  if (file_name != nullptr && name_size <= 0) return E_INVALIDARG;
  return Locked([&] {
    if (file_name == nullptr) CloseForMissingName();
    // With name_size 3, a.avi becomes a.a; with 260, the terminator ends it at five characters.
    const std::size_t length = ::strnlen(file_name, static_cast<std::size_t>(name_size));
    writer_.Open(std::string(file_name, length), avi_header, size);
  });
}

STDMETHODIMP CWriteAVI::CreateVideoStream(BYTE* stream_header, UINT size_sh, BYTE* format_info, UINT size_fi,
                                          BYTE* format_infoex, UINT size_fiex) {
  if (size_sh < 64) return E_INVALIDARG;
  return Locked(
      [&] { writer_.CreateVideoStream(stream_header, size_sh, format_info, size_fi, format_infoex, size_fiex); });
}

STDMETHODIMP CWriteAVI::CreateAudioStream(BYTE* stream_header, UINT size_sh, BYTE* format_info, UINT size_fi) {
  return Locked([&] { writer_.CreateAudioStream(stream_header, size_sh, format_info, size_fi); });
}

STDMETHODIMP CWriteAVI::WriteVideoChunk(BYTE* chunk_buff, UINT size) {
  // Through the interface, so that the lock is taken once, by WriteVideoChunk2.
  return static_cast<IWriteAVI2*>(this)->WriteVideoChunk2(chunk_buff, size, 0);
}

STDMETHODIMP CWriteAVI::WriteVideoChunk2(BYTE* chunk_buff, UINT size, UINT notKeyFrame) {
  // The argument is inverted: 0 marks a key frame, so every chunk from WriteVideoChunk is written
  // as one.
  return Locked([&] { writer_.WriteVideo(chunk_buff, size, notKeyFrame == 0 ? kKeyFrameFlag : 0); });
}

STDMETHODIMP CWriteAVI::WriteAudioChunk(BYTE* chunk_buff, UINT size) {
  return Locked([&] { writer_.WriteAudio(chunk_buff, size); });
}

STDMETHODIMP CWriteAVI::Close() {
  return Locked([&] { writer_.Close(); });
}

STDMETHODIMP CWriteAVI::EstimateFileSize(ULONG ulDataSize, ULONG ulChunkCount, ULONG* pHiSize, ULONG* pLowSize) {
  return Locked([&] {
    if (pHiSize == nullptr || pLowSize == nullptr) throw AviError{E_UNEXPECTED};
    // Computed before either output is set, so a throw leaves both untouched. A size of
    // 0x180000000 comes back as high 1 and low 0x80000000.
    const std::uint64_t size = writer_.EstimateFileSize(ulDataSize, ulChunkCount);
    *pHiSize = static_cast<ULONG>(size >> 32);
    *pLowSize = static_cast<ULONG>(size);
  });
}

}  // namespace avrix
