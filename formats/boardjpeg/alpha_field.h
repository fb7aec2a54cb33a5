// One field's key as a run-length record (kind 10): 1024 zero bytes, then a
// body of 1024-byte blocks holding repeat and literal units, with an entry
// table that tells the board which words of each block to read. Also the
// compact key field (kind 7) that the drawer expands.
//
// Body layout, 32-bit words little-endian:
//   0   T, the offset of the entry table from the body's start (a multiple of 4)
//   4   the units: a repeat unit {u16 0x8000 | length (bits 0-11), value, value}
//       or a literal unit {u32 length L < 4096, L bytes}; no unit crosses a
//       1024-byte block of the body
//   T   u32 entry count E, then E entries {u8 skip, u8 words}
// The board reads the entries from the body's first word on: for each it
// skips `skip` words, then takes `words` words of units. The first entry so
// skips at least the word T itself, and both the play server and vntd write
// it so.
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

// A body written before the entries counted from the body's first word
// (its first entry skips 0 words and its units start after T) becomes the
// body the board reads: its first entry's skip grows by one, so the same
// units are read. True when it was such a body and was changed.
bool UpgradeLegacyAlphaBody(std::uint8_t* body, std::size_t size);

// Expands a compact key field into `outSize` bytes: a control byte c gives
// n = (c & 127) + 1 copies of the next byte (bit 7 set) or n literal bytes;
// once fewer than 2 bytes are left the rest of the field takes the last byte.
void ExpandCompactKey(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t outSize);

}  // namespace vnt::boardjpeg
