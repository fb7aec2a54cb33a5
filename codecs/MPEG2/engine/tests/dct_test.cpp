// Transforms and (de)quantisers: exact cases, accuracy of the inverse DCT
// against a double-precision reference (the IEEE 1180 limits), and the SSE2
// kernels against the plain ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>

#include "codecs/MPEG2/engine/dct.h"
#include "codecs/MPEG2/engine/macroblock_record.h"
#include "codecs/MPEG2/engine/table_7_6.h"

namespace kvif {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The DCT's basis, C(u) cos((2x + 1) u pi / 16) at [u][x], computed once.
struct Basis {
  double at[8][8];
  Basis() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) at[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * kPi / 16);
  }
};
const Basis kBasis;

// The 2-D transforms in double precision, as a pass over the rows and one over the columns.
void ReferenceForward(const double* x, double* f) {
  double rows[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int xx = 0; xx < 8; ++xx) s += x[8 * y + xx] * kBasis.at[u][xx];
      rows[8 * y + u] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += rows[8 * y + u] * kBasis.at[v][y];
      f[8 * v + u] = s;
    }
}

void ReferenceInverse(const double* f, double* x) {
  double rows[64];
  for (int v = 0; v < 8; ++v)
    for (int xx = 0; xx < 8; ++xx) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += f[8 * v + u] * kBasis.at[u][xx];
      rows[8 * v + xx] = s;
    }
  for (int y = 0; y < 8; ++y)
    for (int xx = 0; xx < 8; ++xx) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += rows[8 * v + xx] * kBasis.at[v][y];
      x[8 * y + xx] = s;
    }
}

TEST(KvifForwardDct, FlatBlockGivesOnlyTheDc) {
  std::int16_t b[64];
  for (auto& v : b) v = 128;
  ForwardDctPlain(b);
  EXPECT_EQ(b[0], 1024);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
#if defined(__SSE2__)
  for (auto& v : b) v = 128 * 8;
  ForwardDctSse2(b);
  EXPECT_NEAR(b[0], 8192, 1);  // finer than the plain form, which rounds 1024.13 down
  for (int i = 1; i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
#endif
}

TEST(KvifForwardDct, MatchesTheReferenceWithinRounding) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pixel(0, 255);
  for (int n = 0; n < 500; ++n) {
    std::int16_t plain[64], simd[64];
    double x[64], f[64];
    for (int i = 0; i < 64; ++i) {
      plain[i] = static_cast<std::int16_t>(pixel(rng));
      simd[i] = static_cast<std::int16_t>(plain[i] * 8);
      x[i] = plain[i];
    }
    ReferenceForward(x, f);
    ForwardDctPlain(plain);
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(plain[i], f[i], 1.0) << i;
#if defined(__SSE2__)
    ForwardDctSse2(simd);
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(simd[i] / 8.0, f[i], 1.0) << i;
#endif
  }
}

TEST(KvifInverseDct, DcOnlyBlockGivesFlatSamples) {
  std::int16_t b[64] = {1024};
  InverseDctPlain(b);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(b[i], 128);
#if defined(__SSE2__)
  std::int16_t s[64] = {1024 * 16};
  InverseDctSse2(s);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(s[i], 4096);
#endif
}

// The accuracy test of IEEE 1180 for one range and sign of random samples.
struct Accuracy {
  int peak = 0;
  double worstPixelMse = 0, overallMse = 0, worstPixelMean = 0, overallMean = 0;
};

template <typename Idct>
Accuracy Measure(Idct idct, int low, int high, int sign, std::uint32_t seed) {
  constexpr int kBlocks = 10000;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> sample(-low, high);
  double err[64] = {}, sq[64] = {};
  Accuracy a;
  for (int n = 0; n < kBlocks; ++n) {
    double x[64], f[64], r[64];
    for (int i = 0; i < 64; ++i) x[i] = sign * sample(rng);
    ReferenceForward(x, f);
    std::int16_t in[64];
    double fr[64];
    for (int i = 0; i < 64; ++i) {
      double v = std::nearbyint(f[i]);
      v = v < -2048 ? -2048 : (v > 2047 ? 2047 : v);
      in[i] = static_cast<std::int16_t>(v);
      fr[i] = v;
    }
    ReferenceInverse(fr, r);
    int out[64];
    idct(in, out);
    for (int i = 0; i < 64; ++i) {
      double ref = std::nearbyint(r[i]);
      ref = ref < -256 ? -256 : (ref > 255 ? 255 : ref);
      int o = out[i] < -256 ? -256 : (out[i] > 255 ? 255 : out[i]);
      const double e = o - ref;
      a.peak = std::max(a.peak, static_cast<int>(std::abs(e)));
      err[i] += e;
      sq[i] += e * e;
    }
  }
  for (int i = 0; i < 64; ++i) {
    a.worstPixelMse = std::max(a.worstPixelMse, sq[i] / kBlocks);
    a.worstPixelMean = std::max(a.worstPixelMean, std::abs(err[i]) / kBlocks);
    a.overallMse += sq[i] / (64.0 * kBlocks);
    a.overallMean += err[i] / (64.0 * kBlocks);
  }
  a.overallMean = std::abs(a.overallMean);
  return a;
}

