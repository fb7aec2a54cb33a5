/*
 * Codes raw pictures into VNTT frames and back for a Video for Windows host, and plays VNTT frames
 * on a board through a renderer. CompressBegin and DecompressBegin check the headers, build an
 * engine and keep a copy of the raw header, against which later frames are tested; DrawBegin
 * checks its header and opens the renderer. Begin has to come first, since coding and drawing a
 * frame fail without their object, and the matching End drops it. Both coding directions share the
 * settings in state_ and one shift buffer, used when the field order is changed.
 */
#include "codecs/VNTD/vntd_codec.h"

#include <cctype>
#include <cstring>
#include <new>

#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/common/frame_format.h"
#include "codecs/common/host_name.h"
#include "codecs/common/yuv_defective.h"

using namespace vntd;

namespace {

// Lets a FourCC match in either case, so vntt equals VNTT. The mask keeps each byte within 0 to
// 255, a range toupper accepts.
DWORD UpperFourCC(DWORD f) {
  DWORD r = 0;
  for (int i = 0; i < 4; ++i)
    r |= static_cast<DWORD>(std::toupper(static_cast<int>((f >> (8 * i)) & 0xFF))) << (8 * i);
  return r;
}

bool SizesOk(const BITMAPINFOHEADER* b) {
  // Signed remainders: a top-down height passes when its magnitude does.
  return b->biWidth % 16 == 0 && b->biHeight % 16 == 0 && b->biWidth != 0 && b->biHeight != 0;
}

bool IsVntt(const BITMAPINFOHEADER* b) { return b && UpperFourCC(b->biCompression) == kFourCCVntt && SizesOk(b); }

std::size_t LineBytes(const BITMAPINFOHEADER& b) {
  // The width is widened before it is negated, so the lowest value cannot overflow. Lines need no
  // padding to four bytes: the widths that get here are multiples of 16, so even 24 bit lines are
  // multiples of 48 bytes, as in 720 * 3 = 2160.
  const std::size_t w = static_cast<std::size_t>(b.biWidth < 0 ? -static_cast<long long>(b.biWidth) : b.biWidth);
  return b.biBitCount / 8 * w;
}
int Lines(const BITMAPINFOHEADER& b) { return b.biHeight < 0 ? -b.biHeight : b.biHeight; }

// Room for a frame is twice the raw picture: 720x576 at 32 bits gives 2 * 32 * 720 * 576 / 8 =
// 3317760. 2LL makes the product 64 bits wide; a negative width or a size beyond a DWORD gives 0.
DWORD WorstFrameSize(const BITMAPINFOHEADER& in) {
  const long long size = 2LL * in.biBitCount * in.biWidth * static_cast<long long>(Lines(in)) / 8;
  return size > 0 && size <= 0xFFFFFFFFLL ? static_cast<DWORD>(size) : 0;
}

}  // namespace

// One set of defaults for the process, built on first use. Each codec copies its settings from
// here when constructed, so a later change to them reaches new codecs and not those already open.
BoardFormatCodecGlobals& VntdGlobals() {
  static BoardFormatCodecGlobals globals;
  return globals;
}

bool& VntdBoardPresent() {
  static bool present = false;
  return present;
}

// 24 bit RGB is taken for compression but not as decoder output. Unlike VNTT, the raw FourCCs are
// compared exactly, case included.
bool IsRawFormat(const BITMAPINFOHEADER* b, bool asOutput) {
  if (b == nullptr || !SizesOk(b)) return false;
  switch (b->biCompression) {
    case BI_RGB:
      return b->biBitCount == 32 || (!asOutput && b->biBitCount == 24);
    case kFourCCY16:
    case kFourCCYuy2:
    case kFourCCYvyu:
    case kFourCCUyvy:
      return b->biBitCount == 16;
    case kFourCCY16A:
      return b->biBitCount == 24;
    default:
      return false;
  }
}

void ShiftFieldOrder(std::uint8_t* to, const std::uint8_t* from, std::size_t lineBytes, int lines, bool bottomUp,
                     bool undo) {
  const int offset = bottomUp != undo ? -1 : 1;
  for (int j = 0; j < lines; ++j)
    std::memcpy(to + static_cast<std::size_t>(j) * lineBytes,
                from + static_cast<std::size_t>((j + offset + lines) % lines) * lineBytes, lineBytes);
}

BoardFormatCodec::BoardFormatCodec()
    : state_{kFourCCVntt, 8000, VntdGlobals().FiltrateAlpha, VntdGlobals().ChangeFieldsOrder, VntdGlobals().FastDCT, 1},
      options_(SystemEngineOptions()) {}

