// Writes the marker segments of one field (SOI, the AVI1 APP0 and mjpg APP1
// field headers, DRI, DQT, SOF0, SOS) and, once the field is coded, its EOI
// and the size and offset words. Multi-byte numbers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/mjpeg/engine/field_records.h"

namespace kvmj {

inline constexpr std::size_t kFieldHeaderLength = 237;

class JpegStreamWriter {
 public:
  virtual ~JpegStreamWriter() = default;

  static int Put16(std::uint8_t* at, std::uint32_t v);
  static int Put32(std::uint8_t* at, std::uint32_t v);

  static int WriteSoi(std::uint8_t* at);
  static int WriteApp0(std::uint8_t* at, int polarity);
  static int WriteApp1(std::uint8_t* at);
  static int WriteDri(std::uint8_t* at);
  static int WriteDqt(std::uint8_t* at, int count, const std::int16_t* tables);
  static int WriteSof0(std::uint8_t* at, int width, int lines);
  static int WriteSos(std::uint8_t* at);
  static int WriteEoi(std::uint8_t* at);

  // The field's headers at `field` (which holds at least kFieldHeaderLength
  // bytes); the header length.
  std::size_t WriteFieldHeaders(std::uint8_t* field, const FieldParams& p);
  // EOI at `end` (2 bytes must fit) and the size and offset words of the field
  // that starts at `field`; 2.
  int WriteFieldEnd(std::uint8_t* field, std::uint8_t* end, int fieldIndex);

 private:
  std::size_t headerLength_ = 0;
  std::size_t app1_ = 0, dqt_ = 0, sof_ = 0, sos_ = 0;
};

}  // namespace kvmj
