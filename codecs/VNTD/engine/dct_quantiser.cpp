/*
 * Turns the four 8x8 sample blocks of a BlockSet into quantised DCT coefficients in place, without
 * a division per coefficient. SetQuality has to come first: it scales two base tables into steps
 * and reciprocals, and until then the zero reciprocals quantise everything to 0.
 * TransformAndQuantise then takes each block through a column pass, a row pass and a
 * multiplication by its reciprocals. The plain, SSE2 and AVX2 routines share one cosine matrix and
 * round at the same points, so a changed shift or rounding term in one must be changed in the
 * others as well.
 */
#include "codecs/VNTD/engine/dct_quantiser.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "codecs/common/cpu_class.h"
#include "codecs/common/transpose_avx2.h"

#include "formats/boardjpeg/annex_k_tables.h"

namespace vntd {

namespace {

// cos((2x + 1) u pi / 16) * C(u) / 2 in 1/2^14, rows u.
struct DctMatrix {
  std::int32_t m[8][8];
  DctMatrix() {
    for (int u = 0; u < 8; ++u) {
      for (int x = 0; x < 8; ++x) {
        const double c = (u == 0 ? std::sqrt(0.5) : 1.0) * 0.5 * std::cos((2 * x + 1) * u * M_PI / 16.0);
        // Rounded to nearest: row 0 is 5793 throughout and the largest entry is 8035. Every entry
        // must fit a signed 16-bit lane, because PairConstants packs them that way.
        m[u][x] = static_cast<std::int32_t>(std::lround(c * 16384.0));
      }
    }
  }
};

const DctMatrix& Matrix() {
  // A function-local static is built on first use, and C++ guarantees that this happens once even
  // when threads race to it.
  static const DctMatrix matrix;
  return matrix;
}

// Scales a base table into steps of 1..255 and their reciprocals, in units where a scale of 10000
// leaves the base as it is. With scale 2000 a base of 16 gives (32000 + 5000) / 10000 = 3.
void BuildTable(const std::uint8_t base[64], std::int32_t scale, std::int16_t table[64], std::int16_t recip[64]) {
  for (int i = 0; i < 64; ++i) {
    std::uint32_t q = (static_cast<std::uint32_t>(scale) * base[i] + 5000u) / 10000u;
    // Scale 0, reached at quality 10000, makes every q zero here; raising it to 1 keeps the
    // division below defined.
    if (q == 0) q = 1;
    if (q > 255) q = 255;
    table[i] = static_cast<std::int16_t>(q);
    // The reciprocal is about 2^15 / q, and starting from 32767 lets q = 1 still fit 16 bits. For
    // q = 3 it is 10922, so a coefficient of 800 (8 x 100) gives 800 x 10922 >> 16 = 133, and (133
    // + 2) >> 2 = 33, which is 100 / 3 rounded.
    recip[i] = static_cast<std::int16_t>(std::floor(32767.0 / q + 0.5));
  }
}

}  // namespace

void VntdDctQuantiser::SetQuality(std::uint32_t quality) {
  const std::uint32_t q = quality < 400u ? 400u : (quality > 10000u ? 10000u : quality);
  // The initial quality_ lies outside the clamped range, so the first call can't match and the
  // tables do get built.
  if (static_cast<std::int32_t>(q) == quality_) return;
  // The two branches meet at 5000, where both give 2000. Quality 400 gives 25000, 2500 gives 4000,
  // 7500 gives 1000 and 10000 gives 0.
  const std::int32_t scale = q < 5000u ? static_cast<std::int32_t>(10000000u / q) : 4000 - static_cast<std::int32_t>(4 * q / 10);
  BuildTable(vnt::boardjpeg::kTableK1, scale, luma_, reciprocals_);
  // The chroma reciprocals fill the second half of the array; TransformAndQuantise finds them by
  // the same offset of 64.
  BuildTable(vnt::boardjpeg::kTableK2, scale, chroma_, reciprocals_ + 64);
  quality_ = static_cast<std::int32_t>(q);
}

// Columns, then rows; each 1-D pass folds the eight samples into their four
// sums and differences (the cosines are even or odd about the centre), and one
// rounding per pass keeps the result well within a unit of the exact transform.
void ForwardDct8x8(std::int16_t block[64]) {
  const auto& m = Matrix().m;
  // The column pass reads the whole block into this array before the row pass writes anything
  // back, which is what makes the in-place result possible.
  std::int64_t columns[64];
  for (int x = 0; x < 8; ++x) {
    std::int32_t sum[4], diff[4];
    for (int y = 0; y < 4; ++y) {
      sum[y] = block[y * 8 + x] + block[(7 - y) * 8 + x];
      diff[y] = block[y * 8 + x] - block[(7 - y) * 8 + x];
    }
    for (int v = 0; v < 8; ++v) {
      const std::int32_t* half = (v & 1) ? diff : sum;
      // 32 bits are enough for any input: the entries of a half row add up to at most 23172 in
      // magnitude and a fold to at most 65536, about 1.52 x 10^9 together.
      std::int32_t acc = 0;
      for (int y = 0; y < 4; ++y) acc += m[v][y] * half[y];
      // The matrix carries 14 fractional bits, so a shift by 8 leaves 6. In a flat block of 8s
      // each fold is 16, the sum is 23172 x 16 = 370752, and the value kept is 1448.
      columns[v * 8 + x] = (acc + (1 << 7)) >> 8;  // 6 fractional bits kept
    }
  }
  for (int v = 0; v < 8; ++v) {
    const std::int64_t* row = columns + v * 8;
    std::int64_t sum[4], diff[4];
    for (int x = 0; x < 4; ++x) sum[x] = row[x] + row[7 - x], diff[x] = row[x] - row[7 - x];
    for (int u = 0; u < 8; ++u) {
      const std::int64_t* half = (u & 1) ? diff : sum;
      // The column results still carry their 6 extra bits, so products here can pass 32 bits and
      // the sum has to be 64-bit.
      std::int64_t acc = 0;
      for (int x = 0; x < 4; ++x) acc += m[u][x] * half[x];
      // Removes the 14 + 6 fractional bits. The clamp works on the 64-bit value, before the
      // narrowing cast, so a large sum saturates instead of wrapping. The flat block of 8s goes on
      // to (23172 x 2896 + 2^19) >> 20 = 64 in block[0].
      block[v * 8 + u] = Sat16(static_cast<std::int32_t>(std::clamp<std::int64_t>((acc + (1 << 19)) >> 20, -32768, 32767)));
    }
  }
}

#if defined(__SSE2__)
namespace {

// m[u][x] pairs as 16-bit lanes, (m[u][0], m[u][1]) and (m[u][2], m[u][3])
// each repeated four times; built once, before any thread transforms.
struct PairConstants {
  __m128i c[8][2];
  PairConstants() {
    const auto& m = Matrix().m;
    for (int u = 0; u < 8; ++u)
      for (int k = 0; k < 2; ++k) {
        // The cast to 16 bits stops a negative first entry from spreading its sign bits over the
        // second one when the two are joined.
        const int a = static_cast<std::uint16_t>(m[u][2 * k]), b = static_cast<std::uint16_t>(m[u][2 * k + 1]);
        c[u][k] = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(b) << 16 | static_cast<std::uint32_t>(a)));
      }
  }
};

