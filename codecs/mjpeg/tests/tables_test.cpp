// The Annex K transcriptions against the values the codec's own documents print,
// and the tables built from them.
#include <gtest/gtest.h>

#include "codecs/mjpeg/engine/annex_k_tables.h"
#include "codecs/mjpeg/engine/forward_kernels.h"
#include "codecs/mjpeg/engine/huffman_tables.h"

namespace kvmj {
namespace {

// CanonicalCodes derives each code from the counts per length and stores it under its symbol, so
// codes[s] is the code for DC size s and can be compared with the printed row s.
TEST(KvmjTables, DcCodesAreTheCanonicalCodesOfK3AndK4) {
  for (int chroma = 0; chroma < 2; ++chroma) {
    HuffmanCode codes[256];
    CanonicalCodes(chroma ? kTableK4 : kTableK3, codes);
    const DcCode* printed = chroma ? kChromaDcCodes : kLumaDcCodes;
    for (int s = 0; s < 12; ++s) {
      EXPECT_EQ(codes[s].length, printed[s].length) << chroma << " size " << s;
      EXPECT_EQ(codes[s].code, printed[s].code) << chroma << " size " << s;
    }
  }
}

// An entry packs the code length above bit 16 and the code below it. Sixteen zeros sit at index
// 15, so the run occupies the low bits of the index.
TEST(KvmjTables, AcCodeTables) {
  std::uint32_t luma[256], chroma[256];
  BuildAcCodeTable(false, luma);
  BuildAcCodeTable(true, chroma);
  EXPECT_EQ(luma[0], (4u << 16) | 0xA) << "end of block 1010";
  EXPECT_EQ(chroma[0], (2u << 16) | 0x0) << "end of block 00";
  EXPECT_EQ(luma[15], (11u << 16) | 0x7F9) << "sixteen zeros";
  EXPECT_EQ(chroma[15], (10u << 16) | 0x3FA);
  // Short codes: 37 luma and 43 chroma; the rest are 16 bits counting up from FF82 / FF88.
  struct Case { const HuffmanSpec* spec; int shortCodes; unsigned first16; };
  for (const Case c : {Case{&kTableK5, 37, 0xFF82}, Case{&kTableK6, 43, 0xFF88}}) {
    HuffmanCode codes[256];
    CanonicalCodes(*c.spec, codes);
    for (int k = 0; k < c.spec->count; ++k) {
      const HuffmanCode code = codes[c.spec->values[k]];
      if (k < c.shortCodes) {
        EXPECT_LT(code.length, 16);
      } else {
        EXPECT_EQ(code.length, 16);
        // For luma, k = 37 gives FF82, and the last of the 162 symbols, k = 161, gives FF82 + 124
        // = FFFE. The code of sixteen 1-bits stays unused.
        EXPECT_EQ(code.code, c.first16 + (k - c.shortCodes));
      }
    }
  }
}

TEST(KvmjTables, QuantiserBasesAsPrinted) {
  const std::uint8_t luma[8] = {16, 11, 10, 16, 24, 40, 51, 61}, chroma[8] = {17, 18, 24, 47, 99, 99, 99, 99};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(kTableK1[k], luma[k]);
    EXPECT_EQ(kTableK2[k], chroma[k]);
  }
  // Entry 8 is the start of the second row, so the tables are in natural order, not zig-zag.
  EXPECT_EQ(kTableK1[8], 12);
  EXPECT_EQ(kTableK2[8], 18);
  EXPECT_EQ(kTableK1[63], 99);
}

TEST(KvmjTables, ZigZagTablesAreInverse) {
  // The round trip over all 64 positions also proves that no position occurs twice.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(kZigZagOfNatural[kNaturalOfZigZag[k]], k);
  EXPECT_EQ(kNaturalOfZigZag[2], 8);
  EXPECT_EQ(kNaturalOfZigZag[63], 63);
}

TEST(KvmjTables, DecoderLookupTables) {
  const DecoderTables& t = SharedDecoderTables();
  for (const std::uint32_t* table : {t.lumaAc, t.chromaAc}) {
    for (int i = 0; i <= kAcPrimaryLimit; ++i) ASSERT_NE(table[i], 0u) << "codes of up to 9 bits fill prefixes 0-506";
    // Prefixes 507 to 511 begin codes longer than 9 bits. Zero marks them as unresolved here, and
    // the entries from 512 on serve the longer codes.
    for (int i = kAcPrimaryLimit + 1; i < 512; ++i) EXPECT_EQ(table[i], 0u);
    EXPECT_EQ(table[512 + 1023], 0u) << "sixteen 1-bits are no code";
  }
  // Luma 1010 (end of block): every 9-bit prefix 1010xxxxx.
  const std::uint32_t eob = t.lumaAc[0xA << 5];
  EXPECT_EQ((eob >> 8) & 0xFF, kEndOfBlockRun);
  // The entry holds 16 minus the code length, here 12, so the length comes back as 4.
  EXPECT_EQ(16 - ((eob >> 16) & 0xFF), 4u);
  int filled = 0;
  // Unlike the AC tables, where 0 means empty, this table marks an unfilled entry with all bits
  // set.
  for (int i = 0; i < 512; ++i) filled += t.lumaFast[i] != 0xFFFFFFFFu;
  EXPECT_EQ(filled, 440);
}

}  // namespace
}  // namespace kvmj
