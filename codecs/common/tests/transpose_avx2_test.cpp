// The shared wide transpose: both halves turned about their own diagonals,
// nothing carried from one half to the other. Skipped without AVX2.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "codecs/common/transpose_avx2.h"

namespace {

[[gnu::target("avx2")]] void TransposeRows(const std::int16_t (*in)[16], std::int16_t (*out)[16]) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i]));
  codec_simd::Transpose8x8Pair(r);
  for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[i]), r[i]);
}

TEST(CodecSimd, Transpose8x8PairTurnsEachHalfAboutItsDiagonal) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  // Row i, column j of half h holds a value unique to (h, i, j), the sign bit
  // included, so a lane taken from the wrong place or half shows.
  std::int16_t in[8][16], out[8][16];
  for (int i = 0; i < 8; ++i)
    for (int h = 0; h < 2; ++h)
      for (int j = 0; j < 8; ++j) in[i][8 * h + j] = static_cast<std::int16_t>(0x8000 | (h << 12) | (i << 4) | j);
  TransposeRows(in, out);
  for (int i = 0; i < 8; ++i)
    for (int h = 0; h < 2; ++h)
      for (int j = 0; j < 8; ++j) EXPECT_EQ(out[i][8 * h + j], in[j][8 * h + i]) << i << " " << h << " " << j;
}

}  // namespace
