/*
 * Turns a macroblock of decoded 4:2:2 sample blocks, held at 32 times their level, into 16 rows of
 * packed pixels with SSE2. OutputKernel422 picks a kernel by layout and row arrangement, both
 * template parameters, so the row loops do not branch on them. For each row, RowPlace gives the
 * block half and the line in it; two luma lines and one line each of Cb and Cr are then loaded,
 * scaled to bytes and interleaved. The RGB path also spreads chroma over 16 pixels first. Without
 * SSE2 the selector returns null, so callers must check it.
 */
#include "codecs/MPEG2/convert/output_sse2.h"

#include "codecs/MPEG2/convert/block_rows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kvif::sse2 {
namespace {

// The load needs a 16-byte aligned address. A block line is eight 16-bit samples, exactly 16
// bytes, so an aligned block buffer keeps every line aligned.
inline __m128i load(const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i splat(short v) { return _mm_set1_epi16(v); }

// S of each pixel of the row from the 8 chroma samples (x32): even pixels twice
// their sample less the offset, odd pixels the sum with the next sample (the last
// pixel its own twice).
inline void chromaSums(__m128i c, __m128i* lo, __m128i* hi) {
  // 4096 is 128 * 32, neutral chroma at this scale. Samples of 138 and 130 give 320 and 64, so
  // their even pixel gets 640 and the odd one between them 384.
  const __m128i d = _mm_subs_epi16(c, splat(4096));
  const __m128i next = _mm_insert_epi16(_mm_srli_si128(d, 2), _mm_extract_epi16(d, 7), 7);
  const __m128i even = _mm_adds_epi16(d, d), odd = _mm_adds_epi16(d, next);
  *lo = _mm_unpacklo_epi16(even, odd);
  *hi = _mm_unpackhi_epi16(even, odd);
}

// Eight pixels: B, G, R bytes (in the low 8 bytes of each result).
inline void bgr8(__m128i y, __m128i scb, __m128i scr, __m128i* b, __m128i* g, __m128i* r) {
  // The result is 8 times the scaled luma. Black's offset would be 149; subtracting 145 leaves 4,
  // which rounds the later shift by 3. Luma 235 arrives as 7520, gives 2189 - 145 = 2044, and ends
  // as 255.
  const __m128i yt = _mm_adds_epi16(_mm_mulhi_epi16(_mm_adds_epi16(y, y), splat(9539)), splat(-145));
  *b = _mm_srai_epi16(_mm_adds_epi16(yt, _mm_mulhi_epi16(scb, splat(16525))), 3);
  *g = _mm_srai_epi16(
      _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(scb, splat(-3209)), yt), _mm_mulhi_epi16(scr, splat(-6660))), 3);
  *r = _mm_srai_epi16(_mm_adds_epi16(yt, _mm_mulhi_epi16(scr, splat(13075))), 3);
}

template <int Bpp, bool Field>
void rgb(std::uint8_t* dst, const std::int16_t* blocks, std::ptrdiff_t step) {
  const __m128i zero = _mm_setzero_si128();
  for (int row = 0; row < 16; ++row) {
    int half, k;
    RowPlace<Field>(row, &half, &k);
    __m128i cbLo, cbHi, crLo, crHi;
    chromaSums(load(blocks + (4 + 2 * half) * 64 + k * 8), &cbLo, &cbHi);
    chromaSums(load(blocks + (5 + 2 * half) * 64 + k * 8), &crLo, &crHi);
    __m128i b0, g0, r0, b1, g1, r1;
    bgr8(load(blocks + (2 * half) * 64 + k * 8), cbLo, crLo, &b0, &g0, &r0);
    bgr8(load(blocks + (2 * half + 1) * 64 + k * 8), cbHi, crHi, &b1, &g1, &r1);
    // The unsigned pack clamps to 0..255, so out-of-range colours saturate instead of wrapping.
    const __m128i b = _mm_packus_epi16(b0, b1), g = _mm_packus_epi16(g0, g1), r = _mm_packus_epi16(r0, r1);
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i r0z = _mm_unpacklo_epi8(r, zero), r1z = _mm_unpackhi_epi8(r, zero);
    // Each 16-byte vector holds four pixels as B, G, R and a zero fourth byte.
    __m128i px[4] = {_mm_unpacklo_epi16(bgLo, r0z), _mm_unpackhi_epi16(bgLo, r0z), _mm_unpacklo_epi16(bgHi, r1z),
                     _mm_unpackhi_epi16(bgHi, r1z)};
    std::uint8_t* p = dst + row * step;
    if constexpr (Bpp == 4) {
      for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), px[i]);
    } else {
      // Whole vectors go to a scratch buffer because storing them directly would run past the
      // row's 48 bytes.
      alignas(16) std::uint8_t tmp[64];
      for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(tmp + 16 * i), px[i]);
      for (int x = 0; x < 16; ++x) std::memcpy(p + 3 * x, tmp + 4 * x, 3);
    }
  }
}

