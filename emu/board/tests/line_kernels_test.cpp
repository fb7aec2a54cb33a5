// The program output's whole-line forms give the bytes of their plain forms:
// the SSE2 keyed blend, and the live input pattern drawn from bars kept for
// the width.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "emu/board/server/line_kernels.h"

namespace vantor::emu::server {
namespace {

TEST(BlendLine, PlainRoundsEveryWeightedMixToTheNearest) {
  // One line holding every (under, over) pair for each weight.
  const int width = 256 * 256 / 2;
  std::vector<std::uint8_t> under(width * 2), over(width * 2), out(width * 2), weight(width);
  for (int i = 0; i < width * 2; ++i) under[i] = static_cast<std::uint8_t>(i >> 8), over[i] = static_cast<std::uint8_t>(i);
  for (int w = 0; w < 256; ++w) {
    std::fill(weight.begin(), weight.end(), static_cast<std::uint8_t>(w));
    BlendLinePlain(under.data(), over.data(), weight.data(), out.data(), width);
    for (int i = 0; i < width * 2; ++i) {
      const long want = under[i] + std::lround((over[i] - under[i]) * w / 255.0);
      ASSERT_EQ(out[i], want) << "under " << int(under[i]) << " over " << int(over[i]) << " weight " << w;
    }
  }
}

#if defined(__SSE2__)
TEST(BlendLine, Sse2GivesThePlainBytesForAnyWidthAndWeights) {
  std::mt19937 rng(36);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int width : {2, 6, 8, 10, 16, 18, 720, 766}) {
    SCOPED_TRACE(width);
    for (int round = 0; round < 50; ++round) {
      std::vector<std::uint8_t> under(width * 2), over(width * 2), weight(width);
      for (auto* v : {&under, &over, &weight})
        for (auto& b : *v) b = static_cast<std::uint8_t>(round < 2 ? round * 255 : byte(rng));
      std::vector<std::uint8_t> plain(width * 2, 0xAA), sse2(width * 2, 0x55);
      BlendLinePlain(under.data(), over.data(), weight.data(), plain.data(), width);
      BlendLineSse2(under.data(), over.data(), weight.data(), sse2.data(), width);
      ASSERT_EQ(plain, sse2);
    }
  }
  EXPECT_EQ(BlendLineKernel(), &BlendLineSse2);
}
#endif

TEST(LivePattern, WholeLinesGiveThePixelByPixelBytes) {
  LivePattern pattern;
  // Widths of the output and of capture zooms; frames whose stripe wraps and
  // captions of several lengths; lines through and around the caption.
  for (int width : {720, 352, 720, 100}) {
    SCOPED_TRACE(width);
    for (std::int64_t frame : {0, 1, 44, 89, 90, 1234567}) {
      for (int y = 0; y < 120; ++y) {
        std::vector<std::uint8_t> plain(width * 2, 0xAA), lines(width * 2, 0x55);
        LiveInputLine(3, frame, width, y, plain);
        pattern.Line(3, frame, width, y, lines);
        ASSERT_EQ(plain, lines) << "frame " << frame << " line " << y;
      }
    }
  }
}

}  // namespace
}  // namespace vantor::emu::server
