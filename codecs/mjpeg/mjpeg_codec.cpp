// The codec instance's handlers.
#include "codecs/mjpeg/mjpeg_codec.h"

#include <cstdlib>
#include <cstring>

#include "codecs/common/codec_entry.h"
#include "codecs/common/fast_mem.h"
#include "codecs/common/frame_format.h"
#include "codecs/common/yuv_defective.h"
#include "codecs/mjpeg/engine/field_records.h"

using namespace kvmj;

namespace {

// Frames larger than this are refused, so that every size stays far inside 32 bits.
constexpr LONG kMaxSide = 8192;

// A width and height the codec takes: not empty and not oversized; a negative
// height is a top-down picture.
bool sizeInRange(const BITMAPINFOHEADER* f) {
  // At the limit a 32-bit picture takes 8192 * 8192 * 4 = 268435456 bytes.
  return f->biWidth > 0 && f->biWidth <= kMaxSide && f->biHeight != 0 && std::labs(f->biHeight) <= kMaxSide;
}

// No padding is added. Compressor input is a multiple of 16 pixels wide, so its 24-bit lines
// already end on a 4-byte boundary: 720 pixels give 2160 bytes.
std::size_t lineBytesOf(const BITMAPINFOHEADER* f) {
  return static_cast<std::size_t>(f->biBitCount / 8) * static_cast<std::size_t>(f->biWidth);
}
std::size_t linesOf(const BITMAPINFOHEADER* f) { return static_cast<std::size_t>(std::labs(f->biHeight)); }
// The sign of the height matters for RGB alone; a YUV picture counts as top-down either way.
bool isBottomUp(const BITMAPINFOHEADER* f) { return f->biCompression == BI_RGB && f->biHeight > 0; }

// Stores in the processor's own byte order, unlike the big-endian words of the JPEG stream, and
// needs no alignment.
void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

MjpegCodec::MjpegCodec() : settings_(LibraryGlobals()) {}

MjpegCodec::~MjpegCodec() {
  // A client that closes without ending gets both ended here.
  CompressEnd();
  DecompressEnd();
}

void MjpegCodec::SetEngineOptions(const MjpegOptions& o) {
  encoder_.SetOptions(o);
  decoder_.SetOptions(o);
}

LRESULT MjpegCodec::IsAcceptedFourCC(DWORD fourCC) const {
  const DWORD upper = UpperFourCC(fourCC);
  // The list ends at its first zero entry or at the end of the array. The code looked up is in
  // upper case, so an entry with lower-case letters cannot match.
  for (DWORD a : settings_.acceptedFourCC) {
    if (!a) break;
    if (a == upper) return ICERR_OK;
  }
  return ICERR_BADFORMAT;
}

LRESULT MjpegCodec::CheckInput(const BITMAPINFOHEADER* in) const {
  if (!in) return ICERR_BADFORMAT;
  // With 4:2:2 sampling an MCU is 16 pixels wide and 8 lines high, and each field has half the
  // lines, so both sides must divide by 16. 720x480 gives 45 MCUs by 30 rows per field; 488 lines
  // would leave 244, which is no multiple of 8.
  if (in->biWidth % 16 || in->biHeight % 16) return ICERR_BADFORMAT;
  if (!sizeInRange(in)) return ICERR_BADFORMAT;
  switch (FormatClassOf(in)) {
    case FormatClassRgb: return in->biBitCount == 24 || in->biBitCount == 32 ? ICERR_OK : ICERR_BADFORMAT;
    case FormatClassYuv:
      return in->biBitCount == 16 && !YuvDefectiveAppList::IsHostListed() ? ICERR_OK : ICERR_BADFORMAT;
    default: return ICERR_BADFORMAT;
  }
}

LRESULT MjpegCodec::CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  if (out && IsAcceptedFourCC(out->biCompression) != ICERR_OK) return ICERR_BADFORMAT;
  // This also refuses a null input, so it has to come before the comparison below reads the
  // input's size. That comparison includes the sign of the height.
  if (LRESULT r = CheckInput(in); r != ICERR_OK) return r;
  if (out && (out->biWidth != in->biWidth || out->biHeight != in->biHeight)) return ICERR_BADFORMAT;
  return ICERR_OK;
}

