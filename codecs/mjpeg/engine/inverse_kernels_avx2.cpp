// The wide inverse kernel: Dequantise_SSE2, ZigZagToNatural_SSE and InverseDctMcu_SSE2
// in one pass, two blocks at a time (one in each 128-bit half, so every step is the
// eight-lane step of those forms), the reorder as byte shuffles of whole rows. Built
// with -mavx2 and run only where the processor has it; the only header function it
// calls (the shared transpose) is static and built for AVX2, so no wide instruction
// leaks into portable code.
#include <immintrin.h>

#include <cstdint>

#include "codecs/common/inverse_dct_avx2.h"
#include "codecs/common/transpose_avx2.h"
#include "codecs/mjpeg/engine/forward_kernels.h"  // kNaturalOfZigZag, NoMcuStage
#include "codecs/mjpeg/engine/inverse_kernels.h"

namespace kvmj {
namespace {

namespace idct = codec_simd::inverse_dct;

// Byte shuffles that take natural row j's coefficients out of zig-zag row i
// (-128 where another row supplies the coefficient), the same in both halves.
struct NaturalMasks {
  alignas(32) std::int8_t mask[8][8][32];
  bool used[8][8];
};
constexpr NaturalMasks makeMasks() {
  int zigZagOf[64] = {};
  for (int k = 0; k < 64; ++k) zigZagOf[kNaturalOfZigZag[k]] = k;
  NaturalMasks m{};
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      m.used[j][i] = false;
      for (int p = 0; p < 8; ++p) {
        const int z = zigZagOf[8 * j + p];
        const bool here = z / 8 == i;
        m.used[j][i] = m.used[j][i] || here;
        for (int half = 0; half < 2; ++half) {
          m.mask[j][i][16 * half + 2 * p] = static_cast<std::int8_t>(here ? 2 * (z % 8) : -128);
          m.mask[j][i][16 * half + 2 * p + 1] = static_cast<std::int8_t>(here ? 2 * (z % 8) + 1 : -128);
        }
      }
    }
  return m;
}
constexpr NaturalMasks kMasks = makeMasks();

inline __m256i loadPair(const std::int16_t* a, const std::int16_t* b, int row) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a) + row)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b) + row), 1);
}

}  // namespace

int DequantiseReorderInverse_AVX2(const FieldParams* p, McuBlocks* mcu) {
  if (!mcu || !mcu->coefficients) return 0;
  const int luma = p->sampling[0] * p->sampling[1];
  const int all = luma + p->sampling[2] * p->sampling[3] + p->sampling[4] * p->sampling[5];
  const int dequantised = all < mcu->blockCount ? all : mcu->blockCount;
  const __m256i zero = _mm256_setzero_si256();
  for (unsigned b = 0; b < mcu->blockCount; b += 2) {
    const bool both = b + 1 < mcu->blockCount;
    std::int16_t* first = mcu->coefficients + 64 * b;
    std::int16_t* second = both ? first + 64 : first;
    __m256i z[8];
    for (int i = 0; i < 8; ++i) z[i] = loadPair(first, second, i);
    const bool d0 = static_cast<int>(b) < dequantised, d1 = static_cast<int>(b) + 1 < dequantised;
    if (d0 || d1) {
      // A half whose block is not dequantised keeps its value (multiplied by one).
      const __m128i one = _mm_set1_epi16(1);
      const std::int16_t* q0 = p->quant + (static_cast<int>(b) < luma ? 0 : 64);
      const std::int16_t* q1 = p->quant + (static_cast<int>(b) + 1 < luma ? 0 : 64);
      for (int i = 0; i < 8; ++i) {
        const __m128i lo = d0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0) + i) : one;
        const __m128i hi = d1 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(q1) + i) : one;
        z[i] = _mm256_mullo_epi16(z[i], _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1));
      }
    }
    // Natural order, doubled (saturating) and back to whole coefficients as the
    // SSE2 transform takes them.
    __m256i r[8], t[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      __m256i row = zero;
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i)
        if (kMasks.used[j][i])
          row = _mm256_or_si256(row, _mm256_shuffle_epi8(z[i], _mm256_load_si256(
                                                               reinterpret_cast<const __m256i*>(kMasks.mask[j][i]))));
      r[j] = _mm256_srai_epi16(_mm256_adds_epi16(row, row), 4);
    }
    // The short pass only when both blocks hold no more than their upper-left 4 x 4.
    const __m256i high = _mm256_or_si256(_mm256_or_si256(r[4], r[5]), _mm256_or_si256(r[6], r[7]));
    __m256i right = _mm256_or_si256(_mm256_or_si256(r[0], r[1]), _mm256_or_si256(r[2], r[3]));
    right = _mm256_srli_si256(right, 8);
    const bool low = _mm256_testz_si256(_mm256_or_si256(high, right), _mm256_or_si256(high, right)) != 0;
    codec_simd::Transpose8x8Pair(r);
    if (low)
      idct::PassLow<11>(r, t);
    else
      idct::Pass<11>(r, t);
    codec_simd::Transpose8x8Pair(t);
    if (low)
      idct::PassLow<15>(t, r);
    else
      idct::Pass<15>(t, r);
    for (int i = 0; i < 8; ++i) {
      const __m256i v = _mm256_srai_epi16(r[i], 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(first) + i, _mm256_castsi256_si128(v));
      if (both) _mm_storeu_si128(reinterpret_cast<__m128i*>(second) + i, _mm256_extracti128_si256(v, 1));
    }
  }
  return 0;
}

}  // namespace kvmj
