// SSE2 transforms and (de)quantisers. Each transform pass is the 8-point
// transform written as a matrix product: pmaddwd on interleaved pairs of rows
// gives 32-bit sums for four columns at once; the results are rounded, packed
// back to 16 bits, and the block is transposed between the passes.
#if defined(__SSE2__)
#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "codecs/MPEG2/engine/dct.h"

namespace kvif {
namespace {

// cos(m pi / 16) in a given fixed-point scale, from the magnitudes for
// m = 0..7 (reduced by symmetry for any m).
constexpr int CosScaled(int m, const int (&c)[8]) {
  m %= 32;
  if (m <= 8) return m == 8 ? 0 : c[m];
  if (m <= 16) return m == 16 ? -c[0] : -c[16 - m];
  if (m <= 24) return m == 24 ? 0 : -c[m - 16];
  return c[32 - m];
}

using Matrix = std::array<std::array<std::int16_t, 8>, 8>;

// Forward: K[k][i] = c(k) cos((2i + 1) k pi / 16) x 8192.
constexpr Matrix MakeForward() {
  constexpr int c[8] = {8192, 8035, 7568, 6811, 5793, 4551, 3135, 1598};
  Matrix k{};
  for (int row = 0; row < 8; ++row)
    for (int i = 0; i < 8; ++i)
      k[row][i] = static_cast<std::int16_t>(row == 0 ? 5793 : CosScaled((2 * i + 1) * row, c));
  return k;
}

// Inverse: L[n][k] = sqrt(2) c(k) cos((2n + 1) k pi / 16) x 16384.
constexpr Matrix MakeInverse() {
  constexpr int c[8] = {23170, 22725, 21406, 19265, 16384, 12872, 8866, 4520};
  Matrix l{};
  for (int n = 0; n < 8; ++n)
    for (int k = 0; k < 8; ++k)
      l[n][k] = static_cast<std::int16_t>(k == 0 ? 16384 : CosScaled((2 * n + 1) * k, c));
  return l;
}

constexpr Matrix kForward = MakeForward();
constexpr Matrix kInverse = MakeInverse();

inline __m128i Pair(std::int16_t a, std::int16_t b) {
  return _mm_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(a)) |
                        (static_cast<int>(static_cast<std::uint16_t>(b)) << 16));
}

// out[k] = (sum_i M[k][i] in[i] + round) >> Shift, lane by lane.
template <int Shift>
inline void MatrixPass(const Matrix& m, const __m128i* in, __m128i* out) {
  __m128i lo[4], hi[4];
  for (int p = 0; p < 4; ++p) {
    lo[p] = _mm_unpacklo_epi16(in[2 * p], in[2 * p + 1]);
    hi[p] = _mm_unpackhi_epi16(in[2 * p], in[2 * p + 1]);
  }
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  for (int k = 0; k < 8; ++k) {
    __m128i sl = round, sh = round;
    for (int p = 0; p < 4; ++p) {
      const __m128i c = Pair(m[k][2 * p], m[k][2 * p + 1]);
      sl = _mm_add_epi32(sl, _mm_madd_epi16(lo[p], c));
      sh = _mm_add_epi32(sh, _mm_madd_epi16(hi[p], c));
    }
    out[k] = _mm_packs_epi32(_mm_srai_epi32(sl, Shift), _mm_srai_epi32(sh, Shift));
  }
}

template <int Shift>
inline __m128i Round(__m128i lo, __m128i hi) {
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), Shift), _mm_srai_epi32(_mm_add_epi32(hi, round), Shift));
}