LRESULT MjpegCodec::CompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
  if (!in) return ICERR_ERROR;
  if (!out) return kCompressedFormatSize;
  auto* p = reinterpret_cast<std::uint8_t*>(out);
  // The client's buffer must hold kCompressedFormatSize bytes, more than a plain BITMAPINFOHEADER.
  // Whatever is not set below stays zero, including the high bytes of the planes and bit count
  // words.
  std::memset(p, 0, kCompressedFormatSize);
  put32(p, kCompressedFormatSize);
  put32(p + 4, static_cast<std::uint32_t>(in->biWidth));
  put32(p + 8, static_cast<std::uint32_t>(in->biHeight));
  p[12] = 1;
  p[14] = 24;
  put32(p + 16, kFourCC_KVMJ);
  // The JPEG information of the OpenDML M-JPEG format: baseline, YCbCr, 8 bits, 4:2:2.
  put32(p + 40, 44);
  // The size of the JPEG information itself: six 4-byte words, from offset 44 to 67.
  put32(p + 44, 24);
  put32(p + 48, 0);
  put32(p + 52, 2);
  put32(p + 56, 8);
  put32(p + 60, 2);
  put32(p + 64, 1);
  return ICERR_OK;
}

LRESULT MjpegCodec::CompressGetSize(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER*) const {
  if (!in) return ICERR_ERROR;
  // Four bytes a pixel plus 1024: 720x480 gives 1383424. Compress takes the same figure as the
  // capacity of the client's buffer, so the two must stay in step.
  return static_cast<LRESULT>(static_cast<long long>(in->biWidth) * 4 * std::labs(in->biHeight) + 1024);
}

LRESULT MjpegCodec::CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  // A quality the client set before this begin governs its frames.
  const DWORD quality = encoder_.Quality();
  // Ends any earlier session before the arguments are checked, so a begin that fails leaves no old
  // one running. The quality is read first because the encoder's End runs in here.
  CompressEnd();
  // An unset quality is 10001 and is skipped. A real one is only kept at this point; the encoder
  // makes its tables in Begin.
  if (quality <= 10000) encoder_.SetQuality(quality);
  if (!out) return ICERR_ERROR;
  if (LRESULT r = CheckInput(in); r != ICERR_OK) return r;
  compressInput_ = *in;
  // Allocated even when ChangeFieldsOrder is off, since SetState can turn it on between frames and
  // Compress reads it for each one.
  compressLines_ = static_cast<std::uint8_t*>(AllocAligned(lineBytesOf(in) * linesOf(in), &compressLinesAllocation_));
  if (!compressLines_) return ICERR_MEMORY;
  return encoder_.Begin(in, out);
}

LRESULT MjpegCodec::Compress(ICCOMPRESS* record, std::size_t size) {
  if (size != sizeof(ICCOMPRESS) || !record) return ICERR_ERROR;
  if (!encoder_.Begun()) return ICERR_ERROR;
  if (!record->lpbiOutput || !record->lpOutput || !record->lpbiInput || !record->lpInput) return ICERR_ERROR;
  const BITMAPINFOHEADER* in = record->lpbiInput;
  // The line buffer was sized from the picture given at begin, so a frame must match that one.
  if (!IsBegunPicture(in, compressInput_)) return ICERR_BADFORMAT;
  const auto* pixels = static_cast<const std::uint8_t*>(record->lpInput);
  if (settings_.ChangeFieldsOrder == 1) {
    // Moves the picture down one line, which exchanges the lines of the two fields. The client's
    // input is left as it is.
    ShiftPictureLines(compressLines_, pixels, lineBytesOf(in), static_cast<int>(linesOf(in)), isBottomUp(in), true);
    pixels = compressLines_;
  }
  const auto capacity = static_cast<std::size_t>(CompressGetSize(in, nullptr));
  const long r = encoder_.EncodeFrame(record->lpbiOutput, static_cast<std::uint8_t*>(record->lpOutput), capacity, in,
                                      pixels, record->dwQuality);
  // Every frame stands alone.
  if (r == ICERR_OK && record->lpdwFlags) *record->lpdwFlags = AVIIF_KEYFRAME;
  return r;
}