const PairConstants& Pairs() {
  static const PairConstants pairs;
  return pairs;
}

// Σ over k of m[u][k] * h_k for eight lanes of 16-bit h_0..h_3: two vectors
// of four 32-bit sums (lanes 0-3, 4-7), exact.
inline __attribute__((always_inline)) void Dot4(const __m128i c[2], const __m128i h[4], __m128i& low, __m128i& high) {
  // Interleaving puts h_0 and h_1 of one lane side by side, in the order of the constants, so a
  // single madd yields both products already added.
  low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(h[0], h[1]), c[0]),
                      _mm_madd_epi16(_mm_unpacklo_epi16(h[2], h[3]), c[1]));
  high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(h[0], h[1]), c[0]),
                       _mm_madd_epi16(_mm_unpackhi_epi16(h[2], h[3]), c[1]));
}

// Transposes in place: a ends with lane 0 of all four inputs, b with lane 1, c with lane 2 and d
// with lane 3. All inputs are read into the temporaries before the first is overwritten.
inline void Transpose4x4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

}  // namespace

// The same passes as the plain routine with eight lanes. Column sums fit 16
// bits for samples within ±16383; the row pass splits each 32-bit value
// into 2^15 h + l (l in 0..32767) so that every product stays within 32 bits,
// and recombines them with the plain routine's rounding, exactly.
void ForwardDct8x8_SSE2(std::int16_t block[64]) {
  const PairConstants& pairs = Pairs();
  __m128i r[8];
#pragma GCC unroll 8
  // Loads are unaligned, so the block needs no particular alignment. Lane x of r[y] is column x,
  // which lets one addition below fold eight columns at once.
  for (int y = 0; y < 8; ++y) r[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
  __m128i sum[4], diff[4];
#pragma GCC unroll 8
  for (int y = 0; y < 4; ++y) {
    // These additions wrap instead of widening, and this is where the limit on the samples comes
    // from: 2 x 16383 = 32766 still fits.
    sum[y] = _mm_add_epi16(r[y], r[7 - y]);
    diff[y] = _mm_sub_epi16(r[y], r[7 - y]);
  }
  // col[v][0]: columns 0-3 of row v, col[v][1]: columns 4-7 (32-bit).
  __m128i col[8][2];
  const __m128i round8 = _mm_set1_epi32(1 << 7);
#pragma GCC unroll 8
  for (int v = 0; v < 8; ++v) {
    Dot4(pairs.c[v], (v & 1) ? diff : sum, col[v][0], col[v][1]);
    col[v][0] = _mm_srai_epi32(_mm_add_epi32(col[v][0], round8), 8);
    col[v][1] = _mm_srai_epi32(_mm_add_epi32(col[v][1], round8), 8);
  }
  // Transposed: t[x][0] holds c[v][x] for v 0-3, t[x][1] for v 4-7.
  __m128i t[8][2];
#pragma GCC unroll 8
  // Moves four 4x4 tiles, swapping the tile position as well as the lanes. Row 5, column 6, for
  // example, starts as lane 2 of col[5][1] and ends as lane 1 of t[6][1].
  for (int half = 0; half < 2; ++half)
#pragma GCC unroll 8
    for (int q = 0; q < 2; ++q) {
      __m128i a = col[4 * half][q], b = col[4 * half + 1][q], c = col[4 * half + 2][q], d = col[4 * half + 3][q];
      Transpose4x4(a, b, c, d);
      t[4 * q][half] = a;
      t[4 * q + 1][half] = b;
      t[4 * q + 2][half] = c;
      t[4 * q + 3][half] = d;
    }
  // Row halves over the eight rows v, split into 16-bit high and low parts.
  __m128i sumHigh[4], sumLow[4], diffHigh[4], diffLow[4];
  // Masking pairs with the arithmetic shift by 15 so that negative values split correctly too: -1
  // becomes h = -1 and l = 32767, and -32768 + 32767 = -1.
  const __m128i low15 = _mm_set1_epi32(0x7FFF);
#pragma GCC unroll 8
  for (int x = 0; x < 4; ++x) {
    const __m128i s0 = _mm_add_epi32(t[x][0], t[7 - x][0]), s1 = _mm_add_epi32(t[x][1], t[7 - x][1]);
    const __m128i d0 = _mm_sub_epi32(t[x][0], t[7 - x][0]), d1 = _mm_sub_epi32(t[x][1], t[7 - x][1]);
    // Neither pack saturates within the sample limit: the high parts stay within about ±182, and
    // the low parts can't pass 32767 by construction.
    sumHigh[x] = _mm_packs_epi32(_mm_srai_epi32(s0, 15), _mm_srai_epi32(s1, 15));
    sumLow[x] = _mm_packs_epi32(_mm_and_si128(s0, low15), _mm_and_si128(s1, low15));
    diffHigh[x] = _mm_packs_epi32(_mm_srai_epi32(d0, 15), _mm_srai_epi32(d1, 15));
    diffLow[x] = _mm_packs_epi32(_mm_and_si128(d0, low15), _mm_and_si128(d1, low15));
  }
  // out[u] over v: (2^15 A + B + 2^19) >> 20 = (A + ((B + 2^19) >> 15)) >> 5.
  __m128i out[8];
  const __m128i round20 = _mm_set1_epi32(1 << 19);
#pragma GCC unroll 8
  for (int u = 0; u < 8; ++u) {
    __m128i aLow, aHigh, bLow, bHigh;
    Dot4(pairs.c[u], (u & 1) ? diffHigh : sumHigh, aLow, aHigh);
    Dot4(pairs.c[u], (u & 1) ? diffLow : sumLow, bLow, bHigh);
    // B is at most 23172 x 32767, so adding the rounding term can't overflow. The flat block of 8s
    // has A = 0 and B = 67106112, giving 2063 after the shift by 15 and 64 after the shift by 5,
    // as in the plain routine.
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(aLow, _mm_srai_epi32(_mm_add_epi32(bLow, round20), 15)), 5);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(aHigh, _mm_srai_epi32(_mm_add_epi32(bHigh, round20), 15)), 5);
    out[u] = _mm_packs_epi32(lo, hi);  // saturates as the plain routine clamps
  }
  // out[u] lane v is coefficient (v, u): transpose 8x8 16-bit into rows v.
  __m128i a[8], b[8];
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi16(out[2 * i], out[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi16(out[2 * i], out[2 * i + 1]);
  }
#pragma GCC unroll 8
  // Afterwards b[k] holds rows 2k and 2k + 1 for u 0-3, and b[4 + k] the same rows for u 4-7, so
  // each store below joins two 64-bit halves into a full row.
  for (int i = 0; i < 2; ++i)
#pragma GCC unroll 8
    for (int j = 0; j < 2; ++j) {
      b[4 * i + 2 * j] = _mm_unpacklo_epi32(a[4 * i + j], a[4 * i + 2 + j]);
      b[4 * i + 2 * j + 1] = _mm_unpackhi_epi32(a[4 * i + j], a[4 * i + 2 + j]);
    }
#pragma GCC unroll 8
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * (2 * k)), _mm_unpacklo_epi64(b[k], b[4 + k]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * (2 * k + 1)), _mm_unpackhi_epi64(b[k], b[4 + k]));
  }
}

