// The inverse 8 x 8 transform pass of the wide (AVX2) kernels of the MPEG-2
// and M-JPEG codecs: the SSE2 forms' matrix (sqrt(2) c(k) cos((2n + 1) k pi / 16)
// x 16384) in 16-bit pairs, 32-bit sums, rounded by Shift and held to 16 bits.
// `in` holds the eight rows of two blocks (one per 128-bit half); `out` gets
// the eight transformed rows. `Pair` and `Round` serve the forward passes too.
//
// For files built with -mavx2 only. Everything is static, so every file keeps
// its own copy and no wide instruction reaches portable code through the linker.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace codec_simd::inverse_dct {
namespace {

constexpr int kCos[8] = {23170, 22725, 21406, 19265, 16384, 12872, 8866, 4520};

constexpr int CosScaled(int m) {
  m %= 32;
  if (m <= 8) return m == 8 ? 0 : kCos[m];
  if (m <= 16) return m == 16 ? -kCos[0] : -kCos[16 - m];
  if (m <= 24) return m == 24 ? 0 : -kCos[m - 16];
  return kCos[32 - m];
}

// A plain array: no library function is instantiated by the kernels.
struct Matrix {
  std::int16_t m[8][8];
};

constexpr Matrix MakeInverse() {
  Matrix l{};
  for (int n = 0; n < 8; ++n)
    for (int k = 0; k < 8; ++k) l.m[n][k] = static_cast<std::int16_t>(k == 0 ? 16384 : CosScaled((2 * n + 1) * k));
  return l;
}
constexpr Matrix kInverse = MakeInverse();

inline __m256i Pair(std::int16_t a, std::int16_t b) {
  return _mm256_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(a)) |
                           (static_cast<int>(static_cast<std::uint16_t>(b)) << 16));
}

template <int Shift>
inline __m256i Round(__m256i lo, __m256i hi) {
  const __m256i r = _mm256_set1_epi32(1 << (Shift - 1));
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, r), Shift),
                            _mm256_srai_epi32(_mm256_add_epi32(hi, r), Shift));
}

template <int Shift>
inline void Pass(const __m256i* in, __m256i* out) {
  const __m256i e04l = _mm256_unpacklo_epi16(in[0], in[4]), e04h = _mm256_unpackhi_epi16(in[0], in[4]);
  const __m256i e26l = _mm256_unpacklo_epi16(in[2], in[6]), e26h = _mm256_unpackhi_epi16(in[2], in[6]);
  const __m256i o13l = _mm256_unpacklo_epi16(in[1], in[3]), o13h = _mm256_unpackhi_epi16(in[1], in[3]);
  const __m256i o57l = _mm256_unpacklo_epi16(in[5], in[7]), o57h = _mm256_unpackhi_epi16(in[5], in[7]);
#pragma GCC unroll 4
  for (int n = 0; n < 4; ++n) {
    const std::int16_t* l = kInverse.m[n];
    const __m256i c04 = Pair(l[0], l[4]), c26 = Pair(l[2], l[6]), c13 = Pair(l[1], l[3]), c57 = Pair(l[5], l[7]);
    const __m256i el = _mm256_add_epi32(_mm256_madd_epi16(e04l, c04), _mm256_madd_epi16(e26l, c26));
    const __m256i eh = _mm256_add_epi32(_mm256_madd_epi16(e04h, c04), _mm256_madd_epi16(e26h, c26));
    const __m256i ol = _mm256_add_epi32(_mm256_madd_epi16(o13l, c13), _mm256_madd_epi16(o57l, c57));
    const __m256i oh = _mm256_add_epi32(_mm256_madd_epi16(o13h, c13), _mm256_madd_epi16(o57h, c57));
    out[n] = Round<Shift>(_mm256_add_epi32(el, ol), _mm256_add_epi32(eh, oh));
    out[7 - n] = Round<Shift>(_mm256_sub_epi32(el, ol), _mm256_sub_epi32(eh, oh));
  }
}

// The same sums for inputs 4 to 7 all zero, without the zero products.
template <int Shift>
inline void PassLow(const __m256i* in, __m256i* out) {
  const __m256i e02l = _mm256_unpacklo_epi16(in[0], in[2]), e02h = _mm256_unpackhi_epi16(in[0], in[2]);
  const __m256i o13l = _mm256_unpacklo_epi16(in[1], in[3]), o13h = _mm256_unpackhi_epi16(in[1], in[3]);
#pragma GCC unroll 4
  for (int n = 0; n < 4; ++n) {
    const std::int16_t* l = kInverse.m[n];
    const __m256i c02 = Pair(l[0], l[2]), c13 = Pair(l[1], l[3]);
    const __m256i el = _mm256_madd_epi16(e02l, c02), eh = _mm256_madd_epi16(e02h, c02);
    const __m256i ol = _mm256_madd_epi16(o13l, c13), oh = _mm256_madd_epi16(o13h, c13);
    out[n] = Round<Shift>(_mm256_add_epi32(el, ol), _mm256_add_epi32(eh, oh));
    out[7 - n] = Round<Shift>(_mm256_sub_epi32(el, ol), _mm256_sub_epi32(eh, oh));
  }
}

}  // namespace
}  // namespace codec_simd::inverse_dct
