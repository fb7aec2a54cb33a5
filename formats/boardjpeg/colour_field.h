// One field's colour as a board JPEG record (kind 1): the two quantiser
// tables in zigzag order, then the entropy data of the field's MCUs (16 pixels
// by 8 field lines: two Y blocks, Cb, Cr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// Whether a record decodes whole as a field of `width` x `lines` (whole MCUs)
// without the board making up any of it: its tables usable, every code in the
// tables, no run past a block's end, no DC that 8-bit samples cannot have,
// data for every MCU and nothing after the last but the 1-bits that fill the
// last words. Walks the codes without the transform.
struct ColourFieldCheck {
  enum Fault { kWhole, kNoTables, kBadQuantiser, kDamaged, kRunsOut, kDataAfter } fault = kWhole;
  std::int64_t mcu = 0;   // where kDamaged or kRunsOut was found
  std::int64_t mcus = 0;  // the MCUs of the field, counted without overflow for any size
  explicit operator bool() const { return fault == kWhole; }
  // What is wrong, to follow the record's name ("ends at macroblock 12 of
  // its 1620 (a 720x288 field)"); empty when whole.
  std::string Text(int width, int lines) const;
};
ColourFieldCheck CheckColourField(const std::uint8_t* record, std::size_t size, int width, int lines);

}  // namespace vnt::boardjpeg
