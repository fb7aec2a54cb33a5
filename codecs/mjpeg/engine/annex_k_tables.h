// The typical tables of the JPEG baseline process (ITU-T T.81 Annex K) that
// every M-JPEG field is coded with: the two quantiser bases and the four
// Huffman tables, as BITS (codes of each length 1..16) and HUFFVAL (symbols in
// code order), and the codes the canonical assignment gives them.
#pragma once

#include <cstdint>

namespace kvmj {

// Table K.1 (luminance) and K.2 (chrominance), row by row as printed.
extern const std::uint8_t kTableK1[64];
extern const std::uint8_t kTableK2[64];

struct HuffmanSpec {
  std::uint8_t bits[16];      // number of codes of length 1..16
  std::uint8_t values[162];   // symbols in code order
  int count;                  // number of symbols
};

// K.3 luminance DC, K.4 chrominance DC, K.5 luminance AC, K.6 chrominance AC.
extern const HuffmanSpec kTableK3;
extern const HuffmanSpec kTableK4;
extern const HuffmanSpec kTableK5;
extern const HuffmanSpec kTableK6;

// One code of a table: its length in bits (0: the symbol has none) and value.
struct HuffmanCode {
  std::uint8_t length;
  std::uint16_t code;
};

// The canonical codes of a table, indexed by symbol (Annex C).
void CanonicalCodes(const HuffmanSpec& spec, HuffmanCode (&bySymbol)[256]);

}  // namespace kvmj
