// VntPlayTitleImage (four bytes a pixel: Cb, Y, Cr, alpha; top line first)
// and VntPlayTitleImageReference, which keeps only a file's name and size and
// loads the picture when asked for it.
#include <atomic>
#include <cstring>

#include "VntPlayServer/module/object_root.h"
#include "buffers.h"
#include "colour.h"
#include "filters.h"
#include "import_filter.h"
#include "picture_classes.h"
#include "picture_files.h"
#include "platform/com/com.h"

namespace vnt::pictures {

namespace {

// The order of the pairs fixes the index that SaveToFile takes: 1 writes .bmp, 2 writes .tga.
// Reordering them would change which format a caller gets.
constexpr char kTitleExportFilter[] = "Windows bitmap files (*.bmp)|*.bmp|TARGA files (*.tga)|*.tga|";

// Lines follow one another without padding, so the pixel at column x of line y starts at byte 4 *
// (y * width + x). Once filled, pixels holds exactly 4 * width * height bytes, and the
// whole-buffer copies below rely on that.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// Which reader a file and filter index take: -1 index out of range, 0 the
// converter, 1 the native reader.
int ChooseReader(const std::string& path, LONG index, int* count) {
  // The native reader answers to the index equal to the filter count. With n = 5, indexes 0 to 5
  // are valid: 5 is native at once, 2 to 4 go to the converter, and 0 and 1 depend on what the
  // file holds.
  const int n = pictures::GetImportFilter().count;
  if (count) *count = n;
  if (index < 0 || index > n) return -1;
  if (index == n) return 1;
  // A failed open or read is no error here. The file then goes to the converter, and the caller
  // gets the converter's result.
  if (index == 0 || index == 1) {
    InFile f;
    std::uint8_t head[kNativeHeaderSize];
    if (SUCCEEDED(f.Open(path)) && SUCCEEDED(f.Read(head, sizeof head)) && HasNativeMagic(head)) return 1;
  }
  return 0;
}

// Leaves f just behind the header, which is where LoadNative goes on reading the planes.
HRESULT ReadNativeHeader(InFile& f, const std::string& path, YCrCbImageFile& h) {
  HRESULT hr = f.Open(path);
  if (FAILED(hr)) return hr;
  std::uint8_t head[kNativeHeaderSize];
  if (FAILED(hr = f.Read(head, sizeof head))) return hr;
  return ParseNativeHeader(head, true, h);
}

// Turns the separate planes of a native file into one run of four-byte pixels. The caller must
// drop out on failure, because its pixels may already be allocated while its size is still zero.
HRESULT LoadNative(const std::string& path, Picture& out) {
  InFile f;
  YCrCbImageFile h;
  HRESULT hr = ReadNativeHeader(f, path, h);
  if (FAILED(hr)) return hr;
  // Tested before the allocation, so a header that promises more than the file holds costs no
  // memory.
  if (f.Remaining() < h.dataSize) return kShortRead;
  std::vector<std::uint8_t> data;
  if (FAILED(hr = Allocate(data, h.dataSize)) || FAILED(hr = f.Read(data.data(), data.size()))) return hr;
  const std::uint64_t wh = std::uint64_t(h.width) * std::uint64_t(h.height);
  if (FAILED(hr = Allocate(out.pixels, 4 * wh))) return hr;
  // The colour plane takes two bytes a pixel and comes first, with alpha behind it; an alpha-only
  // file has its alpha at offset 0. For 8 x 2 pixels with both planes, colour is bytes 0 to 31 and
  // alpha bytes 32 to 47.
  const PlaneView v{h.kind == NativeKind::kAlpha ? nullptr : data.data(),
                    h.kind == NativeKind::kYCrCb ? nullptr : data.data() + (h.kind == NativeKind::kAlpha ? 0 : 2 * wh),
                    h.width, h.height};
  for (int k = 0; k < h.height; ++k) {
    std::uint8_t* px = out.pixels.data() + std::size_t(k) * 4 * h.width;
    const std::uint8_t* a = v.alpha ? v.ALine(k) : nullptr;
    // Without colour the alpha value also serves as brightness, and 128 in Cb and Cr keeps the
    // pixel grey: alpha 200 becomes 128, 200, 128, 200.
    if (!v.ycrcb) {
      for (int x = 0; x < h.width; ++x, px += 4) {
        px[0] = px[2] = 128;
        px[1] = px[3] = a[x];
      }
      continue;
    }
    const std::uint8_t* y = v.YLine(k);
    for (int x = 0; x < h.width; ++x, px += 4) {
      // Two neighbours share one group of Cb, Y, Cr, Y, so x / 2 picks the group and each pixel
      // keeps its own Y. For x = 5, Cb is byte 8, Y byte 11 and Cr byte 10.
      px[0] = y[4 * (x / 2)];
      px[1] = y[2 * x + 1];
      px[2] = y[4 * (x / 2) + 2];
      // A file without an alpha plane gives a fully opaque picture.
      px[3] = a ? a[x] : 255;
    }
  }
  out.width = h.width;
  out.height = h.height;
  return S_OK;
}

// Opens the picture through the converter; the size is checked.
HRESULT OpenConverted(const std::string& path, LONG index, ComPtr<IImageFilePicture>& picture, LONG& w, LONG& h) {
  // COM must be initialised on the calling thread. A converter that can't be created gives
  // E_UNEXPECTED, while a file it can't open or measure gives E_FAIL.
  ComPtr<IImageFileConverter> converter;
  if (FAILED(CoCreateInstance(CLSID_ImageFileConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IImageFileConverter,
                              converter.outVoid())))
    return E_UNEXPECTED;
  if (FAILED(converter->Open(path.c_str(), index, picture.out())) || !picture || FAILED(picture->GetSize(&w, &h)))
    return E_FAIL;
  // The sign is tested before the casts, and the product is taken in 64 bits so that it can't wrap
  // before it is compared with the limit.
  if (w < 1 || h < 1 || std::uint64_t(w) * std::uint64_t(h) * 4 > kMaxBuffer) return kWrongForm;
  return S_OK;
}

HRESULT LoadConverted(const std::string& path, LONG index, Picture& out) {
  ComPtr<IImageFilePicture> picture;
  LONG w = 0, h = 0;
  HRESULT hr = OpenConverted(path, index, picture, w, h);
  if (FAILED(hr)) return hr;
  std::vector<std::uint8_t> bgra;
  if (FAILED(hr = Allocate(bgra, std::uint64_t(w) * std::uint64_t(h) * 4))) return hr;
  // The buffer is used only after both calls succeed; a picture whose CompleteRead fails is
  // dropped even though GetPixels has already filled it.
  if (FAILED(picture->GetPixels(bgra.data())) || FAILED(picture->CompleteRead(-1, 0))) return E_FAIL;
  if (FAILED(hr = Allocate(out.pixels, bgra.size()))) return hr;
  const std::size_t row = 4 * std::size_t(w);
  for (LONG k = 0; k < h; ++k) {
    const std::uint8_t* src = bgra.data() + std::size_t(h - 1 - k) * row;  // delivered bottom-up
    std::uint8_t* dst = out.pixels.data() + std::size_t(k) * row;
    for (LONG x = 0; x < w; ++x, src += 4, dst += 4) {
      const YCrCb c = RgbToYCrCb(src[0], src[1], src[2]);
      dst[0] = c.cb;
      dst[1] = c.y;
      dst[2] = c.cr;
      dst[3] = src[3];
    }
  }
  out.width = w;
  out.height = h;
  return S_OK;
}

// count is in pixels, not bytes. Alpha passes through unchanged and the order of the pixels is
// kept, so turning lines upside down is the caller's work.
void ToBgra(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
    const Rgb c = YCrCbToRgb(in[0], in[1], in[2]);
    out[0] = c.b;
    out[1] = c.g;
    out[2] = c.r;
    out[3] = in[3];
  }
}

void FromBgra(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
    const YCrCb c = RgbToYCrCb(in[0], in[1], in[2]);
    out[0] = c.cb;
    out[1] = c.y;
    out[2] = c.cr;
    out[3] = in[3];
  }
}