LRESULT BoardFormatCodec::GetState(void* buffer, std::size_t size) const {
  if (buffer == nullptr || size == 0) return sizeof state_;
  if (size < sizeof state_) return 0;
  std::memcpy(buffer, &state_, sizeof state_);
  return sizeof state_;
}

// Null restores fixed defaults, not those in VntdGlobals. Otherwise the buffer must hold a whole
// state that begins with the VNTT code, or 0 is returned and nothing changes. The code is read
// with memcpy, so the buffer need not be aligned. ChangeFieldsOrder is read on each frame, so a
// new state acts on the next one.
LRESULT BoardFormatCodec::SetState(const void* buffer, std::size_t size) {
  if (buffer == nullptr) {
    state_ = {kFourCCVntt, 8000, 1, 0, 1, 1};
    return sizeof state_;
  }
  if (size < sizeof state_) return 0;
  DWORD fourCC;
  std::memcpy(&fourCC, buffer, 4);
  if (UpperFourCC(fourCC) != kFourCCVntt) return 0;
  std::memcpy(&state_, buffer, sizeof state_);
  return sizeof state_;
}

LRESULT BoardFormatCodec::GetInfo(ICINFO* info, std::size_t size) const {
  if (info == nullptr) return sizeof(ICINFO);
  if (size < sizeof(ICINFO)) return 0;
  const DWORD versionIcm = info->dwVersionICM;
  std::memset(info, 0, sizeof(ICINFO));
  info->dwSize = sizeof(ICINFO);
  info->fccType = MAKEFOURCC('v', 'i', 'd', 'c');
  info->fccHandler = kFourCCVntt;
  info->dwFlags = VntdBoardPresent() ? 0x11 : 0x01;  // quality, and drawing when the board is there
  info->dwVersion = 0x104;
  info->dwVersionICM = versionIcm;
  auto copy = [](WCHAR* to, const char* text, std::size_t capacity) {
    for (std::size_t i = 0; text[i] && i + 1 < capacity; ++i) to[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  };
  copy(info->szName, VntdString(2), 16);
  copy(info->szDescription, VntdString(1), 128);
  return sizeof(ICINFO);
}

LRESULT BoardFormatCodec::GetQuality(DWORD* quality) const {
  if (quality) *quality = state_.quality;
  return ICERR_OK;
}

LRESULT BoardFormatCodec::SetQuality(const DWORD* quality) {
  if (quality) state_.quality = *quality;
  return ICERR_OK;
}

LRESULT BoardFormatCodec::GetDefaultQuality(DWORD* quality) {
  if (quality) *quality = 8000;
  return ICERR_OK;
}

LRESULT BoardFormatCodec::CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  if (!IsRawFormat(in, false)) return ICERR_BADFORMAT;
  if (out == nullptr) return ICERR_OK;
  if ((out->biBitCount != 24 && out->biBitCount != 32) || UpperFourCC(out->biCompression) != kFourCCVntt ||
      out->biWidth != in->biWidth || out->biHeight != in->biHeight)
    return ICERR_BADFORMAT;
  return ICERR_OK;
}

LRESULT BoardFormatCodec::CompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
  if (!IsRawFormat(in, false)) return ICERR_BADFORMAT;
  const LRESULT headerSize = static_cast<LRESULT>(in->biSize) + 4 * static_cast<LRESULT>(in->biClrUsed);
  if (out == nullptr) return headerSize;
  std::memcpy(out, in, sizeof(BITMAPINFOHEADER));  // the colour table, if any, is not the output's
  // Set to 32 even for 16 or 24 bit input. CompressQuery would take 24 as well, but drawing
  // accepts only 32.
  out->biBitCount = 32;
  out->biCompression = kFourCCVntt;
  out->biSizeImage = WorstFrameSize(*in);
  return ICERR_OK;
}

LRESULT BoardFormatCodec::CompressGetSize(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER*) const {
  return in ? static_cast<LRESULT>(WorstFrameSize(*in)) : 0;
}

LRESULT BoardFormatCodec::CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  if (LRESULT r = CompressQuery(in, out); r != ICERR_OK) return r;
  // The old engine goes before the new one is built, so a failure from here on leaves none. A
  // format refused above leaves the earlier engine in use.
  compressor_.reset();
  compressor_.reset(new (std::nothrow) VntdCompressorRGBT(options_));
  if (!compressor_) return ICERR_BADFORMAT;
  if (!compressor_->Begin(*in, Parameters())) {
    compressor_.reset();
    return ICERR_ERROR;
  }
  compressInput_ = *in;
  return ICERR_OK;
}