namespace {

// Dot4 and Transpose4x4 on both halves of 256-bit registers.
__attribute__((target("avx2"), always_inline)) inline void Dot4x2(const __m256i c[2], const __m256i h[4], __m256i& low,
                                                                  __m256i& high) {
  low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(h[0], h[1]), c[0]),
                         _mm256_madd_epi16(_mm256_unpacklo_epi16(h[2], h[3]), c[1]));
  high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(h[0], h[1]), c[0]),
                          _mm256_madd_epi16(_mm256_unpackhi_epi16(h[2], h[3]), c[1]));
}

__attribute__((target("avx2"), always_inline)) inline void Transpose4x4x2(__m256i& a, __m256i& b, __m256i& c,
                                                                          __m256i& d) {
  const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpacklo_epi32(c, d);
  const __m256i t2 = _mm256_unpackhi_epi32(a, b), t3 = _mm256_unpackhi_epi32(c, d);
  a = _mm256_unpacklo_epi64(t0, t1);
  b = _mm256_unpackhi_epi64(t0, t1);
  c = _mm256_unpacklo_epi64(t2, t3);
  d = _mm256_unpackhi_epi64(t2, t3);
}

// The SSE2 steps on two blocks, the first in the low halves: every
// instruction works within 128-bit halves, so each half is the SSE2 result.
__attribute__((target("avx2"))) void ForwardPair(std::int16_t* first, std::int16_t* second, __m256i out[8]) {
  const PairConstants& pairs = Pairs();
  __m256i c[8][2];
#pragma GCC unroll 8
  // Both halves need the same constants, since the multiply-adds work on each half separately.
  for (int u = 0; u < 8; ++u)
#pragma GCC unroll 8
    for (int k = 0; k < 2; ++k) c[u][k] = _mm256_broadcastsi128_si256(pairs.c[u][k]);
  __m256i r[8];
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y)
    r[y] = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 8 * y))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 8 * y)), 1);
  __m256i sum[4], diff[4];