// Lock doesn't wait: while the count is above zero, loading, filtering, expanding and any change
// of size return E_ACCESSDENIED. Reading, saving and setting new pixels of the same size still go
// through.
class TitleImage final : public vnt::playserver::ObjectRoot,
                         public vantor::com::DispatchWithoutTypeInfo<IVntPlayTitleImage>,
                         public IVntPlayTitleImageData,
                         public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlayTitleImage> {
 public:
  explicit TitleImage(IUnknown* outer) : ObjectRoot(outer) {}
  VNT_DELEGATING_UNKNOWN

  STDMETHODIMP GetImageInfo(LONG* width, LONG* height) override {
    if (width) *width = pic_.width;
    if (height) *height = pic_.height;
    return S_OK;
  }
  STDMETHODIMP GetImportFilter(BSTR* filter) override { return FilterText(pictures::GetImportFilter().text, filter); }
  STDMETHODIMP GetExportFilter(BSTR* filter) override { return FilterText(kTitleExportFilter, filter); }
  STDMETHODIMP LoadFromFile(BSTR fileName, LONG index) override {
    if (Locked()) return E_ACCESSDENIED;
    const std::string path = vantor::com::Utf8FromBstr(fileName);
    const int reader = ChooseReader(path, index, nullptr);
    if (reader < 0) return E_INVALIDARG;
    // The picture is read into a local and moved into pic_ only on success, so a failed load
    // leaves the old one in place.
    Picture p;
    const HRESULT hr = reader == 1 ? NativeReadFailure(IID_IVntPlayTitleImage, "VntPlayTitleImage", LoadNative(path, p))
                                   : LoadConverted(path, index, p);
    if (FAILED(hr)) return hr;
    pic_ = std::move(p);
    return S_OK;
  }
  STDMETHODIMP SaveToFile(BSTR fileName, LONG index, BOOL check) override;
  STDMETHODIMP Filtrate(LONG type, BYTE limit) override {
    // A locked picture and an empty one give the same code. A type with none of the three filter
    // bits gives S_FALSE and leaves the pixels as they are.
    if (Locked() || !Filled()) return E_ACCESSDENIED;
    if (!(type & (kFilterFrame | kFilterField | kFilterHorizontal))) return S_FALSE;
    FiltratePixels(pic_.pixels.data(), pic_.width, pic_.height, type, limit);
    return S_OK;
  }
  STDMETHODIMP ExpandByColor(LONG left, LONG right, LONG up, LONG down, ULONG colour) override;
  // Locks nest: two calls of Lock need two of Unlock before the picture can change. Calls must be
  // paired, since Locked() tests for a count above zero.
  STDMETHODIMP Lock() override {
    ++locks_;
    return S_OK;
  }
  STDMETHODIMP Unlock() override {
    --locks_;
    return S_OK;
  }

  STDMETHODIMP GetImageData(BYTE* buffer, LONG size) override { return Get(buffer, size, false); }
  STDMETHODIMP SetImageData(LONG width, LONG height, BYTE* buffer, LONG size) override {
    return Set(width, height, buffer, size, false);
  }
  STDMETHODIMP GetRGBData(BYTE* buffer, LONG size) override { return Get(buffer, size, true); }
  STDMETHODIMP SetRGBData(LONG width, LONG height, BYTE* buffer, LONG size) override {
    return Set(width, height, buffer, size, true);
  }

 private:
  // Several bases derive from IUnknown, so each id is answered through a named base. A plain
  // conversion of this would be ambiguous.
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlayTitleImage) || IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlayTitleImage*>(this);
    if (IsEqualIID(riid, IID_IVntPlayTitleImageData)) return static_cast<IVntPlayTitleImageData*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }
  bool Locked() const { return locks_.load() > 0; }
  bool Filled() const { return !pic_.pixels.empty() && pic_.width > 0 && pic_.height > 0; }
  std::size_t Count() const { return std::size_t(pic_.width) * std::size_t(pic_.height); }

  // Shared by GetImageData, which copies the stored bytes, and GetRGBData, which converts them.
  // The size must match exactly: 720 x 576 pixels need 1658880 bytes.
  HRESULT Get(BYTE* buffer, LONG size, bool rgb) {
    if (!Filled()) return E_ACCESSDENIED;
    // The sign comes first because a negative size cast to size_t would turn into a huge number.
    if (size < 0 || static_cast<std::size_t>(size) != 4 * Count()) return E_INVALIDARG;
    if (!buffer) return E_POINTER;
    if (rgb)
      ToBgra(pic_.pixels.data(), buffer, Count());
    else
      std::memcpy(buffer, pic_.pixels.data(), 4 * Count());
    return S_OK;
  }
  HRESULT Set(LONG width, LONG height, BYTE* buffer, LONG size, bool rgb) {
    if (!buffer) return E_POINTER;
    // With 16 x 8 pixels, size must be 512. As size is a LONG, this equality also bounds the
    // number of pixels.
    if (width < 1 || height < 1 || size < 0 || std::uint64_t(width) * std::uint64_t(height) * 4 != std::uint64_t(size))
      return E_INVALIDARG;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // The lock protects the size, not the contents, so equal sizes skip the check and overwrite in
    // place. An empty picture is 0 x 0 and so takes this branch on its first Set.
    if (width != pic_.width || height != pic_.height) {
      if (Locked()) return E_ACCESSDENIED;
      // The new buffer exists before pic_ is touched; if the allocation fails, the old picture
      // stays whole.
      std::vector<std::uint8_t> pixels;
      if (HRESULT hr = Allocate(pixels, 4 * count); FAILED(hr)) return hr;
      pic_.pixels = std::move(pixels);
      pic_.width = width;
      pic_.height = height;
    }
    if (rgb)
      FromBgra(buffer, pic_.pixels.data(), count);
    else
      std::memcpy(pic_.pixels.data(), buffer, 4 * count);
    return S_OK;
  }

  Picture pic_;
  // Above zero means locked; see Lock.
  std::atomic<LONG> locks_{0};
};

