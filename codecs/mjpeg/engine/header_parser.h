// Reads a field's headers by walking its marker segments from SOI to SOS, each
// by its length, never past the data given. Besides the frame header,
// quantisation tables and scan, it checks what the decoder relies on: Huffman
// tables that are the Annex K ones (or none), no restart interval, baseline
// 8-bit 4:2:2 with luma on table 0 and chroma on table 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/mjpeg/engine/field_records.h"

namespace kvmj {

// Marker searches look no further than this into a field.
inline constexpr std::size_t kHeaderSearchLimit = 66560;

class MjpegHeaderParser {
 public:
  virtual ~MjpegHeaderParser() = default;
};

// The offset of the field's entropy-coded data from `field`, or 0 when the
// headers are missing, damaged or describe a field this decoder does not read.
// Fills the field's size, sampling and quantisation tables (8 x the values).
std::size_t ParseMjpegHeader(const std::uint8_t* field, std::size_t available, FieldParams* p);

// The next-field offset of the field's "mjpg" APP1 segment (0 when the field
// has none).
std::size_t FindNextField(const std::uint8_t* frame, std::size_t available);

// Where the field that follows the one whose entropy-coded data start at
// `data` begins: just past its EOI (allowing a little padding before the next
// SOI). 0 when there is none.
std::size_t FindFieldAfter(const std::uint8_t* frame, std::size_t available, std::size_t data);

}  // namespace kvmj
