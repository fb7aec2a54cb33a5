// VntPlayYCrCbImage: the uncompressed still picture in the board's 4:2:2
// layout with an optional alpha plane.
#include <algorithm>
#include <cstring>

#include "VntPlayServer/module/object_root.h"
#include "buffers.h"
#include "colour.h"
#include "emu/board/include/VntBoardSrv.h"
#include "filters.h"
#include "import_filter.h"
#include "packed_pages.h"
#include "picture_classes.h"
#include "picture_files.h"
#include "platform/com/com.h"

namespace vnt::pictures {

namespace {

// The order matches the index tested in Save: 1 is the bitmap, 2 the native file.
constexpr char kExportFilter[] = "Windows bitmap files (*.bmp)|*.bmp|Vantor native image (*.422)|*.422|";
// Lowest byte first this is Cb 128, Y 0, Cr 128, Y 0: two black pixels.
constexpr std::uint32_t kBlack = 0x00800080u;

// A type is a set of planes: bit 0 stands for the colour plane, bit 4 for the alpha plane.
bool HasY(int type) { return type & 1; }
bool HasA(int type) { return type & 16; }
// Colour takes two bytes a pixel and alpha one, so an 8 x 2 picture with both needs 48 bytes.
std::uint64_t BytesPerPixel(int type) { return (HasY(type) ? 2 : 0) + (HasA(type) ? 1 : 0); }
bool KnownType(int type) { return type == VntPlayYCrCb || type == VntPlayAlpha || type == VntPlayYCrCbAlpha; }

// Writes whole words, each covering two pixels of colour; a tail shorter than four bytes would
// stay unwritten. memcpy makes no demand on the alignment of p.
void FillWords(std::uint8_t* p, std::size_t bytes, std::uint32_t word) {
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) std::memcpy(p + i, &word, 4);
}

// The show type without the banks the data cannot go to.
int Reduce(int show, int type) {
  // An alpha-only picture asked to go to bank A and alpha keeps just the alpha bit. If nothing is
  // left, ShowRect returns S_FALSE.
  if (!HasA(type)) show &= ~VntPlayShowAlpha;
  if (!HasY(type)) show &= ~(VntPlayShowA | VntPlayShowB);
  return show;
}

class YCrCbImage final : public vnt::playserver::ObjectRoot,
                         public vantor::com::DispatchWithoutTypeInfo<IVntPlayYCrCbImage>,
                         public IVntPlayYCrCbImageData,
                         public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlayYCrCbImage, &IID_IVntPlayYCrCbImageOld> {
 public:
  explicit YCrCbImage(IUnknown* outer) : ObjectRoot(outer) {}
  VNT_DELEGATING_UNKNOWN

  // ---- IVntPlayYCrCbImage ----
  STDMETHODIMP GetImageInfo(VntPlayDataType* type, LONG* width, LONG* height) override {
    if (type) *type = static_cast<VntPlayDataType>(type_);
    if (width) *width = width_;
    if (height) *height = height_;
    return S_OK;
  }
  STDMETHODIMP GetImportFilter(BSTR* filter) override { return FilterText(pictures::GetImportFilter().text, filter); }
  STDMETHODIMP GetExportFilter(BSTR* filter) override { return FilterText(kExportFilter, filter); }
  STDMETHODIMP LoadFromFile(BSTR fileName, LONG filterIndex) override { return Load(fileName, filterIndex, false); }
  STDMETHODIMP LoadAlphaFromFile(BSTR fileName, LONG filterIndex) override { return Load(fileName, filterIndex, true); }
  STDMETHODIMP SaveToFile(BSTR fileName, LONG filterIndex, BOOL check) override { return Save(fileName, filterIndex, check, false); }
  STDMETHODIMP SaveAlphaToFile(BSTR fileName, LONG filterIndex, BOOL check) override {
    return Save(fileName, filterIndex, check, true);
  }
  STDMETHODIMP CombineImageWithAlpha(IUnknown* image, IUnknown* alpha) override;
  STDMETHODIMP Filtrate(LONG filterType, BYTE maxAlphaNoise) override {
    if (data_.empty() || width_ <= 0 || height_ <= 0) return E_ACCESSDENIED;
    if (!(filterType & (kFilterFrame | kFilterField | kFilterHorizontal))) return S_FALSE;
    // View points into data_, so the filter changes the stored picture itself.
    FiltrateFields(View(), filterType, maxAlphaNoise);
    return S_OK;
  }
  STDMETHODIMP Show(IUnknown* board, VntPlayShowType show) override;
  STDMETHODIMP ShowClipped(IUnknown* board, VntPlayShowType show, LONG x, LONG y, LONG w, LONG h) override;
  STDMETHODIMP ExpandByColor(LONG left, LONG right, LONG up, LONG down, ULONG colour) override;
  STDMETHODIMP ChangeDataType(VntPlayDataType type) override;

  // ---- IVntPlayYCrCbImageData ----
  STDMETHODIMP GetImageData(BYTE* buffer, LONG size) override {
    if (!buffer) return E_POINTER;
    if (data_.empty() || width_ <= 0 || height_ <= 0) return E_ACCESSDENIED;
    if (!KnownType(type_)) return E_UNEXPECTED;
    // A negative size becomes a huge unsigned number in the cast and so fails the comparison.
    if (static_cast<std::uint64_t>(size) != data_.size()) return E_INVALIDARG;
    std::memcpy(buffer, data_.data(), data_.size());
    return S_OK;
  }
  STDMETHODIMP GetYCrCbData(BYTE* buffer, LONG size) override {
    if (!buffer) return E_POINTER;
    if (data_.empty() || width_ <= 0 || height_ <= 0 || !HasY(type_)) return E_ACCESSDENIED;
    // Just the colour plane is asked for here, so the size is two bytes a pixel even when the
    // picture also has alpha.
    if (static_cast<std::uint64_t>(size) != PlaneY()) return E_INVALIDARG;
    std::memcpy(buffer, data_.data(), PlaneY());
    return S_OK;
  }
  STDMETHODIMP GetAlphaData(BYTE* buffer, LONG size) override {
    if (!buffer) return E_POINTER;
    if (data_.empty() || width_ <= 0 || height_ <= 0 || !HasA(type_)) return E_ACCESSDENIED;
    if (static_cast<std::uint64_t>(size) != PlaneA()) return E_INVALIDARG;
    std::memcpy(buffer, AlphaPlane(), PlaneA());
    return S_OK;
  }
  STDMETHODIMP SetImageData(VntPlayDataType type, LONG width, LONG height, BYTE* buffer, LONG size) override {
    if (!buffer) return E_POINTER;
    if (!SizeOk(width, height) || size <= 0 || !KnownType(type)) return E_INVALIDARG;
    // The size has to fit the type as well: 8 x 2 pixels take 32 bytes as colour, 16 as alpha and
    // 48 as both.
    if (static_cast<std::uint64_t>(size) != std::uint64_t(width) * std::uint64_t(height) * BytesPerPixel(type))
      return E_INVALIDARG;
    Bytes data;
    if (HRESULT hr = AllocateUnfilled(data, static_cast<std::uint64_t>(size)); FAILED(hr)) return hr;
    std::memcpy(data.data(), buffer, data.size());
    Replace(type, width, height, std::move(data));
    return S_OK;
  }
  // Answers for the planes that are both present and needed: a picture with colour and alpha,
  // asked for alpha alone, gives one byte a pixel. At 720 x 576 that is 414720 bytes, and 829440
  // for colour alone. The size for both planes is the minimum PutImageDataToFifo accepts.
  STDMETHODIMP GetBufferSize(VntPlayDataType need, LONG* size) override {
    if (!size) return E_POINTER;
    const std::uint64_t wh = std::uint64_t(width_) * std::uint64_t(height_);
    switch (type_ & need) {
      case VntPlayAlpha:
        *size = static_cast<LONG>(wh);
        return S_OK;
      case VntPlayYCrCb:
        *size = static_cast<LONG>(2 * wh);
        return S_OK;
      case VntPlayYCrCbAlpha:
        *size = static_cast<LONG>(PackedBufferSize(Units(width_, height_)));
        return S_OK;
      default:
        return E_INVALIDARG;
    }
  }
  STDMETHODIMP PutImageDataToFifo(VntPlayDataType need, VntPlayShowType show, IUnknown* fifo, LONG frame,
                                  BYTE* buffer, LONG size) override;
  STDMETHODIMP GetRGBData(BYTE* buffer, LONG size) override;
  STDMETHODIMP SetRGBData(VntPlayDataType type, LONG width, LONG height, BYTE* buffer, LONG size) override;

 private:
  // The old id gets the same pointer as the current one, so its callers use the same method table.
  // Changing the order of the methods would break them.
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlayYCrCbImage) || IsEqualIID(riid, IID_IVntPlayYCrCbImageOld) ||
        IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlayYCrCbImage*>(this);
    if (IsEqualIID(riid, IID_IVntPlayYCrCbImageData)) return static_cast<IVntPlayYCrCbImageData*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }

  // Packing works on groups of four pixels, and an even height gives two fields of equal length.
  static bool SizeOk(LONG w, LONG h) { return w >= 4 && w % 4 == 0 && h >= 2 && h % 2 == 0; }
  // Counts the four-pixel groups of one field, not of the whole picture: 720 x 576 gives 180 * 288
  // = 51840.
  static std::size_t Units(int w, int h) { return static_cast<std::size_t>(w / 4) * static_cast<std::size_t>(h / 2); }
  std::size_t PlaneY() const { return 2 * static_cast<std::size_t>(width_) * height_; }
  std::size_t PlaneA() const { return static_cast<std::size_t>(width_) * height_; }
  // The offset depends on type_, so the result is meaningful only while HasA(type_) holds and
  // until the next Replace.
  std::uint8_t* AlphaPlane() { return data_.data() + (HasY(type_) ? PlaneY() : 0); }
  // A missing plane is a null pointer, which the conversion and copy code uses to tell what to do.
  // The view doesn't own the planes and goes stale with the next Replace.
  PlaneView View() {
    return {HasY(type_) ? data_.data() : nullptr, HasA(type_) ? AlphaPlane() : nullptr, width_, height_};
  }
  // Type, size and buffer change together, because each plane's offset and length is worked out
  // from the other fields. data must already hold width * height * BytesPerPixel(type) bytes.
  void Replace(int type, int width, int height, Bytes data) {
    type_ = type;
    width_ = width;
    height_ = height;
    data_ = std::move(data);
  }

  HRESULT Load(BSTR fileName, LONG index, bool alphaOnly);
  HRESULT LoadNative(const std::string& path, bool alphaOnly);
  HRESULT LoadThroughConverter(const std::string& path, LONG index, bool alphaOnly);
  HRESULT Save(BSTR fileName, LONG index, BOOL check, bool alpha);
  // Writes a rectangle (whole picture: x = y = 0, w = W, h = H) to the banks.
  HRESULT ShowRect(IVntBoardBank* bank, int show, int x, int y, int w, int h);

  int type_ = VntPlayNone;
  int width_ = 0;
  int height_ = 0;
  // Planes without gaps or row padding, in the layout of the native file's data.
  Bytes data_;
};

