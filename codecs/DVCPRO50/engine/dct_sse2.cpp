// The fixed-point forward transforms eight lanes at a time: the same
// saturating adds, truncating high-half products and wrapping doublings as the
// plain code, in the same order, so the results are the same bit for bit.
#include <immintrin.h>

#include "codecs/DVCPRO50/engine/dct_classifier.h"
#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/common/avx2_region.h"
#include "codecs/common/transpose_avx2.h"

namespace kvdv {
namespace {

using V = __m128i;

// Saturation has to match the plain Add. A wrapping add would turn 30000 + 10000 into -25536.
inline V Add(V a, V b) { return _mm_adds_epi16(a, b); }
inline V Sub(V a, V b) { return _mm_subs_epi16(a, b); }
// Takes the high half of the signed product, the same rounding down as the plain shift by 16. The
// constants come from a 16-bit table, so the cast loses nothing.
inline V Mul(V a, int c) { return _mm_mulhi_epi16(a, _mm_set1_epi16(static_cast<short>(c))); }
// This one wraps, as the plain doubling does. A saturating version would differ for inputs beyond
// 16383 or below -16384.
inline V Dbl(V a) { return _mm_slli_epi16(a, 1); }

constexpr const std::int16_t* kDct = DctConstants;

// Each register holds one row, so a single call transforms eight columns side by side. The steps
// must stay in line with the plain Dct8 and the 256-bit one below, since saturation and truncation
// make the order count.
void Dct8(V* x) {
  const V x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
  const V d = Sub(x0, x7), e3 = Sub(x4, x3), e2 = Sub(x5, x2), e1 = Sub(x6, x1);
  const V t = Add(d, e3);
  const V P = Add(Mul(d, kDct[0]), Mul(t, kDct[1]));
  const V Q = Add(Mul(Dbl(e3), kDct[2]), Mul(t, kDct[1]));
  const V u = Add(e2, e1);
  const V R = Add(Mul(e2, kDct[3]), Mul(u, kDct[4]));
  const V S = Sub(Mul(Dbl(e1), kDct[5]), Mul(u, kDct[4]));
  const V pr = Sub(P, R), qs = Sub(Q, S);
  x[3] = Add(P, R);
  x[5] = Add(Q, S);
  x[1] = Mul(Dbl(Add(pr, qs)), kDct[6]);
  x[7] = Mul(Dbl(Sub(pr, qs)), kDct[6]);
  const V s07 = Add(x0, x7), s16 = Add(x1, x6), s25 = Add(x2, x5), s34 = Add(x3, x4);
  const V a = Sub(s07, s34), b = Sub(s16, s25);
  x[0] = Mul(Add(Add(Add(s07, s16), s34), s25), kDct[10]);
  x[4] = Mul(Sub(Add(Sub(s07, s16), s34), s25), kDct[10]);
  const V ab = Add(a, b);
  x[2] = Add(Mul(a, kDct[7]), Mul(ab, kDct[8]));
  x[6] = Add(Mul(Dbl(b), kDct[9]), Mul(ab, kDct[8]));
}

// Works on four registers, so a 2-4-8 block needs two calls: one for the sums and one for the
// differences.
void Dct4(V* f) {
  const V f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3];
  const V a = Sub(f0, f3), b = Sub(f1, f2), ab = Add(a, b);
  f[1] = Add(Mul(a, kDct[7]), Mul(ab, kDct[8]));
  f[3] = Add(Mul(Dbl(b), kDct[9]), Mul(ab, kDct[8]));
  // Scaling before combining keeps the two separate truncations of the plain version.
  const V g = Mul(Add(f0, f3), kDct[10]), h = Mul(Add(f1, f2), kDct[10]);
  f[0] = Add(g, h);
  f[2] = Sub(g, h);
}

// Interleaves 16-, 32- and then 64-bit units. After the first two steps b0 holds column 0 of rows
// 0 to 3, then their column 1, and b4 the same for rows 4 to 7, so joining their low halves gives
// all of column 0 as r[0].
void Transpose(V* r) {
  const V a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const V a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const V a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const V a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const V b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const V b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const V b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const V b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4), r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5), r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6), r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7), r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Expects registers that have been through the column stage. Dct8 works only down the registers,
// so the block is turned for the row stage and turned back before the weights, which are stored
// row by row.
void Finish(V* r, std::int16_t* block, const std::array<std::int16_t, 64>& weights) {
  Transpose(r);
  Dct8(r);
  Transpose(r);
  const V four = _mm_set1_epi16(4);
  for (int i = 0; i < 8; ++i) {
    const V w = _mm_loadu_si128(reinterpret_cast<const V*>(weights.data() + 8 * i));
    // The 4 added before the shift by 3 rounds to nearest, so a weighted value of 12 gives 2 and
    // 11 gives 1.
    _mm_storeu_si128(reinterpret_cast<V*>(block + 8 * i), _mm_srai_epi16(Add(_mm_mulhi_epi16(r[i], w), four), 3));
  }
}

}  // namespace

// The whole block is in registers before Finish stores anything, which makes working in place
// possible.
void ForwardDct88Sse2(std::int16_t* block) {
  V r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const V*>(block + 8 * i));
  Dct8(r);
  Finish(r, block, EncodeWeights88);
}