#pragma GCC unroll 8
  for (int y = 0; y < 4; ++y) {
    sum[y] = _mm256_add_epi16(r[y], r[7 - y]);
    diff[y] = _mm256_sub_epi16(r[y], r[7 - y]);
  }
  __m256i col[8][2];
  const __m256i round8 = _mm256_set1_epi32(1 << 7);
#pragma GCC unroll 8
  for (int v = 0; v < 8; ++v) {
    Dot4x2(c[v], (v & 1) ? diff : sum, col[v][0], col[v][1]);
    col[v][0] = _mm256_srai_epi32(_mm256_add_epi32(col[v][0], round8), 8);
    col[v][1] = _mm256_srai_epi32(_mm256_add_epi32(col[v][1], round8), 8);
  }
  __m256i t[8][2];
#pragma GCC unroll 8
  for (int half = 0; half < 2; ++half)
#pragma GCC unroll 8
    for (int q = 0; q < 2; ++q) {
      __m256i a = col[4 * half][q], b = col[4 * half + 1][q], cc = col[4 * half + 2][q], d = col[4 * half + 3][q];
      Transpose4x4x2(a, b, cc, d);
      t[4 * q][half] = a;
      t[4 * q + 1][half] = b;
      t[4 * q + 2][half] = cc;
      t[4 * q + 3][half] = d;
    }
  __m256i sumHigh[4], sumLow[4], diffHigh[4], diffLow[4];
  const __m256i low15 = _mm256_set1_epi32(0x7FFF);
