// The SSE2 form of the colour coder's MCU kernels: the same integer arithmetic
// as the portable transforms, eight columns (or, after a transpose, eight
// rows) at a time. Every product of the transforms is taken whole, two at a
// time with their sum (pmaddwd), before its shift, so each result is the
// portable one; the values kept in 16-bit lanes between the steps fit them
// (at most 13660 in the forward transform of 8-bit samples; in the inverse,
// at most 32739 after its first pass for coefficients up to
// kSse2InverseLargest; larger blocks take the portable transform).
#include "colour_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "annex_k_tables.h"
#include "dct.h"

namespace vnt::boardjpeg {

namespace {

// (c1, c2) in each 32-bit lane, for pmaddwd on lanes (a, b): a * c1 + b * c2.
inline __m128i Pair(int c1, int c2) {
  return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(c2) << 16) | (static_cast<unsigned>(c1) & 0xFFFFu)));
}

// (a * c1 + b * c2) >> 9 of each 16-bit lane, as 32-bit values (low and high four lanes).
struct Wide {
  __m128i lo, hi;
};
inline Wide MulAddShift(__m128i ab_lo, __m128i ab_hi, __m128i c) {
  return {_mm_srai_epi32(_mm_madd_epi16(ab_lo, c), 9), _mm_srai_epi32(_mm_madd_epi16(ab_hi, c), 9)};
}
// The same, back in 16-bit lanes (the caller knows the results fit).
inline __m128i MulAddShift16(__m128i ab_lo, __m128i ab_hi, __m128i c) {
  const Wide w = MulAddShift(ab_lo, ab_hi, c);
  return _mm_packs_epi32(w.lo, w.hi);
}

inline void Transpose(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4), r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5), r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6), r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7), r[7] = _mm_unpackhi_epi64(b3, b7);
}

// --------------------------------------------------------------- forward

// One forward pass over x[0..7] (each lane a column, or after the transpose a row).
template <bool kColumn>
void ForwardPass(__m128i x[8]) {
  __m128i s07, s16, s25, s34, d0, d3, p, q, t, u;
  if constexpr (kColumn) {
    s07 = _mm_slli_epi16(_mm_add_epi16(x[0], x[7]), 2);
    s16 = _mm_slli_epi16(_mm_add_epi16(x[1], x[6]), 2);
    s25 = _mm_slli_epi16(_mm_add_epi16(x[2], x[5]), 2);
    s34 = _mm_slli_epi16(_mm_add_epi16(x[3], x[4]), 2);
    d0 = _mm_slli_epi16(_mm_sub_epi16(x[0], x[7]), 2);
    d3 = _mm_slli_epi16(_mm_sub_epi16(x[3], x[4]), 2);
    p = _mm_sub_epi16(x[1], x[6]);
    q = _mm_sub_epi16(x[2], x[5]);
  } else {
    s07 = _mm_srai_epi16(_mm_add_epi16(x[0], x[7]), 1);
    s16 = _mm_srai_epi16(_mm_add_epi16(x[1], x[6]), 1);
    s25 = _mm_srai_epi16(_mm_add_epi16(x[2], x[5]), 1);
    s34 = _mm_srai_epi16(_mm_add_epi16(x[3], x[4]), 1);
    d0 = _mm_srai_epi16(_mm_sub_epi16(x[0], x[7]), 1);
    d3 = _mm_srai_epi16(_mm_sub_epi16(x[3], x[4]), 1);
    p = _mm_srai_epi16(_mm_sub_epi16(x[1], x[6]), 1);
    q = _mm_srai_epi16(_mm_sub_epi16(x[2], x[5]), 1);
  }
  constexpr int kT = kColumn ? 1448 : 362;  // t = (p + q) * kT >> 9, u = (p - q) * kT >> 9
  {
    const __m128i lo = _mm_unpacklo_epi16(p, q), hi = _mm_unpackhi_epi16(p, q);
    t = MulAddShift16(lo, hi, Pair(kT, kT));
    u = MulAddShift16(lo, hi, Pair(kT, -kT));
  }
  {
    const __m128i a = _mm_add_epi16(s07, s34), b = _mm_add_epi16(s16, s25);
    const __m128i lo = _mm_unpacklo_epi16(a, b), hi = _mm_unpackhi_epi16(a, b);
    x[0] = MulAddShift16(lo, hi, Pair(362, 362));
    x[4] = MulAddShift16(lo, hi, Pair(362, -362));
  }
  {
    const __m128i a = _mm_sub_epi16(s07, s34), b = _mm_sub_epi16(s16, s25);
    const __m128i lo = _mm_unpacklo_epi16(a, b), hi = _mm_unpackhi_epi16(a, b);
    x[2] = MulAddShift16(lo, hi, Pair(473, 196));
    x[6] = MulAddShift16(lo, hi, Pair(196, -473));
  }
  {
    const __m128i a = _mm_add_epi16(d0, t), b = _mm_add_epi16(d3, u);
    const __m128i lo = _mm_unpacklo_epi16(a, b), hi = _mm_unpackhi_epi16(a, b);
    x[1] = MulAddShift16(lo, hi, Pair(502, 100));
    x[7] = MulAddShift16(lo, hi, Pair(100, -502));
  }
  {
    const __m128i a = _mm_sub_epi16(d0, t), b = _mm_sub_epi16(d3, u);
    const __m128i lo = _mm_unpacklo_epi16(a, b), hi = _mm_unpackhi_epi16(a, b);
    x[3] = MulAddShift16(lo, hi, Pair(426, -284));
    x[5] = MulAddShift16(lo, hi, Pair(284, 426));
  }
}

