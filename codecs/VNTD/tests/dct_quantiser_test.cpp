// The quantiser tables of each quality and the transform's precision against
// the exact DCT of the standard.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <random>

#include "formats/boardjpeg/annex_k_tables.h"
#include "codecs/VNTD/engine/dct_quantiser.h"

namespace vntd {
namespace {

// Checks the tables and reciprocals that SetQuality builds, then the blocks that
// TransformAndQuantise rewrites in place. The results are held against hand-worked values, against
// a floating-point DCT with a tolerance of 1.5, and against the plain integer transform exactly.
// In a BlockSet, blocks 0 and 1 go with the luma table and blocks 2 and 3 with the chroma table;
// the reciprocals keep the same split, 64 for luma and then 64 for chroma.
TEST(VntdDctQuantiser, TablesOfQualities) {
  VntdDctQuantiser q;
  EXPECT_EQ(q.Quality(), 2147483647);
  q.SetQuality(10000);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(q.LumaTable()[i], 1);
    ASSERT_EQ(q.ChromaTable()[i], 1);
    ASSERT_EQ(q.Reciprocals()[i], 32767);
    ASSERT_EQ(q.Reciprocals()[64 + i], 32767);
  }
  q.SetQuality(5000);
  for (int i = 0; i < 64; ++i) {
    // Quality 5000 corresponds to a scale of 2000, and adding 5000 before dividing by 10000 rounds
    // to nearest: the first K.1 entry, 16, gives (32000 + 5000) / 10000 = 3. Its reciprocal is
    // 32767 / 3 = 10922.33, kept as 10922.
    ASSERT_EQ(q.LumaTable()[i], std::max(1, (2000 * vnt::boardjpeg::kTableK1[i] + 5000) / 10000));
    ASSERT_EQ(q.ChromaTable()[i], std::max(1, (2000 * vnt::boardjpeg::kTableK2[i] + 5000) / 10000));
    ASSERT_EQ(q.Reciprocals()[i], static_cast<int>(std::floor(32767.0 / q.LumaTable()[i] + 0.5)));
  }
  EXPECT_EQ(q.LumaTable()[0], 3);
  EXPECT_EQ(q.Reciprocals()[0], 10922);
  // Below the range: treated as 400 (scale 25000); above: 10000.
  q.SetQuality(300);
  EXPECT_EQ(q.Quality(), 400);
  EXPECT_EQ(q.LumaTable()[0], 40);
  for (int i = 0; i < 64; ++i) {
    const int scaled = (25000 * vnt::boardjpeg::kTableK1[i] + 5000) / 10000;
    // Entries stop at 255: 121, the largest in K.1, would scale to 303. The largest in K.2 is 99
    // and gives 248, so the chroma table stays below the cap even at this lowest quality.
    ASSERT_EQ(q.LumaTable()[i], std::min(scaled, 255)) << i;
  }
  EXPECT_EQ(q.ChromaTable()[63], 248);
  q.SetQuality(20000);
  EXPECT_EQ(q.Quality(), 10000);
  q.SetQuality(0xFFFFFFFFu);  // the unsigned comparison: not a small quality
  EXPECT_EQ(q.Quality(), 10000);
  EXPECT_EQ(q.LumaTable()[0], 1);
  // Q = 2 has the reciprocal 16384.
  q.SetQuality(10000 - 10000 / 8);  // scale 500: K.1 entries 40..60 give 2 or 3
  bool sawTwo = false;
  for (int i = 0; i < 64; ++i) {
    // K.1 entries from 30 to 49 become 2 at this scale, for example 40: (20000 + 5000) / 10000 =
    // 2. The reciprocal is 32767 / 2 = 16383.5, and the half rounds up.
    if (q.LumaTable()[i] != 2) continue;
    sawTwo = true;
    EXPECT_EQ(q.Reciprocals()[i], 16384);
  }
  EXPECT_TRUE(sawTwo);
}

// Samples are eight times the level-shifted pixel, so -1024 stands for pixel 0 and 1016 for pixel
// 255. The DC of a flat block equals its sample. At quality 5000 the first entries of both tables,
// 16 and 17, scale to 3, so -1024 gives -341 in luma and chroma alike.
TEST(VntdDctQuantiser, ConstantBlocks) {
  struct Case {
    std::int16_t sample;
    std::uint32_t quality;
    std::int16_t dc;
  } cases[] = {{-1024, 10000, -1024}, {-1024, 5000, -341}, {0, 5000, 0}, {1016, 10000, 1016}};
  for (const Case& c : cases) {
    VntdDctQuantiser q;
    q.SetQuality(c.quality);
    BlockSet blocks{};
    for (auto& block : blocks.block) std::fill_n(block, 64, c.sample);
    q.TransformAndQuantise(blocks);
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(blocks.block[b][0], c.dc) << c.sample << " q " << c.quality << " block " << b;
      for (int i = 1; i < 64; ++i) ASSERT_EQ(blocks.block[b][i], 0);
    }
  }
}

