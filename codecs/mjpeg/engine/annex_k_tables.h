// The typical tables of the JPEG baseline process (ITU-T T.81 Annex K) that
// every M-JPEG field is coded with: the two quantiser bases and the four
// Huffman tables, as BITS (codes of each length 1..16) and HUFFVAL (symbols in
// code order), and the codes the canonical assignment gives them. The tables
// themselves are the board formats' transcription; the codec names them here.
#pragma once

#include <cstdint>

#include "formats/boardjpeg/annex_k_tables.h"

namespace kvmj {

// Table K.1 (luminance) and K.2 (chrominance), row by row as printed.
using vnt::boardjpeg::kTableK1;
using vnt::boardjpeg::kTableK2;

// bits: number of codes of length 1..16; values: symbols in code order; count:
// number of symbols.
using vnt::boardjpeg::HuffmanSpec;

// K.3 luminance DC, K.4 chrominance DC, K.5 luminance AC, K.6 chrominance AC.
using vnt::boardjpeg::kTableK3;
using vnt::boardjpeg::kTableK4;
using vnt::boardjpeg::kTableK5;
using vnt::boardjpeg::kTableK6;

// One code of a table: its length in bits (0: the symbol has none) and value.
struct HuffmanCode {
  std::uint8_t length;
  std::uint16_t code;
};

// The canonical codes of a table, indexed by symbol (Annex C).
void CanonicalCodes(const HuffmanSpec& spec, HuffmanCode (&bySymbol)[256]);

}  // namespace kvmj