template <OutputLayout L, bool Field>
void yuv(std::uint8_t* dst, const std::int16_t* blocks, std::ptrdiff_t step) {
  // Unrolled: every row's block offsets become constants.
#pragma GCC unroll 16
  for (int row = 0; row < 16; ++row) {
    int half, k;
    RowPlace<Field>(row, &half, &k);
    // The shift by 5 removes the factor of 32, dropping the fraction, and the pack clamps to a
    // byte.
    const __m128i y = _mm_packus_epi16(_mm_srai_epi16(load(blocks + (2 * half) * 64 + k * 8), 5),
                                       _mm_srai_epi16(load(blocks + (2 * half + 1) * 64 + k * 8), 5));
    const __m128i u = _mm_packus_epi16(_mm_srai_epi16(load(blocks + (4 + 2 * half) * 64 + k * 8), 5), _mm_setzero_si128());
    const __m128i v = _mm_packus_epi16(_mm_srai_epi16(load(blocks + (5 + 2 * half) * 64 + k * 8), 5), _mm_setzero_si128());
    auto* p = reinterpret_cast<__m128i*>(dst + row * step);
    if constexpr (L == OutputLayout::Y16) {
      _mm_storeu_si128(p, y);
      // A Y16 row is 32 bytes: 16 luma, then 8 Cb from byte 16 and 8 Cr from byte 24.
      _mm_storel_epi64(p + 1, u);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + row * step + 24), v);
    } else {
      // Only Yvyu puts Cr first in the chroma pairs; Uyvy differs from Yuy2 in placing chroma
      // before luma.
      const __m128i chroma = L == OutputLayout::Yvyu ? _mm_unpacklo_epi8(v, u) : _mm_unpacklo_epi8(u, v);
      if constexpr (L == OutputLayout::Uyvy) {
        _mm_storeu_si128(p, _mm_unpacklo_epi8(chroma, y));
        _mm_storeu_si128(p + 1, _mm_unpackhi_epi8(chroma, y));
      } else {
        _mm_storeu_si128(p, _mm_unpacklo_epi8(y, chroma));
        _mm_storeu_si128(p + 1, _mm_unpackhi_epi8(y, chroma));
      }
    }
  }
}

template <bool Field>
OutputKernel pick(OutputLayout layout) {
  switch (layout) {
    case OutputLayout::Bgr24: return rgb<3, Field>;
    case OutputLayout::Bgr32: return rgb<4, Field>;
    case OutputLayout::Uyvy: return yuv<OutputLayout::Uyvy, Field>;
    case OutputLayout::Yuy2: return yuv<OutputLayout::Yuy2, Field>;
    case OutputLayout::Yvyu: return yuv<OutputLayout::Yvyu, Field>;
    case OutputLayout::Y16: return yuv<OutputLayout::Y16, Field>;
  }
  return nullptr;
}

}  // namespace

OutputKernel OutputKernel422(OutputLayout layout, bool field) { return field ? pick<true>(layout) : pick<false>(layout); }

}  // namespace kvif::sse2

#else

namespace kvif::sse2 {
OutputKernel OutputKernel422(OutputLayout, bool) { return nullptr; }
}  // namespace kvif::sse2

#endif