void ExpectIeee1180(const Accuracy& a) {
  EXPECT_LE(a.peak, 1);
  EXPECT_LE(a.worstPixelMse, 0.06);
  EXPECT_LE(a.overallMse, 0.02);
  EXPECT_LE(a.worstPixelMean, 0.015);
  EXPECT_LE(a.overallMean, 0.0015);
}

struct Range {
  int low, high, sign;
};
const Range kRanges[] = {{256, 255, 1}, {5, 5, 1}, {300, 300, 1}, {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};

// Every range and sign of the accuracy test, each with its own seed.
template <typename Idct>
void ExpectIeee1180OverAllRanges(Idct idct) {
  std::uint32_t seed = 1;
  for (const auto& r : kRanges) {
    SCOPED_TRACE(testing::Message() << r.low << "/" << r.high << " sign " << r.sign);
    ExpectIeee1180(Measure(idct, r.low, r.high, r.sign, seed++));
  }
}

TEST(KvifInverseDct, PlainMeetsTheIeee1180Accuracy) {
  ExpectIeee1180OverAllRanges([](const std::int16_t* in, int* out) {
    std::int16_t b[64];
    std::memcpy(b, in, sizeof(b));
    InverseDctPlain(b);
    for (int i = 0; i < 64; ++i) out[i] = b[i];
  });
}

#if defined(__SSE2__)
TEST(KvifInverseDct, Sse2MeetsTheIeee1180AccuracyAtItsScale) {
  ExpectIeee1180OverAllRanges([](const std::int16_t* in, int* out) {
    std::int16_t b[64];
    for (int i = 0; i < 64; ++i) b[i] = static_cast<std::int16_t>(in[i] * 16);
    InverseDctSse2(b);
    // To whole samples, halves to even as the reference rounds.
    for (int i = 0; i < 64; ++i) out[i] = (b[i] + 15 + ((b[i] >> 5) & 1)) >> 5;
  });
}
#endif

TEST(KvifQuantiser, PlainDividesByScaleAndWeightTruncatingTowardZero) {
  std::int16_t b[64] = {};
  b[0] = 1000;
  b[1] = 100;
  b[2] = -100;
  QuantisePlain(b, QuantiserScale(1, 1), kDefaultIntraMatrix);
  EXPECT_EQ(b[0], 1000);  // DC untouched
  EXPECT_EQ(b[1], 100);   // 32 x 100 / 32
  EXPECT_EQ(b[2], -84);   // -3200 / 38 toward zero
  std::int16_t c[64] = {};
  c[1] = 100;
  QuantisePlain(c, QuantiserScale(8, 1), kDefaultIntraMatrix);
  EXPECT_EQ(c[1], 12);  // 3200 / 256, truncated
  for (int i = 2; i < 64; ++i) EXPECT_EQ(c[i], 0);
  // Step 8 at position 1 (scale 8, W 16): every fraction of a step is cut
  // off, the same in both signs.
  for (auto [f, q] : {std::pair{7, 0}, std::pair{8, 1}, std::pair{15, 1}, std::pair{-7, 0}, std::pair{-15, -1},
                      std::pair{-16, -2}, std::pair{32767, 4095}, std::pair{-32768, -4096}}) {
    std::int16_t d[64] = {};
    d[1] = static_cast<std::int16_t>(f);
    QuantisePlain(d, 8, kDefaultIntraMatrix);
    EXPECT_EQ(d[1], q) << f;
  }
}

TEST(KvifQuantiser, SimdMultipliersFollowTheReciprocalsOfScaleAndWeight) {
  // The companion of the scale: 32768 / scale, 32767 for scale 1, 0 for 0.
  EXPECT_EQ(QuantiserReciprocal(0), 0);
  EXPECT_EQ(QuantiserReciprocal(1), 32767);
  EXPECT_EQ(QuantiserReciprocal(8), 4096);
  EXPECT_EQ(QuantiserReciprocal(112), 292);
  std::uint16_t m[64];
  BuildQuantiserMultipliers(m, kCompressionMatrix, 1);
  EXPECT_EQ(m[0], 32764);  // ((32767 x 16383) >> 16) x 4
  EXPECT_EQ(m[1], 32764);  // ((32767 x 16384) >> 16) x 4
  EXPECT_EQ(m[63], 6312);  // ((32767 x 3158) >> 16) x 4
  BuildQuantiserMultipliers(m, kCompressionMatrix, 8);
  EXPECT_EQ(m[0], 32764);  // the DC keeps 32767 in place of S
  EXPECT_EQ(m[1], 4096);   // ((4096 x 16384) >> 16) x 4
  EXPECT_EQ(m[2], 3448);   // ((4096 x 13797) >> 16) x 4
  for (int code = 0; code < 32; ++code) {
    const int scale = QuantiserScale(code, 1), s = QuantiserReciprocal(scale);
    BuildQuantiserMultipliers(m, kCompressionMatrix, scale);
    for (int j = 0; j < 64; ++j)
      ASSERT_EQ(m[j], ((j ? s : 32767) * kCompressionMatrix[j] >> 16) * 4) << "code " << code << " pos " << j;
  }
}

#if defined(__SSE2__)
// The SIMD quantisers' step for one value: the high half of the signed
// product, plus 2, saturated to 16 bits, then an arithmetic shift by 2.
int SimdLevel(int f8, int m) {
  int v = ((f8 * m) >> 16) + 2;
  v = v > 32767 ? 32767 : v;
  return v >> 2;
}

TEST(KvifQuantiser, SimdFormRoundsHalfUpFromItsMultipliers) {
  std::uint16_t m[64];
  BuildQuantiserMultipliers(m, kCompressionMatrix, QuantiserScale(8, 1));
  std::int16_t b[64] = {};
  b[0] = 8 * 1024;
  b[1] = 8 * 100;   // W 16: 12.5 steps, rounds up
  b[8] = -8 * 100;  // W 16: -12.5 steps, rounds up too, to -12
  b[9] = 8 * 7;     // W 16: 0.875 of a step
  b[2] = 8 * 100;   // W 19: 10.53 steps
  QuantiseSse2(b, m);
  EXPECT_EQ(b[0], 1024);  // the DC unchanged within rounding
  EXPECT_EQ(b[1], 13);
  EXPECT_EQ(b[8], -12);
  EXPECT_EQ(b[9], 1);
  EXPECT_EQ(b[2], 11);
  for (int i = 3; i < 64; ++i) {
    if (i != 8 && i != 9) {
      EXPECT_EQ(b[i], 0) << i;
    }
  }

  // Every scale, random and extreme coefficients: exactly the step above.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> coef(-32768, 32767);
  for (int code = 0; code < 32; ++code) {
    BuildQuantiserMultipliers(m, kCompressionMatrix, QuantiserScale(code, 1));
    for (int n = 0; n < 50; ++n) {
      std::int16_t in[64], out[64];
      for (int i = 0; i < 64; ++i) in[i] = static_cast<std::int16_t>(coef(rng));
      if (n == 0)
        for (int i = 0; i < 64; ++i) in[i] = static_cast<std::int16_t>(i & 1 ? 32767 : -32768);
      std::memcpy(out, in, sizeof(out));
      QuantiseSse2(out, m);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], SimdLevel(in[i], m[i])) << "code " << code << " pos " << i;
    }
  }
}
#endif

