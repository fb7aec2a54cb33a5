// The wide inverse kernel: Dequantise_SSE2, ZigZagToNatural_SSE and InverseDctMcu_SSE2
// in one pass, two blocks at a time (one in each 128-bit half, so every step is the
// eight-lane step of those forms), the reorder as byte shuffles of whole rows. Built
// with -mavx2 and run only where the processor has it; the only header function it
// calls (the shared transpose) is static and built for AVX2, so no wide instruction
// leaks into portable code.
#include <immintrin.h>

#include <cstdint>

#include "codecs/common/transpose_avx2.h"
#include "codecs/mjpeg/engine/forward_kernels.h"  // kNaturalOfZigZag, NoMcuStage
#include "codecs/mjpeg/engine/inverse_kernels.h"

namespace kvmj {
namespace {

// The MPEG-2 engine's inverse matrix (sqrt(2) c(k) cos((2n + 1) k pi / 16) x
// 16384), the rows the SSE2 transform multiplies by.
constexpr int kCos[8] = {23170, 22725, 21406, 19265, 16384, 12872, 8866, 4520};
constexpr int cosScaled(int m) {
  m %= 32;
  if (m <= 8) return m == 8 ? 0 : kCos[m];
  if (m <= 16) return m == 16 ? -kCos[0] : -kCos[16 - m];
  if (m <= 24) return m == 24 ? 0 : -kCos[m - 16];
  return kCos[32 - m];
}
// A plain array: no library function is instantiated in this file.
struct Matrix {
  std::int16_t m[8][8];
};
constexpr Matrix makeInverse() {
  Matrix l{};
  for (int n = 0; n < 8; ++n)
    for (int k = 0; k < 8; ++k) l.m[n][k] = static_cast<std::int16_t>(k == 0 ? 16384 : cosScaled((2 * n + 1) * k));
  return l;
}
constexpr auto kInverse = makeInverse();

inline __m256i pair(std::int16_t a, std::int16_t b) {
  return _mm256_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(a)) |
                           (static_cast<int>(static_cast<std::uint16_t>(b)) << 16));
}

template <int Shift>
inline __m256i round(__m256i lo, __m256i hi) {
  const __m256i r = _mm256_set1_epi32(1 << (Shift - 1));
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, r), Shift),
                            _mm256_srai_epi32(_mm256_add_epi32(hi, r), Shift));
}

template <int Shift>
inline void inversePass(const __m256i* in, __m256i* out) {
  const __m256i e04l = _mm256_unpacklo_epi16(in[0], in[4]), e04h = _mm256_unpackhi_epi16(in[0], in[4]);
  const __m256i e26l = _mm256_unpacklo_epi16(in[2], in[6]), e26h = _mm256_unpackhi_epi16(in[2], in[6]);
  const __m256i o13l = _mm256_unpacklo_epi16(in[1], in[3]), o13h = _mm256_unpackhi_epi16(in[1], in[3]);
  const __m256i o57l = _mm256_unpacklo_epi16(in[5], in[7]), o57h = _mm256_unpackhi_epi16(in[5], in[7]);
  for (int n = 0; n < 4; ++n) {
    const std::int16_t* l = kInverse.m[n];
    const __m256i c04 = pair(l[0], l[4]), c26 = pair(l[2], l[6]), c13 = pair(l[1], l[3]), c57 = pair(l[5], l[7]);
    const __m256i el = _mm256_add_epi32(_mm256_madd_epi16(e04l, c04), _mm256_madd_epi16(e26l, c26));
    const __m256i eh = _mm256_add_epi32(_mm256_madd_epi16(e04h, c04), _mm256_madd_epi16(e26h, c26));
    const __m256i ol = _mm256_add_epi32(_mm256_madd_epi16(o13l, c13), _mm256_madd_epi16(o57l, c57));
    const __m256i oh = _mm256_add_epi32(_mm256_madd_epi16(o13h, c13), _mm256_madd_epi16(o57h, c57));
    out[n] = round<Shift>(_mm256_add_epi32(el, ol), _mm256_add_epi32(eh, oh));
    out[7 - n] = round<Shift>(_mm256_sub_epi32(el, ol), _mm256_sub_epi32(eh, oh));
  }
}

// Inputs 4 to 7 all zero: the same sums without the zero products.
template <int Shift>
inline void inversePassLow(const __m256i* in, __m256i* out) {
  const __m256i e02l = _mm256_unpacklo_epi16(in[0], in[2]), e02h = _mm256_unpackhi_epi16(in[0], in[2]);
  const __m256i o13l = _mm256_unpacklo_epi16(in[1], in[3]), o13h = _mm256_unpackhi_epi16(in[1], in[3]);
  for (int n = 0; n < 4; ++n) {
    const std::int16_t* l = kInverse.m[n];
    const __m256i c02 = pair(l[0], l[2]), c13 = pair(l[1], l[3]);
    const __m256i el = _mm256_madd_epi16(e02l, c02), eh = _mm256_madd_epi16(e02h, c02);
    const __m256i ol = _mm256_madd_epi16(o13l, c13), oh = _mm256_madd_epi16(o13h, c13);
    out[n] = round<Shift>(_mm256_add_epi32(el, ol), _mm256_add_epi32(eh, oh));
    out[7 - n] = round<Shift>(_mm256_sub_epi32(el, ol), _mm256_sub_epi32(eh, oh));
  }
}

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
      inversePassLow<11>(r, t);
    else
      inversePass<11>(r, t);
    codec_simd::Transpose8x8Pair(t);
    if (low)
      inversePassLow<15>(t, r);
    else
      inversePass<15>(t, r);
    for (int i = 0; i < 8; ++i) {
      const __m256i v = _mm256_srai_epi16(r[i], 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(first) + i, _mm256_castsi256_si128(v));
      if (both) _mm_storeu_si128(reinterpret_cast<__m128i*>(second) + i, _mm256_extracti128_si256(v, 1));
    }
  }
  return 0;
}

}  // namespace kvmj