// Chooses the reader as ChooseReader does for title images: the index equal to the count is
// native, 0 and 1 look for the magic, and the rest go to the converter.
HRESULT YCrCbImage::Load(BSTR fileName, LONG index, bool alphaOnly) {
  const int n = pictures::GetImportFilter().count;
  if (index < 0 || index > n) return E_INVALIDARG;
  const std::string path = vantor::com::Utf8FromBstr(fileName);
  bool native = index == n;
  if (!native && (index == 0 || index == 1)) {
    InFile f;
    std::uint8_t head[kNativeHeaderSize];
    // A file that can't be opened or read counts as not native and is left to the converter.
    native = SUCCEEDED(f.Open(path)) && SUCCEEDED(f.Read(head, sizeof head)) && HasNativeMagic(head);
  }
  if (!native) return LoadThroughConverter(path, index, alphaOnly);
  return NativeReadFailure(IID_IVntPlayYCrCbImage, "VntPlayYCrCbImage", LoadNative(path, alphaOnly));
}

// A plain load, or an alpha load from an alpha-only file, reads the data as it lies. An alpha load
// from a file with both planes skips the colour. From a file with colour alone it takes the
// brightness as alpha.
HRESULT YCrCbImage::LoadNative(const std::string& path, bool alphaOnly) {
  InFile f;
  HRESULT hr = f.Open(path);
  if (FAILED(hr)) return hr;
  std::uint8_t head[kNativeHeaderSize];
  YCrCbImageFile h;
  if (FAILED(hr = f.Read(head, sizeof head))) return hr;
  if (FAILED(hr = ParseNativeHeader(head, false, h))) return hr;
  // The size field was checked against the picture; the file must hold it
  // before anything is allocated for it.
  if (f.Remaining() < h.dataSize) return kShortRead;
  const std::uint64_t wh = std::uint64_t(h.width) * std::uint64_t(h.height);
  Bytes data;
  // Each buffer below is read or computed whole before it is kept; a failed read discards it.
  if (!alphaOnly || h.kind == NativeKind::kAlpha) {
    // The file's layout is the one kept in memory, so the bytes go in without conversion.
    if (FAILED(hr = AllocateUnfilled(data, h.dataSize)) || FAILED(hr = f.Read(data.data(), data.size()))) return hr;
    const int type = alphaOnly || h.kind == NativeKind::kAlpha ? VntPlayAlpha
                     : h.kind == NativeKind::kYCrCbAlpha       ? VntPlayYCrCbAlpha
                                                                : VntPlayYCrCb;
    Replace(type, h.width, h.height, std::move(data));
    return S_OK;
  }
  if (FAILED(hr = AllocateUnfilled(data, wh))) return hr;
  if (h.kind == NativeKind::kYCrCbAlpha) {
    // Jumps over the colour plane: for 8 x 2 pixels, 32 bytes behind the header, after which 16
    // bytes of alpha are read.
    if (FAILED(hr = f.Seek(kNativeHeaderSize + 2 * wh)) || FAILED(hr = f.Read(data.data(), data.size()))) return hr;
  } else {
    Bytes planes;
    if (FAILED(hr = AllocateUnfilled(planes, 2 * wh)) || FAILED(hr = f.Read(planes.data(), planes.size()))) return hr;
    // For i = 5 this takes byte 11. Both planes are split into fields the same way, so the order
    // of the lines needs no change.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = planes[2 * i + 1];  // the Y bytes in order
  }
  Replace(VntPlayAlpha, h.width, h.height, std::move(data));
  return S_OK;
}

