// The wide forward kernels: FdctMcu_MMX, ZigZagReorder_SSE and Quantise_SSE2 (or,
// for the plain family, FdctMcu, ZigZagReorder and Quantise) in one pass, two blocks at a time (one in each 128-bit half, so every step is the eight-lane
// step of those forms), the reorder as byte shuffles of whole rows. Built with -mavx2
// and run only where the processor has it; the only header function it calls (the
// shared transpose) is static and built for AVX2, so no wide instruction leaks into
// portable code.
#include <immintrin.h>


#include "codecs/common/transpose_avx2.h"
#include "codecs/mjpeg/engine/forward_kernels.h"

namespace kvmj {
namespace {

inline __m256i mulhi(__m256i a, std::int16_t t) { return _mm256_mulhi_epi16(a, _mm256_set1_epi16(t)); }
inline __m256i mul15(__m256i a, std::int16_t t) {
  const __m256i c = _mm256_set1_epi16(t);
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(a, c), 1),
                         _mm256_srli_epi16(_mm256_mullo_epi16(a, c), 15));
}
inline __m256i add(__m256i a, __m256i b) { return _mm256_adds_epi16(a, b); }
inline __m256i sub(__m256i a, __m256i b) { return _mm256_subs_epi16(a, b); }

__attribute__((always_inline)) inline void fdct8(__m256i* x, const std::int16_t* T) {
  const __m256i S0 = add(add(add(x[0], x[3]), x[4]), x[7]), S1 = add(add(add(x[1], x[2]), x[5]), x[6]);
  const __m256i E = add(sub(sub(x[0], x[3]), x[4]), x[7]), D = add(sub(sub(x[1], x[2]), x[5]), x[6]);
  const __m256i D07 = sub(x[0], x[7]), D34 = sub(x[3], x[4]), D16 = sub(x[1], x[6]), D25 = sub(x[2], x[5]);
  const __m256i P1 = mulhi(D34, T[4]), P2 = mulhi(D07, T[5]), P3 = mul15(add(D07, D34), T[6]);
  const __m256i F = sub(sub(P3, P1), P2), J = sub(P2, P1);
  const __m256i Q1 = mulhi(D25, T[7]), Q2 = mulhi(D16, T[8]), Q3 = mul15(add(D16, D25), T[9]);
  const __m256i I = sub(sub(Q3, Q1), Q2), K = sub(Q1, Q2);
  const __m256i R1 = mulhi(D, T[1]), R2 = mulhi(E, T[2]), R3 = mul15(add(E, D), T[3]);
  x[0] = mulhi(add(S0, S1), T[0]);
  x[4] = mulhi(sub(S0, S1), T[0]);
  x[2] = sub(sub(R3, R1), R2);
  x[6] = sub(R2, R1);
  x[1] = add(F, I);
  x[7] = add(J, K);
  x[3] = mul15(sub(sub(add(F, J), I), K), T[10]);
  x[5] = mul15(add(sub(sub(F, J), I), K), T[10]);
}

// Byte shuffles that take zig-zag row j's coefficients out of natural row i
// (-128 where another row supplies the coefficient), the same in both halves.
struct ZigZagMasks {
  alignas(32) std::int8_t mask[8][8][32];
  bool used[8][8];
};
constexpr ZigZagMasks makeMasks() {
  ZigZagMasks m{};
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      m.used[j][i] = false;
      for (int p = 0; p < 8; ++p) {
        const int n = kNaturalOfZigZag[8 * j + p];
        const bool here = n / 8 == i;
        m.used[j][i] = m.used[j][i] || here;
        for (int half = 0; half < 2; ++half) {
          m.mask[j][i][16 * half + 2 * p] = static_cast<std::int8_t>(here ? 2 * (n % 8) : -128);
          m.mask[j][i][16 * half + 2 * p + 1] = static_cast<std::int8_t>(here ? 2 * (n % 8) + 1 : -128);
        }
      }
    }
  return m;
}
constexpr ZigZagMasks kMasks = makeMasks();

inline __m256i loadPair(const std::int16_t* a, const std::int16_t* b, int row) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a) + row)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b) + row), 1);
}

