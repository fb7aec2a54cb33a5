/*
 * Compresses and decompresses single frames through the Video for Windows calls (ICOpen,
 * ICCompress, ICDecompress). FrameCompressor keeps one codec open for a whole run: Open negotiates
 * the format block and sizes a work area, and Compress reuses both for each frame. DecompressFrame
 * stands apart and opens, uses and closes a decompressor within one call, taking the format block
 * that the compressor negotiated. Sizes reported by the compressor are checked against limits
 * before they are used.
 */
#include "tools/demo/codec_session.h"

#include <cstdio>
#include <cstring>

#include "platform/com/utf.h"

namespace vantor::demo {

namespace {

// The image size is width times height times bytes per pixel: 320x240 at 24 bits gives 230400. No
// row padding is counted, so 24-bit rows fit the 4-byte alignment of bitmaps only if the width is
// a multiple of 4.
BITMAPINFOHEADER RgbHeader(int width, int height, int bits) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;  // positive: bottom-up
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * static_cast<DWORD>(bits / 8);
  return h;
}

BITMAPINFOHEADER Rgb24Header(int width, int height) { return RgbHeader(width, height, 24); }

// A view into the block, not a copy: the block must hold at least a header, and the pointer ends
// with the next reallocation of the vector.
BITMAPINFOHEADER* Header(std::vector<std::uint8_t>& block) {
  return reinterpret_cast<BITMAPINFOHEADER*>(block.data());
}

}  // namespace

std::string Code(long long value) {
  char text[32];
  // Keeps the low 32 bits, so a negative result prints like an HRESULT: -2 becomes 0xFFFFFFFE.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value & 0xFFFFFFFFu));
  return text;
}

// Compression is ended before the handle is closed, and only if it was begun; Open can fail with
// the codec open but not started.
FrameCompressor::~FrameCompressor() {
  if (hic_) {
    if (begun_) ICCompressEnd(hic_);
    ICClose(hic_);
  }
}

// The codec chooses this value while it fills the format block, so it may differ from the FourCC
// given to Open. It is 0 until a block exists.
FOURCC FrameCompressor::Compression() const {
  if (format_.size() < sizeof(BITMAPINFOHEADER)) return 0;
  return reinterpret_cast<const BITMAPINFOHEADER*>(format_.data())->biCompression;
}

bool FrameCompressor::Open(FOURCC fourcc, int width, int height, int quality, std::string& error, int bits) {
  const std::string name = vfw::FourCCText(fourcc);
  hic_ = ICOpen(ICTYPE_VIDEO, fourcc, ICMODE_COMPRESS);
  if (!hic_) {
    error = "no codec for " + name + " could be opened (is it registered?)";
    return false;
  }
  ICINFO info{};
  // The description is only for display; if the codec gives none it stays empty and Open goes on.
  if (ICGetInfo(hic_, &info, sizeof info) > 0) description_ = com::Utf16ToUtf8(info.szDescription);

  // Any depth other than 32 is treated as 24.
  input_ = RgbHeader(width, height, bits == 32 ? 32 : 24);
  // Codecs report errors as negative numbers in place of a size, and the lower bound below catches
  // those too.
  const LRESULT formatSize = ICCompressGetFormatSize(hic_, &input_);
  // A format block is at least a bitmap header; anything past 64 KiB is not one.
  if (formatSize < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER)) || formatSize > 65536) {
    error = name + " proposes no output format for " + std::to_string(input_.biBitCount) + "-bit " + std::to_string(width) + "x" + std::to_string(height) +
            " frames (" + Code(formatSize) + ")";
    return false;
  }
  format_.assign(static_cast<std::size_t>(formatSize), 0);
  LRESULT rc = ICCompressGetFormat(hic_, &input_, Header(format_));
  if (rc != ICERR_OK) {
    error = "ICCompressGetFormat failed (" + Code(rc) + ")";
    return false;
  }
  // The largest size a compressed frame can take, which needs the finished output format. Zero,
  // negative and anything above 268435456 bytes (256 MiB) are refused before memory is set aside.
  const LRESULT worst = ICCompressGetSize(hic_, &input_, Header(format_));
  if (worst <= 0 || worst > (1 << 28)) {
    error = "the codec gives no usable frame size (" + Code(worst) + ")";
    return false;
  }
  work_.assign(static_cast<std::size_t>(worst), 0);
  rc = ICCompressBegin(hic_, &input_, Header(format_));
  if (rc != ICERR_OK) {
    error = "ICCompressBegin failed (" + Code(rc) + ")";
    return false;
  }
  // Set only after the codec has accepted the start; Compress relies on it to know that the format
  // and the work area are ready.
  begun_ = true;
  quality_ = quality;
  return true;
}

