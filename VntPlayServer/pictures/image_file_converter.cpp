#include "image_file_converter.h"

#include <cstring>

#include "VntPlayServer/module/object_root.h"
#include "picture_files.h"
#include "platform/com/com.h"

namespace vnt::pictures {

namespace {

// Pictures past this many bytes of pixels are refused (the interfaces count in LONG).
constexpr std::uint64_t kMaxPixelBytes = 0x7FFFFFFFu;

bool SizeOk(std::int64_t w, std::int64_t h) {
  return w >= 1 && h >= 1 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4 <= kMaxPixelBytes;
}

// Stored rows (24 or 32 bits, `row` bytes apart) into bottom-up 32-bit pixels.
void CopyRows(const std::uint8_t* data, std::uint64_t row, int bits, std::int64_t w, std::int64_t h, bool topDown,
              bool rightToLeft, DecodedPicture& out) {
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.pixels.resize(static_cast<std::size_t>(w * h * 4));
  for (std::int64_t r = 0; r < h; ++r) {
    const std::uint8_t* src = data + row * static_cast<std::uint64_t>(topDown ? h - 1 - r : r);
    std::uint8_t* dst = out.pixels.data() + r * w * 4;
    for (std::int64_t x = 0; x < w; ++x, dst += 4) {
      const std::uint8_t* s = src + (rightToLeft ? w - 1 - x : x) * (bits / 8);
      dst[0] = s[0];
      dst[1] = s[1];
      dst[2] = s[2];
      dst[3] = bits == 32 ? s[3] : 255;
    }
  }
}

HRESULT DecodeBmp(const std::vector<std::uint8_t>& b, DecodedPicture& out) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return E_FAIL;
  const std::uint64_t offset = Get32(&b[10]);
  const std::uint32_t infoSize = Get32(&b[14]);
  const std::int64_t w = static_cast<std::int32_t>(Get32(&b[18]));
  std::int64_t h = static_cast<std::int32_t>(Get32(&b[22]));
  const int bits = Get16(&b[28]);
  const std::uint32_t compression = Get32(&b[30]);
  const bool topDown = h < 0;
  if (topDown) h = -h;
  if (infoSize < 40 || (bits != 24 && bits != 32) || compression != 0 || !SizeOk(w, h)) return E_FAIL;
  const std::uint64_t row = bits == 32 ? 4 * static_cast<std::uint64_t>(w) : (3 * static_cast<std::uint64_t>(w) + 3) & ~3ull;
  if (offset > b.size() || row * static_cast<std::uint64_t>(h) > b.size() - offset) return E_FAIL;
  CopyRows(b.data() + offset, row, bits, w, h, topDown, false, out);
  return S_OK;
}

HRESULT DecodeTarga(const std::vector<std::uint8_t>& b, DecodedPicture& out) {
  if (b.size() < 18) return E_FAIL;
  const int idLength = b[0], mapType = b[1], type = b[2], bits = b[16], descriptor = b[17];
  const std::int64_t w = Get16(&b[12]), h = Get16(&b[14]);
  if (mapType != 0 || type != 2 || (bits != 24 && bits != 32) || !SizeOk(w, h)) return E_FAIL;
  const std::uint64_t offset = 18u + static_cast<unsigned>(idLength);
  const std::uint64_t row = static_cast<std::uint64_t>(w) * (bits / 8);
  if (offset > b.size() || row * static_cast<std::uint64_t>(h) > b.size() - offset) return E_FAIL;
  const bool topDown = descriptor & 0x20;
  const bool rightToLeft = descriptor & 0x10;
  CopyRows(b.data() + offset, row, bits, w, h, topDown, rightToLeft, out);
  return S_OK;
}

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
    InFile file;
    HRESULT hr = file.Open(fileName);
    if (FAILED(hr)) return hr;
    const std::uint64_t size = file.Remaining();
    if (size > kMaxPixelBytes) return E_FAIL;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (FAILED(hr = file.Read(bytes.data(), bytes.size()))) return hr;
    DecodedPicture decoded;
    if (FAILED(hr = DecodePictureFile(bytes, fileName, index, decoded))) return hr;
    auto* p = new (std::nothrow) Picture(std::move(decoded));
    if (!p) return E_OUTOFMEMORY;
    p->AddRef();
    *picture = p;
    return S_OK;
  }

 private:
  IUnknown* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IImageFileConverter) ? static_cast<IImageFileConverter*>(this) : nullptr;
  }
};

}  // namespace

HRESULT DecodePictureFile(const std::vector<std::uint8_t>& bytes, const std::string& name, LONG index,
                          DecodedPicture& out) {
  bool bmp;
  switch (index) {
    case 0:
      if (EndsWith(name, ".bmp") || EndsWith(name, ".dib"))
        bmp = true;
      else if (EndsWith(name, ".tga"))
        bmp = false;
      else
        bmp = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
      break;
    case 1:
      bmp = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
      break;
    case 2:
      bmp = true;
      break;
    case 3:
      bmp = false;
      break;
    default:
      return E_FAIL;
  }
  return bmp ? DecodeBmp(bytes, out) : DecodeTarga(bytes, out);
}

HRESULT CreateImageFileConverter(IUnknown* outer, REFIID riid, void** ppv) {
  return vnt::playserver::ObjectRoot::Create<Converter>(outer, riid, ppv);
}

}  // namespace vnt::pictures