TEST(KvifDequantiser, MultipliesByScaleAndWeightWithSaturationAndMismatchControl) {
  std::int16_t b[64] = {};
  b[0] = 1024;
  b[1] = 12;
  DequantisePlain(b, QuantiserScale(8, 1), kDecompressionMatrix);
  EXPECT_EQ(b[0], 1024);
  EXPECT_EQ(b[1], 96);  // 12 x 2 x 8 x 16 / 32
  EXPECT_EQ(b[63], 1);  // the sum 1120 is even: the last coefficient becomes odd

  std::int16_t s[64] = {};
  s[0] = 8;
  s[63] = 2047;  // 2047 x 2 x 112 x 83 / 32 saturates to 2047, odd sum: untouched
  DequantisePlain(s, 112, kDecompressionMatrix);
  EXPECT_EQ(s[63], 2047);
  std::int16_t t[64] = {};
  t[0] = 7;
  t[63] = -2047;  // saturates to -2048; sum -2041 odd
  DequantisePlain(t, 112, kDecompressionMatrix);
  EXPECT_EQ(t[63], -2048);
  std::int16_t u[64] = {};
  u[0] = 8;
  u[63] = -2047;  // -2048 + 8 is even: toggled to -2047
  DequantisePlain(u, 112, kDecompressionMatrix);
  EXPECT_EQ(u[63], -2047);
}