HRESULT YCrCbImage::LoadThroughConverter(const std::string& path, LONG index, bool alphaOnly) {
  ComPtr<IImageFileConverter> converter;
  if (FAILED(CoCreateInstance(CLSID_ImageFileConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IImageFileConverter,
                              converter.outVoid())))
    return E_UNEXPECTED;
  ComPtr<IImageFilePicture> picture;
  LONG w = 0, h = 0;
  if (FAILED(converter->Open(path.c_str(), index, picture.out())) || !picture || FAILED(picture->GetSize(&w, &h)))
    return E_FAIL;
  // Anything smaller would be rounded down to nothing below. The 64-bit product can't wrap before
  // the comparison.
  if (w < 4 || h < 2 || std::uint64_t(w) * std::uint64_t(h) * 4 > kMaxBuffer) return kWrongForm;
  std::vector<std::uint8_t> pixels;
  HRESULT hr = Allocate(pixels, std::uint64_t(w) * std::uint64_t(h) * 4);
  if (FAILED(hr)) return hr;
  if (FAILED(picture->GetPixels(pixels.data())) || FAILED(picture->CompleteRead(-1, 0))) return E_FAIL;
  // The AND over the alpha bytes stays 255 only if each of them is 255; a single 254 makes it 254.
  std::uint8_t all = 255;
  for (std::size_t i = 3; i < pixels.size(); i += 4) all &= pixels[i];
  // Cuts down to a multiple of four columns and an even number of lines: 722 x 577 becomes 720 x
  // 576. The columns lost are on the right and the line lost is at the bottom, since rows are
  // still counted from the full h.
  const int nw = w & ~3, nh = h & ~1;
  const std::uint64_t wh = std::uint64_t(nw) * std::uint64_t(nh);
  // Alpha is kept only if some pixel isn't opaque; a fully opaque picture is stored as colour
  // alone.
  const int type = alphaOnly ? VntPlayAlpha : (all == 255 ? VntPlayYCrCb : VntPlayYCrCbAlpha);
  Bytes data;  // every line of each plane is written below
  if (FAILED(hr = AllocateUnfilled(data, wh * BytesPerPixel(type)))) return hr;
  const PlaneView view{HasY(type) ? data.data() : nullptr, HasA(type) ? data.data() + (HasY(type) ? 2 * wh : 0) : nullptr,
                       nw, nh};
  std::vector<std::uint8_t> line(2 * static_cast<std::size_t>(nw));
  for (int k = 0; k < nh; ++k) {
    // The converter delivers rows bottom-up: its last row is the top line.
    const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(h - 1 - k) * 4 * static_cast<std::size_t>(w);
    if (view.ycrcb) BgrLineTo422(row, 4, nw, view.YLine(k));
    if (!view.alpha) continue;
    std::uint8_t* a = view.ALine(k);
    // An opaque picture has nothing useful in its alpha, so an alpha load takes the brightness
    // instead, as LoadNative does for files without alpha. The line goes through 4:2:2 first,
    // where Y is each odd byte.
    if (alphaOnly && all == 255) {
      BgrLineTo422(row, 4, nw, line.data());
      for (int x = 0; x < nw; ++x) a[x] = line[2 * x + 1];
    } else {
      for (int x = 0; x < nw; ++x) a[x] = row[4 * x + 3];
    }
  }
  Replace(type, nw, nh, std::move(data));
  return S_OK;
}