// Coefficients at zigzag positions 8 * r .. 8 * r + 7 of a block held in
// column order (column j's eight values, row by row, from 8 * j on).
template <int r>
__m128i ZigzagRow(const std::int16_t* columns) {
  constexpr auto at = [](int k) { return (kZigzag[k] % 8) * 8 + kZigzag[k] / 8; };
  __m128i v = _mm_cvtsi32_si128(static_cast<std::uint16_t>(columns[at(8 * r)]));
  v = _mm_insert_epi16(v, columns[at(8 * r + 1)], 1);
  v = _mm_insert_epi16(v, columns[at(8 * r + 2)], 2);
  v = _mm_insert_epi16(v, columns[at(8 * r + 3)], 3);
  v = _mm_insert_epi16(v, columns[at(8 * r + 4)], 4);
  v = _mm_insert_epi16(v, columns[at(8 * r + 5)], 5);
  v = _mm_insert_epi16(v, columns[at(8 * r + 6)], 6);
  return _mm_insert_epi16(v, columns[at(8 * r + 7)], 7);
}

// The block in x[] (rows, samples less 128) transformed, quantised and in zigzag order.
void TransformQuantiseBlock(__m128i x[8], const CoderQuantiser& quant, std::int16_t zz[64], std::uint64_t& nonzero) {
  ForwardPass<true>(x);
  Transpose(x);
  ForwardPass<false>(x);
  // Now x[j] holds column j. (v + 4) / 8 away from zero (v + 3 for negative
  // v, then a floor shift), then |v| / d: q0 = (|v| * floor(2^16 / d)) >> 16
  // is the quotient or one less; q0 + 1 is it when (q0 + 1) * d is at most |v|.
  alignas(16) std::int16_t columns[64];
  const __m128i one = _mm_set1_epi16(1), four = _mm_set1_epi16(4);
  for (int j = 0; j < 8; ++j) {
    const __m128i v = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(x[j], four), _mm_srai_epi16(x[j], 15)), 3);
    const __m128i sign = _mm_srai_epi16(v, 15);
    const __m128i n = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
    const __m128i reciprocal = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant.columnReciprocal + 8 * j));
    const __m128i divisor = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant.columnDivisor + 8 * j));
    const __m128i next = _mm_add_epi16(_mm_mulhi_epu16(n, reciprocal), one);
    const __m128i q = _mm_add_epi16(next, _mm_cmpgt_epi16(_mm_mullo_epi16(next, divisor), n));
    _mm_store_si128(reinterpret_cast<__m128i*>(columns + 8 * j), _mm_sub_epi16(_mm_xor_si128(q, sign), sign));
  }
  const __m128i z[8] = {ZigzagRow<0>(columns), ZigzagRow<1>(columns), ZigzagRow<2>(columns), ZigzagRow<3>(columns),
                        ZigzagRow<4>(columns), ZigzagRow<5>(columns), ZigzagRow<6>(columns), ZigzagRow<7>(columns)};
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t zeros = 0;
  for (int i = 0; i < 8; i += 2) {
    _mm_store_si128(reinterpret_cast<__m128i*>(zz + 8 * i), z[i]);
    _mm_store_si128(reinterpret_cast<__m128i*>(zz + 8 * i + 8), z[i + 1]);
    const auto mask = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(z[i], zero), _mm_cmpeq_epi16(z[i + 1], zero))));
    zeros |= static_cast<std::uint64_t>(mask) << (8 * i);
  }
  nonzero = ~zeros;
}

