// VntPlayJPEGImage: one picture compressed for the board, a whole board JPEG
// frame with its size and data type.
#include <cstring>

#include "VntPlayServer/module/object_root.h"
#include "formats/boardjpeg/alpha_field.h"
#include "formats/boardjpeg/frame.h"
#include "buffers.h"
#include "emu/board/include/VntBoardSrv.h"
#include "picture_classes.h"
#include "picture_files.h"

namespace vnt::pictures {

namespace {

namespace bj = vnt::boardjpeg;

// Puts the first character in the lowest byte, the order in which the code stands in a
// little-endian file header: 'V','N','T','D' gives 0x44544E56. The cast to uint8_t keeps a
// negative char from spreading its sign into the higher bytes.
constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) | (std::uint32_t(std::uint8_t(c)) << 16) |
         (std::uint32_t(std::uint8_t(d)) << 24);
}
// LoadFromFile accepts either case; SaveToFile writes the upper-case forms.
constexpr std::uint32_t kVntd = FourCC('V', 'N', 'T', 'D'), kVntdLower = FourCC('v', 'n', 't', 'd');
constexpr std::uint32_t kVntt = FourCC('V', 'N', 'T', 'T'), kVnttLower = FourCC('v', 'n', 't', 't');

// Pictures saved before the key fields' entries counted from the body's first
// word are brought to the layout the board reads, so they keep their key.
void UpgradeAlphaRecords(const bj::BoardJpegFrame& v, std::vector<std::uint8_t>& frame) {
  for (const bj::FrameRecord& r : v.records)
    if (r.Kind() == VntKindRleAlpha && r.size > bj::kAlphaLeadSize) {
      // The records hold const pointers, so the offset from the start of the buffer is used to
      // reach the same bytes for writing. This holds only if v was parsed from this very frame,
      // not from another copy of it.
      const std::size_t at = static_cast<std::size_t>(r.data - frame.data()) + bj::kAlphaLeadSize;
      bj::UpgradeLegacyAlphaBody(frame.data() + at, r.size - bj::kAlphaLeadSize);
    }
}

// Anything without colour counts as alpha-only, so this is meant for frames that ParseFrame and
// FrameCanHold have already accepted.
int TypeOf(const bj::BoardJpegFrame& v) {
  if (v.HasColour()) return v.HasAlpha() ? VntPlayCompressed : VntPlayJPEG;
  return VntPlayRLEAlpha;
}