LRESULT MjpegCodec::CompressEnd() {
  // Frees through the allocation pointer; compressLines_ is the aligned address within that block
  // and must be cleared with it. CompressBegin and the destructor come here even when nothing was
  // begun.
  FreeAligned(&compressLinesAllocation_);
  compressLines_ = nullptr;
  return encoder_.End();
}

LRESULT MjpegCodec::DecompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  if (!in) return ICERR_ERROR;
  if (IsAcceptedFourCC(in->biCompression) != ICERR_OK) return ICERR_BADFORMAT;
  if (!sizeInRange(in)) return ICERR_BADFORMAT;
  // The output may be null here and is passed on as it is.
  return JpegDecoder::Query(in, out);
}

LRESULT MjpegCodec::DecompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
  // Tested before the input, so a client can ask for the size without giving a format.
  if (!out) return static_cast<LRESULT>(sizeof(BITMAPINFOHEADER));
  if (!in) return ICERR_ERROR;
  std::memset(out, 0, sizeof *out);
  out->biSize = sizeof(BITMAPINFOHEADER);
  out->biWidth = in->biWidth;
  out->biHeight = in->biHeight;
  out->biPlanes = 1;
  out->biBitCount = 32;
  out->biCompression = BI_RGB;
  out->biSizeImage = static_cast<DWORD>(static_cast<long long>(in->biWidth) * 4 * std::labs(in->biHeight));
  return ICERR_OK;
}

LRESULT MjpegCodec::DecompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  DecompressEnd();
  if (!out) return ICERR_ERROR;
  // The query is repeated because a client may begin without having asked.
  if (!in || !sizeInRange(in) || JpegDecoder::Query(in, out) != ICERR_OK) return ICERR_ERROR;
  const long r = decoder_.Begin(in, out);
  if (r != ICERR_OK) return r;
  decompressOutput_ = *out;
  decompressLines_ =
      static_cast<std::uint8_t*>(AllocAligned(lineBytesOf(out) * linesOf(out), &decompressLinesAllocation_));
  if (!decompressLines_) {
    // The decoder has already begun, so it is ended again; otherwise Decompress would pass its
    // Begun check with no line buffer.
    decoder_.End();
    return ICERR_MEMORY;
  }
  return r;
}

LRESULT MjpegCodec::Decompress(ICDECOMPRESS* record, std::size_t size) {
  if (size != sizeof(ICDECOMPRESS) || !record) return ICERR_BADPARAM;
  if (!decoder_.Begun()) return ICERR_ERROR;
  if (!record->lpbiInput || !record->lpInput || !record->lpbiOutput || !record->lpOutput) return ICERR_ERROR;
  const BITMAPINFOHEADER* out = record->lpbiOutput;
  if (!IsBegunPicture(out, decompressOutput_)) return ICERR_BADFORMAT;
  auto* destination = static_cast<std::uint8_t*>(record->lpOutput);
  if (settings_.ChangeFieldsOrder != 1)
    return decoder_.DecodeFrame(out, destination, record->lpbiInput, static_cast<const std::uint8_t*>(record->lpInput));
  // Decodes into the codec's own buffer first because the lines cannot be shifted in place. When
  // decoding fails, the client's picture is not touched.
  const long r =
      decoder_.DecodeFrame(out, decompressLines_, record->lpbiInput, static_cast<const std::uint8_t*>(record->lpInput));
  if (r == ICERR_OK)
    ShiftPictureLines(destination, decompressLines_, lineBytesOf(out), static_cast<int>(linesOf(out)), isBottomUp(out),
                      false);
  return r;
}

LRESULT MjpegCodec::DecompressEnd() {
  FreeAligned(&decompressLinesAllocation_);
  decompressLines_ = nullptr;
  return decoder_.End();
}

