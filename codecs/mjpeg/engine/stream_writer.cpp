/*
 * Lays down the marker segments that open one JPEG field, then fills in the sizes and offsets that
 * are known once its data is coded. WriteFieldHeaders runs first: it places each segment behind
 * the previous one and remembers where some of them start. The entropy-coded bytes follow, and
 * WriteFieldEnd closes the field and stores those remembered offsets, so they must come from
 * headers of the same layout.
 */
#include "codecs/mjpeg/engine/stream_writer.h"

#include <cstring>

namespace kvmj {

int JpegStreamWriter::Put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 8);
  at[1] = static_cast<std::uint8_t>(v);
  return 2;
}

int JpegStreamWriter::Put32(std::uint8_t* at, std::uint32_t v) {
  Put16(at, v >> 16);
  Put16(at + 2, v);
  return 4;
}

namespace {

// Segments write their length word last: the bytes written minus the marker.
int finishSegment(std::uint8_t* at, int bytes) {
  // The length word counts itself but not the two marker bytes: an 18-byte APP0 stores 16.
  JpegStreamWriter::Put16(at + 2, static_cast<std::uint32_t>(bytes - 2));
  return bytes;
}

}  // namespace

int JpegStreamWriter::WriteSoi(std::uint8_t* at) { return Put16(at, 0xFFD8); }
int JpegStreamWriter::WriteEoi(std::uint8_t* at) { return Put16(at, 0xFFD9); }

int JpegStreamWriter::WriteApp0(std::uint8_t* at, int polarity) {
  Put16(at, 0xFFE0);
  std::memcpy(at + 4, "AVI1", 4);
  at[8] = static_cast<std::uint8_t>(polarity);
  at[9] = 0;
  Put32(at + 10, 0);
  Put32(at + 14, 0);
  return finishSegment(at, 18);
}

int JpegStreamWriter::WriteApp1(std::uint8_t* at) {
  Put16(at, 0xFFE1);
  std::memset(at + 4, 0, 40);
  std::memcpy(at + 8, "mjpg", 4);
  return finishSegment(at, 44);
}

int JpegStreamWriter::WriteDri(std::uint8_t* at) {
  Put16(at, 0xFFDD);
  Put16(at + 4, 0);
  return finishSegment(at, 6);
}

int JpegStreamWriter::WriteDqt(std::uint8_t* at, int count, const std::int16_t* tables) {
  Put16(at, 0xFFDB);
  int n = 4;
  for (int t = 0; t < count; ++t) {
    at[n++] = static_cast<std::uint8_t>(t);
    // Values are cut to 8 bits, the precision that the zero high nibble of the table byte
    // declares. Two tables make 4 + 2 * 65 = 134 bytes.
    for (int k = 0; k < 64; ++k) at[n++] = static_cast<std::uint8_t>(tables[64 * t + k]);
  }
  return finishSegment(at, n);
}

int JpegStreamWriter::WriteSof0(std::uint8_t* at, int width, int lines) {
  static const std::uint8_t kComponents[9] = {1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
  Put16(at, 0xFFC0);
  at[4] = 8;
  Put16(at + 5, static_cast<std::uint32_t>(lines));
  Put16(at + 7, static_cast<std::uint32_t>(width));
  at[9] = 3;
  std::memcpy(at + 10, kComponents, 9);
  return finishSegment(at, 19);
}

int JpegStreamWriter::WriteSos(std::uint8_t* at) {
  // Component 1 uses Huffman tables 0, components 2 and 3 use tables 1. No DHT segment is written,
  // so the reader must already have them.
  static const std::uint8_t kScan[10] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  Put16(at, 0xFFDA);
  std::memcpy(at + 4, kScan, 10);
  return finishSegment(at, 14);
}

std::size_t JpegStreamWriter::WriteFieldHeaders(std::uint8_t* field, const FieldParams& p) {
  std::size_t n = 0;
  n += WriteSoi(field);
  n += WriteApp0(field + n, p.fieldIndex + 1);
  app1_ = n;
  n += WriteApp1(field + n);
  n += WriteDri(field + n);
  dqt_ = n;
  n += WriteDqt(field + n, p.tableCount, p.quant);
  sof_ = n;
  // A field holds half the picture's lines: 480 becomes 240.
  n += WriteSof0(field + n, p.width, p.height / 2);
  sos_ = n;
  n += WriteSos(field + n);
  headerLength_ = n;
  return n;
}

int JpegStreamWriter::WriteFieldEnd(std::uint8_t* field, std::uint8_t* end, int fieldIndex) {
  WriteEoi(end);
  const auto size = static_cast<std::uint32_t>(end + 2 - field);
  // The APP0 segment is the first FF E0 of the field; in this layout at offset 2.
  Put32(field + 2 + 10, size);
  Put32(field + 2 + 14, size);
  std::uint8_t* app1 = field + app1_;
  Put32(app1 + 12, size);
  Put32(app1 + 16, size);
  // For field 1 this is the distance to the next field, its own size; field 2 has no successor and
  // stores 0.
  Put32(app1 + 20, fieldIndex == 0 ? size : 0);
  Put32(app1 + 24, static_cast<std::uint32_t>(dqt_));
  Put32(app1 + 28, 0);
  Put32(app1 + 32, static_cast<std::uint32_t>(sof_));
  Put32(app1 + 36, static_cast<std::uint32_t>(sos_));
  Put32(app1 + 40, static_cast<std::uint32_t>(headerLength_));
  return 2;
}

}  // namespace kvmj