#pragma GCC unroll 8
  for (int x = 0; x < 4; ++x) {
    const __m256i s0 = _mm256_add_epi32(t[x][0], t[7 - x][0]), s1 = _mm256_add_epi32(t[x][1], t[7 - x][1]);
    const __m256i d0 = _mm256_sub_epi32(t[x][0], t[7 - x][0]), d1 = _mm256_sub_epi32(t[x][1], t[7 - x][1]);
    // The 256-bit pack also works within halves. s0 holds rows 0-3 of both blocks and s1 rows 4-7,
    // so each half comes out as rows 0-7 of one block and no cross-lane permute is needed.
    sumHigh[x] = _mm256_packs_epi32(_mm256_srai_epi32(s0, 15), _mm256_srai_epi32(s1, 15));
    sumLow[x] = _mm256_packs_epi32(_mm256_and_si256(s0, low15), _mm256_and_si256(s1, low15));
    diffHigh[x] = _mm256_packs_epi32(_mm256_srai_epi32(d0, 15), _mm256_srai_epi32(d1, 15));
    diffLow[x] = _mm256_packs_epi32(_mm256_and_si256(d0, low15), _mm256_and_si256(d1, low15));
  }
  __m256i o[8];
  const __m256i round20 = _mm256_set1_epi32(1 << 19);
#pragma GCC unroll 8
  for (int u = 0; u < 8; ++u) {
    __m256i aLow, aHigh, bLow, bHigh;
    Dot4x2(c[u], (u & 1) ? diffHigh : sumHigh, aLow, aHigh);
    Dot4x2(c[u], (u & 1) ? diffLow : sumLow, bLow, bHigh);
    const __m256i lo =
        _mm256_srai_epi32(_mm256_add_epi32(aLow, _mm256_srai_epi32(_mm256_add_epi32(bLow, round20), 15)), 5);
    const __m256i hi =
        _mm256_srai_epi32(_mm256_add_epi32(aHigh, _mm256_srai_epi32(_mm256_add_epi32(bHigh, round20), 15)), 5);
    o[u] = _mm256_packs_epi32(lo, hi);
  }
  // Up to here o[u] is indexed by horizontal frequency. Callers need out[y] to be row y, with the
  // first block in the low half, because StorePair and the reciprocals both go by rows.
  codec_simd::Transpose8x8Pair(o);
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) out[y] = o[y];
}