LRESULT MjpegCodec::GetState(void* buffer, std::size_t size) const {
  if (!buffer) return sizeof(MjpegCodecGlobals);
  if (size < sizeof(MjpegCodecGlobals)) return ICERR_BADSIZE;
  std::memcpy(buffer, &settings_, sizeof settings_);
  return ICERR_OK;
}

LRESULT MjpegCodec::SetState(const void* record, std::size_t size) {
  if (!record) {
    // Without a record the settings return to the library's, except for the first four bytes,
    // which keep their value.
    std::memcpy(reinterpret_cast<std::uint8_t*>(&settings_) + 4, reinterpret_cast<const std::uint8_t*>(&LibraryGlobals()) + 4,
                sizeof settings_ - 4);
    return ICERR_OK;
  }
  // A shorter record than the state is refused rather than read past its end.
  if (size < sizeof(MjpegCodecGlobals)) return ICERR_BADSIZE;
  // Works on a copy, so a record refused for its fourCC leaves the settings unchanged.
  MjpegCodecGlobals incoming;
  std::memcpy(&incoming, record, sizeof incoming);
  if (incoming.fourCC != settings_.fourCC) return ICERR_ERROR;
  // Ends each host name within its array, so that reading it as a string stops there whatever the
  // client sent.
  for (auto& name : incoming.fullScreenHosts) name[sizeof name - 1] = '\0';
  settings_ = incoming;
  // Returns the size passed in, which may exceed the state's; the extra bytes are ignored.
  return static_cast<LRESULT>(size);
}

LRESULT MjpegCodec::GetInfo(ICINFO* info, std::size_t size) const {
  if (!info) return sizeof(ICINFO);
  if (size < sizeof(ICINFO)) return ICERR_BADSIZE;
  std::memset(info, 0, sizeof *info);
  info->dwSize = sizeof(ICINFO);
  info->fccType = ICTYPE_VIDEO;
  info->fccHandler = kFourCC_KVMJ;
  info->dwFlags = VIDCF_QUALITY;
  info->dwVersion = 2002;
  info->dwVersionICM = ICVERSION;
  // 16 and 128 are the character counts of the two ICINFO arrays.
  LoadInfoString(CodecModuleHandle(), 2, info->szName, 16);
  LoadInfoString(CodecModuleHandle(), 1, info->szDescription, 128);
  return sizeof(ICINFO);
}

LRESULT MjpegCodec::CompressGetQuality(DWORD* quality) const {
  if (!quality) return ICERR_BADPARAM;
  *quality = encoder_.Quality();
  // Before any quality is set the caller still receives 10001, together with ICERR_UNSUPPORTED.
  return *quality <= 10000 ? ICERR_OK : ICERR_UNSUPPORTED;
}

LRESULT MjpegCodec::CompressSetQuality(const DWORD* quality) {
  if (!quality) return ICERR_BADPARAM;
  // Above 10000 the encoder answers -1 and changes nothing, except that ICQUALITY_DEFAULT selects
  // 7000.
  return encoder_.SetQuality(*quality);
}

LRESULT MjpegCodec::CompressGetDefaultQuality(DWORD* quality) const {
  if (!quality) return ICERR_BADPARAM;
  *quality = kDefaultQuality;
  return ICERR_OK;
}

// Rotates the picture by one line, down or up; the two directions undo each other. Source and
// destination must be separate buffers, each of lines * lineBytes bytes.
void ShiftPictureLines(std::uint8_t* destination, const std::uint8_t* source, std::size_t lineBytes, int lines,
                       bool bottomUp, bool down) {
  // In picture lines: compressing, line y of the result is line y - 1 of the
  // source (line 0 the last); decompressing, line y is line y + 1 (the last line 0).
  auto memoryLine = [&](int line) { return static_cast<std::size_t>(bottomUp ? lines - 1 - line : line); };
  for (int y = 0; y < lines; ++y) {
    const int from = down ? (y + lines - 1) % lines : (y + 1) % lines;
    FastMemCopy(destination + memoryLine(y) * lineBytes, source + memoryLine(from) * lineBytes, lineBytes);
  }
}