void ForwardDct248Sse2(std::int16_t* block) {
  V l[8], r[8];
  for (int i = 0; i < 8; ++i) l[i] = _mm_loadu_si128(reinterpret_cast<const V*>(block + 8 * i));
  for (int z = 0; z < 4; ++z) {
    r[z] = Add(l[2 * z], l[2 * z + 1]);
    r[z + 4] = Sub(l[2 * z], l[2 * z + 1]);
  }
  Dct4(r);
  Dct4(r + 4);
  Finish(r, block, EncodeWeights248);
}

}  // namespace kvdv

// Both transforms of one block at once: the column stages as above, then the
// 8-8 result in the low half and the 2-4-8 one in the high half of each row
// for the transposes, the row transform and the weights (every AVX2 unpack
// works within its 128-bit half, so the halves stay two separate blocks).
VANTOR_AVX2_BEGIN

namespace kvdv {
namespace {

using W = __m256i;

// These overloads differ from the earlier ones only in vector type, so the 128-bit helpers remain
// usable for the column stages below.
inline W Add(W a, W b) { return _mm256_adds_epi16(a, b); }
inline W Sub(W a, W b) { return _mm256_subs_epi16(a, b); }
inline W Mul(W a, int c) { return _mm256_mulhi_epi16(a, _mm256_set1_epi16(static_cast<short>(c))); }
inline W Dbl(W a) { return _mm256_slli_epi16(a, 1); }

// The same steps on 256-bit registers, where each half carries its own block. One call does the
// row stage of both transforms.
void Dct8(W* x) {
  const W x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
  const W d = Sub(x0, x7), e3 = Sub(x4, x3), e2 = Sub(x5, x2), e1 = Sub(x6, x1);
  const W t = Add(d, e3);
  const W P = Add(Mul(d, kDct[0]), Mul(t, kDct[1]));
  const W Q = Add(Mul(Dbl(e3), kDct[2]), Mul(t, kDct[1]));
  const W u = Add(e2, e1);
  const W R = Add(Mul(e2, kDct[3]), Mul(u, kDct[4]));
  const W S = Sub(Mul(Dbl(e1), kDct[5]), Mul(u, kDct[4]));
  const W pr = Sub(P, R), qs = Sub(Q, S);
  x[3] = Add(P, R);
  x[5] = Add(Q, S);
  x[1] = Mul(Dbl(Add(pr, qs)), kDct[6]);
  x[7] = Mul(Dbl(Sub(pr, qs)), kDct[6]);
  const W s07 = Add(x0, x7), s16 = Add(x1, x6), s25 = Add(x2, x5), s34 = Add(x3, x4);
  const W a = Sub(s07, s34), b = Sub(s16, s25);
  x[0] = Mul(Add(Add(Add(s07, s16), s34), s25), kDct[10]);
  x[4] = Mul(Sub(Add(Sub(s07, s16), s34), s25), kDct[10]);
  const W ab = Add(a, b);
  x[2] = Add(Mul(a, kDct[7]), Mul(ab, kDct[8]));
  x[6] = Add(Mul(Dbl(b), kDct[9]), Mul(ab, kDct[8]));
}


}  // namespace

// The samples are read from block alone; block248 is only written, so its former contents don't
// matter. The two must not overlap, as both are stored in the same loop.
void ForwardDctBothAvx2(std::int16_t* block, std::int16_t* block248) {
  V a[8], b[8];
  for (int i = 0; i < 8; ++i) a[i] = _mm_loadu_si128(reinterpret_cast<const V*>(block + 8 * i));
  // The sums and differences are taken before Dct8(a), which replaces the samples in a with
  // coefficients.
  for (int z = 0; z < 4; ++z) {
    b[z] = Add(a[2 * z], a[2 * z + 1]);
    b[z + 4] = Sub(a[2 * z], a[2 * z + 1]);
  }
  Dct8(a);
  Dct4(b);
  Dct4(b + 4);
  W r[8];
  // The first argument becomes the high half, so 2-4-8 sits high and 8-8 low. The weights and the
  // final stores depend on this order.
  for (int i = 0; i < 8; ++i) r[i] = _mm256_set_m128i(b[i], a[i]);
  codec_simd::Transpose8x8Pair(r);
  Dct8(r);
  codec_simd::Transpose8x8Pair(r);
  const W four = _mm256_set1_epi16(4);
  for (int i = 0; i < 8; ++i) {
    // Pairs each half with its own weights, 2-4-8 high and 8-8 low, so one multiply serves both
    // blocks.
    const W w = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const V*>(EncodeWeights248.data() + 8 * i)),
                                 _mm_loadu_si128(reinterpret_cast<const V*>(EncodeWeights88.data() + 8 * i)));
    const W out = _mm256_srai_epi16(Add(_mm256_mulhi_epi16(r[i], w), four), 3);
    _mm_storeu_si128(reinterpret_cast<V*>(block + 8 * i), _mm256_castsi256_si128(out));
    // The high half goes to block248, completing the 2-4-8 result beside the 8-8 one.
    _mm_storeu_si128(reinterpret_cast<V*>(block248 + 8 * i), _mm256_extracti128_si256(out, 1));
  }
}

}  // namespace kvdv

VANTOR_AVX2_END