// Works on a converted copy and leaves pic_ alone, so a locked picture can be saved.
HRESULT TitleImage::SaveToFile(BSTR fileName, LONG index, BOOL check) {
  if (!Filled()) return E_ACCESSDENIED;
  if (index != 1 && index != 2) return E_INVALIDARG;
  // A Targa header holds 16-bit sizes.
  if (index == 2 && (pic_.width > 65535 || pic_.height > 65535)) return E_INVALIDARG;
  // Only the low 16 bits of check count: 0x10000 is taken as false.
  const std::string path =
      WithExtension(vantor::com::Utf8FromBstr(fileName), (check & 0xFFFF) != 0, index == 1 ? ".bmp" : ".tga");
  std::vector<std::uint8_t> pixels;
  if (HRESULT hr = Allocate(pixels, 4 * Count()); FAILED(hr)) return hr;
  const std::size_t row = 4 * std::size_t(pic_.width);
  for (int k = 0; k < pic_.height; ++k)  // bottom line first
    ToBgra(pic_.pixels.data() + std::size_t(k) * row, pixels.data() + std::size_t(pic_.height - 1 - k) * row,
           std::size_t(pic_.width));
  const auto head = index == 1 ? BmpHeader(pic_.width, pic_.height, 32, static_cast<std::uint32_t>(pixels.size()))
                               : TargaHeader(pic_.width, pic_.height);
  return WriteWholeFile(path, {{head.data(), head.size()}, {pixels.data(), pixels.size()}});
}

