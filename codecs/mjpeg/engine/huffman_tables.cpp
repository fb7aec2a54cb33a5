/*
 * Turns the Annex K code definitions into tables that the coders can index directly. The AC
 * builders take each symbol's length and code from CanonicalCodes. The encoder's form has one
 * entry per symbol, while the decoder's forms repeat an entry for the bit patterns that begin with
 * its code, so a lookup by the next bits finds it. SharedDecoderTables builds the decoder's set
 * once, on first use, and gives its callers the same constant tables.
 */
#include "codecs/mjpeg/engine/huffman_tables.h"

#include <cstring>

#include "codecs/mjpeg/engine/annex_k_tables.h"

namespace kvmj {

const DcCode kLumaDcCodes[12] = {{2, 0},  {3, 2},  {3, 3},   {3, 4},   {3, 5},   {3, 6},
                                 {4, 14}, {5, 30}, {6, 62}, {7, 126}, {8, 254}, {9, 510}};
const DcCode kChromaDcCodes[12] = {{2, 0},  {2, 1},   {2, 2},   {3, 6},   {4, 14},   {5, 30},
                                   {6, 62}, {7, 126}, {8, 254}, {9, 510}, {10, 1022}, {11, 2046}};

void BuildAcCodeTable(bool chroma, std::uint32_t (&table)[256]) {
  HuffmanCode codes[256];
  CanonicalCodes(chroma ? kTableK6 : kTableK5, codes);
  std::memset(table, 0, sizeof table);
  for (int symbol = 0; symbol < 256; ++symbol) {
    if (!codes[symbol].length) continue;
    const int run = symbol >> 4, size = symbol & 15;
    // Symbol 0x31, run 3 and size 1, lands at 1 x 16 + 3 = 19, and the run of 16 zeros, 0xF0, at
    // 15.
    table[size * 16 + run] = (static_cast<std::uint32_t>(codes[symbol].length) << 16) | codes[symbol].code;
  }
}

namespace {

std::uint32_t entryOf(int length, int size, int run) {
  return static_cast<std::uint32_t>(32 - length - size) | (static_cast<std::uint32_t>(run) << 8) |
         (static_cast<std::uint32_t>(16 - length) << 16) | (static_cast<std::uint32_t>(16 - size) << 24);
}

// A clear top bit marks a negative value: with s = 3, v = 5 stays 5 and v = 2 becomes 2 - 8 + 1 =
// -5.
int extendValue(int v, int s) { return s == 0 ? 0 : (v & (1 << (s - 1))) ? v : v - (1 << s) + 1; }

}  // namespace

void BuildAcLookupTable(bool chroma, std::uint32_t* table) {
  const HuffmanSpec& spec = chroma ? kTableK6 : kTableK5;
  HuffmanCode codes[256];
  CanonicalCodes(spec, codes);
  std::memset(table, 0, sizeof(std::uint32_t) * kAcLookupEntries);
  std::uint32_t* secondary = table + 512;
  for (int k = 0; k < spec.count; ++k) {
    const int symbol = spec.values[k];
    const int L = codes[symbol].length, code = codes[symbol].code;
    const int size = symbol & 15, run = symbol == 0 ? kEndOfBlockRun : symbol >> 4;
    const std::uint32_t e = entryOf(L, size, run);
    if (L <= 9) {
      // A 4-bit code 1011 leaves five free bits, so it fills entries 11 << 5 = 352 to 383.
      for (int i = 0; i < (1 << (9 - L)); ++i) table[(code << (9 - L)) + i] = e;
    } else if (L <= 15) {
      // Drops the six leading 1-bits: a 12-bit code keeps 6 bits and fills 1 << 4 = 16 entries.
      const int c = code & ((1 << (L - 6)) - 1);
      for (int i = 0; i < (1 << (16 - L)); ++i) secondary[(c << (16 - L)) + i] = e;
    } else {
      secondary[code & 1023] = e;
    }
  }
}

void BuildAcFastTable(std::uint32_t* table) {
  HuffmanCode codes[256];
  CanonicalCodes(kTableK5, codes);
  for (int i = 0; i < 512; ++i) table[i] = 0xFFFFFFFFu;
  for (int k = 0; k < kTableK5.count; ++k) {
    const int symbol = kTableK5.values[k];
    const int L = codes[symbol].length, size = symbol & 15, run = symbol >> 4;
    if (size < 1 || L + size > 8) continue;
    for (int v = 0; v < (1 << size); ++v) {
      // Code 00 with size 1 fills entries 0 to 63 with -1 and 64 to 127 with 1.
      const int first = ((codes[symbol].code << size) + v) << (9 - L - size);
      const std::uint32_t e = static_cast<std::uint32_t>(L + size) | (static_cast<std::uint32_t>(run) << 8) |
                              (static_cast<std::uint32_t>(static_cast<std::uint16_t>(extendValue(v, size))) << 16);
      for (int i = 0; i < (1 << (9 - L - size)); ++i) table[first + i] = e;
    }
  }
}

const DecoderTables& SharedDecoderTables() {
  static const DecoderTables* tables = [] {
    static DecoderTables t;
    BuildAcLookupTable(false, t.lumaAc);
    BuildAcLookupTable(true, t.chromaAc);
    BuildAcFastTable(t.lumaFast);
    return &t;
  }();
  return *tables;
}

}  // namespace kvmj
