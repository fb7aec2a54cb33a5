#include "codecs/MPEG2/engine/format_header.h"

#include <cstring>

namespace kvif {
namespace {

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  Put32(p, static_cast<std::uint32_t>(v));
  Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
// A GUID in its in-memory layout: Data1..Data3 little-endian, Data4 as bytes.
void PutGuid(std::uint8_t* p, std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, const std::uint8_t (&d4)[8]) {
  Put32(p, d1);
  Put16(p + 4, d2);
  Put16(p + 6, d3);
  std::memcpy(p + 8, d4, 8);
}

void PutBitmapHeader(std::uint8_t* p, const BITMAPINFOHEADER& in, std::uint32_t size, DWORD fourcc) {
  Put32(p + 0, size);
  Put32(p + 4, static_cast<std::uint32_t>(in.biWidth));
  Put32(p + 8, static_cast<std::uint32_t>(in.biHeight));
  Put16(p + 12, in.biPlanes);
  Put16(p + 14, 24);
  Put32(p + 16, fourcc);
  Put32(p + 20, 1007000);
  Put32(p + 24, 0);
  Put32(p + 28, 0);
  Put32(p + 32, in.biClrUsed);
  Put32(p + 36, in.biClrImportant);
}

}  // namespace

void BuildMPEG2FormatHeader(std::uint8_t* out, const BITMAPINFOHEADER& input, DWORD fourcc) {
  std::memset(out, 0, kFormatHeaderSize);
  PutBitmapHeader(out, input, kFormatHeaderSize, fourcc);
  Put32(out + 40, 44);

  // Media type (AM_MEDIA_TYPE layout, 72 bytes at 44).
  std::uint8_t* mt = out + 44;
  static constexpr std::uint8_t kVideo[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  static constexpr std::uint8_t kMpeg2[8] = {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
  PutGuid(mt + 0, 0x73646976, 0x0000, 0x0010, kVideo);  // MEDIATYPE_Video
  PutGuid(mt + 16, 0xE06D8026, 0xDB46, 0x11CF, kMpeg2);  // MEDIASUBTYPE_MPEG2_VIDEO
  // bFixedSizeSamples, bTemporalCompression, lSampleSize: 0 (bytes 32-43)
  PutGuid(mt + 44, 0xE06D80E3, 0xDB46, 0x11CF, kMpeg2);  // FORMAT_MPEG2Video
  // pUnk 0 (60-63)
  Put32(mt + 64, 136);  // cbFormat
  // pbFormat 0 (68-71)

  // MPEG-2 video format block (MPEG2VIDEOINFO layout, 136 bytes at 116).
  std::uint8_t* vi = out + 116;
  // rcSource, rcTarget: 0 (0-31)
  Put32(vi + 32, 50000000);  // dwBitRate
  Put32(vi + 36, 0);         // dwBitErrorRate
  Put64(vi + 40, 400000);    // AvgTimePerFrame: 25 frames a second in 100 ns
  // dwInterlaceFlags, dwCopyProtectFlags, dwPictAspectRatioX/Y, dwControlFlags, dwReserved2: 0 (48-71)
  PutBitmapHeader(vi + 72, input, 40, MAKEFOURCC('M', 'M', 'E', 'S'));
  // dwStartTimeCode, cbSequenceHeader: 0 (112-119)
  Put32(vi + 120, 6);  // dwProfile
  Put32(vi + 124, 2);  // dwLevel
  // dwFlags, dwSequenceHeader[1]: 0 (128-135)
}

}  // namespace kvif