// Margins may be negative, which crops that side. An empty picture counts as 0 x 0, so positive
// sums make a plain area of the colour.
HRESULT TitleImage::ExpandByColor(LONG left, LONG right, LONG up, LONG down, ULONG colour) {
  if (Locked()) return E_ACCESSDENIED;
  const std::int64_t nw = std::int64_t(pic_.width) + left + right, nh = std::int64_t(pic_.height) + up + down;
  if (nw <= 0 || nh <= 0) return E_INVALIDARG;
  if (std::uint64_t(nw) * std::uint64_t(nh) * 4 > kMaxBuffer) return E_OUTOFMEMORY;
  const YCrCb c = RgbToYCrCb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  // The bytes of colour, lowest first, take the same places as bytes 0 to 3 of a pixel in
  // FromBgra; the top byte is alpha.
  const std::uint8_t fill[4] = {c.cb, c.y, c.cr, static_cast<std::uint8_t>(colour >> 24)};
  std::vector<std::uint8_t> pixels;
  if (HRESULT hr = Allocate(pixels, std::uint64_t(nw) * std::uint64_t(nh) * 4); FAILED(hr)) return hr;
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], fill, 4);
  if (Filled()) {
    // x0 to x1 are the old columns that survive. With width 100, left -10 and right 5, the new
    // width is 95, x0 is 10 and x1 is 100: 90 columns land at column 0, and new columns 90 to 94
    // keep the fill.
    const std::int64_t x0 = std::max<std::int64_t>(0, -left), x1 = std::min<std::int64_t>(pic_.width, nw - left);
    for (std::int64_t y = 0; y < pic_.height && x0 < x1; ++y) {
      const std::int64_t ny = y + up;
      if (ny < 0 || ny >= nh) continue;
      std::memcpy(&pixels[std::size_t((ny * nw + x0 + left) * 4)], &pic_.pixels[std::size_t((y * pic_.width + x0) * 4)],
                  std::size_t((x1 - x0) * 4));
    }
  }
  // Replaced last, since the copy above still reads the old pixels and their width.
  pic_.pixels = std::move(pixels);
  pic_.width = static_cast<int>(nw);
  pic_.height = static_cast<int>(nh);
  return S_OK;
}

