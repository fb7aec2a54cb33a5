// Sixteen pixels of a bottom-up BGR line (24-bit, or 32-bit with a fourth
// byte that is skipped) split into their blue, green and red bytes, the SSSE3
// way: the RGB readers of the DV and board-format codecs share it.
//
// For code built for SSSE3 (a function with the target attribute, or a file
// built with -mssse3). Everything is static, so every file keeps its own copy
// and no SSSE3 instruction reaches portable code through the linker.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace codec_simd {
namespace {

// Byte pickers of 24-bit pixels: for component c, which bytes of each of the
// three 16-byte loads hold it (-128: none).
struct Gather24Masks {
  alignas(16) std::int8_t m[3][3][16];
  constexpr Gather24Masks() : m{} {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 16; ++i) {
        const int at = 3 * i + c;
        m[c][0][i] = static_cast<std::int8_t>(at < 16 ? at : -128);
        m[c][1][i] = static_cast<std::int8_t>(at >= 16 && at < 32 ? at - 16 : -128);
        m[c][2][i] = static_cast<std::int8_t>(at >= 32 ? at - 32 : -128);
      }
  }
};
constexpr Gather24Masks kGather24;

[[gnu::target("ssse3")]] inline __m128i Gather24(__m128i a0, __m128i a1, __m128i a2, int c) {
  const auto* m = reinterpret_cast<const __m128i*>(kGather24.m[c]);
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, _mm_load_si128(m)), _mm_shuffle_epi8(a1, _mm_load_si128(m + 1))),
                      _mm_shuffle_epi8(a2, _mm_load_si128(m + 2)));
}

// Sixteen pixels' blue, green and red bytes; P is the bytes per pixel (3 or 4).
template <int P>
[[gnu::target("ssse3")]] inline void LoadBgr16(const std::uint8_t* p, __m128i& b, __m128i& g, __m128i& r) {
  if constexpr (P == 4) {
    const __m128i pick = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // Each load gives four pixels as bbbb gggg rrrr xxxx.
    const __m128i q0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pick);
    const __m128i q1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), pick);
    const __m128i q2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), pick);
    const __m128i q3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), pick);
    const __m128i t0 = _mm_unpacklo_epi32(q0, q1), t1 = _mm_unpacklo_epi32(q2, q3);  // b0 b1 g0 g1 | b2 b3 g2 g3
    const __m128i t2 = _mm_unpackhi_epi32(q0, q1), t3 = _mm_unpackhi_epi32(q2, q3);  // r0 r1 x x | r2 r3 x x
    b = _mm_unpacklo_epi64(t0, t1);
    g = _mm_unpackhi_epi64(t0, t1);
    r = _mm_unpacklo_epi64(t2, t3);
  } else {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    b = Gather24(a0, a1, a2, 0);
    g = Gather24(a0, a1, a2, 1);
    r = Gather24(a0, a1, a2, 2);
  }
}

}  // namespace
}  // namespace codec_simd