// Holds one compressed frame together with its type and size, which change only together, through
// Replace. Loading, setting and compressing each build the new frame in a local vector and call
// Replace as the last step, so a failure on the way leaves the previous picture as it was.
class JPEGImage final : public vnt::playserver::ObjectRoot,
                        public vantor::com::DispatchWithoutTypeInfo<IVntPlayJPEGImage>,
                        public IVntPlayJPEGImageData,
                        public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlayJPEGImage> {
 public:
  explicit JPEGImage(IUnknown* outer) : ObjectRoot(outer) {}
  VNT_DELEGATING_UNKNOWN

  STDMETHODIMP GetImageInfo(VntPlayDataType* type, LONG* width, LONG* height, LONG* size) override {
    // Each pointer may be null when the caller does not want that value. An object without a
    // picture still answers S_OK, with VntPlayNone and zeros.
    if (type) *type = static_cast<VntPlayDataType>(type_);
    if (width) *width = width_;
    if (height) *height = height_;
    if (size) *size = static_cast<LONG>(frame_.size());
    return S_OK;
  }
  STDMETHODIMP LoadFromFile(BSTR fileName) override;
  STDMETHODIMP SaveToFile(BSTR fileName) override;
  STDMETHODIMP CompressFromImage(IUnknown* image, LONG quality) override;
  STDMETHODIMP DecompressToImage(IUnknown* image) override;
  STDMETHODIMP Show(IUnknown* board, VntPlayShowType show) override;

  STDMETHODIMP GetCompressedData(BYTE* buffer, LONG size) override {
    if (!Filled()) return E_ACCESSDENIED;
    // The size must match exactly, not just be large enough; GetImageInfo reports the value to
    // pass.
    if (size < 0 || static_cast<std::size_t>(size) != frame_.size()) return E_INVALIDARG;
    if (!buffer) return E_POINTER;
    std::memcpy(buffer, frame_.data(), frame_.size());
    return S_OK;
  }
  STDMETHODIMP SetCompressedData(LONG width, LONG height, BYTE* buffer, LONG size) override {
    // Both sides must be multiples of 16: 720x576 passes, 720x486 is refused because 486 leaves 6.
    if (width <= 0 || height <= 0 || width % 16 || height % 16 || !buffer || size <= 0) return E_INVALIDARG;
    bj::BoardJpegFrame v;
    if (!bj::ParseFrame(buffer, static_cast<std::size_t>(size), v) || !bj::FrameCanHold(v, width, height))
      return kWrongForm;
    std::vector<std::uint8_t> frame;
    if (HRESULT hr = Allocate(frame, static_cast<std::uint64_t>(size)); FAILED(hr)) return hr;
    std::memcpy(frame.data(), buffer, frame.size());
    // The records in v point into the caller's buffer, which must stay unchanged, so the copy is
    // parsed again to get records that point into it. The bytes are the same ones that parsed
    // above, hence no second check.
    bj::BoardJpegFrame own;
    bj::ParseFrame(frame.data(), frame.size(), own);
    UpgradeAlphaRecords(own, frame);
    Replace(TypeOf(v), width, height, std::move(frame));
    return S_OK;
  }
  STDMETHODIMP GetBufferSize(VntPlayDataType need, LONG* size) override {
    if (!size) return E_POINTER;
    bj::BoardJpegFrame v;
    if (!bj::ParseFrame(frame_.data(), frame_.size(), v)) return E_UNEXPECTED;
    const std::uint64_t total = Total(v, need);
    // Zero means the frame has nothing of the kinds asked for.
    if (total == 0) return E_INVALIDARG;
    *size = static_cast<LONG>(total);
    return S_OK;
  }
  STDMETHODIMP PutImageDataToFifo(VntPlayDataType need, IUnknown* fifo, LONG frame, BYTE* buffer, LONG size) override;

 private:
  IUnknown* FindInterface(REFIID riid) override {
    // With several COM bases, each interface lives at its own address inside the object, so every
    // pointer is cast to the base that matches the IID. IDispatch is answered through
    // IVntPlayJPEGImage, which derives from it.
    if (IsEqualIID(riid, IID_IVntPlayJPEGImage) || IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlayJPEGImage*>(this);
    if (IsEqualIID(riid, IID_IVntPlayJPEGImageData)) return static_cast<IVntPlayJPEGImageData*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }
  bool Filled() const { return !frame_.empty() && width_ > 0 && height_ > 0; }
  void Replace(int type, int width, int height, std::vector<std::uint8_t> frame) {
    type_ = type;
    width_ = width;
    height_ = height;
    frame_ = std::move(frame);
  }
  // Bytes the records of the asked kinds take, a missing field counted as the other.
  static std::uint64_t Total(const bj::BoardJpegFrame& v, int need) {
    // The kinds are tested as bits, so a need with both set adds up colour and alpha. The sum is
    // 64-bit, so adding four record sizes does not wrap.
    std::uint64_t total = 0;
    for (int f = 0; f < 2; ++f) {
      if ((need & VntPlayJPEG) && v.colour[f]) total += v.colour[f]->size;
      if ((need & VntPlayRLEAlpha) && v.alpha[f]) total += v.alpha[f]->size;
    }
    return total;
  }

  int type_ = VntPlayNone;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> frame_;
};

// Reads a file laid out as a bitmap: a 14-byte file header, a 40-byte info header, then the
// compressed frame where the pixels would be. The header is checked before memory is allocated,
// and the frame is parsed before it replaces the current picture.
HRESULT JPEGImage::LoadFromFile(BSTR fileName) {
  InFile f;
  HRESULT hr = f.Open(vantor::com::Utf8FromBstr(fileName));
  if (FAILED(hr)) return hr;
  std::uint8_t head[54];
  if (FAILED(hr = f.Read(head, 14))) return hr;
  const std::uint64_t offset = Get32(head + 10);
  if (head[0] != 'B' || head[1] != 'M' || offset < 54) return kWrongForm;
  if (FAILED(hr = f.Read(head + 14, 40))) return hr;
  const std::uint64_t fileSize = Get32(head + 2), imageSize = Get32(head + 34);
  const std::int32_t width = static_cast<std::int32_t>(Get32(head + 18)), height = static_cast<std::int32_t>(Get32(head + 22));
  const int planes = Get16(head + 26), bits = Get16(head + 28);
  const std::uint32_t compression = Get32(head + 30);
  // Bit depth and compression code must agree: 24 bits go with the VNTD code and 32 bits with
  // VNTT, the same pairs SaveToFile writes.
  const bool kindOk = (bits == 24 && (compression == kVntd || compression == kVntdLower)) ||
                      (bits == 32 && (compression == kVntt || compression == kVnttLower));
  // The fields were widened to 64 bits, so imageSize + 54 cannot wrap round and pass. The
  // kMaxBuffer limit holds the allocation below to a bounded size whatever the header claims.
  if (fileSize < imageSize + 54 || !kindOk || planes != 1 || width <= 0 || height <= 0 || width % 16 ||
      height % 16 || imageSize == 0 || imageSize > kMaxBuffer)
    return kWrongForm;
  // The size in the header is only a claim, so the bytes really left after the offset are checked
  // too. The offset may lie beyond 54, hence the seek.
  if (FAILED(f.Seek(offset)) || f.Remaining() < imageSize) return kShortRead;
  std::vector<std::uint8_t> frame;
  if (FAILED(hr = Allocate(frame, imageSize))) return hr;
  if (FAILED(hr = f.Read(frame.data(), frame.size()))) return hr == kShortRead ? hr : kShortRead;
  bj::BoardJpegFrame v;
  if (!bj::ParseFrame(frame.data(), frame.size(), v) || !bj::FrameCanHold(v, width, height)) return kWrongForm;
  // The type follows from the records found, not from the header's bit depth.
  const int type = TypeOf(v);
  UpgradeAlphaRecords(v, frame);
  Replace(type, width, height, std::move(frame));
  return S_OK;
}

HRESULT JPEGImage::SaveToFile(BSTR fileName) {
  if (!Filled()) return E_ACCESSDENIED;
  // The two file forms both carry colour, so an alpha-only picture cannot be saved.
  if (!(type_ & VntPlayJPEG)) return kWrongForm;
  const bool alpha = type_ == VntPlayCompressed;
  const auto head = BmpHeader(width_, height_, alpha ? 32 : 24, static_cast<std::uint32_t>(frame_.size()),
                              alpha ? kVntt : kVntd);
  return WriteWholeFile(vantor::com::Utf8FromBstr(fileName), {{head.data(), head.size()}, {frame_.data(), frame_.size()}});
}

// Copies the pixels out of a YCrCb image object, encodes them and keeps the result as this
// object's picture. The source must offer both the info and the data interface.
HRESULT JPEGImage::CompressFromImage(IUnknown* image, LONG quality) {
  if (!image) return E_POINTER;
  ComPtr<IVntPlayYCrCbImage> info;
  ComPtr<IVntPlayYCrCbImageData> data;
  if (FAILED(image->QueryInterface(IID_IVntPlayYCrCbImage, info.outVoid())) ||
      FAILED(image->QueryInterface(IID_IVntPlayYCrCbImageData, data.outVoid())))
    return E_UNEXPECTED;
  VntPlayDataType type;
  LONG w = 0, h = 0;
  HRESULT hr = info->GetImageInfo(&type, &w, &h);
  if (FAILED(hr)) return hr;
  // At least 16 each way, so that rounding down to multiples of 16 at the end cannot give a zero
  // side.
  if (w < 16 || h < 16 || (type != VntPlayYCrCb && type != VntPlayAlpha && type != VntPlayYCrCbAlpha)) return kWrongForm;
  const std::uint64_t wh = std::uint64_t(w) * std::uint64_t(h);
  // Bit 1 of the type stands for colour at 2 bytes a pixel, bit 16 for alpha at 1 byte. A 720x576
  // picture with both takes 414720 * 3 = 1244160 bytes, its alpha plane starting at 829440.
  const std::uint64_t size = wh * ((type & 1 ? 2 : 0) + (type & 16 ? 1 : 0));
  std::vector<std::uint8_t> pixels;
  if (FAILED(hr = Allocate(pixels, size))) return hr;
  if (FAILED(hr = data->GetImageData(pixels.data(), static_cast<LONG>(size)))) return hr;
  bj::PictureView pic;
  pic.ycrcb = (type & 1) ? pixels.data() : nullptr;
  pic.alpha = (type & 16) ? pixels.data() + ((type & 1) ? 2 * wh : 0) : nullptr;
  pic.width = w;
  pic.height = h;
  std::vector<std::uint8_t> frame;
  // An exception must not cross the COM boundary, so running out of memory is turned into an
  // HRESULT here.
  try {
    if (!bj::EncodeFrame(pic, quality, frame)) return E_UNEXPECTED;
    frame.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Coded alpha alone decompresses as an alpha-only picture: the type says so.
  const int coded = (pic.ycrcb ? VntPlayJPEG : 0) | (pic.alpha ? VntPlayRLEAlpha : 0);
  // The stored size is rounded down to whole blocks of 16, so 720x486 is kept as 720x480.
  // SetCompressedData and LoadFromFile ask for the same multiples.
  Replace(coded, w & ~15, h & ~15, std::move(frame));
  return S_OK;
}

HRESULT JPEGImage::DecompressToImage(IUnknown* image) {
  if (!image) return E_POINTER;
  ComPtr<IVntPlayYCrCbImageData> data;
  if (FAILED(image->QueryInterface(IID_IVntPlayYCrCbImageData, data.outVoid()))) return E_UNEXPECTED;
  if (type_ == VntPlayNone || !Filled()) return E_ACCESSDENIED;
  int target;
  std::uint64_t bytes;
  // Each compressed type maps to its uncompressed counterpart and the bytes a pixel takes there: 2
  // for colour, 1 for alpha, 3 for both.
  switch (type_) {
    case VntPlayJPEG:
      target = VntPlayYCrCb;
      bytes = 2;
      break;
    case VntPlayCompressed:
      target = VntPlayYCrCbAlpha;
      bytes = 3;
      break;
    case VntPlayRLEAlpha:
      target = VntPlayAlpha;
      bytes = 1;
      break;
    default:
      return E_UNEXPECTED;
  }
  bj::BoardJpegFrame v;
  bj::ParseFrame(frame_.data(), frame_.size(), v);
  const std::uint64_t wh = std::uint64_t(width_) * std::uint64_t(height_);
  std::vector<std::uint8_t> out;
  if (HRESULT hr = Allocate(out, wh * bytes); FAILED(hr)) return hr;
  if (type_ & VntPlayJPEG) {
    if (!v.HasColour()) return E_UNEXPECTED;
    bj::DecodeFrameColour(v, out.data(), width_, height_);
  }
  if (type_ & VntPlayRLEAlpha) {
    if (!v.HasAlpha()) return E_UNEXPECTED;
    // Alpha follows the whole colour plane, the same layout CompressFromImage reads; without
    // colour it starts at 0. The target image is touched only after both parts have decoded.
    if (!bj::DecodeFrameAlpha(v, out.data() + ((type_ & VntPlayJPEG) ? 2 * wh : 0), width_, height_)) return kWrongForm;
  }
  return data->SetImageData(static_cast<VntPlayDataType>(target), width_, height_, out.data(),
                            static_cast<LONG>(out.size()));
}

HRESULT JPEGImage::Show(IUnknown* board, VntPlayShowType show) {
  if (!board) return E_POINTER;
  ComPtr<IVntBoardBank> bank;
  if (FAILED(board->QueryInterface(IID_IVntBoardBank, bank.outVoid()))) return E_UNEXPECTED;
  int s = show & (VntPlayShowB | VntPlayShowAlpha);  // bank A is never written
  // Parts the picture lacks are dropped from the request instead of failing it: asking a
  // colour-only picture for both still writes the colour. Only when nothing remains does the call
  // fail.
  if (!(type_ & VntPlayRLEAlpha)) s &= ~VntPlayShowAlpha;
  if (!(type_ & VntPlayJPEG)) s &= ~VntPlayShowB;
  if (s == 0) return E_FAIL;
  bj::BoardJpegFrame v;
  if (!bj::ParseFrame(frame_.data(), frame_.size(), v)) return E_UNEXPECTED;
  const bool colour = (s & VntPlayShowB) && v.HasColour(), alpha = (s & VntPlayShowAlpha) && v.HasAlpha();
  if (colour) {
    LONG x = 0, y = 0, w = 0, h = 0, mask = 0;
    ComPtr<IVntBoardInput> input;
    if (FAILED(board->QueryInterface(IID_IVntBoardInput, input.outVoid()))) return E_UNEXPECTED;
    HRESULT hr = input->GetValue(vdc_input_enabled_window_mask, &mask);
    if (FAILED(hr)) return hr;
    // The picture goes to the input's scaled rectangle when bit 2 of the window mask is set,
    // otherwise to the full output size at 0,0.
    if (mask & 2) {
      if (FAILED(hr = input->GetScale(&x, &y, &w, &h))) return hr;
    } else {
      ComPtr<IVntBoardOutput> output;
      if (FAILED(board->QueryInterface(IID_IVntBoardOutput, output.outVoid()))) return E_UNEXPECTED;
      if (FAILED(hr = output->GetValue(vdc_output_width, &w)) || FAILED(hr = output->GetValue(vdc_output_height, &h)))
        return hr;
    }
    // Nothing is scaled here, so the picture must have exactly the size of the target.
    if (w != width_ || h != height_) return E_INVALIDARG;
    auto* c1 = const_cast<BYTE*>(v.colour[0]->data);
    auto* c2 = const_cast<BYTE*>(v.colour[1]->data);
    const LONG s1 = static_cast<LONG>(v.colour[0]->size), s2 = static_cast<LONG>(v.colour[1]->size);
    if (alpha)
      return bank->WriteJpegAlphaFields(x, y, w, h, c1, s1, c2, s2, const_cast<BYTE*>(v.alpha[0]->data),
                                        static_cast<LONG>(v.alpha[0]->size), const_cast<BYTE*>(v.alpha[1]->data),
                                        static_cast<LONG>(v.alpha[1]->size));
    return bank->WriteJpegFields(x, y, w, h, c1, s1, c2, s2);
  }
  // Alpha alone goes out without a rectangle, so neither the window nor the size is looked up for
  // it.
  if (alpha)
    return bank->WriteRleAlphaFields(const_cast<BYTE*>(v.alpha[0]->data), static_cast<LONG>(v.alpha[0]->size),
                                     const_cast<BYTE*>(v.alpha[1]->data), static_cast<LONG>(v.alpha[1]->size));
  return S_FALSE;
}

// Copies the wanted records into the caller's buffer in frame order and queues each one in the
// FIFO by its address there, with pos marking the next free byte. If AddData fails midway, the
// records queued before it are not taken back.
HRESULT JPEGImage::PutImageDataToFifo(VntPlayDataType need, IUnknown* fifoUnknown, LONG frame, BYTE* buffer, LONG size) {
  if (!fifoUnknown || !buffer) return E_POINTER;
  ComPtr<IVntFifo> fifo;
  if (FAILED(fifoUnknown->QueryInterface(IID_IVntFifo, fifo.outVoid()))) return E_UNEXPECTED;
  bj::BoardJpegFrame v;
  if (!bj::ParseFrame(frame_.data(), frame_.size(), v)) return E_UNEXPECTED;
  const std::uint64_t total = Total(v, need);
  if (total == 0 || size < 0 || static_cast<std::uint64_t>(size) < total) return E_INVALIDARG;
  BYTE* pos = buffer;
  BYTE* const end = buffer + size;
  bool sent = false;
  HRESULT hr;
  for (const bj::FrameRecord& r : v.records) {
    if (r.Kind() == VntKindJpegField && (need & VntPlayJPEG)) {
      if (r.size > static_cast<std::uint64_t>(end - pos)) return E_INVALIDARG;
      std::memcpy(pos, r.data, r.size);
      if (FAILED(hr = fifo->AddData(frame, r.Field(), VntKindJpegField, static_cast<LONG>(r.size), pos))) return hr;
      pos += r.size;
      sent = true;
    } else if (r.Kind() == VntKindRleAlpha && (need & VntPlayRLEAlpha) && r.size > bj::kAlphaLeadSize) {
      if (r.size > static_cast<std::uint64_t>(end - pos)) return E_INVALIDARG;
      // The board reads alpha blocks from 1024-byte boundaries of FIFO memory.
      const auto address = reinterpret_cast<std::uintptr_t>(pos);
      // An address 1000 bytes past a boundary needs 24 bytes of filler; one already on a boundary
      // gives 1024 % 1024 = 0 and needs none. The filler is queued as a block of its own, so the
      // queued blocks stay contiguous in the buffer.
      if (const std::size_t gap = (1024 - address % 1024) % 1024; gap != 0) {
        if (FAILED(hr = fifo->AddData(frame, r.Field(), VntKindFiller, static_cast<LONG>(gap), pos))) return hr;
        pos += gap;
      }
      // The lead is left out so that the body itself starts on the boundary.
      const std::size_t body = r.size - bj::kAlphaLeadSize;
      std::memcpy(pos, r.data + bj::kAlphaLeadSize, body);
      if (FAILED(hr = fifo->AddData(frame, r.Field(), VntKindRleAlpha, static_cast<LONG>(body), pos))) return hr;
      pos += body;
      sent = true;
    }
  }
  // S_FALSE tells the caller that the frame had matching records but none with anything to queue.
  return sent ? S_OK : S_FALSE;
}

}  // namespace

HRESULT CreateJPEGImage(IUnknown* outer, REFIID riid, void** ppv) {
  return vnt::playserver::ObjectRoot::Create<JPEGImage>(outer, riid, ppv);
}

}  // namespace vnt::pictures
