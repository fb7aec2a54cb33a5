// The typical tables of the JPEG standard's Annex K (quantiser tables K.1 and
// K.2, Huffman tables K.3 to K.6) and the zigzag order; the board's decoder
// has them built in, so the coder never writes Huffman tables.
#pragma once

#include <cstdint>

namespace vnt::boardjpeg {

// kZigzag[k] is the natural (row-major) index of zigzag position k; known
// at compile time, so that fixed reorderings cost no table reads.
inline constexpr std::uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Table K.1 (luminance) and K.2 (chrominance), natural order.
extern const std::uint8_t kTableK1[64];
extern const std::uint8_t kTableK2[64];

// A Huffman table as the standard lists it: the number of codes of each length
// 1..16 and the symbols in code order.
struct HuffmanSpec {
  std::uint8_t bits[16];
  const std::uint8_t* values;
  int count;
};

extern const HuffmanSpec kTableK3;  // luminance DC
extern const HuffmanSpec kTableK4;  // chrominance DC
extern const HuffmanSpec kTableK5;  // luminance AC
extern const HuffmanSpec kTableK6;  // chrominance AC

}  // namespace vnt::boardjpeg
