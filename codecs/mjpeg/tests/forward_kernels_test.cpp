// The encoder's DCT against a double-precision transform, the SIMD DCT against
// the plain one, the reorder and both quantiser families.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "codecs/mjpeg/engine/forward_kernels.h"

namespace kvmj {
namespace {

// Feeds four-block MCUs to the forward kernels and compares them with exact arithmetic, with known
// values and with each other. The struct pairs aligned storage with the record that the kernels
// take; they work in place, so a test that needs the input later must copy it first. Samples and
// coefficients carry a factor of 8 up to the quantiser, which removes it. The record points into
// storage outside a plain copy's own area, so each kernel is handed the record of the object it
// should change.
struct Mcu {
  alignas(16) std::int16_t area[4 * 64] = {};
  McuBlocks rec{area, 4, nullptr};
};

// The textbook 8 x 8 transform, with u the horizontal and v the vertical frequency. A flat block
// of 1016 gives 64 x 1016 / 8 = 8128 at u = v = 0, where the kernels' integer arithmetic gives
// 8125.
double exactDct(const std::int16_t* block, int u, int v) {
  double s = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      s += block[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
  return s * (u ? 1 : std::sqrt(0.5)) * (v ? 1 : std::sqrt(0.5)) / 4;
}

TEST(KvmjForward, DctEdgeBlocks) {
  struct Case { std::int16_t in; std::int16_t dc; };
  for (auto fn : {FdctMcu, FdctMcu_MMX})
    for (const Case c : {Case{-1024, -8194}, Case{1016, 8125}, Case{0, 0}}) {
      Mcu m;
      for (auto& s : m.area) s = c.in;
      fn(&m.rec);
      for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(m.area[64 * b], c.dc) << c.in;
        for (int k = 1; k < 64; ++k) ASSERT_EQ(m.area[64 * b + k], 0) << c.in << " at " << k;
      }
    }
  EXPECT_EQ(ForwardDctConstants().t[3], 21407);
  EXPECT_EQ(ForwardDctConstants().t[9], 22725);
}

TEST(KvmjForward, DctAgainstDoublePrecisionAndSimdAgainstPlain) {
  std::mt19937 rng(122);
  std::uniform_int_distribution<int> level(0, 255);
  double worst = 0;
  for (int trial = 0; trial < 200; ++trial) {
    Mcu plain, simd;
    for (int i = 0; i < 256; ++i) {
      // Random blocks, alternating extremes and smooth ramps.
      int b = trial % 3 == 0 ? level(rng) : trial % 3 == 1 ? ((i + i / 8) % 2 ? 255 : 0) : (i % 64) * 4;
      plain.area[i] = simd.area[i] = static_cast<std::int16_t>((b - 128) * 8);
    }
    Mcu input = plain;
    FdctMcu(&plain.rec);
    FdctMcu_MMX(&simd.rec);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(plain.area[i], simd.area[i]) << "trial " << trial << " entry " << i;
    for (int b = 0; b < 4; ++b)
      for (int k = 0; k < 64; ++k)
        worst = std::max(worst, std::abs(plain.area[64 * b + k] - exactDct(input.area + 64 * b, k % 8, k / 8)));
  }
  EXPECT_LT(worst, 8.0) << "within one coefficient level at the x8 scale";
}

TEST(KvmjForward, ReorderIntoZigZag) {
  for (auto fn : {ZigZagReorder, ZigZagReorder_SSE}) {
    Mcu m;
    // Each entry holds its own index, so after the reorder a value names the position it came
    // from.
    for (int i = 0; i < 256; ++i) m.area[i] = static_cast<std::int16_t>(i);
    fn(&m.rec);
    EXPECT_EQ(m.area[2], 8) << "zig-zag position 2 takes natural position 8";
    EXPECT_EQ(m.area[63], 63);
    EXPECT_EQ(m.area[64 + 3], 64 + 16);
  }
}

TEST(KvmjForward, QuantiserFamilies) {
  alignas(16) std::int16_t reciprocals[128];
  FieldParams p{};
  p.tableCount = 2;
  p.reciprocals = reciprocals;
  const std::uint8_t sampling[6] = {2, 1, 1, 1, 1, 1};
  std::memcpy(p.sampling, sampling, 6);
  struct Case { std::int16_t c; std::int16_t q; std::int16_t plain, simd; };
  // The exact quotient is c / (8q). 60 / 128 = 0.47 becomes 1 in the plain family and 0 in the
  // SIMD one; -7193 / 2040 = -3.53 becomes -3 and -4. The families may differ by one level, so
  // each has its own expected value.
  for (const Case k : {Case{60, 16, 1, 0}, Case{-7193, 255, -3, -4}, Case{0, 1, 0, 0}, Case{8125, 1, 1016, 1016}}) {
    for (int i = 0; i < 128; ++i) reciprocals[i] = static_cast<std::int16_t>(32767 / k.q);
    Mcu a, b, c;
    for (int i = 0; i < 256; ++i) a.area[i] = b.area[i] = c.area[i] = k.c;
    Quantise(&p, &a.rec);
    Quantise_MMX(&p, &b.rec);
    Quantise_SSE2(&p, &c.rec);
    EXPECT_EQ(a.area[200], k.plain) << k.c << "/" << k.q;
    EXPECT_EQ(b.area[200], k.simd) << k.c << "/" << k.q;
    EXPECT_EQ(c.area[5], k.simd);
  }
  // Luma blocks take table 0, chroma blocks table 1.
  for (int i = 0; i < 64; ++i) reciprocals[i] = 32767 / 2, reciprocals[64 + i] = 32767 / 4;
  Mcu m;
  for (auto& s : m.area) s = 64;
  Quantise(&p, &m.rec);
  EXPECT_EQ(m.area[64], 4);
  EXPECT_EQ(m.area[128], 2);
  p.tableCount = 1;
  for (auto& s : m.area) s = 64;
  Quantise(&p, &m.rec);
  EXPECT_EQ(m.area[0], 64) << "without two tables nothing is quantised";
}

}  // namespace
}  // namespace kvmj