LRESULT BoardFormatCodec::Compress(ICCOMPRESS* c) {
  if (!compressor_) return ICERR_ERROR;
  if (c == nullptr || c->lpbiOutput == nullptr || c->lpInput == nullptr) return ICERR_ERROR;
  if (!IsBegunPicture(c->lpbiInput, compressInput_)) return ICERR_BADFORMAT;
  try {
    // The engine takes this as the room it may fill and puts the real length in its place. The
    // host's own value is overwritten, so the output buffer must be as large as CompressGetSize
    // says.
    c->lpbiOutput->biSizeImage = WorstFrameSize(compressInput_);
    if (!state_.ChangeFieldsOrder) return compressor_->Compress(c);
    const std::size_t lineBytes = LineBytes(compressInput_);
    const int lines = Lines(compressInput_);
    shiftBuffer_.resize(lineBytes * static_cast<std::size_t>(lines));
    ShiftFieldOrder(shiftBuffer_.data(), static_cast<const std::uint8_t*>(c->lpInput), lineBytes, lines,
                    compressInput_.biCompression == BI_RGB, false);
    // Working on a copy leaves the host's lpInput as it was. Frame, header, ckid and flags still
    // go out through the shared pointers; only dwQuality is a plain value and has to be copied
    // back.
    ICCOMPRESS shifted = *c;
    shifted.lpInput = shiftBuffer_.data();
    const LRESULT r = compressor_->Compress(&shifted);
    c->dwQuality = shifted.dwQuality;
    return r;
  } catch (const std::bad_alloc&) {
    return ICERR_MEMORY;
  } catch (...) {
    return ICERR_INTERNAL;
  }
}

LRESULT BoardFormatCodec::CompressEnd() {
  compressor_.reset();
  return ICERR_OK;
}

LRESULT BoardFormatCodec::DecompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  if (!IsVntt(in)) return ICERR_BADFORMAT;
  if (out == nullptr) return ICERR_OK;
  // A listed host is refused every YUV output, so only RGB32 remains for it.
  if (out->biCompression != BI_RGB && YuvDefectiveAppList::IsHostListed()) return ICERR_BADFORMAT;
  if (!IsRawFormat(out, true) || out->biWidth != in->biWidth || out->biHeight != in->biHeight) return ICERR_BADFORMAT;
  return ICERR_OK;
}

LRESULT BoardFormatCodec::DecompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
  if (!IsVntt(in)) return ICERR_BADFORMAT;
  const LRESULT headerSize = static_cast<LRESULT>(in->biSize) + 4 * static_cast<LRESULT>(in->biClrUsed);
  if (out == nullptr) return headerSize;
  std::memcpy(out, in, sizeof(BITMAPINFOHEADER));
  out->biCompression = BI_RGB;
  out->biSizeImage = static_cast<DWORD>(LineBytes(*in) * static_cast<std::size_t>(Lines(*in)));
  return ICERR_OK;
}

LRESULT BoardFormatCodec::DecompressBegin(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
  if (out == nullptr) return ICERR_BADFORMAT;
  if (LRESULT r = DecompressQuery(in, out); r != ICERR_OK) return r;
  decompressor_.reset();
  // Zero is allowed for uncompressed pictures. The real size also goes into the host's header,
  // before the engine and the kept copy see it.
  if (out->biSizeImage == 0) out->biSizeImage = static_cast<DWORD>(LineBytes(*out) * static_cast<std::size_t>(Lines(*out)));
  decompressor_.reset(new (std::nothrow) VntdDecompressorRGBT(options_));
  if (!decompressor_) return ICERR_BADFORMAT;
  if (!decompressor_->Begin(*out, Parameters())) {
    decompressor_.reset();
    return ICERR_ERROR;
  }
  decompressOutput_ = *out;
  return ICERR_OK;
}

LRESULT BoardFormatCodec::Decompress(ICDECOMPRESS* d) {
  if (!decompressor_) return ICERR_ERROR;
  if (d == nullptr) return ICERR_ERROR;
  if (!IsBegunPicture(d->lpbiOutput, decompressOutput_)) return ICERR_BADFORMAT;
  try {
    // A null output or a skipped frame gives no picture to shift, so the call goes straight to the
    // engine.
    if (!state_.ChangeFieldsOrder || d->lpOutput == nullptr || (d->dwFlags & (ICDECOMPRESS_HURRYUP | ICDECOMPRESS_PREROLL)))
      return decompressor_->Decompress(d);
    const std::size_t lineBytes = LineBytes(decompressOutput_);
    const int lines = Lines(decompressOutput_);
    shiftBuffer_.resize(lineBytes * static_cast<std::size_t>(lines));
    ICDECOMPRESS own = *d;
    own.lpOutput = shiftBuffer_.data();
    const LRESULT r = decompressor_->Decompress(&own);
    // Only a good picture is copied out, so a failed frame leaves the host's buffer alone.
    if (r == ICERR_OK)
      ShiftFieldOrder(static_cast<std::uint8_t*>(d->lpOutput), shiftBuffer_.data(), lineBytes, lines,
                      decompressOutput_.biCompression == BI_RGB, true);
    return r;
  } catch (const std::bad_alloc&) {
    return ICERR_MEMORY;
  } catch (...) {
    return ICERR_INTERNAL;
  }
}

