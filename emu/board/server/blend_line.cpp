// The keyed blend of two channel lines, plain and SSE2. Both compute
// round((under * (255 - w) + over * w) / 255), which never exceeds 16 bits
// and has no ties (255 is odd), so the forms agree byte for byte.
#include "emu/board/server/line_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantor::emu::server {

namespace {

inline std::uint8_t Mix(int under, int over, int w) {
  return static_cast<std::uint8_t>((under * (255 - w) + over * w + 127) / 255);
}

void BlendTail(const std::uint8_t* under, const std::uint8_t* over, const std::uint8_t* weight, std::uint8_t* out,
               int from, int width) {
  for (int x = from; x + 1 < width; x += 2) {
    const std::size_t p = static_cast<std::size_t>(x) * 2;
    const int w0 = weight[x], w1 = weight[x + 1];
    out[p] = Mix(under[p], over[p], w0);
    out[p + 1] = Mix(under[p + 1], over[p + 1], w0);
    out[p + 2] = Mix(under[p + 2], over[p + 2], w0);
    out[p + 3] = Mix(under[p + 3], over[p + 3], w1);
  }
}

}  // namespace

void BlendLinePlain(const std::uint8_t* under, const std::uint8_t* over, const std::uint8_t* weight,
                    std::uint8_t* out, int width) {
  BlendTail(under, over, weight, out, 0, width);
}

#if defined(__SSE2__)
namespace {

// Eight 16-bit lanes of one half: under * (255 - w) + over * w, + 127, / 255.
inline __m128i MixHalf(__m128i u, __m128i o, __m128i w) {
  const __m128i n = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u, _mm_sub_epi16(_mm_set1_epi16(255), w)),
                                                _mm_mullo_epi16(o, w)),
                                  _mm_set1_epi16(127));
  // floor(n / 255) for n < 65280: (n + 1 + (n >> 8)) >> 8, all unsigned.
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, _mm_set1_epi16(1)), _mm_srli_epi16(n, 8)), 8);
}

// Weights w0 w0 w0 w1 w2 w2 w2 w3 for the pairs in lanes (w01, w23) of `pairs`.
inline __m128i PairWeights(__m128i pairs) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(1, 0, 0, 0));
}

}  // namespace

void BlendLineSse2(const std::uint8_t* under, const std::uint8_t* over, const std::uint8_t* weight,
                   std::uint8_t* out, int width) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const std::size_t p = static_cast<std::size_t>(x) * 2;
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + p));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(over + p));
    const __m128i w16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weight + x)), zero);
    const __m128i lo = MixHalf(_mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(o, zero),
                               PairWeights(_mm_unpacklo_epi32(w16, w16)));
    const __m128i hi = MixHalf(_mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(o, zero),
                               PairWeights(_mm_unpackhi_epi32(w16, w16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm_packus_epi16(lo, hi));
  }
  BlendTail(under, over, weight, out, x, width);
}
#endif

BlendLineFn BlendLineKernel() {
#if defined(__SSE2__)
  return &BlendLineSse2;  // every x86-64 processor has it
#else
  return &BlendLinePlain;
#endif
}

}  // namespace vantor::emu::server