#if defined(__SSE2__)
TEST(KvifDequantiser, Sse2GivesSixteenTimesThePlainResult) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coef(-2047, 2047), small(-20, 20), pick(0, 3);
  std::uint16_t m[64];
  for (int code = 1; code < 32; ++code) {
    const int scale = QuantiserScale(code, 1);
    BuildDequantiserMultipliers(m, kDecompressionMatrix, scale);
    for (int n = 0; n < 50; ++n) {
      std::int16_t plain[64], simd[64];
      for (int i = 0; i < 64; ++i) plain[i] = static_cast<std::int16_t>(pick(rng) == 0 ? coef(rng) : small(rng));
      plain[0] = static_cast<std::int16_t>(std::abs(plain[0]));
      std::memcpy(simd, plain, sizeof(simd));
      DequantisePlain(plain, scale, kDecompressionMatrix);
      DequantiseSse2(simd, m);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(simd[i], plain[i] * 16) << "code " << code << " pos " << i;
    }
  }
}

TEST(KvifInverseDct, Sse2IsThirtyTwoTimesPlainWithinRounding) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> coef(-300, 300), pick(0, 5);
  for (int n = 0; n < 2000; ++n) {
    std::int16_t plain[64], simd[64];
    for (int i = 0; i < 64; ++i) plain[i] = static_cast<std::int16_t>(pick(rng) == 0 ? coef(rng) : 0);
    plain[0] = static_cast<std::int16_t>(1024 + coef(rng));
    for (int i = 0; i < 64; ++i) simd[i] = static_cast<std::int16_t>(plain[i] * 16);
    InverseDctPlain(plain);
    InverseDctSse2(simd);
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(simd[i] / 32.0, plain[i], 0.55) << i;
  }
}
#endif

#if defined(__SSE2__)
TEST(KvifInverseDct, Sse2LowFrequencyBlocksAgreeWithPlain) {
  // Blocks whose coefficients all lie in the upper-left 4 x 4 take a shorter
  // path; near that boundary (one coefficient at row or column 4) the full one.
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> coef(-400, 400), pos(0, 4);
  for (int n = 0; n < 3000; ++n) {
    std::int16_t plain[64] = {}, simd[64];
    plain[0] = static_cast<std::int16_t>(1024 + coef(rng));
    for (int k = 0; k < 6; ++k) {
      const int v = pos(rng), u = pos(rng);
      if (n % 2 == 0 && (u == 4 || v == 4)) continue;
      plain[8 * v + u] = static_cast<std::int16_t>(coef(rng));
    }
    for (int i = 0; i < 64; ++i) simd[i] = static_cast<std::int16_t>(plain[i] * 16);
    InverseDctPlain(plain);
    InverseDctSse2(simd);
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(simd[i] / 32.0, plain[i], 0.55) << i;
  }
}
#endif

TEST(KvifInverseDct, ExtremeCoefficientsStayExact) {
  // Saturated coefficients of alternating sign everywhere: the plain transform
  // keeps wide intermediates (no overflow, which UBSan would catch) and still
  // matches the reference.
  std::int16_t b[64];
  double f[64], x[64];
  for (int i = 0; i < 64; ++i) f[i] = b[i] = static_cast<std::int16_t>((i & 1) ? -2048 : 2047);
  ReferenceInverse(f, x);
  InverseDctPlain(b);
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(b[i], x[i], 2.0) << i;
}

}  // namespace
}  // namespace kvif