// Init reads enough of the file to learn its size and remembers how to open it. Each
// get_TitleImage opens the file again and returns a new object, none of which is kept here. The
// lock stops Init alone.
class TitleImageReference final : public vnt::playserver::ObjectRoot,
                                  public vantor::com::DispatchWithoutTypeInfo<IVntPlayTitleImageReference>,
                                  public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlayTitleImageReference> {
 public:
  explicit TitleImageReference(IUnknown* outer) : ObjectRoot(outer) {}
  VNT_DELEGATING_UNKNOWN

  STDMETHODIMP Init(BSTR fileName, LONG index) override {
    if (locks_.load() > 0) return E_ACCESSDENIED;
    const std::string path = vantor::com::Utf8FromBstr(fileName);
    int n = 0;
    const int reader = ChooseReader(path, index, &n);
    if (reader < 0) return E_INVALIDARG;
    LONG w = 0, h = 0;
    if (reader == 1) {
      InFile f;
      YCrCbImageFile head;
      if (HRESULT hr = ReadNativeHeader(f, path, head); FAILED(hr))
        return NativeReadFailure(IID_IVntPlayTitleImageReference, "VntPlayTitleImageReference", hr);
      w = head.width;
      h = head.height;
      // Remembering n sends the later load straight to the native reader. With n = 5, a native
      // file given with index 0 is kept as index 5.
      index = n;
    } else {
      ComPtr<IImageFilePicture> picture;
      if (HRESULT hr = OpenConverted(path, index, picture, w, h); FAILED(hr)) return hr;
    }
    // Set together after the file has been opened and measured, so a failed Init keeps the
    // previous reference.
    name_ = path;
    index_ = index;
    width_ = w;
    height_ = h;
    return S_OK;
  }
  STDMETHODIMP GetImageInfo(BSTR* fileName, LONG* width, LONG* height) override {
    // The caller owns the new string and must free it with SysFreeString.
    if (fileName) *fileName = vantor::com::BstrFromUtf8(name_);
    if (width) *width = width_;
    if (height) *height = height_;
    return S_OK;
  }
  STDMETHODIMP get_TitleImage(IVntPlayTitleImage** image) override {
    // A size of zero marks an object whose Init hasn't succeeded yet.
    if (width_ <= 0 || height_ <= 0 || name_.empty()) return E_ACCESSDENIED;
    if (!image) return E_POINTER;
    *image = nullptr;
    ComPtr<IVntPlayTitleImage> made;
    HRESULT hr = CreateTitleImage(nullptr, IID_IVntPlayTitleImage, made.outVoid());
    if (FAILED(hr)) return hr;
    BSTR name = vantor::com::BstrFromUtf8(name_);
    // The name is freed whatever the load returns. On failure made releases the new object and
    // *image stays null.
    hr = made->LoadFromFile(name, index_);
    SysFreeString(name);
    if (FAILED(hr)) return hr;
    *image = made.Detach();
    return S_OK;
  }
  STDMETHODIMP Lock() override {
    ++locks_;
    return S_OK;
  }
  STDMETHODIMP Unlock() override {
    --locks_;
    return S_OK;
  }

 private:
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlayTitleImageReference) || IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlayTitleImageReference*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }

  std::string name_;
  LONG index_ = -1;
  LONG width_ = 0, height_ = 0;
  std::atomic<LONG> locks_{0};
};

}  // namespace