// The inverse pass with its symmetry: out[n] and out[7 - n] share the even
// part (coefficients 0, 2, 4, 6) and differ in the sign of the odd part; the
// sums are those of MatrixPass, in half the products.
template <int Shift>
inline void InversePass(const __m128i* in, __m128i* out) {
  const __m128i e04l = _mm_unpacklo_epi16(in[0], in[4]), e04h = _mm_unpackhi_epi16(in[0], in[4]);
  const __m128i e26l = _mm_unpacklo_epi16(in[2], in[6]), e26h = _mm_unpackhi_epi16(in[2], in[6]);
  const __m128i o13l = _mm_unpacklo_epi16(in[1], in[3]), o13h = _mm_unpackhi_epi16(in[1], in[3]);
  const __m128i o57l = _mm_unpacklo_epi16(in[5], in[7]), o57h = _mm_unpackhi_epi16(in[5], in[7]);
  for (int n = 0; n < 4; ++n) {
    const auto& l = kInverse[n];
    const __m128i c04 = Pair(l[0], l[4]), c26 = Pair(l[2], l[6]), c13 = Pair(l[1], l[3]), c57 = Pair(l[5], l[7]);
    const __m128i el = _mm_add_epi32(_mm_madd_epi16(e04l, c04), _mm_madd_epi16(e26l, c26));
    const __m128i eh = _mm_add_epi32(_mm_madd_epi16(e04h, c04), _mm_madd_epi16(e26h, c26));
    const __m128i ol = _mm_add_epi32(_mm_madd_epi16(o13l, c13), _mm_madd_epi16(o57l, c57));
    const __m128i oh = _mm_add_epi32(_mm_madd_epi16(o13h, c13), _mm_madd_epi16(o57h, c57));
    out[n] = Round<Shift>(_mm_add_epi32(el, ol), _mm_add_epi32(eh, oh));
    out[7 - n] = Round<Shift>(_mm_sub_epi32(el, ol), _mm_sub_epi32(eh, oh));
  }
}

// The inverse pass for inputs 4 to 7 all zero (the upper-left 4 x 4
// coefficients only): the same sums without the zero products.
template <int Shift>
inline void InversePassLow(const __m128i* in, __m128i* out) {
  const __m128i e02l = _mm_unpacklo_epi16(in[0], in[2]), e02h = _mm_unpackhi_epi16(in[0], in[2]);
  const __m128i o13l = _mm_unpacklo_epi16(in[1], in[3]), o13h = _mm_unpackhi_epi16(in[1], in[3]);
  for (int n = 0; n < 4; ++n) {
    const auto& l = kInverse[n];
    const __m128i c02 = Pair(l[0], l[2]), c13 = Pair(l[1], l[3]);
    const __m128i el = _mm_madd_epi16(e02l, c02), eh = _mm_madd_epi16(e02h, c02);
    const __m128i ol = _mm_madd_epi16(o13l, c13), oh = _mm_madd_epi16(o13h, c13);
    out[n] = Round<Shift>(_mm_add_epi32(el, ol), _mm_add_epi32(eh, oh));
    out[7 - n] = Round<Shift>(_mm_sub_epi32(el, ol), _mm_sub_epi32(eh, oh));
  }
}

// The forward column pass with its symmetry: even outputs take the sums
// s[i] + s[7 - i], odd ones the differences (16-bit: samples x 8 stay within
// +-4080).
template <int Shift>
inline void ForwardColumnPass(const __m128i* in, __m128i* out) {
  __m128i a[4], b[4];
  for (int i = 0; i < 4; ++i) {
    a[i] = _mm_add_epi16(in[i], in[7 - i]);
    b[i] = _mm_sub_epi16(in[i], in[7 - i]);
  }
  const __m128i a01l = _mm_unpacklo_epi16(a[0], a[1]), a01h = _mm_unpackhi_epi16(a[0], a[1]);
  const __m128i a23l = _mm_unpacklo_epi16(a[2], a[3]), a23h = _mm_unpackhi_epi16(a[2], a[3]);
  const __m128i b01l = _mm_unpacklo_epi16(b[0], b[1]), b01h = _mm_unpackhi_epi16(b[0], b[1]);
  const __m128i b23l = _mm_unpacklo_epi16(b[2], b[3]), b23h = _mm_unpackhi_epi16(b[2], b[3]);
  for (int k = 0; k < 8; ++k) {
    const auto& m = kForward[k];
    const __m128i c01 = Pair(m[0], m[1]), c23 = Pair(m[2], m[3]);
    const bool odd = k & 1;
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(odd ? b01l : a01l, c01), _mm_madd_epi16(odd ? b23l : a23l, c23));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(odd ? b01h : a01h, c01), _mm_madd_epi16(odd ? b23h : a23h, c23));
    out[k] = Round<Shift>(lo, hi);
  }
}

