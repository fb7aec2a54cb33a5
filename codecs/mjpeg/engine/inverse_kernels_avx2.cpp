// The wide inverse kernels: Dequantise_SSE2, ZigZagToNatural_SSE and InverseDctMcu_SSE2
// (or, for the plain family, Dequantise, ZigZagToNatural and InverseDctMcu) in one
// pass, two blocks at a time (one in each 128-bit half, so every step is the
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


// The plain inverse DCT's 1-D step on sixteen lanes, bit for bit. Its first
// products are sums of two 32-bit products taken >> 16: madd gives them exactly
// (a x c1 + b x c2), or, where b is zero, mulhi. Its second products multiply
// sums of those that stay within 16 bits (every |O| sum is at most 32140 for
// any 16-bit input), and only their low 16 bits reach the 16-bit results.
template <int C1, int C2>
inline __m256i pairProduct(__m256i a, __m256i b) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(C2) << 16) | (static_cast<unsigned>(C1) & 0xFFFFu)));
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k);
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
}
template <int C>
inline __m256i mulhi(__m256i a) { return _mm256_mulhi_epi16(a, _mm256_set1_epi16(static_cast<short>(C))); }
// (a x C) >> 15, low 16 bits: the high product doubled plus the low product's top bit.
template <int C>
inline __m256i mul15(__m256i a) {
  const __m256i c = _mm256_set1_epi16(static_cast<short>(C));
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(a, c), 1), _mm256_srli_epi16(_mm256_mullo_epi16(a, c), 15));
}

// Low: inputs 4 to 7 are zero in every lane.
template <bool Low>
__attribute__((always_inline)) inline void plainPass(__m256i* x) {
  constexpr int C1 = 32138, C2 = 30274, C3 = 27246, C4 = 23170, C5 = 18205, C6 = 12540, C7 = 6393;
  auto add = [](__m256i a, __m256i b) { return _mm256_add_epi16(a, b); };
  auto sub = [](__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); };
  __m256i E0, E1, E2, E3, O0, O1, O2, O3;
  if (Low) {
    E0 = E1 = mulhi<C4>(x[0]);
    E2 = mulhi<C2>(x[2]), E3 = mulhi<C6>(x[2]);
    O0 = mulhi<C1>(x[1]), O1 = mulhi<C7>(x[1]);
    O2 = mulhi<C3>(x[3]), O3 = mulhi<-C5>(x[3]);
  } else {
    E0 = pairProduct<C4, C4>(x[0], x[4]), E1 = pairProduct<C4, -C4>(x[0], x[4]);
    E2 = pairProduct<C2, C6>(x[2], x[6]), E3 = pairProduct<C6, -C2>(x[2], x[6]);
    O0 = pairProduct<C1, C7>(x[1], x[7]), O1 = pairProduct<C7, -C1>(x[1], x[7]);
    O2 = pairProduct<C3, C5>(x[3], x[5]), O3 = pairProduct<-C5, C3>(x[3], x[5]);
  }
  const __m256i U = mul15<C4>(add(O0, O1)), A = mul15<C4>(sub(O0, O1));
  const __m256i W = mul15<C4>(add(O2, O3)), B = mul15<C4>(sub(O3, O2));
  const __m256i e02 = add(E0, E2), f02 = sub(E0, E2), e13 = add(E1, E3), f13 = sub(E1, E3);
  const __m256i o02 = add(O0, O2), o13 = add(O1, O3), uw = sub(U, W), ab = add(A, B);
  x[0] = add(e02, o02);
  x[1] = add(e13, uw);
  x[2] = add(f13, ab);
  x[3] = add(f02, o13);
  x[4] = sub(f02, o13);
  x[5] = sub(f13, ab);
  x[6] = sub(e13, uw);
  x[7] = sub(e02, o02);
}

template <bool PlainFamily>
int dequantiseReorderInverse(const FieldParams* p, McuBlocks* mcu) {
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
    // Natural order; for the SSE2 transform doubled (saturating) and back to
    // whole coefficients as it takes them.
    __m256i r[8], t[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      __m256i row = zero;
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i)
        if (kMasks.used[j][i])
          row = _mm256_or_si256(row, _mm256_shuffle_epi8(z[i], _mm256_load_si256(
                                                               reinterpret_cast<const __m256i*>(kMasks.mask[j][i]))));
      r[j] = PlainFamily ? row : _mm256_srai_epi16(_mm256_adds_epi16(row, row), 4);
    }
    // Both blocks hold no more than their upper-left 4 x 4: the short passes.
    const __m256i high = _mm256_or_si256(_mm256_or_si256(r[4], r[5]), _mm256_or_si256(r[6], r[7]));
    __m256i right = _mm256_or_si256(_mm256_or_si256(r[0], r[1]), _mm256_or_si256(r[2], r[3]));
    right = _mm256_srli_si256(right, 8);
    const bool low = _mm256_testz_si256(_mm256_or_si256(high, right), _mm256_or_si256(high, right)) != 0;
    if (PlainFamily) {
      // Rows first, then columns, as InverseDctMcu; a row of zeros stays zeros.
      codec_simd::Transpose8x8Pair(r);
      if (low)
        plainPass<true>(r);
      else
        plainPass<false>(r);
      codec_simd::Transpose8x8Pair(r);
      if (low)
        plainPass<true>(r);
      else
        plainPass<false>(r);
      for (int i = 0; i < 8; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first) + i, _mm256_castsi256_si128(r[i]));
        if (both) _mm_storeu_si128(reinterpret_cast<__m128i*>(second) + i, _mm256_extracti128_si256(r[i], 1));
      }
      continue;
    }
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

}  // namespace

int DequantiseReorderInverse_AVX2(const FieldParams* p, McuBlocks* mcu) {
  return dequantiseReorderInverse<false>(p, mcu);
}
int DequantiseReorderInversePlain_AVX2(const FieldParams* p, McuBlocks* mcu) {
  return dequantiseReorderInverse<true>(p, mcu);
}

}  // namespace kvmj
