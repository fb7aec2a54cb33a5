// Quantiser tables by quality, and the transforms that the codec is built on.
#include <gtest/gtest.h>

#include <random>

#include "formats/boardjpeg/annex_k_tables.h"
#include "formats/boardjpeg/dct.h"
#include "formats/boardjpeg/quantiser.h"

namespace vnt::boardjpeg {
namespace {

TEST(Quantiser, ScalesTheAnnexKTablesByQuality) {
  struct Case {
    int quality;
    int (*expect)(int t);
  };
  const Case cases[] = {
      {1000, [](int t) { return t; }},
      {10000, [](int) { return 1; }},
      {20000, [](int) { return 1; }},  // counts as 10000
      {0, [](int) { return 255; }},
      {1, [](int) { return 255; }},
      {-5, [](int) { return 255; }},
      {5000, [](int t) { return (t * 2000 + 5000) / 10000; }},  // t/5 rounded
      {500, [](int t) { return std::min(255, t * 2); }},
  };
  for (const Case& c : cases) {
    std::uint16_t lum[64], chrom[64];
    QuantiserTables(c.quality, lum, chrom);
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(lum[i], c.expect(kTableK1[i])) << "quality " << c.quality << " entry " << i;
      EXPECT_EQ(chrom[i], c.expect(kTableK2[i])) << "quality " << c.quality << " entry " << i;
    }
  }
}

// 64 steps without a repeat cover all 64 positions, so the table is a permutation.
TEST(Quantiser, ZigzagVisitsEveryPositionOnce) {
  bool seen[64] = {};
  for (int k = 0; k < 64; ++k) {
    ASSERT_FALSE(seen[kZigzag[k]]);
    seen[kZigzag[k]] = true;
  }
  // Entry 2 fixes the direction of the scan: 8 is the first coefficient of the second row, where a
  // transposed scan would have 1.
  EXPECT_EQ(kZigzag[2], 8);
  EXPECT_EQ(kZigzag[63], 63);
}

// The forward transform's DC term is eight times the block's mean: level -128 gives about -1024.
// Rounding may move it by 1, but the other 63 coefficients must be exactly 0.
TEST(Transform, ConstantBlockGivesOnlyTheDcTerm) {
  for (int level : {-128, -1, 0, 37, 127}) {
    int b[64];
    std::fill(b, b + 64, level);
    ForwardDct(b);
    EXPECT_NEAR(b[0], level * 8, 1) << level;
    for (int i = 1; i < 64; ++i) EXPECT_EQ(b[i], 0) << level << " coefficient " << i;
    InverseDct(b);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(b[i], level, 1) << level;
  }
}

TEST(Transform, RoundTripOfRandomBlocksStaysWithinThreeLevels) {
  std::mt19937 rng(3);
  int worst = 0;
  for (int n = 0; n < 500; ++n) {
    int in[64], b[64];
    // Samples are shifted to -128..127, and the fixed seed gives the same blocks on each run.
    for (int i = 0; i < 64; ++i) in[i] = b[i] = static_cast<int>(rng() % 256) - 128;
    ForwardDct(b);
    InverseDct(b);
    for (int i = 0; i < 64; ++i) worst = std::max(worst, std::abs(b[i] - in[i]));
  }
  EXPECT_LE(worst, 3);  // 9-bit constants on full-range noise
}

}  // namespace
}  // namespace vnt::boardjpeg