// Quantise's two steps: the product rounded to nearest (mulhrs is (a x b + 16384)
// >> 15 held to 16 bits, as the plain form's cast), then (q + 4) >> 3 without
// saturating, as floor(q / 8) plus one where q mod 8 is 4 or more.
inline __m256i quantisePlain(__m256i c, __m256i reciprocal) {
  const __m256i q = _mm256_mulhrs_epi16(c, reciprocal);
  const __m256i up = _mm256_srli_epi16(_mm256_add_epi16(_mm256_and_si256(q, _mm256_set1_epi16(7)), _mm256_set1_epi16(4)), 3);
  return _mm256_add_epi16(_mm256_srai_epi16(q, 3), up);
}

// Quantise_SSE2's: the doubled coefficient's high product, rounded down.
inline __m256i quantiseSimd(__m256i c, __m256i reciprocal) {
  const __m256i q = _mm256_mulhi_epi16(_mm256_adds_epi16(c, c), reciprocal);
  return _mm256_srai_epi16(_mm256_adds_epi16(q, _mm256_set1_epi16(4)), 3);
}

template <bool PlainFamily>
int fdctReorderQuantise(const FieldParams* p, McuBlocks* mcu) {
  const std::int16_t* T = ForwardDctConstants().t;
  const int luma = p->sampling[0] * p->sampling[1];
  const int all = luma + p->sampling[2] * p->sampling[3] + p->sampling[4] * p->sampling[5];
  // Quantise_SSE2 leaves the record unquantised without two tables, and blocks past the MCU's own.
  const int quantised = p->tableCount == 2 ? (all < mcu->blockCount ? all : mcu->blockCount) : 0;
  for (unsigned b = 0; b < mcu->blockCount; b += 2) {
    const bool pair = b + 1 < mcu->blockCount;
    std::int16_t* first = mcu->coefficients + 64 * b;
    std::int16_t* second = pair ? first + 64 : first;
    __m256i x[8];
    for (int i = 0; i < 8; ++i) x[i] = loadPair(first, second, i);
    fdct8(x, T);
    codec_simd::Transpose8x8Pair(x);
    fdct8(x, T);
    codec_simd::Transpose8x8Pair(x);
    __m256i z[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      __m256i row = _mm256_setzero_si256();
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i)
        if (kMasks.used[j][i])
          row = _mm256_or_si256(row, _mm256_shuffle_epi8(x[i], _mm256_load_si256(
                                                               reinterpret_cast<const __m256i*>(kMasks.mask[j][i]))));
      z[j] = row;
    }
    const bool q0 = static_cast<int>(b) < quantised, q1 = static_cast<int>(b) + 1 < quantised;
    if (q0 || q1) {
      const std::int16_t* r0 = p->reciprocals + (static_cast<int>(b) < luma ? 0 : 64);
      const std::int16_t* r1 = p->reciprocals + (static_cast<int>(b) + 1 < luma ? 0 : 64);
      // A half whose block is not quantised keeps its value: the other half's
      // result is chosen by a lane mask.
      const __m256i keep = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi16(q0 ? 0 : -1)),
                                                   _mm_set1_epi16(q1 ? 0 : -1), 1);
      for (int i = 0; i < 8; ++i) {
        const __m256i v = PlainFamily ? quantisePlain(z[i], loadPair(r0, r1, i)) : quantiseSimd(z[i], loadPair(r0, r1, i));
        z[i] = _mm256_blendv_epi8(v, z[i], keep);
      }
    }
    for (int i = 0; i < 8; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(first) + i, _mm256_castsi256_si128(z[i]));
      if (pair) _mm_storeu_si128(reinterpret_cast<__m128i*>(second) + i, _mm256_extracti128_si256(z[i], 1));
    }
  }
  return 0;
}

}  // namespace

int FdctReorderQuantise_AVX2(const FieldParams* p, McuBlocks* mcu) { return fdctReorderQuantise<false>(p, mcu); }
int FdctReorderQuantisePlain_AVX2(const FieldParams* p, McuBlocks* mcu) { return fdctReorderQuantise<true>(p, mcu); }

int NoMcuStage(McuBlocks*) { return 0; }

}  // namespace kvmj
