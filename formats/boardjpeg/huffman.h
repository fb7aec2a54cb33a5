// Huffman codes built from the Annex K specifications: code words for the
// encoder, and an 8-bit look-ahead table with the canonical limits for the
// decoder.
#pragma once

#include <cstdint>

#include "annex_k_tables.h"

namespace vnt::boardjpeg {

struct HuffmanEncoder {
  std::uint16_t code[256] = {};
  std::uint8_t length[256] = {};  // 0: the symbol has no code
};

struct HuffmanDecoder {
  // For every 8-bit prefix: the code's length (0 when it is longer than 8)
  // and its symbol.
  std::uint8_t lookLength[256] = {};
  std::uint8_t lookSymbol[256] = {};
  // Canonical limits for the codes longer than 8 bits.
  std::int32_t maxCode[18] = {};  // largest code of each length, -1 if none
  std::int32_t valueOffset[18] = {};
  const std::uint8_t* values = nullptr;
  int count = 0;
};

void BuildEncoder(const HuffmanSpec& spec, HuffmanEncoder& out);
void BuildDecoder(const HuffmanSpec& spec, HuffmanDecoder& out);

// The four tables of the board, built once.
struct BoardTables {
  HuffmanEncoder dcEnc[2], acEnc[2];  // [0] luminance, [1] chrominance
  HuffmanDecoder dcDec[2], acDec[2];
};
const BoardTables& Tables();

}  // namespace vnt::boardjpeg