// Every quantised coefficient lies within 1.5 of the exact F(u, v) / Q of the levels.
TEST(VntdDctQuantiser, PrecisionAgainstExactTransform) {
  std::mt19937 rng(21);
  for (std::uint32_t quality : {10000u, 8000u, 5000u, 400u}) {
    VntdDctQuantiser q;
    q.SetQuality(quality);
    for (int round = 0; round < 200; ++round) {
      BlockSet blocks{};
      double levels[4][64];
      const int kind = round % 3;  // noise, extremes, smooth ramps
      for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 64; ++i) {
          int level = static_cast<int>(rng() % 256);
          if (kind == 1) level = (rng() & 1) ? 255 : 0;
          if (kind == 2) level = (i % 8) * 30 + (i / 8) * 2;
          levels[b][i] = level - 128;
          // The block holds eight times what levels holds, yet its coefficients are compared with
          // the F of the levels: the transform's own scaling takes the factor out again.
          blocks.block[b][i] = static_cast<std::int16_t>(8 * (level - 128));
        }
      q.TransformAndQuantise(blocks);
      for (int b = 0; b < 4; ++b) {
        const std::int16_t* table = b < 2 ? q.LumaTable() : q.ChromaTable();
        for (int v = 0; v < 8; ++v)
          for (int u = 0; u < 8; ++u) {
            double f = 0;
            for (int y = 0; y < 8; ++y)
              for (int x = 0; x < 8; ++x)
                f += levels[b][y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
            f *= 0.25 * (u ? 1 : std::sqrt(0.5)) * (v ? 1 : std::sqrt(0.5));
            ASSERT_LT(std::fabs(blocks.block[b][v * 8 + u] - f / table[v * 8 + u]), 1.5)
                << "quality " << quality << " round " << round << " block " << b << " u " << u << " v " << v;
          }
      }
    }
  }
}

#if defined(__SSE2__)
// The SSE2 and AVX2 kernels against the plain transform, and the quantiser of
// each form against the plain steps.
TEST(VntdDctQuantiser, LaneTransformsEqualThePlainOne) {
  // The build guarantees SSE2 here, but AVX2 has to be asked of the processor at run time, or its
  // kernel could hit an illegal instruction.
  const bool avx2 = __builtin_cpu_supports("avx2");
  std::mt19937 rng(8122);
  std::int16_t previous[64] = {};
  for (int round = 0; round < 3000; ++round) {
    std::int16_t plain[64], lanes[64], pairFirst[64], pairSecond[64];
    const int kind = round % 5;  // reader range, full domain, extremes, one spike, ramps
    for (int i = 0; i < 64; ++i) {
      int v = static_cast<int>(rng() % 2041) - 1024;
      if (kind == 1) v = static_cast<int>(rng() % 32767) - 16383;
      if (kind == 2) v = (rng() & 1) ? 16383 : -16383;
      // Kind 3 comes up every fifth round, and 5 and 64 share no factor, so over 3000 rounds the
      // spike visits all 64 positions.
      if (kind == 3) v = i == static_cast<int>(round % 64) ? -16383 : 16383;
      if (kind == 4) v = (i % 8) * 2000 - (i / 8) * 300 - 7000;
      plain[i] = lanes[i] = static_cast<std::int16_t>(v);
    }
    // The pair takes this block with the last round's, in either half.
    std::copy_n(lanes, 64, round % 2 ? pairFirst : pairSecond);
    std::copy_n(previous, 64, round % 2 ? pairSecond : pairFirst);
    std::int16_t previousPlain[64];
    // The old block has to be saved before previous is overwritten, and previous has to take the
    // new one before the SSE2 kernel transforms lanes in place.
    std::copy_n(previous, 64, previousPlain);
    std::copy_n(lanes, 64, previous);
    ForwardDct8x8(plain);
    ForwardDct8x8(previousPlain);
    ForwardDct8x8_SSE2(lanes);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(lanes[i], plain[i]) << "round " << round << " coefficient " << i;
    if (!avx2) continue;
    ForwardDct8x8Pair_AVX2(pairFirst, pairSecond);
    for (int i = 0; i < 64; ++i) {
      // The halves hold different blocks and swap places from round to round, so a kernel that
      // mixed them up would show here.
      ASSERT_EQ(round % 2 ? pairFirst[i] : pairSecond[i], plain[i]) << "round " << round << " coefficient " << i;
      ASSERT_EQ(round % 2 ? pairSecond[i] : pairFirst[i], previousPlain[i]) << "round " << round << " coefficient " << i;
    }
  }
  // And the whole transform and quantisation against the plain steps.
  for (auto form : {VntdDctQuantiser::Form::kPlain, VntdDctQuantiser::Form::kSse2, VntdDctQuantiser::Form::kAvx2})
  for (std::uint32_t quality : {10000u, 8000u, 400u}) {
    if (form == VntdDctQuantiser::Form::kAvx2 && !avx2) continue;
    VntdDctQuantiser q(form);
    q.SetQuality(quality);
    for (int round = 0; round < 100; ++round) {
      BlockSet blocks{};
      std::int16_t expected[4][64];
      for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 64; ++i)
          blocks.block[b][i] = expected[b][i] =
              static_cast<std::int16_t>(round % 2 ? ((rng() & 1) ? 1016 : -1024) : static_cast<int>(rng() % 2041) - 1024);
        ForwardDct8x8(expected[b]);
        for (int i = 0; i < 64; ++i) expected[b][i] = QuantiseCoefficient(expected[b][i], q.Reciprocals()[(b < 2 ? 0 : 64) + i]);
      }
      q.TransformAndQuantise(blocks);
      for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 64; ++i) ASSERT_EQ(blocks.block[b][i], expected[b][i]) << quality << " " << round << " " << b;
    }
  }
}
#endif

}  // namespace
}  // namespace vntd
