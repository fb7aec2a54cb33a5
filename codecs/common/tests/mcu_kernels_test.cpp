// The MCU kernels the M-JPEG codec borrows: inverse DCT scale and reorder.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codecs/common/mcu_kernels.h"

namespace {

struct Mcu {
  alignas(16) std::int16_t area[4 * 64] = {};
  McuBlocks rec{area, 4, nullptr};
};

TEST(McuKernels, DcOnlyBlocksAndZeroBlocks) {
  struct Case { std::int16_t dc, want; };
  for (auto fn : {InverseDctMcu_MMX, InverseDctMcu_SSE2})
    for (const Case c : {Case{800, 200}, Case{6400, 1600}, Case{0, 0}}) {
      Mcu m;
      for (int b = 0; b < 4; ++b) m.area[64 * b] = c.dc;
      EXPECT_EQ(fn(&m.rec), 0);
      for (int i = 0; i < 256; ++i) ASSERT_EQ(m.area[i], c.want) << c.dc << " at " << i;
    }
}

// Random coefficients against the real-valued 2-D inverse DCT at the doubled scale;
// both names give the same samples.
TEST(McuKernels, InverseDctAgainstRealTransform) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> coef(-400, 400);
  for (int trial = 0; trial < 20; ++trial) {
    Mcu a, b;
    for (int i = 0; i < 256; ++i) a.area[i] = b.area[i] = static_cast<std::int16_t>(i % 64 < 20 ? coef(rng) * 8 : 0);
    double want[256];
    for (int blk = 0; blk < 4; ++blk)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          double s = 0;
          for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
              const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
              s += cu * cv * (a.area[64 * blk + 8 * v + u] / 8.0) * std::cos((2 * x + 1) * u * M_PI / 16) *
                   std::cos((2 * y + 1) * v * M_PI / 16);
            }
          want[64 * blk + 8 * y + x] = s / 4 * 16;
        }
    InverseDctMcu_MMX(&a.rec);
    InverseDctMcu_SSE2(&b.rec);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(a.area[i], b.area[i]);
      ASSERT_NEAR(a.area[i], want[i], 16.0) << "within one level of the x16 scale at " << i;
    }
  }
}

// The MMX variant makes no alignment demand: an area two bytes off a 16-byte
// boundary transforms like an aligned one.
TEST(McuKernels, MmxVariantTakesAnUnalignedArea) {
  alignas(16) std::int16_t raw[4 * 64 + 8] = {};
  Mcu aligned;
  std::int16_t* area = raw + 1;
  for (int i = 0; i < 256; ++i) area[i] = aligned.area[i] = static_cast<std::int16_t>(i % 64 < 10 ? (i * 37 % 401 - 200) * 8 : 0);
  McuBlocks rec{area, 4, nullptr};
  EXPECT_EQ(InverseDctMcu_MMX(&rec), 0);
  InverseDctMcu_SSE2(&aligned.rec);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(area[i], aligned.area[i]) << i;
}

TEST(McuKernels, ZigZagToNatural) {
  Mcu m;
  for (int b = 0; b < 4; ++b)
    for (int k = 0; k < 64; ++k) m.area[64 * b + k] = static_cast<std::int16_t>(1000 * b + k);
  EXPECT_EQ(ZigZagToNatural_MMX(&m.rec), 0);
  EXPECT_EQ(m.area[8], 2) << "zig-zag index 2 goes to natural position 8";
  EXPECT_EQ(m.area[63], 63);
  EXPECT_EQ(m.area[1], 1);
  EXPECT_EQ(m.area[64 * 3 + 16], 3003);
  // Every index appears once.
  bool seen[64] = {};
  for (int n = 0; n < 64; ++n) seen[kZigZagOfNatural[n]] = true;
  for (bool s : seen) EXPECT_TRUE(s);
}

}  // namespace
