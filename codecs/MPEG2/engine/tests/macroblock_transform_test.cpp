// The macroblock transforms: flat blocks keep their DC, every macroblock stays
// in field arrangement, and the plain and SIMD families agree within their
// roundings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

TEST(KvifMacroBlockCompressor, KeepsTheFieldArrangementOfEveryMacroBlock) {
  // A smooth vertical ramp: the top field's lines (rows 0, 2 .. 14) have a
  // mean row of 7, rows 0-7 a mean of 3.5. Field DCT puts the former into
  // block 0, for progressive content as for any other.
  for (int cls : {0, 31}) {
    Record rec(RecordSide::Compression);
    CMacroBlockCompressor c;
    ASSERT_TRUE(c.Init(cls));
    Fill(&rec.r, [](int row, int col) { return 40 + 10 * row + col; }, IsSimdClass(cls) ? 8 : 1);
    c.Compress(&rec.r);
    EXPECT_EQ(rec.r.picture.frameDct, 0) << "class " << cls;
    EXPECT_NEAR(rec.r.blocks[0], 8 * (40 + 70 + 3.5), 1) << "class " << cls;        // top field, left
    EXPECT_NEAR(rec.r.blocks[64 * 2], 8 * (40 + 80 + 3.5), 1) << "class " << cls;   // bottom field, left
  }
}

TEST(KvifMacroBlockCompressor, PlainAndSimdLevelsDifferOnlyByTheirRounding) {
  // Truncation toward zero against rounding half up, plus the transforms'
  // fixed-point rounding: at most one level apart, and the plain level never
  // further from zero than the exact quotient.
  auto luma = [](int row, int col) { return 30 + ((row * 29 + col * 53 + row * col * 7) % 190); };
  for (int code : {1, 2, 8, 18}) {
    Record plain(RecordSide::Compression), simd(RecordSide::Compression);
    CMacroBlockCompressor c0, c31;
    ASSERT_TRUE(c0.Init(0));
    ASSERT_TRUE(c31.Init(31));
    Fill(&plain.r, luma, 1);
    Fill(&simd.r, luma, 8);
    plain.r.picture.quantiserScaleCode = simd.r.picture.quantiserScaleCode = static_cast<std::uint8_t>(code);
    c0.Compress(&plain.r);
    c31.Compress(&simd.r);
    int differing = 0;
    for (int i = 0; i < 8 * 64; ++i) {
      ASSERT_NEAR(plain.r.blocks[i], simd.r.blocks[i], 1) << "code " << code << " value " << i;
      differing += plain.r.blocks[i] != simd.r.blocks[i];
    }
    if (code == 1) {
      EXPECT_GT(differing, 0);  // the two roundings do differ
    }
  }
}

TEST(KvifMacroBlockTransforms, PlainAndSse2FamiliesGiveTheSameMacroBlockWithinRounding) {
  // Compress with each family, decompress with the same, compare samples with
  // the source and with each other.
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
  double sum[3] = {};
  int worst[3] = {};
  for (int b = 0; b < 8; ++b)
    for (int i = 0; i < 64; ++i) {
      const int row = b < 4 ? 2 * (i / 8) + (b >> 1) : 0, col = b < 4 ? 8 * (b & 1) + i % 8 : 0;
      const int src = b < 4 ? luma(row, col) : 128;
      const int d[3] = {std::abs(out[0][b][i] - src), std::abs(out[1][b][i] - src), std::abs(out[0][b][i] - out[1][b][i])};
      for (int k = 0; k < 3; ++k) sum[k] += d[k], worst[k] = std::max(worst[k], d[k]);
    }
  // Truncation (plain) against rounding half up (SIMD) moves single samples
  // by up to a step of the coarsest weight, but not the picture as a whole.
  for (int k = 0; k < 3; ++k) {
    EXPECT_LT(sum[k] / 512, 1.5) << k;
    EXPECT_LE(worst[k], 12) << k;
  }
}

}  // namespace
}  // namespace kvif