void TransformQuantiseSse2(const std::uint8_t* lines, std::ptrdiff_t stride, const CoderQuantiser& luminance,
                           const CoderQuantiser& chrominance, QuantisedMcu& out) {
  __m128i y0[8], y1[8], cb[8], cr[8];
  const __m128i low8 = _mm_set1_epi16(0x00FF), low16 = _mm_set1_epi32(0xFFFF), bias = _mm_set1_epi16(128);
  for (int l = 0; l < 8; ++l) {
    // Pixels 0-7 and 8-15: Cb Y Cr Y per pair.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + l * stride));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + l * stride + 16));
    y0[l] = _mm_sub_epi16(_mm_srli_epi16(a, 8), bias);
    y1[l] = _mm_sub_epi16(_mm_srli_epi16(b, 8), bias);
    const __m128i ca = _mm_and_si128(a, low8), cc = _mm_and_si128(b, low8);  // Cb Cr Cb Cr ...
    cb[l] = _mm_sub_epi16(_mm_packs_epi32(_mm_and_si128(ca, low16), _mm_and_si128(cc, low16)), bias);
    cr[l] = _mm_sub_epi16(_mm_packs_epi32(_mm_srli_epi32(ca, 16), _mm_srli_epi32(cc, 16)), bias);
  }
  TransformQuantiseBlock(y0, luminance, out.zz[0], out.nonzero[0]);
  TransformQuantiseBlock(y1, luminance, out.zz[1], out.nonzero[1]);
  TransformQuantiseBlock(cb, chrominance, out.zz[2], out.nonzero[2]);
  TransformQuantiseBlock(cr, chrominance, out.zz[3], out.nonzero[3]);
}

// --------------------------------------------------------------- inverse

// The low 32 bits of a * c in each 32-bit lane.
inline __m128i Mul32(__m128i a, __m128i c) {
  const __m128i even = _mm_mul_epu32(a, c), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), c);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// One inverse pass over x[0..7] (16-bit lanes in), its eight outputs as 32-bit
// values (low and high four lanes); the row pass takes the constants over 4.
template <int kDiv>
void InversePass(const __m128i x[8], Wide out[8]) {
  const __m128i r53lo = _mm_unpacklo_epi16(x[5], x[3]), r53hi = _mm_unpackhi_epi16(x[5], x[3]);
  const __m128i r71lo = _mm_unpacklo_epi16(x[7], x[1]), r71hi = _mm_unpackhi_epi16(x[7], x[1]);
  const __m128i r62lo = _mm_unpacklo_epi16(x[6], x[2]), r62hi = _mm_unpackhi_epi16(x[6], x[2]);
  const __m128i r40lo = _mm_unpacklo_epi16(x[4], x[0]), r40hi = _mm_unpackhi_epi16(x[4], x[0]);
  const Wide e0 = MulAddShift(r53lo, r53hi, Pair(1136 / kDiv, 1704 / kDiv));
  const Wide f0 = MulAddShift(r53lo, r53hi, Pair(1704 / kDiv, -1136 / kDiv));
  const Wide e1 = MulAddShift(r71lo, r71hi, Pair(400 / kDiv, 2008 / kDiv));
  const Wide f1 = MulAddShift(r71lo, r71hi, Pair(-2008 / kDiv, 400 / kDiv));
  const Wide e2 = MulAddShift(r62lo, r62hi, Pair(784 / kDiv, 1892 / kDiv));
  const Wide f2 = MulAddShift(r62lo, r62hi, Pair(-1892 / kDiv, 784 / kDiv));
  const Wide e3 = MulAddShift(r40lo, r40hi, Pair(1448 / kDiv, 1448 / kDiv));
  const Wide f3 = MulAddShift(r40lo, r40hi, Pair(-1448 / kDiv, 1448 / kDiv));
  const __m128i c362 = _mm_set1_epi32(362);
  auto half = [&](__m128i E0, __m128i E1, __m128i E2, __m128i E3, __m128i F0, __m128i F1, __m128i F2, __m128i F3,
                  int h) {
    const __m128i g = _mm_srai_epi32(Mul32(_mm_sub_epi32(_mm_add_epi32(E1, F1), _mm_add_epi32(E0, F0)), c362), 9);
    const __m128i k = _mm_srai_epi32(Mul32(_mm_sub_epi32(_mm_add_epi32(E1, F0), _mm_add_epi32(E0, F1)), c362), 9);
    const __m128i e01 = _mm_add_epi32(E0, E1), e23 = _mm_add_epi32(E2, E3), f01 = _mm_add_epi32(F0, F1);
    const __m128i e3m2 = _mm_sub_epi32(E3, E2), f32 = _mm_add_epi32(F3, F2), f3m2 = _mm_sub_epi32(F3, F2);
    __m128i* o[8];
    for (int i = 0; i < 8; ++i) o[i] = h ? &out[i].hi : &out[i].lo;
    *o[0] = _mm_add_epi32(e01, e23);
    *o[1] = _mm_add_epi32(f32, g);
    *o[2] = _mm_add_epi32(f3m2, k);
    *o[3] = _mm_add_epi32(f01, e3m2);
    *o[4] = _mm_sub_epi32(e3m2, f01);
    *o[5] = _mm_sub_epi32(f3m2, k);
    *o[6] = _mm_sub_epi32(f32, g);
    *o[7] = _mm_sub_epi32(e23, e01);
  };
  half(e0.lo, e1.lo, e2.lo, e3.lo, f0.lo, f1.lo, f2.lo, f3.lo, 0);
  half(e0.hi, e1.hi, e2.hi, e3.hi, f0.hi, f1.hi, f2.hi, f3.hi, 1);
}