// Splits each register back into the two blocks, low half to first and high half to second. The
// stores are unaligned, so the blocks may lie anywhere.
__attribute__((target("avx2"))) void StorePair(const __m256i rows[8], std::int16_t* first, std::int16_t* second) {
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 8 * y), _mm256_castsi256_si128(rows[y]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 8 * y), _mm256_extracti128_si256(rows[y], 1));
  }
}

// Transform and quantise two blocks of one table.
__attribute__((target("avx2"))) void TransformAndQuantisePair(std::int16_t* first, std::int16_t* second,
                                                              const std::int16_t* recip) {
  __m256i rows[8];
  ForwardPair(first, second, rows);
  const __m256i two = _mm256_set1_epi16(2);
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    // An aligned load: recip must sit on a 16-byte boundary. The member array is declared so, and
    // its chroma half starts 128 bytes in, which keeps the alignment. Both blocks get the same
    // eight reciprocals.
    const __m256i r = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(recip + 8 * y)));
    // QuantiseCoefficient on sixteen lanes, done while the coefficients are still in registers, so
    // they are never stored unquantised.
    rows[y] = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(rows[y], r), two), 2);
  }
  StorePair(rows, first, second);
}

}  // namespace

// The transform alone, without quantising, through the same ForwardPair that the quantising path
// uses.
__attribute__((target("avx2"))) void ForwardDct8x8Pair_AVX2(std::int16_t first[64], std::int16_t second[64]) {
  __m256i rows[8];
  ForwardPair(first, second, rows);
  StorePair(rows, first, second);
}
#endif

// Picks the form from the processor. The other constructor takes its form unchecked, so its caller
// must ask for kAvx2 only where AVX2 exists.
VntdDctQuantiser::VntdDctQuantiser() : form_(BestForm()) {}

VntdDctQuantiser::Form VntdDctQuantiser::BestForm() {
#if defined(__SSE2__)
  // Both tests must pass: the processor class has to map to the Sse2 kernel family and the
  // processor itself has to report AVX2.
  if (KernelFamilyOf(GetCpuClass()) == KernelFamily::Sse2 && __builtin_cpu_supports("avx2")) return Form::kAvx2;
  // A build with SSE2 enabled never gets kPlain from here; the plain loop then runs only when the
  // form is passed in explicitly.
  return Form::kSse2;
#else
  return Form::kPlain;
#endif
}

void VntdDctQuantiser::TransformAndQuantise(BlockSet& blocks) {
#if defined(__SSE2__)
  if (form_ == Form::kAvx2) {
    // Pairing works because blocks 0 and 1 share the luma reciprocals and blocks 2 and 3 the
    // chroma ones.
    TransformAndQuantisePair(blocks.block[0], blocks.block[1], reciprocals_);
    TransformAndQuantisePair(blocks.block[2], blocks.block[3], reciprocals_ + 64);
    return;
  }
#endif
  for (int b = 0; b < 4; ++b) {
    std::int16_t* block = blocks.block[b];
    // Blocks 0 and 1 read from offset 0, blocks 2 and 3 from offset 64.
    const std::int16_t* recip = reciprocals_ + (b < 2 ? 0 : 64);
#if defined(__SSE2__)
    if (form_ == Form::kSse2) {
      ForwardDct8x8_SSE2(block);
      // QuantiseCoefficient on eight lanes: high half of the product, saturating add.
      const __m128i two = _mm_set1_epi16(2);
      for (int i = 0; i < 64; i += 8) {
        auto* at = reinterpret_cast<__m128i*>(block + i);
        const __m128i c = _mm_loadu_si128(at), r = _mm_load_si128(reinterpret_cast<const __m128i*>(recip + i));
        _mm_storeu_si128(at, _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(c, r), two), 2));
      }
      // Skips the plain code below, which would otherwise transform the finished coefficients a
      // second time.
      continue;
    }
#endif
    ForwardDct8x8(block);
    for (int i = 0; i < 64; ++i) block[i] = QuantiseCoefficient(block[i], recip[i]);
  }
}

}  // namespace vntd
