// The sub-pixel kernels: every horizontal shift and vertical step on ramps
// whose exact results are known, the packed unit's byte order, truncation and
// the black transparent neighbours at the strip's ends.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "VntPlayServer/titles/title_kernels.h"

namespace vnt::titles {
namespace {

using Unit = std::array<std::uint8_t, 12>;

struct Pixel {
  std::uint8_t cb, y, cr, a;
};

// Reads a packed unit back into 4 pixels' Y and alpha and 2 pairs' Cb and Cr.
struct Unpacked {
  int y[4], a[4], cb[2], cr[2];
};
Unpacked Unpack(const Unit& u) {
  return {{u[1], u[5], u[9], u[3]}, {u[2], u[7], u[10], u[11]}, {u[0], u[8]}, {u[4], u[6]}};
}

void Put(std::uint8_t* row, int i, Pixel p) { std::memcpy(row + i * 4, &p, 4); }

TEST(TitleKernelsTest, EveryCrawlShiftMovesARampByItsQuarterPixels) {
  // S_i has Y 8i, alpha 8i + 1 and chroma 8i: a shift of q/4 pixels reads the
  // ramp at i + q/4, and a pair's chroma sits half a pixel into the pair.
  std::uint8_t group[16], next[16];
  for (int i = 0; i < 8; ++i) {
    const auto v = static_cast<std::uint8_t>(8 * i);
    Put(i < 4 ? group : next, i % 4, {v, v, static_cast<std::uint8_t>(v + 100), static_cast<std::uint8_t>(v + 1)});
  }
  for (int q = 0; q < 16; ++q) {
    SCOPED_TRACE(q);
    Unit u{};
    HorizontalKernelFor(q)(group, next, u.data(), 12, 1);
    const Unpacked p = Unpack(u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p.y[i], 8 * i + 2 * q);
      EXPECT_EQ(p.a[i], 8 * i + 2 * q + 1);
    }
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(p.cb[j], 16 * j + 2 * q + 4);
      EXPECT_EQ(p.cr[j], 16 * j + 2 * q + 104);
    }
  }
  EXPECT_EQ(HorizontalKernelFor(16), nullptr);
  EXPECT_EQ(HorizontalKernelFor(-1), nullptr);
}

TEST(TitleKernelsTest, ShiftZeroKeepsLumaAndAlphaAndAveragesEachPairsChroma) {
  std::uint8_t group[32], next[32];  // two rows, stride 12 in the output
  const Pixel px[4] = {{10, 20, 30, 40}, {51, 60, 71, 80}, {200, 90, 0, 255}, {101, 100, 255, 0}};
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 4; ++i) Put(group + r * 16, i, px[i]);
    for (int i = 0; i < 4; ++i) Put(next + r * 16, i, {128, 0, 128, 0});
  }
  std::uint8_t out[24];
  HorizontalKernelFor(0)(group, next, out, 12, 2);
  for (int r = 0; r < 2; ++r) {
    const Unit u = [&] {
      Unit v;
      std::memcpy(v.data(), out + r * 12, 12);
      return v;
    }();
    // Byte order: Cb01 Y0 A0 Y3 Cr01 Y1 Cr23 A1 Cb23 Y2 A2 A3.
    EXPECT_EQ(u, (Unit{30, 20, 40, 100, 50, 60, 127, 80, 150, 90, 255, 0}));
  }
}

TEST(TitleKernelsTest, ResultsAreTruncatedAndTheStripsEndsFadeAgainstBlackTransparent) {
  std::uint8_t group[16], next[16];
  for (int i = 0; i < 4; ++i) Put(group, i, {128, 255, 128, 255});
  for (int i = 0; i < 4; ++i) std::memcpy(next + i * 4, &kBlackTransparent, 4);
  Put(next, 0, {128, 254, 128, 254});
  Unit u{};
  HorizontalKernelFor(13)(group, next, u.data(), 12, 1);  // 3 1/4: pixel 0 = (3 x 255 + 254) >> 2
  EXPECT_EQ(Unpack(u).y[0], 254);
  EXPECT_EQ(Unpack(u).a[0], 254);
  HorizontalKernelFor(14)(group, next, u.data(), 12, 1);  // 3 1/2: pixel 1 between 254 and transparent
  EXPECT_EQ(Unpack(u).a[1], 127);
  EXPECT_EQ(Unpack(u).a[3], 0);
}

TEST(TitleKernelsTest, EveryRollStepMixesTheThreeLines) {
  // Y of A, B, C: 0, 64, 128 -> ((8 - k) A + 8 B + k C) >> 4 = 32 + 8k.
  std::uint8_t a[32], b[32], c[32];
  for (int i = 0; i < 8; ++i) {
    Put(a, i, {16, 0, 0, 255});
    Put(b, i, {48, 64, 100, 255});
    Put(c, i, {80, 128, 200, 0});
  }
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    std::uint8_t out[24];
    VerticalKernelFor(k)(a, b, c, out, 8);
    for (int unit = 0; unit < 2; ++unit) {
      Unit u;
      std::memcpy(u.data(), out + unit * 12, 12);
      const Unpacked p = Unpack(u);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.y[i], 32 + 8 * k);
        EXPECT_EQ(p.a[i], (255 * (16 - k)) >> 4);
      }
      for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(p.cb[j], ((8 - k) * 32 + 8 * 96 + k * 160) >> 5);
        EXPECT_EQ(p.cr[j], (8 * 200 + k * 400) >> 5);
      }
    }
  }
  EXPECT_EQ(VerticalKernelFor(8), nullptr);
}

TEST(TitleKernelsTest, StepZeroOfTwoEqualLinesReproducesTheLine) {
  std::uint8_t line[16], below[16];
  const Pixel px[4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}};
  for (int i = 0; i < 4; ++i) {
    Put(line, i, px[i]);
    Put(below, i, {0, 255, 0, 255});
  }
  Unit u{};
  VerticalKernelFor(0)(line, line, below, u.data(), 4);
  EXPECT_EQ(u, (Unit{30, 20, 40, 140, 50, 60, 130, 80, 110, 100, 120, 160}));
}

TEST(TitleKernelsTest, PlanesHoldTheShiftsAndStepsOfTheirPhaseCount) {
  // Crawl planes in quarter pixels, roll planes in eighths of a line.
  EXPECT_EQ(CrawlPlaneShift(1, 2), 8);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(CrawlPlaneShift(k, 4), 4 * k);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(CrawlPlaneShift(k, 8), 2 * k);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(CrawlPlaneShift(k, 16), k);
  EXPECT_EQ(RollPlaneStep(0, 1), 0);
  EXPECT_EQ(RollPlaneStep(1, 2), 4);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(RollPlaneStep(j, 4), 2 * j);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(RollPlaneStep(j, 8), j);
}

}  // namespace
}  // namespace vnt::titles