// Serves SaveToFile and SaveAlphaToFile. The bitmap branch makes 24 bits from colour, 32 bits from
// colour with alpha, and 24-bit grey for an alpha save.
HRESULT YCrCbImage::Save(BSTR fileName, LONG index, BOOL check, bool alpha) {
  if (data_.empty() || width_ <= 0 || height_ <= 0) return E_ACCESSDENIED;
  if (index != 1 && index != 2) return E_INVALIDARG;
  const std::string path =
      WithExtension(vantor::com::Utf8FromBstr(fileName), (check & 0xFFFF) != 0, index == 1 ? ".bmp" : ".422");
  if (index == 2) {
    const NativeKind kind = type_ == VntPlayYCrCbAlpha ? NativeKind::kYCrCbAlpha
                            : type_ == VntPlayYCrCb    ? NativeKind::kYCrCb
                                                       : NativeKind::kAlpha;
    // data_ goes out unchanged behind the header, whichever planes it has, which lets LoadNative
    // read it straight back.
    const auto head = NativeHeaderBytes(kind, width_, height_);
    return WriteWholeFile(path, {{head.data(), head.size()}, {data_.data(), data_.size()}});
  }
  std::vector<std::uint8_t> pixels;
  int bits = 24;
  HRESULT hr;
  if (alpha) {
    // An alpha save needs an alpha plane; brightness isn't used in its place as it is on loading.
    if (!HasA(type_)) return kWrongForm;
    if (FAILED(hr = Allocate(pixels, Row24(width_) * height_))) return hr;
    const PlaneView v = View();
    for (int k = 0; k < height_; ++k) {
      std::uint8_t* row = pixels.data() + (height_ - 1 - k) * Row24(width_);
      const std::uint8_t* a = v.ALine(k);
      for (int x = 0; x < width_; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = a[x];
    }
  } else if (type_ == VntPlayAlpha) {
    // Alpha alone reaches a bitmap through SaveAlphaToFile, not through SaveToFile.
    return kWrongForm;
  } else if (type_ == VntPlayYCrCb) {
    if (FAILED(hr = Allocate(pixels, Row24(width_) * height_))) return hr;
    PlanesToBgr(View(), pixels.data());
  } else if (type_ == VntPlayYCrCbAlpha) {
    bits = 32;
    if (FAILED(hr = Allocate(pixels, 4 * PlaneA()))) return hr;
    PlanesToBgra(View(), pixels.data());
  } else {
    return E_UNEXPECTED;
  }
  const auto head = BmpHeader(width_, height_, bits, static_cast<std::uint32_t>(pixels.size()));
  return WriteWholeFile(path, {{head.data(), head.size()}, {pixels.data(), pixels.size()}});
}

// Takes the colour of image and the alpha of alpha and ignores any other plane they have. Either
// may be this object, because Replace runs only after both planes have been copied out.
HRESULT YCrCbImage::CombineImageWithAlpha(IUnknown* image, IUnknown* alpha) {
  if (!image || !alpha) return E_INVALIDARG;
  ComPtr<IVntPlayYCrCbImage> i1, i2;
  ComPtr<IVntPlayYCrCbImageData> d1, d2;
  if (FAILED(image->QueryInterface(IID_IVntPlayYCrCbImage, i1.outVoid())) ||
      FAILED(image->QueryInterface(IID_IVntPlayYCrCbImageData, d1.outVoid())) ||
      FAILED(alpha->QueryInterface(IID_IVntPlayYCrCbImage, i2.outVoid())) ||
      FAILED(alpha->QueryInterface(IID_IVntPlayYCrCbImageData, d2.outVoid())))
    return E_UNEXPECTED;
  VntPlayDataType t1, t2;
  LONG w1, h1, w2, h2;
  i1->GetImageInfo(&t1, &w1, &h1);
  i2->GetImageInfo(&t2, &w2, &h2);
  // The planes are joined without scaling, so both sizes must be equal.
  if (!HasY(t1) || !HasA(t2) || w1 != w2 || h1 != h2 || w1 <= 0 || h1 <= 0) return kWrongForm;
  const std::uint64_t wh = std::uint64_t(w1) * std::uint64_t(h1);
  Bytes data;
  if (HRESULT hr = Allocate(data, 3 * wh); FAILED(hr)) return hr;
  // The getters accept only the exact plane size: 2 * wh bytes of colour, then wh bytes of alpha
  // behind them.
  if (FAILED(d1->GetYCrCbData(data.data(), static_cast<LONG>(2 * wh))) ||
      FAILED(d2->GetAlphaData(data.data() + 2 * wh, static_cast<LONG>(wh))))
    return E_UNEXPECTED;
  Replace(VntPlayYCrCbAlpha, w1, h1, std::move(data));
  return S_OK;
}

HRESULT YCrCbImage::ExpandByColor(LONG left, LONG right, LONG up, LONG down, ULONG colour) {
  // An odd left margin would tear apart the pixel pairs that share Cb and Cr, and an odd upper one
  // would move lines into the other field. Negative odd values are caught too, as -3 % 2 is -1.
  if (left % 2 || right % 2 || up % 2 || down % 2) return E_INVALIDARG;
  const std::int64_t nw = std::int64_t(width_) + left + right, nh = std::int64_t(height_) + up + down;
  // The margins need only be even, but the sum must fit groups of four: width 720 with left 2 and
  // right 2 gives 724, while left 2 alone is refused.
  if (nw < 4 || nw % 4 || nh < 2 || nh % 2) return E_INVALIDARG;
  if (std::uint64_t(nw) * std::uint64_t(nh) * 3 > kMaxBuffer) return E_OUTOFMEMORY;
  const YCrCb c = RgbToYCrCb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  // One word covers two pixels: Cb, Y, Cr and the same Y again.
  const std::uint32_t fill = c.cb | (c.y << 8) | (c.cr << 16) | (std::uint32_t(c.y) << 24);
  const std::uint8_t alphaFill = static_cast<std::uint8_t>(colour >> 24);
  // Without a picture there is nothing to copy, and the result is a plain area with both planes.
  const bool solid = !KnownType(type_) || data_.empty();
  const int type = solid ? VntPlayYCrCbAlpha : type_;
  Bytes data;
  if (HRESULT hr = Allocate(data, std::uint64_t(nw) * std::uint64_t(nh) * BytesPerPixel(type)); FAILED(hr)) return hr;
  const PlaneView to{HasY(type) ? data.data() : nullptr,
                     HasA(type) ? data.data() + (HasY(type) ? 2 * std::size_t(nw) * std::size_t(nh) : 0) : nullptr,
                     static_cast<int>(nw), static_cast<int>(nh)};
  // The planes are filled whole first; the old picture is then copied over the middle, leaving the
  // fill in the margins.
  if (to.ycrcb) FillWords(to.ycrcb, 2 * std::size_t(nw) * std::size_t(nh), fill);
  if (to.alpha) std::memset(to.alpha, alphaFill, std::size_t(nw) * std::size_t(nh));
  if (!solid) {
    const PlaneView from = View();
    // Each field goes to its new field at (left, up / 2), clipped.
    const int x0 = std::max<int>(0, -left), x1 = static_cast<int>(std::min<std::int64_t>(width_, nw - left));
    for (int f = 0; f < 2; ++f) {
      for (int l = 0; l < height_ / 2; ++l) {
        const std::int64_t nl = l + up / 2;
        if (nl < 0 || nl >= nh / 2 || x0 >= x1) continue;
        const int k = 2 * l + f, nk = static_cast<int>(2 * nl + f);
        // x0 and left are even, so the colour copy starts on a Cb byte. Colour offsets count two
        // bytes a pixel, alpha offsets one.
        if (to.ycrcb)
          std::memcpy(to.YLine(nk) + 2 * (x0 + left), from.YLine(k) + 2 * x0, 2 * std::size_t(x1 - x0));
        if (to.alpha) std::memcpy(to.ALine(nk) + x0 + left, from.ALine(k) + x0, std::size_t(x1 - x0));
      }
    }
  }
  Replace(type, static_cast<int>(nw), static_cast<int>(nh), std::move(data));
  return S_OK;
}

HRESULT YCrCbImage::ChangeDataType(VntPlayDataType type) {
  // Asking for the present type succeeds even on an empty picture, as this comes before the test
  // for data.
  if (type == type_) return S_OK;
  if (type_ == VntPlayNone || data_.empty() || width_ <= 0 || height_ <= 0) return E_ACCESSDENIED;
  if (!KnownType(type)) return E_INVALIDARG;
  Bytes data;
  if (HRESULT hr = Allocate(data, PlaneA() * BytesPerPixel(type)); FAILED(hr)) return hr;
  if (HasY(type)) {
    // A picture without colour becomes black, not the green of zero bytes.
    if (HasY(type_))
      std::memcpy(data.data(), data_.data(), PlaneY());
    else
      FillWords(data.data(), PlaneY(), kBlack);
  }
  // A new alpha plane is fully opaque. A plane that the new type lacks is lost: going from colour
  // to alpha and back gives black.
  if (HasA(type)) {
    std::uint8_t* a = data.data() + (HasY(type) ? PlaneY() : 0);
    if (HasA(type_))
      std::memcpy(a, AlphaPlane(), PlaneA());
    else
      std::memset(a, 255, PlaneA());
  }
  Replace(type, width_, height_, std::move(data));
  return S_OK;
}

HRESULT YCrCbImage::GetRGBData(BYTE* buffer, LONG size) {
  if (!buffer) return E_POINTER;
  if (!KnownType(type_) || data_.empty() || width_ <= 0 || height_ <= 0) return E_ACCESSDENIED;
  // The buffer's size alone chooses the format: 32 bits with alpha, 24 bits or 8-bit grey. A
  // negative size turns huge in the cast and matches none of them.
  const std::uint64_t s = static_cast<std::uint64_t>(size), h = static_cast<std::uint64_t>(height_);
  if (s == 4 * PlaneA()) {
    PlanesToBgra(View(), buffer);
  } else if (s == Row24(width_) * h) {
    // The 24-bit form needs a colour plane and the 8-bit form an alpha plane; the 32-bit form is
    // filled from whichever planes there are.
    if (!HasY(type_)) return E_ACCESSDENIED;
    PlanesToBgr(View(), buffer);
  } else if (s == Row8(width_) * h) {
    if (!HasA(type_)) return E_ACCESSDENIED;
    AlphaToGrey8(View(), buffer);
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT YCrCbImage::SetRGBData(VntPlayDataType type, LONG width, LONG height, BYTE* buffer, LONG size) {
  if (!buffer) return E_POINTER;
  if (!SizeOk(width, height) || size <= 0 || !KnownType(type)) return E_INVALIDARG;
  const std::uint64_t s = static_cast<std::uint64_t>(size), wh = std::uint64_t(width) * std::uint64_t(height);
  enum { k32, k24, k8 } format;
  // 32-bit pixels can fill any type. The smaller formats carry one plane's worth of data, so 24
  // bits go with colour alone and 8 bits with alpha alone.
  if (s == 4 * wh)
    format = k32;
  else if (s == Row24(width) * std::uint64_t(height) && type == VntPlayYCrCb)
    format = k24;
  else if (s == Row8(width) * std::uint64_t(height) && type == VntPlayAlpha)
    format = k8;
  else
    return E_INVALIDARG;
  Bytes data;
  if (HRESULT hr = Allocate(data, wh * BytesPerPixel(type)); FAILED(hr)) return hr;
  const PlaneView v{HasY(type) ? data.data() : nullptr, HasA(type) ? data.data() + (HasY(type) ? 2 * wh : 0) : nullptr,
                    width, height};
  if (format == k32)
    BgraToPlanes(buffer, v);
  else if (format == k24)
    BgrToPlanes(buffer, v);
  else
    Grey8ToAlpha(buffer, v);
  Replace(type, width, height, std::move(data));
  return S_OK;
}

// Expects x and w in multiples of four, y and h even, and the rectangle inside the picture;
// ShowClipped sees to that. Colour with alpha goes out packed, while a single plane goes out as
// two plain fields.
HRESULT YCrCbImage::ShowRect(IVntBoardBank* bank, int show, int x, int y, int w, int h) {
  show = Reduce(show, type_);
  // Bank A wins when both banks are asked for.
  const LONG notBankA = (show & VntPlayShowA) ? 0 : 1;
  const PlaneView v = View();
  const bool colour = show & (VntPlayShowA | VntPlayShowB), alpha = show & VntPlayShowAlpha;
  const std::size_t fieldLines = static_cast<std::size_t>(h / 2);
  std::vector<std::uint8_t> temp;
  HRESULT hr;
  if (colour && alpha) {
    const std::size_t units = static_cast<std::size_t>(w / 4) * fieldLines, fieldSize = PackedFieldSize(units);
    // The buffer has to hold both packed fields and also the bytes PageAlign skips before each of
    // them.
    if (FAILED(hr = Allocate(temp, PackedBufferSize(units)))) return hr;
    std::uint8_t* f1 = PageAlign(temp.data());
    std::uint8_t* f2 = PageAlign(f1 + fieldSize);
    // Lines of one field lie next to each other, so the step is one line, not two. As y is even,
    // line y + f belongs to field f.
    for (int f = 0; f < 2; ++f)
      PackField(v.YLine(y + f) + 2 * x, 2 * std::ptrdiff_t(width_), v.ALine(y + f) + x, std::ptrdiff_t(width_), w,
                static_cast<int>(fieldLines), f ? f2 : f1);
    return bank->WritePackedFields(f1, f2, static_cast<LONG>(fieldSize), notBankA);
  }
  // A whole picture is already split into fields and is written straight from data_, without a
  // copy.
  const bool whole = w == width_ && h == height_;
  if (colour) {
    // Bytes in one field: a clip of 16 x 4 pixels has two lines a field and needs 2 * 16 * 2 = 64.
    const std::size_t field = 2 * static_cast<std::size_t>(w) * fieldLines;
    std::uint8_t* p = data_.data();
    // Gathers the clipped lines so that both fields are without gaps, the second right behind the
    // first. Line l of field f comes from picture line y + f + 2 * l.
    if (!whole) {
      if (FAILED(hr = Allocate(temp, 2 * field))) return hr;
      for (int f = 0; f < 2; ++f)
        for (std::size_t l = 0; l < fieldLines; ++l)
          std::memcpy(temp.data() + f * field + l * 2 * w, v.YLine(y + f + 2 * int(l)) + 2 * x, 2 * std::size_t(w));
      p = temp.data();
    }
    return bank->WriteFields(p, p + field, static_cast<LONG>(field), notBankA);
  }
  if (alpha) {
    const std::size_t field = static_cast<std::size_t>(w) * fieldLines;
    // The same steps as for colour, with one byte a pixel and no bank to choose.
    std::uint8_t* p = v.alpha;
    if (!whole) {
      if (FAILED(hr = Allocate(temp, 2 * field))) return hr;
      for (int f = 0; f < 2; ++f)
        for (std::size_t l = 0; l < fieldLines; ++l)
          std::memcpy(temp.data() + f * field + l * w, v.ALine(y + f + 2 * int(l)) + x, std::size_t(w));
      p = temp.data();
    }
    return bank->WriteAlphaFields(p, p + field, static_cast<LONG>(field));
  }
  return S_FALSE;
}

HRESULT YCrCbImage::Show(IUnknown* board, VntPlayShowType show) {
  if (!board) return E_INVALIDARG;
  ComPtr<IVntBoardBank> bank;
  if (FAILED(board->QueryInterface(IID_IVntBoardBank, bank.outVoid()))) return E_UNEXPECTED;
  return ShowRect(bank.get(), show, 0, 0, width_, height_);
}

HRESULT YCrCbImage::ShowClipped(IUnknown* board, VntPlayShowType show, LONG x, LONG y, LONG w, LONG h) {
  if (!board) return E_INVALIDARG;
  // Rounds down to the groups ShowRect needs: x = 10 becomes 8 and w = 7 becomes 4. A negative w
  // or h is left alone, since it stands for the full extent.
  x &= ~3;
  y &= ~1;
  if (w >= 0) w &= ~3;
  if (h >= 0) h &= ~1;
  if (x == 0 && y == 0 && w == width_ && h == height_) return Show(board, show);
  // A negative width means full width, and x is then ignored; the height below follows the same
  // rule with y.
  if (w < 0) {
    x = 0;
    w = width_;
  } else if (w < 4 || x < 0 || std::int64_t(x) + w > width_) {
    // A width below four has been rounded to 0 by now and ends here too. The sum is taken in 64
    // bits so that a large x can't wrap.
    return E_INVALIDARG;
  }
  if (h < 0) {
    y = 0;
    h = height_;
  } else if (h < 2 || y < 0 || std::int64_t(y) + h > height_) {
    return E_INVALIDARG;
  }
  ComPtr<IVntBoardBank> bank;
  if (FAILED(board->QueryInterface(IID_IVntBoardBank, bank.outVoid()))) return E_UNEXPECTED;
  return ShowRect(bank.get(), show, x, y, w, h);
}

// Hands the fifo one block a field, plus fillers when packing. buffer must not be null, but it is
// written only for colour with alpha; single planes are passed straight from data_.
HRESULT YCrCbImage::PutImageDataToFifo(VntPlayDataType need, VntPlayShowType show, IUnknown* fifoUnknown, LONG frame,
                                       BYTE* buffer, LONG size) {
  if (!fifoUnknown || !buffer) return E_POINTER;
  ComPtr<IVntFifo> fifo;
  if (FAILED(fifoUnknown->QueryInterface(IID_IVntFifo, fifo.outVoid()))) return E_UNEXPECTED;
  const int t = type_ & need;
  // The show type is cut down by the planes really sent, so bank A counts only when colour is
  // among them.
  const int reduced = Reduce(show, t);
  const bool bankA = reduced & VntPlayShowA;
  HRESULT hr;
  if (t == VntPlayYCrCbAlpha) {
    const std::size_t units = Units(width_, height_), fieldSize = PackedFieldSize(units);
    // Checked before anything is written or queued; GetBufferSize gives the value to pass.
    if (size < 0 || static_cast<std::uint64_t>(size) < PackedBufferSize(units)) return E_INVALIDARG;
    const LONG kind = bankA ? VntKindPackedBankA : VntKindPacked;
    const PlaneView v = View();
    std::uint8_t* at = buffer;
    for (int f = 0; f < 2; ++f) {
      std::uint8_t* page = PageAlign(at);
      // The bytes skipped to reach the page boundary are queued as filler, so the blocks cover
      // buffer without a gap. An error returns at once, with the earlier blocks already handed
      // over.
      if (page != at && FAILED(hr = fifo->AddData(frame, f, VntKindFiller, static_cast<LONG>(page - at), at))) return hr;
      PackField(v.YLine(f), 2 * std::ptrdiff_t(width_), v.ALine(f), std::ptrdiff_t(width_), width_, height_ / 2, page);
      if (FAILED(hr = fifo->AddData(frame, f, kind, static_cast<LONG>(fieldSize), page))) return hr;
      // The next field starts behind this one and is aligned again, with a filler of its own if
      // needed.
      at = page + fieldSize;
    }
    return S_OK;
  }
  if (t == VntPlayYCrCb) {
    const LONG kind = bankA ? VntKindFieldBankA : VntKindField;
    // A colour field is half the lines at two bytes a pixel, which equals the pixel count: 414720
    // bytes for 720 x 576.
    const LONG field = static_cast<LONG>(PlaneA());
    if (FAILED(hr = fifo->AddData(frame, 0, kind, field, data_.data()))) return hr;
    return fifo->AddData(frame, 1, kind, field, data_.data() + field);
  }
  if (t == VntPlayAlpha) {
    // An alpha field is half the pixel count, 207360 bytes for 720 x 576, and its kind is the same
    // whichever bank was asked for.
    const LONG field = static_cast<LONG>(PlaneA() / 2);
    if (FAILED(hr = fifo->AddData(frame, 0, VntKindKeyField, field, AlphaPlane()))) return hr;
    return fifo->AddData(frame, 1, VntKindKeyField, field, AlphaPlane() + field);
  }
  return S_FALSE;
}

}  // namespace

HRESULT CreateYCrCbImage(IUnknown* outer, REFIID riid, void** ppv) {
  return vnt::playserver::ObjectRoot::Create<YCrCbImage>(outer, riid, ppv);
}

}  // namespace vnt::pictures
