// One field's key as a run-length record (kind 10): 1024 zero bytes, then a
// body of 1024-byte blocks holding repeat and literal units, with an entry
// table that tells the board which words of each block to read. Also the
// compact key field (kind 7) that the drawer expands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vnt::boardjpeg {

inline constexpr std::size_t kAlphaLeadSize = 1024;

// Appends the record of `lines` alpha lines (`stride` apart), coding the
// leftmost width rounded down to 16 bytes of each line.
void EncodeAlphaField(const std::uint8_t* alpha, std::ptrdiff_t stride, int width, int lines,
                      std::vector<std::uint8_t>& out);

// Decodes a body (the record less its first 1024 bytes) into exactly
// `expected` bytes. False, with `out` partly written, when the body is
// damaged or decodes to more or fewer bytes.
bool DecodeAlphaBody(const std::uint8_t* body, std::size_t size, std::uint8_t* out, std::size_t expected);
// The same for a whole record.
bool DecodeAlphaField(const std::uint8_t* record, std::size_t size, std::uint8_t* out, std::size_t expected);

// Expands a compact key field into `outSize` bytes: a control byte c gives
// n = (c & 127) + 1 copies of the next byte (bit 7 set) or n literal bytes;
// once fewer than 2 bytes are left the rest of the field takes the last byte.
void ExpandCompactKey(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t outSize);

}  // namespace vnt::boardjpeg
