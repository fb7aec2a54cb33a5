/*
 * Turns a specification (how many codes each length has, and their symbols in code order) into
 * canonical Huffman tables. Both builders count codes the same way, so what one encodes the other
 * decodes.
 */
#include "huffman.h"

namespace vnt::boardjpeg {

void BuildEncoder(const HuffmanSpec& spec, HuffmanEncoder& out) {
  out = HuffmanEncoder{};
  unsigned code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < spec.bits[len - 1]; ++i, ++k) {
      out.code[spec.values[k]] = static_cast<std::uint16_t>(code++);
      out.length[spec.values[k]] = static_cast<std::uint8_t>(len);
    }
    // If the only 2-bit code is 00, the next code is 1, shifted to 010 for length 3.
    code <<= 1;
  }
}

void BuildDecoder(const HuffmanSpec& spec, HuffmanDecoder& out) {
  out = HuffmanDecoder{};
  out.values = spec.values;
  out.count = spec.count;
  int code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    const int n = spec.bits[len - 1];
    // Taken before the loop moves k and code: a code of this length has its symbol at values[code
    // + valueOffset[len]].
    out.valueOffset[len] = k - code;
    for (int i = 0; i < n; ++i, ++k, ++code) {
      if (len <= 8) {
        const int shift = 8 - len;
        // The 3-bit code 010 fills the 32 prefixes 64 to 95.
        for (int fill = 0; fill < (1 << shift); ++fill) {
          const int prefix = (code << shift) | fill;
          out.lookLength[prefix] = static_cast<std::uint8_t>(len);
          out.lookSymbol[prefix] = spec.values[k];
        }
      }
    }
    out.maxCode[len] = n ? code - 1 : -1;
    code <<= 1;
  }
  out.maxCode[17] = 0x7FFFFFFF;  // ends a search past 16 bits
}

const BoardTables& Tables() {
  // A function-local static: built once, thread-safely.
  static const BoardTables tables = [] {
    BoardTables t;
    BuildEncoder(kTableK3, t.dcEnc[0]);
    BuildEncoder(kTableK4, t.dcEnc[1]);
    BuildEncoder(kTableK5, t.acEnc[0]);
    BuildEncoder(kTableK6, t.acEnc[1]);
    BuildDecoder(kTableK3, t.dcDec[0]);
    BuildDecoder(kTableK4, t.dcDec[1]);
    BuildDecoder(kTableK5, t.acDec[0]);
    BuildDecoder(kTableK6, t.acDec[1]);
    return t;
  }();
  return tables;
}

}  // namespace vnt::boardjpeg