// The block's samples (less 128) in natural order; the block is cleared.
void InverseBlock(std::int16_t in[64], std::int16_t samples[64]) {
  __m128i x[8];
  Wide w[8];
  for (int r = 0; r < 8; ++r) {
    x[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 8 * r));
    _mm_store_si128(reinterpret_cast<__m128i*>(in + 8 * r), _mm_setzero_si128());
  }
  InversePass<1>(x, w);
  for (int r = 0; r < 8; ++r) x[r] = _mm_packs_epi32(w[r].lo, w[r].hi);
  Transpose(x);
  InversePass<4>(x, w);
  // (v + 8) / 16 away from zero: v + 7 for negative v, then a floor shift.
  const __m128i eight = _mm_set1_epi32(8);
  for (int r = 0; r < 8; ++r) {
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(w[r].lo, eight), _mm_srai_epi32(w[r].lo, 31)), 4);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(w[r].hi, eight), _mm_srai_epi32(w[r].hi, 31)), 4);
    x[r] = _mm_packs_epi32(lo, hi);
  }
  Transpose(x);
  for (int r = 0; r < 8; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(samples + 8 * r), x[r]);
}

void InverseSse2(DequantisedMcu& in, std::uint8_t* lines, std::ptrdiff_t stride) {
  alignas(16) std::int16_t samples[4][64];
  for (int i = 0; i < 4; ++i) {
    if (!in.acSeen[i]) {
      // The DC alone: both passes give every sample the same value.
      const int c = ((in.block[i][0] * 1448 >> 9) * 362) >> 9;
      in.block[i][0] = 0;
      const auto v = static_cast<std::int16_t>(c < 0 ? (c - 8) / 16 : (c + 8) / 16);
      const __m128i all = _mm_set1_epi16(v);
      for (int r = 0; r < 8; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(samples[i] + 8 * r), all);
    } else if (in.largest[i] <= kSse2InverseLargest) {
      InverseBlock(in.block[i], samples[i]);
    } else {
      int block[64];
      for (int k = 0; k < 64; ++k) block[k] = in.block[i][k], in.block[i][k] = 0;
      InverseDct(block);
      for (int k = 0; k < 64; ++k) samples[i][k] = static_cast<std::int16_t>(block[k]);
    }
  }
  const __m128i bias = _mm_set1_epi16(128);
  for (int l = 0; l < 8; ++l) {
    auto row = [&](int i) {
      return _mm_adds_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(samples[i] + 8 * l)), bias);
    };
    const __m128i y = _mm_packus_epi16(row(0), row(1));  // Y of pixels 0-15, limited to 0..255
    const __m128i c = _mm_packus_epi16(row(2), row(3));  // Cb of the 8 pairs, then Cr
    const __m128i cbcr = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8));
    std::uint8_t* out = lines + l * stride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(cbcr, y));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(cbcr, y));
  }
}

}  // namespace

const ColourKernels kSse2ColourKernels = {"SSE2", TransformQuantiseSse2, InverseSse2};

}  // namespace vnt::boardjpeg

#endif  // __SSE2__
