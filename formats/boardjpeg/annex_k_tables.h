// The typical tables of the JPEG standard's Annex K (quantiser tables K.1 and
// K.2, Huffman tables K.3 to K.6) and the zigzag order; the board's decoder
// has them built in, so the coder never writes Huffman tables.
#pragma once

#include <cstdint>

namespace vnt::boardjpeg {

// kZigzag[k] is the natural (row-major) index of zigzag position k.
extern const std::uint8_t kZigzag[64];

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