inline void Transpose(__m128i* r) {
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

inline void Load(const std::int16_t* block, __m128i* r) {
  for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
}

inline void Store(std::int16_t* block, const __m128i* r) {
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), r[i]);
}

}  // namespace

// Samples x 8 in, coefficients x 8 out. The column pass keeps the plain
// transform's intermediate scale (its shift 9 plus the 3 input fraction bits).
void ForwardDctSse2(std::int16_t* block) {
  __m128i r[8], t[8];
  Load(block, r);
  ForwardColumnPass<12>(r, t);
  Transpose(t);
  MatrixPass<16>(kForward, t, r);
  Transpose(r);
  Store(block, r);
}

// Coefficients x 16 in, samples x 32 out. The input goes back to the plain
// scale (it is 16 times a whole coefficient); the row results keep three
// fraction bits as in the plain transform.
void InverseDctSse2(std::int16_t* block) {
  __m128i r[8], t[8];
  Load(block, r);
  for (auto& v : r) v = _mm_srai_epi16(v, 4);
  // Most coded blocks hold only low frequencies: with rows 4-7 and columns 4-7
  // zero, both passes skip the zero products (the results are the same).
  const __m128i zero = _mm_setzero_si128();
  __m128i high = _mm_or_si128(_mm_or_si128(r[4], r[5]), _mm_or_si128(r[6], r[7]));
  __m128i right = zero;
  for (int i = 0; i < 4; ++i) right = _mm_or_si128(right, r[i]);
  right = _mm_srli_si128(right, 8);  // columns 4-7 of rows 0-3
  const bool low = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(high, right), zero)) == 0xFFFF;
  Transpose(r);
  if (low) {
    InversePassLow<11>(r, t);
  } else {
    InversePass<11>(r, t);
  }
  Transpose(t);
  if (low) {
    InversePassLow<15>(t, r);
  } else {
    InversePass<15>(t, r);
  }
  Store(block, r);
}

void QuantiseSse2(std::int16_t* block, const std::uint16_t* m) {
  // The multipliers stay below 32768 (R <= 16384, S <= 32767), so the signed
  // high half of F8 x m[j] is the product >> 16.
  const __m128i two = _mm_set1_epi16(2);
  for (int i = 0; i < 64; i += 8) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i mm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
    const __m128i v = _mm_adds_epi16(_mm_mulhi_epi16(f, mm), two);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_srai_epi16(v, 2));
  }
}

void DequantiseSse2(std::int16_t* block, const std::uint16_t* m) {
  const __m128i fifteen = _mm_set1_epi32(15);
  const __m128i lo = _mm_set1_epi16(-2048), hi = _mm_set1_epi16(2047);
  __m128i sum = _mm_setzero_si128();
  __m128i f[8];
  for (int i = 0; i < 8; ++i) {
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(q, _mm_setzero_si128())) == 0xFFFF) {
      f[i] = _mm_setzero_si128();  // an uncoded row: nothing to scale
      continue;
    }
    const __m128i mm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 8 * i));
    const __m128i pl = _mm_mullo_epi16(q, mm), ph = _mm_mulhi_epi16(q, mm);
    __m128i p0 = _mm_unpacklo_epi16(pl, ph), p1 = _mm_unpackhi_epi16(pl, ph);
    // Division by 16 truncating toward zero.
    p0 = _mm_srai_epi32(_mm_add_epi32(p0, _mm_and_si128(_mm_srai_epi32(p0, 31), fifteen)), 4);
    p1 = _mm_srai_epi32(_mm_add_epi32(p1, _mm_and_si128(_mm_srai_epi32(p1, 31), fifteen)), 4);
    f[i] = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(p0, p1), lo), hi);
    sum = _mm_add_epi16(sum, f[i]);
  }
  // Mismatch control on the parity of the sum (16-bit wrap keeps the parity).
  sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
  sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 2));
  if ((_mm_cvtsi128_si32(sum) & 1) == 0) {
    // Toggling the lowest bit: odd values go down by one, even values up.
    const std::int16_t last = static_cast<std::int16_t>(_mm_extract_epi16(f[7], 7));
    f[7] = _mm_insert_epi16(f[7], (last & 1) ? last - 1 : last + 1, 7);
  }
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), _mm_slli_epi16(f[i], 4));
}

}  // namespace kvif
#endif
