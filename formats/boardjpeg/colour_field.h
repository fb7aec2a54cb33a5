// One field's colour as a board JPEG record (kind 1): the two quantiser
// tables in zigzag order, then the entropy data of the field's MCUs (16 pixels
// by 8 field lines: two Y blocks, Cb, Cr).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnt::boardjpeg {

inline constexpr std::size_t kColourHeaderSize = 260;

// A field of 4:2:2 lines (Cb Y Cr Y), `stride` bytes from line to line.
struct FieldView {
  std::uint8_t* data;
  std::ptrdiff_t stride;
  int width;  // pixels
  int lines;  // field lines
};

// Codes the whole MCUs of the field (width rounded down to 16, lines to 8)
// into `out`. Returns the record's size, or 0 when it does not fit `room`.
std::size_t EncodeColourField(const FieldView& field, int quality, std::uint8_t* out, std::size_t room);

// Decodes a record into the field's whole MCUs; pixels outside them are left
// as they are. Never reads past `size`. Damaged entropy data ends the block it
// is in and decoding goes on with the next block. False when the record is
// too short to hold its tables.
bool DecodeColourField(const std::uint8_t* record, std::size_t size, const FieldView& field);

}  // namespace vnt::boardjpeg