bool FrameCompressor::Compress(const std::uint8_t* bgr, int frameNumber, std::vector<std::uint8_t>& out, bool& key,
                               std::string& error) {
  if (!begun_) {
    error = "the compressor is not open";
    return false;
  }
  BITMAPINFOHEADER* outHeader = Header(format_);
  // Has to be set again for each frame, because the codec replaces the area's size with the number
  // of bytes it wrote.
  outHeader->biSizeImage = static_cast<DWORD>(work_.size());
  DWORD ckid = 0, flags = 0;
  // Each frame is requested as a key frame and no previous frame is passed. Whether it became one
  // is read from the returned flags, not assumed.
  const DWORD rc = ICCompress(hic_, ICCOMPRESS_KEYFRAME, outHeader, work_.data(), &input_,
                              const_cast<std::uint8_t*>(bgr), &ckid, &flags, frameNumber, 0,
                              static_cast<DWORD>(quality_), nullptr, nullptr);
  if (rc != static_cast<DWORD>(ICERR_OK)) {
    error = "ICCompress of frame " + std::to_string(frameNumber) + " failed (" + Code(static_cast<LONG>(rc)) + ")";
    return false;
  }
  // The codec reports the size it wrote; never trust it past the area it had.
  const DWORD size = outHeader->biSizeImage;
  if (size == 0 || size > work_.size()) {
    error = "the codec reported " + std::to_string(size) + " bytes for frame " + std::to_string(frameNumber) +
            " (area " + std::to_string(work_.size()) + ")";
    return false;
  }
  // Only the bytes written are copied, so the caller's chunk stays valid when the work area is
  // used again.
  out.assign(work_.begin(), work_.begin() + size);
  key = (flags & AVIIF_KEYFRAME) != 0;
  return true;
}

bool DecompressFrame(FOURCC fourcc, const std::vector<std::uint8_t>& format, const std::vector<std::uint8_t>& data,
                     int width, int height, std::vector<std::uint8_t>& bgr, std::string& error) {
  if (format.size() < sizeof(BITMAPINFOHEADER)) {
    error = "no compressed format";
    return false;
  }
  HIC hic = ICOpen(ICTYPE_VIDEO, fourcc, ICMODE_DECOMPRESS);
  if (!hic) {
    error = "no decompressor for " + vfw::FourCCText(fourcc) + " could be opened";
    return false;
  }
  std::vector<std::uint8_t> in = format;
  // Done on a copy, since the compressor's block holds the size of whichever frame it handled last
  // and not that of this data.
  Header(in)->biSizeImage = static_cast<DWORD>(data.size());
  BITMAPINFOHEADER out = Rgb24Header(width, height);
  // Sized for a full 24-bit picture before the codec writes into it.
  bgr.assign(out.biSizeImage, 0);
  bool ok = false;
  LRESULT rc = ICDecompressQuery(hic, Header(in), &out);
  if (rc != ICERR_OK) {
    error = "the decompressor refuses 24-bit output (" + Code(rc) + ")";
  } else if ((rc = ICDecompressBegin(hic, Header(in), &out)) != ICERR_OK) {
    error = "ICDecompressBegin failed (" + Code(rc) + ")";
  } else {
    const DWORD r = ICDecompress(hic, 0, Header(in), const_cast<std::uint8_t*>(data.data()), &out, bgr.data());
    if (r != static_cast<DWORD>(ICERR_OK))
      error = "ICDecompress failed (" + Code(static_cast<LONG>(r)) + ")";
    else
      ok = true;
    // Reached only after a successful begin, even if decoding failed; the close below runs on each
    // path that opened the codec.
    ICDecompressEnd(hic);
  }
  ICClose(hic);
  return ok;
}

}  // namespace vantor::demo
