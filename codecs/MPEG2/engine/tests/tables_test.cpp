// The standard's code tables and scans as transcribed, and the record layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codecs/MPEG2/engine/macroblock_record.h"
#include "codecs/MPEG2/engine/scan_orders.h"
#include "codecs/MPEG2/engine/table_7_6.h"
#include "codecs/MPEG2/engine/table_b12_b13.h"
#include "codecs/MPEG2/engine/table_b14_b15.h"

namespace kvif {
namespace {

// Goes from the highest bit down, so leading zeros survive: bits 6 with length 4 gives "0110". Two
// codes of equal value but different length stay different strings.
std::string Bits(unsigned bits, int length) {
  std::string s;
  for (int i = length - 1; i >= 0; --i) s += ((bits >> i) & 1) ? '1' : '0';
  return s;
}

// A complete prefix code: no code is a prefix of another and the Kraft sum
// (with the codes the standard leaves unused) stays at most 1.
void ExpectPrefixFree(const std::vector<std::string>& codes) {
  // Both orders of each pair are tried, since being a prefix works one way only. Two equal codes
  // at different indices fail as well.
  for (size_t i = 0; i < codes.size(); ++i)
    for (size_t j = 0; j < codes.size(); ++j)
      if (i != j) {
        // With a start position of 0, rfind can match only at the beginning, so a result of 0
        // means codes[j] starts with codes[i].
        EXPECT_NE(codes[j].rfind(codes[i], 0), 0u) << codes[i] << " prefixes " << codes[j];
      }
  // A code of n bits takes 2^-n of the code space. These are sums of powers of two, exact in a
  // double at these lengths, so the limit needs no tolerance.
  double kraft = 0;
  for (const auto& c : codes) kraft += 1.0 / static_cast<double>(1ull << c.size());
  EXPECT_LE(kraft, 1.0);
}

// The tables store codes without their sign bit, so each entry goes in twice: "10" becomes "100"
// and "101". End of block and escape carry no sign and go in once.
std::vector<std::string> CodesWithSign(const RunLevelCode* table, SizeCode eob) {
  std::vector<std::string> codes{Bits(eob.bits, eob.length), Bits(kEscape.bits, kEscape.length)};
  for (size_t i = 0; i < kRunLevelCodeCount; ++i) {
    codes.push_back(Bits(table[i].bits, table[i].length) + "0");
    codes.push_back(Bits(table[i].bits, table[i].length) + "1");
  }
  return codes;
}

TEST(KvifCoefficientTables, AreCompletePrefixCodes) {
  ExpectPrefixFree(CodesWithSign(kTableB14, kEobB14));
  ExpectPrefixFree(CodesWithSign(kTableB15, kEobB15));
}

TEST(KvifCoefficientTables, CodeTheSameRunLevelPairsUpToEachRunsLargestLevel) {
  // A set drops repeated pairs, so the size check below also proves that no pair is coded twice.
  std::set<std::pair<int, int>> b14, b15;
  for (size_t i = 0; i < kRunLevelCodeCount; ++i) {
    b14.insert({kTableB14[i].run, kTableB14[i].level});
    b15.insert({kTableB15[i].run, kTableB15[i].level});
  }
  EXPECT_EQ(b14.size(), kRunLevelCodeCount);
  EXPECT_EQ(b14, b15);
  // Built from MaxCodedLevel alone, so a gap below a run's largest level fails just as an extra
  // pair does.
  std::set<std::pair<int, int>> expected;
  for (int run = 0; run < 32; ++run)
    for (int level = 1; level <= MaxCodedLevel(run); ++level) expected.insert({run, level});
  EXPECT_EQ(b15, expected);
  EXPECT_EQ(MaxCodedLevel(0), 40);
  EXPECT_EQ(MaxCodedLevel(1), 18);
  EXPECT_EQ(MaxCodedLevel(16), 2);
  EXPECT_EQ(MaxCodedLevel(31), 1);
  EXPECT_EQ(MaxCodedLevel(32), 0);
}

TEST(KvifCoefficientTables, SpotChecksAgainstTheStandard) {
  struct Case {
    const RunLevelCode* table;
    int run, level;
    const char* code;
  };
  // Codes here are without the sign bit.
  const Case cases[] = {
      {kTableB15, 0, 1, "10"},          {kTableB15, 0, 2, "110"},        {kTableB15, 0, 5, "11101"},
      {kTableB15, 2, 5, "0000000010100"}, {kTableB15, 0, 15, "11111111"}, {kTableB15, 31, 1, "0000000000011011"},
      {kTableB14, 0, 1, "11"},          {kTableB14, 0, 5, "00100110"},   {kTableB14, 0, 40, "000000000010000"},
  };
  for (const auto& c : cases) {
    // Without this flag a pair missing from the table would pass, as nothing would be compared.
    bool found = false;
    for (size_t i = 0; i < kRunLevelCodeCount; ++i)
      if (c.table[i].run == c.run && c.table[i].level == c.level) {
        EXPECT_EQ(Bits(c.table[i].bits, c.table[i].length), c.code) << c.run << "/" << c.level;
        found = true;
      }
    EXPECT_TRUE(found);
  }
}

TEST(KvifDcSizeTables, ArePrefixCodesOfTwelveSizes) {
  std::vector<std::string> luma, chroma;
  // The index is the number of difference bits that follow the code. Size 11 reaches 2047, the
  // widest step between two 11-bit DC values.
  for (int s = 0; s < 12; ++s) {
    luma.push_back(Bits(kDcSizeLuma[s].bits, kDcSizeLuma[s].length));
    chroma.push_back(Bits(kDcSizeChroma[s].bits, kDcSizeChroma[s].length));
  }
  ExpectPrefixFree(luma);
  ExpectPrefixFree(chroma);
  EXPECT_EQ(luma[0], "100");
  EXPECT_EQ(luma[11], "111111111");
  EXPECT_EQ(chroma[0], "00");
  EXPECT_EQ(chroma[11], "1111111111");
}

TEST(KvifScanOrders, ArePermutationsWithTheirInverses) {
  for (auto [index, raster] : {std::pair{kScanIndexZigzag, kScanRasterZigzag},
                               std::pair{kScanIndexAlternate, kScanRasterAlternate}}) {
    // 64 distinct entries rule out a repeated position; the loop then ties the two directions
    // together.
    std::set<int> seen(index, index + 64);
    EXPECT_EQ(seen.size(), 64u);
    for (int p = 0; p < 64; ++p) EXPECT_EQ(raster[index[p]], p);
  }
  // Zigzag walks (0,0) (0,1) (1,0) (2,0) (1,1); the alternate scan runs down
  // the first column first.
  EXPECT_EQ(kScanRasterZigzag[1], 1);
  EXPECT_EQ(kScanRasterZigzag[2], 8);
  EXPECT_EQ(kScanRasterZigzag[3], 16);
  EXPECT_EQ(kScanRasterZigzag[4], 9);
  EXPECT_EQ(kScanRasterZigzag[63], 63);
  // Raster positions are 8 * row + column: 24 is row 3 of column 0, and the next entry, 1, is the
  // top of column 1.
  EXPECT_EQ(kScanRasterAlternate[1], 8);
  EXPECT_EQ(kScanRasterAlternate[3], 24);
  EXPECT_EQ(kScanRasterAlternate[4], 1);
}

TEST(KvifQuantiserScale, FollowsBothRowsOfTable76) {
  EXPECT_EQ(QuantiserScale(1, 0), 2);
  EXPECT_EQ(QuantiserScale(31, 0), 62);
  // Indexed by scale code. The step doubles after codes 8, 16 and 24: code 9 gives 10, code 17
  // gives 28, code 25 gives 64.
  const int nonLinear[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22,
                           24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
  for (int code = 0; code < 32; ++code) EXPECT_EQ(QuantiserScale(code, 1), nonLinear[code]);
}

TEST(KvifMacroBlockRecord, InitialisationLaysOutBlocksAndTables) {
  // Zeroed first, because initialisation frees an allocation the record already holds.
  MacroBlockRecord r{};
  ASSERT_TRUE(InitMacroBlockRecord(&r, RecordSide::Decompression));
  auto base = reinterpret_cast<std::uintptr_t>(r.allocation);
  auto blocks = reinterpret_cast<std::uintptr_t>(r.blocks);
  EXPECT_EQ(blocks % 4096, 0u);
  EXPECT_GE(blocks, base);
  EXPECT_LE(blocks + 2048, base + kRecordAllocation);
  // Four tables of 128 bytes each follow one another from 1536 and end at 2048, the extent checked
  // above.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.lumaMatrix), blocks + 1536);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.chromaMatrix), blocks + 1664);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.lumaMultipliers), blocks + 1792);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.chromaMultipliers), blocks + 1920);
  EXPECT_EQ(r.macroblockType, 1);
  EXPECT_EQ(r.blockCount, 8);
  // Entry 0 belongs to the DC and is no matrix weight, so the loop below starts at 1.
  EXPECT_EQ(r.lumaMatrix[0], 1);
  EXPECT_EQ(r.lumaMatrix[1], 16);
  EXPECT_EQ(r.chromaMatrix[63], 83);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(r.lumaMatrix[i], kDefaultIntraMatrix[i]);

  ASSERT_TRUE(InitMacroBlockRecord(&r, RecordSide::Compression));  // frees the first allocation
  // The compression side holds reciprocals, 2^18 divided by the weight: 262144 / 16 = 16384, and
  // 262144 / 83 gives 3158. The DC entry is set apart from this rule.
  EXPECT_EQ(r.lumaMatrix[0], 16383);
  EXPECT_EQ(r.lumaMatrix[1], 16384);
  EXPECT_EQ(r.lumaMatrix[2], 13797);
  EXPECT_EQ(r.chromaMatrix[63], 3158);
  FreeMacroBlockRecord(&r);
  EXPECT_EQ(r.allocation, nullptr);
}

}  // namespace
}  // namespace kvif
