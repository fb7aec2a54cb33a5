// The wide form of the compressor's block loop: ForwardDctSse2, QuantiseSse2 and the
// scan, two blocks at a time (one in each 128-bit half, so every step is the SSE2
// form's eight-lane step), the scan as byte shuffles of whole rows. Built with -mavx2
// and run only where the processor has it (see macroblock_transform); the only header
// function it calls (the shared transpose) is static and built for AVX2, so no wide
// instruction leaks into portable code.
#include <immintrin.h>

#include <cstdint>

#include "codecs/common/inverse_dct_avx2.h"
#include "codecs/common/transpose_avx2.h"
#include "codecs/MPEG2/engine/dct.h"
#include "codecs/MPEG2/engine/scan_orders.h"

namespace kvif {
namespace {

namespace idct = codec_simd::inverse_dct;

constexpr int cosScaled(int m, const int (&c)[8]) {
  m %= 32;
  if (m <= 8) return m == 8 ? 0 : c[m];
  if (m <= 16) return m == 16 ? -c[0] : -c[16 - m];
  if (m <= 24) return m == 24 ? 0 : -c[m - 16];
  return c[32 - m];
}

// A plain array: no library function is instantiated in this file.
struct Matrix {
  std::int16_t m[8][8];
};

// The SSE2 form's forward matrix: K[k][i] = c(k) cos((2i + 1) k pi / 16) x 8192.
constexpr Matrix makeForward() {
  constexpr int c[8] = {8192, 8035, 7568, 6811, 5793, 4551, 3135, 1598};
  Matrix k{};
  for (int row = 0; row < 8; ++row)
    for (int i = 0; i < 8; ++i)
      k.m[row][i] = static_cast<std::int16_t>(row == 0 ? 5793 : cosScaled((2 * i + 1) * row, c));
  return k;
}
constexpr Matrix kForward = makeForward();

template <int Shift>
inline void matrixPass(const __m256i* in, __m256i* out) {
  __m256i lo[4], hi[4];
  for (int p = 0; p < 4; ++p) {
    lo[p] = _mm256_unpacklo_epi16(in[2 * p], in[2 * p + 1]);
    hi[p] = _mm256_unpackhi_epi16(in[2 * p], in[2 * p + 1]);
  }
  const __m256i r = _mm256_set1_epi32(1 << (Shift - 1));
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    __m256i sl = r, sh = r;
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
      const __m256i c = idct::Pair(kForward.m[k][2 * p], kForward.m[k][2 * p + 1]);
      sl = _mm256_add_epi32(sl, _mm256_madd_epi16(lo[p], c));
      sh = _mm256_add_epi32(sh, _mm256_madd_epi16(hi[p], c));
    }
    out[k] = _mm256_packs_epi32(_mm256_srai_epi32(sl, Shift), _mm256_srai_epi32(sh, Shift));
  }
}

template <int Shift>
inline void forwardColumnPass(const __m256i* in, __m256i* out) {
  __m256i a[4], b[4];
  for (int i = 0; i < 4; ++i) {
    a[i] = _mm256_add_epi16(in[i], in[7 - i]);
    b[i] = _mm256_sub_epi16(in[i], in[7 - i]);
  }
  const __m256i a01l = _mm256_unpacklo_epi16(a[0], a[1]), a01h = _mm256_unpackhi_epi16(a[0], a[1]);
  const __m256i a23l = _mm256_unpacklo_epi16(a[2], a[3]), a23h = _mm256_unpackhi_epi16(a[2], a[3]);
  const __m256i b01l = _mm256_unpacklo_epi16(b[0], b[1]), b01h = _mm256_unpackhi_epi16(b[0], b[1]);
  const __m256i b23l = _mm256_unpacklo_epi16(b[2], b[3]), b23h = _mm256_unpackhi_epi16(b[2], b[3]);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const std::int16_t* m = kForward.m[k];
    const __m256i c01 = idct::Pair(m[0], m[1]), c23 = idct::Pair(m[2], m[3]);
    const bool odd = k & 1;
    const __m256i lo =
        _mm256_add_epi32(_mm256_madd_epi16(odd ? b01l : a01l, c01), _mm256_madd_epi16(odd ? b23l : a23l, c23));
    const __m256i hi =
        _mm256_add_epi32(_mm256_madd_epi16(odd ? b01h : a01h, c01), _mm256_madd_epi16(odd ? b23h : a23h, c23));
    out[k] = idct::Round<Shift>(lo, hi);
  }
}

// The SSE2 inverse pass: out[n] and out[7 - n] share the even part and differ
// in the sign of the odd part.
inline __m256i loadPair(const void* a, const void* b, int row) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(a) + row)),
                                 _mm_loadu_si128(static_cast<const __m128i*>(b) + row), 1);
}

// Byte shuffles of a scan for the wide compressor: scan row j takes its
// coefficients out of raster row i where used[j][i] (-128 marks the others).
struct ScanShuffles {
  alignas(32) std::int8_t mask[8][8][32];
  bool used[8][8];
};
constexpr ScanShuffles makeShuffles(const scan_tables::Table& index) {
  const scan_tables::Table raster = scan_tables::Invert(index);
  ScanShuffles s{};
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      bool used = false;
      for (int p = 0; p < 8; ++p) {
        const int n = raster[8 * j + p];
        const bool here = n / 8 == i;
        used = used || here;
        for (int half = 0; half < 2; ++half) {
          s.mask[j][i][16 * half + 2 * p] = static_cast<std::int8_t>(here ? 2 * (n % 8) : -128);
          s.mask[j][i][16 * half + 2 * p + 1] = static_cast<std::int8_t>(here ? 2 * (n % 8) + 1 : -128);
        }
      }
      s.used[j][i] = used;
    }
  return s;
}
constexpr ScanShuffles kZigzagShuffles = makeShuffles(scan_tables::kZigzag);
constexpr ScanShuffles kAlternateShuffles = makeShuffles(scan_tables::kAlternate);