HRESULT CreateTitleImage(IUnknown* outer, REFIID riid, void** ppv) {
  return vnt::playserver::ObjectRoot::Create<TitleImage>(outer, riid, ppv);
}

HRESULT CreateTitleImageReference(IUnknown* outer, REFIID riid, void** ppv) {
  return vnt::playserver::ObjectRoot::Create<TitleImageReference>(outer, riid, ppv);
}

namespace {

// Makes an object of the class, runs `load` on it with the name and hands it
// out with its size; S_FALSE and nothing for a picture without pixels.
template <class Itf, class Load, class Size>
HRESULT MakeLoaded(HRESULT (*create)(IUnknown*, REFIID, void**), REFIID iid, const char* fileName, Load load,
                   Size size, Itf** out, LONG* width, LONG* height) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<Itf> made;
  HRESULT hr = create(nullptr, iid, made.outVoid());
  if (FAILED(hr)) return hr;
  // A null fileName is handed on as an empty name.
  BSTR name = vantor::com::BstrFromUtf8(fileName ? fileName : "");
  hr = load(made.get(), name);
  SysFreeString(name);
  if (FAILED(hr)) return hr;
  LONG w = 0, h = 0;
  size(made.get(), &w, &h);
  // The size is reported even when S_FALSE follows; made then releases the object and *out stays
  // null.
  if (width) *width = w;
  if (height) *height = h;
  if (w < 1 || h < 1) return S_FALSE;
  *out = made.Detach();
  return S_OK;
}

}  // namespace

// Index 0 lets ChooseReader look into the file for the native magic.
HRESULT LoadTitleImage(const char* fileName, IVntPlayTitleImage** image, LONG* width, LONG* height) {
  return MakeLoaded<IVntPlayTitleImage>(
      &CreateTitleImage, IID_IVntPlayTitleImage, fileName,
      [](IVntPlayTitleImage* i, BSTR name) { return i->LoadFromFile(name, 0); },
      [](IVntPlayTitleImage* i, LONG* w, LONG* h) { i->GetImageInfo(w, h); }, image, width, height);
}

HRESULT LoadTitleImageReference(const char* fileName, IVntPlayTitleImageReference** reference, LONG* width,
                                LONG* height) {
  return MakeLoaded<IVntPlayTitleImageReference>(
      &CreateTitleImageReference, IID_IVntPlayTitleImageReference, fileName,
      [](IVntPlayTitleImageReference* r, BSTR name) { return r->Init(name, 0); },
      [](IVntPlayTitleImageReference* r, LONG* w, LONG* h) {
        // The name isn't wanted here, but GetImageInfo hands out a new string that has to be
        // freed.
        BSTR kept = nullptr;
        r->GetImageInfo(&kept, w, h);
        SysFreeString(kept);
      },
      reference, width, height);
}

}  // namespace vnt::pictures
