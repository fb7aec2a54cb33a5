// The macroblock transforms: flat blocks keep their DC, the plain and SSE2
// families agree, and the compressor picks frame DCT for progressive content
// and field DCT where the two fields differ.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "codecs/MPEG2/engine/macroblock_record.h"
#include "codecs/MPEG2/engine/macroblock_transform.h"

namespace kvif {
namespace {

struct Record {
  explicit Record(RecordSide side) { EXPECT_TRUE(InitMacroBlockRecord(&r, side)); }
  ~Record() { FreeMacroBlockRecord(&r); }
  MacroBlockRecord r{};
};

// Fills the record with a macroblock in field arrangement from a 16 x 16 luma
// picture function (chroma flat), in the sample scale of the family.
template <typename F>
void Fill(MacroBlockRecord* r, F luma, int scale) {
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 16; ++col) {
      const int field = row & 1, line = row >> 1;
      r->blocks[64 * (2 * field + col / 8) + 8 * line + col % 8] = static_cast<std::int16_t>(luma(row, col) * scale);
    }
  for (int b = 4; b < 8; ++b)
    for (int i = 0; i < 64; ++i) r->blocks[64 * b + i] = static_cast<std::int16_t>(128 * scale);
  r->picture.quantiserScaleCode = 2;
  r->picture.qScaleType = 1;
}

TEST(KvifMacroBlockCompressor, FlatMacroBlockKeepsOnlyItsDcInEveryFamily) {
  for (int cls : {0, 31}) {
    Record rec(RecordSide::Compression);
    CMacroBlockCompressor c;
    ASSERT_TRUE(c.Init(cls));
    const int scale = IsSimdClass(cls) ? 8 : 1;
    Fill(&rec.r, [](int, int) { return 128; }, scale);
    c.Compress(&rec.r);
    for (int b = 0; b < 8; ++b) {
      EXPECT_EQ(rec.r.blocks[64 * b], 1024) << "class " << cls << " block " << b;
      for (int k = 1; k < 64; ++k) ASSERT_EQ(rec.r.blocks[64 * b + k], 0);
    }
  }
}

TEST(KvifMacroBlockCompressor, ChoosesFrameDctForProgressiveAndFieldDctForCombedContent) {
  CMacroBlockCompressor c;
  ASSERT_TRUE(c.Init(31));
  {
    Record rec(RecordSide::Compression);
    Fill(&rec.r, [](int row, int col) { return 40 + 10 * row + col; }, 8);  // a smooth ramp
    c.Compress(&rec.r);
    EXPECT_EQ(rec.r.picture.frameDct, 1);
  }
  {
    Record rec(RecordSide::Compression);
    Fill(&rec.r, [](int row, int col) { return (row & 1) ? 200 : 40 + col; }, 8);  // fields apart
    c.Compress(&rec.r);
    EXPECT_EQ(rec.r.picture.frameDct, 0);
  }
}

TEST(KvifMacroBlockTransforms, PlainAndSse2FamiliesGiveTheSameMacroBlockWithinRounding) {
  // Compress with each family, decompress with the same, compare samples.
  auto luma = [](int row, int col) { return 60 + ((row * 7 + col * 13) % 97); };
  int out[2][8][64];
  for (int f = 0; f < 2; ++f) {
    const int cls = f ? 31 : 0, scale = f ? 8 : 1;
    Record enc(RecordSide::Compression), dec(RecordSide::Decompression);
    CMacroBlockCompressor c;
    CMacroBlockDecompressor d;
    ASSERT_TRUE(c.Init(cls));
    ASSERT_TRUE(d.Init(cls));
    Fill(&enc.r, luma, scale);
    c.Compress(&enc.r);
    std::memcpy(dec.r.blocks, enc.r.blocks, 8 * 128);
    dec.r.picture = enc.r.picture;
    dec.r.cachedScaleCode = 0xFFFF;
    d.Decompress(&dec.r);
    for (int b = 0; b < 8; ++b)
      for (int i = 0; i < 64; ++i) out[f][b][i] = f ? (dec.r.blocks[64 * b + i] + 16) >> 5 : dec.r.blocks[64 * b + i];
  }
  for (int b = 0; b < 8; ++b)
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(out[0][b][i], out[1][b][i], 3) << "block " << b << " sample " << i;
}

}  // namespace
}  // namespace kvif

namespace kvif {
namespace {

TEST(KvifMacroBlockCompressor, DropsOnlyOnesThatCostMoreThanTheyCarry) {
  struct Case {
    std::vector<std::pair<int, int>> in;   // (scan position, level)
    std::vector<std::pair<int, int>> out;  // what stays
  };
  const Case cases[] = {
      {{{1, 5}, {40, 1}}, {{1, 5}}},                      // escape-coded one after a run of 38
      {{{1, 5}, {40, 2}}, {{1, 5}, {40, 2}}},             // a two stays
      {{{1, 5}, {4, -1}}, {{1, 5}, {4, -1}}},             // short run: kept
      {{{2, 3}, {20, -1}}, {{2, 3}}},                     // trailing one after a run of 17
      {{{2, 3}, {20, -1}, {22, 1}}, {{2, 3}, {20, -1}, {22, 1}}},  // the trailing one's run is short
      {{{30, 1}, {63, 1}}, {}},                           // both go, one after the other
  };
  for (const auto& c : cases) {
    std::int16_t block[64] = {1000};
    for (auto [k, v] : c.in) block[k] = static_cast<std::int16_t>(v);
    DropCostlyOnes(block);
    std::int16_t expect[64] = {1000};
    for (auto [k, v] : c.out) expect[k] = static_cast<std::int16_t>(v);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(block[k], expect[k]) << "position " << k;
  }
}

}  // namespace
}  // namespace kvif