template <const ScanShuffles& scan>
inline void forwardQuantiseScan(std::int16_t* first, const std::uint16_t* m1, std::int16_t* second,
                                const std::uint16_t* m2) {
  __m256i r[8], t[8];
  for (int i = 0; i < 8; ++i) r[i] = loadPair(first, second, i);
  forwardColumnPass<12>(r, t);
  codec_simd::Transpose8x8Pair(t);
  matrixPass<16>(t, r);
  codec_simd::Transpose8x8Pair(r);
  const __m256i two = _mm256_set1_epi16(2);
  for (int i = 0; i < 8; ++i) {
    const __m256i v = _mm256_adds_epi16(_mm256_mulhi_epi16(r[i], loadPair(m1, m2, i)), two);
    r[i] = _mm256_srai_epi16(v, 2);
  }
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    __m256i row = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
      if (scan.used[j][i])
        row = _mm256_or_si256(row, _mm256_shuffle_epi8(r[i], _mm256_load_si256(
                                                             reinterpret_cast<const __m256i*>(scan.mask[j][i]))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first) + j, _mm256_castsi256_si128(row));
    if (second != first) _mm_storeu_si128(reinterpret_cast<__m128i*>(second) + j, _mm256_extracti128_si256(row, 1));
  }
}

}  // namespace

namespace {

// DequantiseSse2's values in 16 bits: with P = |q| x m (m below 32768, as
// scale x W is), trunc(q x m / 16) clamped to [-2048, 2047] is the sign of q
// applied to min(P >> 4, 2047 or 2048). P >> 4 = (P >> 16) x 4096 +
// (P & 0xFFFF) >> 4; any high half from 1 up already passes the clamp, so it
// is capped at 15 to keep the sum in 16 bits.
inline __m256i dequantiseRow(__m256i q, __m256i m) {
  const __m256i a = _mm256_abs_epi16(q);
  const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(a, m), 4);
  const __m256i hi = _mm256_min_epu16(_mm256_mulhi_epu16(a, m), _mm256_set1_epi16(15));
  const __m256i magnitude = _mm256_add_epi16(lo, _mm256_slli_epi16(hi, 12));
  const __m256i limit = _mm256_sub_epi16(_mm256_set1_epi16(2047), _mm256_srai_epi16(q, 15));
  return _mm256_sign_epi16(_mm256_min_epu16(magnitude, limit), q);
}

template <bool SameTable>
inline void dequantiseInverseDct(std::int16_t* first, const std::uint16_t* m1, std::int16_t* second,
                                 const std::uint16_t* m2) {
  // Mismatch control on each block's sum (the byte shifts stay within a
  // 128-bit half, so each half sums its own block).
  __m256i sum = _mm256_setzero_si256();
  __m256i r[8], t[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    const __m256i mm = SameTable ? _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m1) + i))
                                 : loadPair(m1, m2, i);
    r[i] = dequantiseRow(loadPair(first, second, i), mm);
    sum = _mm256_add_epi16(sum, r[i]);
  }
  sum = _mm256_add_epi16(sum, _mm256_srli_si256(sum, 8));
  sum = _mm256_add_epi16(sum, _mm256_srli_si256(sum, 4));
  sum = _mm256_add_epi16(sum, _mm256_srli_si256(sum, 2));
  // An even sum toggles the lowest bit of the last coefficient: 1 in the
  // first lane of a half where the sum is even, moved to its last lane.
  const __m256i even = _mm256_andnot_si256(sum, _mm256_set1_epi16(1));
  r[7] = _mm256_xor_si256(r[7], _mm256_slli_si256(even, 14));

  // InverseDctSse2 on the dequantised values (its input x 16, shifted back).
  const __m256i high = _mm256_or_si256(_mm256_or_si256(r[4], r[5]), _mm256_or_si256(r[6], r[7]));
  const __m256i right = _mm256_srli_si256(_mm256_or_si256(_mm256_or_si256(r[0], r[1]), _mm256_or_si256(r[2], r[3])), 8);
  const __m256i rest = _mm256_or_si256(high, right);
  const bool low = _mm256_testz_si256(rest, rest);
  codec_simd::Transpose8x8Pair(r);
  if (low) {
    idct::PassLow<11>(r, t);
  } else {
    idct::Pass<11>(r, t);
  }
  codec_simd::Transpose8x8Pair(t);
  if (low) {
    idct::PassLow<15>(t, r);
  } else {
    idct::Pass<15>(t, r);
  }
  for (int i = 0; i < 8; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first) + i, _mm256_castsi256_si128(r[i]));
    if (second != first) _mm_storeu_si128(reinterpret_cast<__m128i*>(second) + i, _mm256_extracti128_si256(r[i], 1));
  }
}

}  // namespace

void DequantiseInverseDctAvx2(std::int16_t* first, const std::uint16_t* m1, std::int16_t* second,
                              const std::uint16_t* m2) {
  if (m1 == m2)
    dequantiseInverseDct<true>(first, m1, second, m2);
  else
    dequantiseInverseDct<false>(first, m1, second, m2);
}

void ForwardQuantiseScanAvx2(std::int16_t* first, const std::uint16_t* m1, std::int16_t* second,
                             const std::uint16_t* m2, bool alternate) {
  if (alternate)
    forwardQuantiseScan<kAlternateShuffles>(first, m1, second, m2);
  else
    forwardQuantiseScan<kZigzagShuffles>(first, m1, second, m2);
}

}  // namespace kvif
