// The decoder's kernels: dequantisation, reorder and the plain inverse DCT
// (against a double-precision transform), each family against its twins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "codecs/mjpeg/engine/inverse_kernels.h"

namespace kvmj {
namespace {

// Four 8x8 blocks of 16-bit values on a 16-byte boundary, with the record through which the
// kernels work on them in place. Copying an Mcu copies rec as it stands, so the copy's rec still
// refers to the source's area.
struct Mcu {
  alignas(16) std::int16_t area[4 * 64] = {};
  McuBlocks rec{area, 4, nullptr};
};

FieldParams params(std::int16_t* tables) {
  FieldParams p{};
  p.tableCount = 2;
  p.quant = tables;
  // Horizontal and vertical factors of the three components: 4:2:2, so an MCU holds two luma
  // blocks, then one block of each chroma component.
  const std::uint8_t sampling[6] = {2, 1, 1, 1, 1, 1};
  std::memcpy(p.sampling, sampling, 6);
  return p;
}

TEST(KvmjInverse, DcOnlyBlocksThroughAllThreeKernels) {
  alignas(16) std::int16_t tables[256];
  for (auto& q : tables) q = 64;  // quantiser 8, stored x 8
  const FieldParams p = params(tables);
  struct Row { QuantKernel dq; McuKernel reorder, idct; std::int16_t want; };
  // The DC of 100 times 64 is 6400, and a lone DC spreads as an eighth of itself: 800 in each
  // sample. The plain kernel rounds down to 799; the MMX and SSE2 kernels work at twice that scale
  // and give 1600.
  for (const Row r : {Row{Dequantise, ZigZagToNatural, InverseDctMcu, 799},
                      Row{Dequantise_MMX, ZigZagToNatural_MMX, InverseDctMcu_MMX, 1600},
                      Row{Dequantise_SSE2, ZigZagToNatural_SSE, InverseDctMcu_SSE2, 1600}}) {
    Mcu m;
    for (int b = 0; b < 4; ++b) m.area[64 * b] = 100;
    r.dq(&p, &m.rec);
    EXPECT_EQ(m.area[0], 6400);
    r.reorder(&m.rec);
    r.idct(&m.rec);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(m.area[i], r.want) << i;
    Mcu zero;
    r.dq(&p, &zero.rec);
    r.reorder(&zero.rec);
    r.idct(&zero.rec);
    for (std::int16_t s : zero.area) ASSERT_EQ(s, 0);
  }
  Mcu m;
  m.area[0] = 800;
  InverseDctMcu(&m.rec);
  EXPECT_EQ(m.area[63], 99) << "rounds down: 100 exactly";
}

TEST(KvmjInverse, PlainInverseDctAgainstDoublePrecision) {
  std::mt19937 rng(120);
  std::uniform_int_distribution<int> coef(-300, 300);
  double worst = 0;
  for (int trial = 0; trial < 100; ++trial) {
    Mcu m;
    // Only the first 24 places of a block, the three lowest vertical frequencies in natural order,
    // are non-zero.
    for (int i = 0; i < 256; ++i) m.area[i] = static_cast<std::int16_t>(i % 64 < 24 ? coef(rng) * 8 : 0);
    // The inverse DCT overwrites m, so the reference sum needs the coefficients kept here.
    Mcu input = m;
    InverseDctMcu(&m.rec);
    for (int b = 0; b < 4; ++b)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          double s = 0;
          for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u)
              s += (u ? 1 : std::sqrt(0.5)) * (v ? 1 : std::sqrt(0.5)) * input.area[64 * b + 8 * v + u] *
                   std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
          worst = std::max(worst, std::abs(m.area[64 * b + 8 * y + x] - s / 4));
        }
  }
  EXPECT_LT(worst, 8.0) << "within one level at the x8 scale";
}

TEST(KvmjInverse, DequantiserTablesAndWrapping) {
  alignas(16) std::int16_t tables[256] = {};
  for (int k = 0; k < 64; ++k) tables[k] = 8, tables[64 + k] = 16;
  // 2000 x 100 is 200000, which leaves 3392 once reduced modulo 65536; all three kernels must keep
  // those low 16 bits and not saturate.
  tables[5] = 2000;
  const FieldParams p = params(tables);
  for (auto fn : {Dequantise, Dequantise_MMX, Dequantise_SSE2}) {
    Mcu m;
    for (auto& s : m.area) s = 3;
    m.area[5] = 100;  // 200000 wraps in 16 bits
    fn(&p, &m.rec);
    EXPECT_EQ(m.area[0], 24);
    EXPECT_EQ(m.area[64], 24) << "block 1 is luma";
    EXPECT_EQ(m.area[128], 48) << "block 2 is chroma";
    EXPECT_EQ(m.area[192], 48);
    EXPECT_EQ(m.area[5], static_cast<std::int16_t>(200000));
  }
}

TEST(KvmjInverse, ReordersAgree) {
  std::mt19937 rng(3);
  Mcu a, b, c;
  // A reorder only moves values, so the full 16-bit range is fair input.
  for (int i = 0; i < 256; ++i) a.area[i] = b.area[i] = c.area[i] = static_cast<std::int16_t>(rng());
  ZigZagToNatural(&a.rec);
  ZigZagToNatural_MMX(&b.rec);
  ZigZagToNatural_SSE(&c.rec);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(a.area[i] == b.area[i] && b.area[i] == c.area[i]);
}

}  // namespace
}  // namespace kvmj
