// SIMD forward kernels. Every x86-64 processor has SSE2, so the MMX- and
// SSE-named variants run these eight-lane sequences; the results are the ones
// the narrower forms give.
#include <emmintrin.h>

#include "codecs/mjpeg/engine/forward_kernels.h"

namespace kvmj {
namespace {

inline __m128i mulhi(__m128i a, std::int16_t t) { return _mm_mulhi_epi16(a, _mm_set1_epi16(t)); }
// (a x t) >> 15, kept to 16 bits: the high half doubled plus the low half's top bit.
inline __m128i mul15(__m128i a, std::int16_t t) {
  const __m128i c = _mm_set1_epi16(t);
  return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, c), 1), _mm_srli_epi16(_mm_mullo_epi16(a, c), 15));
}
inline __m128i add(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i sub(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }

// The 1-D transform on eight lanes at once; x[i] holds input i of every lane.
void fdct8(__m128i* x, const std::int16_t* T) {
  const __m128i S0 = add(add(add(x[0], x[3]), x[4]), x[7]), S1 = add(add(add(x[1], x[2]), x[5]), x[6]);
  const __m128i E = add(sub(sub(x[0], x[3]), x[4]), x[7]), D = add(sub(sub(x[1], x[2]), x[5]), x[6]);
  const __m128i D07 = sub(x[0], x[7]), D34 = sub(x[3], x[4]), D16 = sub(x[1], x[6]), D25 = sub(x[2], x[5]);
  const __m128i P1 = mulhi(D34, T[4]), P2 = mulhi(D07, T[5]), P3 = mul15(add(D07, D34), T[6]);
  const __m128i F = sub(sub(P3, P1), P2), J = sub(P2, P1);
  const __m128i Q1 = mulhi(D25, T[7]), Q2 = mulhi(D16, T[8]), Q3 = mul15(add(D16, D25), T[9]);
  const __m128i I = sub(sub(Q3, Q1), Q2), K = sub(Q1, Q2);
  const __m128i R1 = mulhi(D, T[1]), R2 = mulhi(E, T[2]), R3 = mul15(add(E, D), T[3]);
  x[0] = mulhi(add(S0, S1), T[0]);
  x[4] = mulhi(sub(S0, S1), T[0]);
  x[2] = sub(sub(R3, R1), R2);
  x[6] = sub(R2, R1);
  x[1] = add(F, I);
  x[7] = add(J, K);
  x[3] = mul15(sub(sub(add(F, J), I), K), T[10]);
  x[5] = mul15(add(sub(sub(F, J), I), K), T[10]);
}

void transpose(__m128i* r) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

int quantiseSimd(const FieldParams* p, McuBlocks* mcu) {
  if (p->tableCount != 2) return 0;
  const int luma = LumaBlocks(*p), all = luma + CbBlocks(*p) + CrBlocks(*p);
  const __m128i four = _mm_set1_epi16(4);
  for (int b = 0; b < all && b < mcu->blockCount; ++b) {
    const auto* r = reinterpret_cast<const __m128i*>(p->reciprocals + (b < luma ? 0 : 64));
    auto* v = reinterpret_cast<__m128i*>(mcu->coefficients + 64 * b);
    for (int i = 0; i < 8; ++i) {
      const __m128i c = _mm_load_si128(v + i);
      const __m128i q = _mm_mulhi_epi16(_mm_adds_epi16(c, c), _mm_loadu_si128(r + i));
      _mm_store_si128(v + i, _mm_srai_epi16(_mm_adds_epi16(q, four), 3));
    }
  }
  return 0;
}

}  // namespace

int FdctMcu_MMX(McuBlocks* mcu) {
  const std::int16_t* T = ForwardDctConstants().t;
  for (unsigned b = 0; b < mcu->blockCount; ++b) {
    auto* v = reinterpret_cast<__m128i*>(mcu->coefficients + 64 * b);
    __m128i x[8];
    for (int i = 0; i < 8; ++i) x[i] = _mm_loadu_si128(v + i);
    fdct8(x, T);  // columns: lane c of row vector i is entry 8i + c
    transpose(x);
    fdct8(x, T);  // rows
    transpose(x);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(v + i, x[i]);
  }
  return 0;
}

// The same permutation, fully unrolled: each move is a load and a store at
// fixed offsets, then the block goes back with whole-row stores.
int ZigZagReorder_SSE(McuBlocks* mcu) {
  for (unsigned b = 0; b < mcu->blockCount; ++b) {
    std::int16_t* block = mcu->coefficients + 64 * b;
    alignas(16) std::int16_t out[64];
#pragma GCC unroll 64
    for (int k = 0; k < 64; ++k) out[k] = block[kNaturalOfZigZag[k]];
    for (int i = 0; i < 8; ++i)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(block) + i, _mm_load_si128(reinterpret_cast<const __m128i*>(out) + i));
  }
  return 0;
}

int Quantise_MMX(const FieldParams* p, McuBlocks* mcu) { return quantiseSimd(p, mcu); }
int Quantise_SSE2(const FieldParams* p, McuBlocks* mcu) { return quantiseSimd(p, mcu); }

}  // namespace kvmj
