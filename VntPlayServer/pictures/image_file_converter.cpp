#include "image_file_converter.h"

#include <cstring>
#include <new>

#include "VntPlayServer/module/object_root.h"
#include "picture_decoders.h"
#include "picture_files.h"
#include "platform/com/com.h"
#include "platform/com/errorinfo.h"
#include "platform/win/error.h"
#include "platform/win/file.h"

namespace vnt::pictures {

namespace {

// Files past this many bytes are not read: the largest picture the decoders
// take at 4 bytes a pixel, as an uncompressed 32-bit BMP or Targa holds it
// (compressed forms of it are smaller).
constexpr std::size_t kMaxFileBytes = static_cast<std::size_t>(kMaxPicturePixels * 4 + (1u << 20));
// No picture file says its size is 0 and holds more: one that does (a file
// under /proc that never ends) is refused once it passes what a picture the
// size of the board's largest frame (768 x 576) holds uncompressed, not read
// on to the limit above.
constexpr std::size_t kUnsizedFileBytes = std::size_t{768} * 576 * 4 + (1u << 20);

bool EndsWith(const std::string& name, const char* ext) {
  const std::size_t n = std::strlen(ext);
  if (name.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ext[i]) return false;
  return true;
}

class Picture final : public IImageFilePicture {
 public:
  explicit Picture(DecodedPicture p) : picture_(std::move(p)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IImageFilePicture)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IImageFilePicture*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Increment(); }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
  STDMETHODIMP GetPixels(BYTE* buffer) override {
    if (!buffer) return E_POINTER;
    std::memcpy(buffer, picture_.pixels.data(), picture_.pixels.size());
    return S_OK;
  }
  STDMETHODIMP GetSize(LONG* width, LONG* height) override {
    if (!width || !height) return E_POINTER;
    *width = picture_.width;
    *height = picture_.height;
    return S_OK;
  }
  STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
  STDMETHODIMP CompleteRead(LONG, LONG) override { return S_OK; }

 private:
  vantor::com::RefCount refs_;
  vantor::com::ModuleLock lock_{vnt::playserver::Module()};
  DecodedPicture picture_;
};

class Converter final : public vnt::playserver::ObjectRoot, public IImageFileConverter {
 public:
  explicit Converter(IUnknown* outer) : ObjectRoot(outer) {}
  VNT_DELEGATING_UNKNOWN

  STDMETHODIMP GetFilterText(char** text, LONG* unused) override {
    if (!text) return E_POINTER;
    if (unused) *unused = 0;
    *text = static_cast<char*>(CoTaskMemAlloc(sizeof kConverterFilter));
    if (!*text) return E_OUTOFMEMORY;
    std::memcpy(*text, kConverterFilter, sizeof kConverterFilter);
    return S_OK;
  }

  STDMETHODIMP Open(const char* fileName, LONG index, IImageFilePicture** picture) override {
    if (!fileName || !picture) return E_POINTER;
    *picture = nullptr;
    // Read whole within the limit, whatever size the file reports (a file
    // that never ends is refused as too large, not read on).
    std::vector<std::uint8_t> bytes;
    HRESULT hr = S_OK;
    if (!vantor::win::ReadWholeFile(fileName, bytes, kMaxFileBytes, nullptr, kUnsizedFileBytes)) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_TOO_LARGE) return Refuse("the file is too large", E_FAIL);
      const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return Refuse(missing ? "file not found" : "the file cannot be read", HRESULT_FROM_WIN32(error));
    }
    DecodedPicture decoded;
    std::string why;
    if (FAILED(hr = DecodePictureFile(bytes, fileName, index, decoded, why))) return Refuse(why, hr);
    auto* p = new (std::nothrow) Picture(std::move(decoded));
    if (!p) return E_OUTOFMEMORY;
    p->AddRef();
    *picture = p;
    return S_OK;
  }

 private:
  static HRESULT Refuse(const std::string& why, HRESULT hr) {
    return vantor::com::ReportError(IID_IImageFileConverter, "ImageFileConverter", why, hr);
  }
  IUnknown* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IImageFileConverter) ? static_cast<IImageFileConverter*>(this) : nullptr;
  }
};

}  // namespace

HRESULT DecodePictureFile(const std::vector<std::uint8_t>& bytes, const std::string& name, LONG index,
                          DecodedPicture& out, std::string& why) {
  enum Format { kNone, kBmp, kTarga, kJpeg, kPng };
  auto byContent = [&]() {
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return kBmp;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return kJpeg;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return kPng;
    return kTarga;  // Targa files have no mark of their own
  };
  Format format = kNone;
  switch (index) {
    case 0:
      format = EndsWith(name, ".bmp") || EndsWith(name, ".dib")   ? kBmp
               : EndsWith(name, ".tga")                           ? kTarga
               : EndsWith(name, ".jpg") || EndsWith(name, ".jpeg") ? kJpeg
               : EndsWith(name, ".png")                           ? kPng
                                                                  : byContent();
      break;
    case 1: format = byContent(); break;
    case 2: format = kBmp; break;
    case 3: format = kTarga; break;
    case 4: format = kJpeg; break;
    case 5: format = kPng; break;
    default: why = "no such file type"; return E_FAIL;
  }
  HRESULT hr = E_FAIL;
  switch (format) {
    case kBmp: hr = DecodeBmp(bytes, out, why); break;
    case kJpeg: hr = DecodeJpeg(bytes, out, why); break;
    case kPng: hr = DecodePng(bytes, out, why); break;
    default: hr = DecodeTarga(bytes, out, why); break;
  }
  // A movie or sound named as a picture is said to be one, not an unreadable picture.
  if (FAILED(hr) && bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
    if (std::memcmp(bytes.data() + 8, "AVI ", 4) == 0) why = "it is an AVI movie, not a picture";
    if (std::memcmp(bytes.data() + 8, "WAVE", 4) == 0) why = "it is a WAVE sound, not a picture";
  }
  return hr;
}

HRESULT CreateImageFileConverter(IUnknown* outer, REFIID riid, void** ppv) {
  return vnt::playserver::ObjectRoot::Create<Converter>(outer, riid, ppv);
}

}  // namespace vnt::pictures