LRESULT BoardFormatCodec::DecompressEnd() {
  decompressor_.reset();
  return ICERR_OK;
}

// Unlike CompressEnd and DecompressEnd this also empties the shift buffer. The renderer is left to
// DrawEnd.
void BoardFormatCodec::EndCoding() {
  compressor_.reset();
  decompressor_.reset();
  shiftBuffer_ = {};
}

// ---------------------------------------------------------------------------
// Drawing on the board

bool IsFullScreenHost() { return HostInAppList(VntdGlobals().FullScreenAppList, 16); }

LRESULT BoardFormatCodec::DrawQuery(const BITMAPINFOHEADER* in) const {
  if (!VntdBoardPresent()) return ICERR_UNSUPPORTED;
  if (in == nullptr) return ICERR_BADFORMAT;
  return IsVntt(in) && in->biBitCount == 32 ? ICERR_OK : ICERR_BADFORMAT;
}

LRESULT BoardFormatCodec::GetBuffersWanted(DWORD* count) const {
  if (!VntdBoardPresent()) return ICERR_UNSUPPORTED;
  if (count) *count = 0;
  return ICERR_OK;
}

LRESULT BoardFormatCodec::DrawBegin(ICDRAWBEGIN* begin) {
  if (!VntdBoardPresent()) return ICERR_UNSUPPORTED;
  if (begin == nullptr) return ICERR_BADPARAM;
  const bool fullScreenHost = IsFullScreenHost();
  // A listed host may ask for drawing in a window. Its request is turned into full screen first,
  // else the next check would refuse it.
  if (fullScreenHost && (begin->dwFlags & ICDRAW_HDC))
    begin->dwFlags = (begin->dwFlags & ~ICDRAW_HDC) | ICDRAW_FULLSCREEN;
  if (begin->dwFlags & ICDRAW_HDC) return ICERR_UNSUPPORTED;  // the board is drawn on full screen only
  const BITMAPINFOHEADER* in = begin->lpbi;
  if (in == nullptr || !IsVntt(in) || in->biBitCount != 32) return ICERR_BADFORMAT;
  renderer_.reset();
  renderer_.reset(new (std::nothrow) BoardJpegRenderer(in->biWidth, Lines(*in), begin->dwScale, begin->dwRate,
                                                       fullScreenHost));
  if (!renderer_) return ICERR_INTERNAL;
  renderer_->SetFifoWaitLimit(drawWaitLimitMs_);
  // A renderer whose board did not open is dropped, so later Draw calls fail instead of using it.
  if (!renderer_->OpenBoard()) {
    renderer_.reset();
    return ICERR_INTERNAL;
  }
  return ICERR_OK;
}

LRESULT BoardFormatCodec::Draw(const ICDRAW* draw, std::size_t size) {
  if (!renderer_) return ICERR_INTERNAL;
  try {
    return renderer_->Draw(draw, size);
  } catch (...) {
    return ICERR_DONTDRAW;
  }
}

// Without a renderer, starting and stopping do nothing and succeed, while the time, flush and
// render calls return ICERR_INTERNAL.
LRESULT BoardFormatCodec::DrawStart() {
  if (renderer_) renderer_->Start();
  return ICERR_OK;
}

LRESULT BoardFormatCodec::DrawStop() {
  if (renderer_) renderer_->Stop();
  return ICERR_OK;
}

LRESULT BoardFormatCodec::DrawGetTime(LONG* time) { return renderer_ ? renderer_->GetTime(time) : ICERR_INTERNAL; }
LRESULT BoardFormatCodec::DrawSetTime(LONG time) { return renderer_ ? renderer_->SetTime(time) : ICERR_INTERNAL; }
LRESULT BoardFormatCodec::DrawFlush() { return renderer_ ? renderer_->Flush() : ICERR_INTERNAL; }
LRESULT BoardFormatCodec::DrawRenderBuffer() { return renderer_ ? renderer_->RenderBuffer() : ICERR_INTERNAL; }

LRESULT BoardFormatCodec::DrawEnd() {
  renderer_.reset();
  return ICERR_OK;
}
