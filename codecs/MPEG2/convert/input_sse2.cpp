#include "codecs/MPEG2/convert/input_sse2.h"

#include "codecs/MPEG2/convert/block_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kvif::sse2 {
namespace {

inline __m128i set(short v) { return _mm_set1_epi16(v); }
// floor(a x b / 65536) of unsigned 16-bit lanes.
inline __m128i mulhi(__m128i a, short b) { return _mm_mulhi_epu16(a, set(b)); }

inline void store(std::int16_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

// Luma x 8 of eight pixels. x128 arithmetic: (B x 256 x 3211 + G x 256 x 16515 +
// R x 256 x 8421) / 65536 + 2056, >> 4; the MMX family's x64: the same with 128,
// 1028 and >> 3.
template <bool Mmx>
inline __m128i luma(__m128i b, __m128i g, __m128i r) {
  constexpr int up = Mmx ? 7 : 8, down = Mmx ? 3 : 4;
  const __m128i y = _mm_add_epi16(_mm_add_epi16(mulhi(_mm_slli_epi16(b, up), 3211), mulhi(_mm_slli_epi16(g, up), 16515)),
                                  _mm_add_epi16(set(Mmx ? 1028 : 2056), mulhi(_mm_slli_epi16(r, up), 8421)));
  return _mm_srli_epi16(y, down);
}

// Sums of horizontal pixel pairs of 16 pixels (two registers of 8) as 8 lanes.
inline __m128i pairSums(__m128i lo, __m128i hi) {
  const __m128i one = set(1);
  return _mm_packs_epi32(_mm_madd_epi16(lo, one), _mm_madd_epi16(hi, one));
}

template <int Bpp, bool Field, bool Mmx>
void bgr(std::int16_t* blocks, const std::uint8_t* src, std::ptrdiff_t step) {
  alignas(16) std::int16_t b[16], g[16], r[16];
  for (int row = 0; row < 16; ++row) {
    int half, k;
    RowPlace<Field>(row, &half, &k);
    const std::uint8_t* p = src + row * step;
    for (int x = 0; x < 16; ++x, p += Bpp) b[x] = p[0], g[x] = p[1], r[x] = p[2];
    const __m128i b0 = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i b1 = _mm_load_si128(reinterpret_cast<const __m128i*>(b + 8));
    const __m128i g0 = _mm_load_si128(reinterpret_cast<const __m128i*>(g));
    const __m128i g1 = _mm_load_si128(reinterpret_cast<const __m128i*>(g + 8));
    const __m128i r0 = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i r1 = _mm_load_si128(reinterpret_cast<const __m128i*>(r + 8));
    store(blocks + (2 * half) * 64 + k * 8, luma<Mmx>(b0, g0, r0));
    store(blocks + (2 * half + 1) * 64 + k * 8, luma<Mmx>(b1, g1, r1));
    // Chroma from the pair sums: 0.439 x average (x64) of B and R, 0.368 x average (x128) of G.
    const __m128i bp = mulhi(_mm_slli_epi16(pairSums(b0, b1), 6), 14385);
    const __m128i rp = mulhi(_mm_slli_epi16(pairSums(r0, r1), 6), 14385);
    const __m128i gp = mulhi(_mm_slli_epi16(pairSums(g0, g1), 7), 12059);
    const __m128i cb = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(bp, mulhi(gp, 25912)), mulhi(rp, 22094)), set(8196));
    const __m128i cr = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(rp, _mm_srai_epi16(gp, 1)), mulhi(bp, 10599)), set(8196));
    store(blocks + (4 + 2 * half) * 64 + k * 8, _mm_srai_epi16(cb, 3));
    store(blocks + (5 + 2 * half) * 64 + k * 8, _mm_srai_epi16(cr, 3));
  }
}

}  // namespace

InputKernel InputKernelBgr(InputLayout layout, bool field, bool mmx) {
  if (layout == InputLayout::Bgr24)
    return mmx ? (field ? bgr<3, true, true> : bgr<3, false, true>) : (field ? bgr<3, true, false> : bgr<3, false, false>);
  if (layout == InputLayout::Bgr32)
    return mmx ? (field ? bgr<4, true, true> : bgr<4, false, true>) : (field ? bgr<4, true, false> : bgr<4, false, false>);
  return nullptr;
}

namespace {

// Packed 4:2:2 lines, 16 pixels (32 bytes) a row: luma from the odd (UYVY) or
// even (YUY2, YVYU) bytes, the chroma pairs from the others, each sample x 8.
template <InputLayout L, bool Field>
void yuv(std::int16_t* blocks, const std::uint8_t* src, std::ptrdiff_t step) {
  const __m128i low = _mm_set1_epi16(0x00FF), low32 = _mm_set1_epi32(0xFFFF);
  for (int r = 0; r < 16; ++r) {
    int half, k;
    RowPlace<Field>(r, &half, &k);
    const std::uint8_t* p = src + r * step;
    // Frames rarely sit in the cache: fetch this line's pixels of the
    // macroblock after next while these are converted.
    _mm_prefetch(reinterpret_cast<const char*>(p) + 128, _MM_HINT_T0);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    constexpr bool lumaOdd = L == InputLayout::Uyvy;
    const __m128i ya = lumaOdd ? _mm_srli_epi16(a, 8) : _mm_and_si128(a, low);
    const __m128i yb = lumaOdd ? _mm_srli_epi16(b, 8) : _mm_and_si128(b, low);
    const __m128i ca = lumaOdd ? _mm_and_si128(a, low) : _mm_srli_epi16(a, 8);  // first second first second ...
    const __m128i cb = lumaOdd ? _mm_and_si128(b, low) : _mm_srli_epi16(b, 8);
    const __m128i first = _mm_packs_epi32(_mm_and_si128(ca, low32), _mm_and_si128(cb, low32));
    const __m128i second = _mm_packs_epi32(_mm_srli_epi32(ca, 16), _mm_srli_epi32(cb, 16));
    const __m128i u = L == InputLayout::Yvyu ? second : first, v = L == InputLayout::Yvyu ? first : second;
    auto at = [&](int block) { return reinterpret_cast<__m128i*>(blocks + block * 64 + k * 8); };
    _mm_storeu_si128(at(2 * half), _mm_slli_epi16(ya, 3));
    _mm_storeu_si128(at(2 * half + 1), _mm_slli_epi16(yb, 3));
    _mm_storeu_si128(at(4 + 2 * half), _mm_slli_epi16(u, 3));
    _mm_storeu_si128(at(5 + 2 * half), _mm_slli_epi16(v, 3));
  }
}

}  // namespace

InputKernel InputKernelYuv(InputLayout layout, bool field) {
  switch (layout) {
    case InputLayout::Uyvy: return field ? yuv<InputLayout::Uyvy, true> : yuv<InputLayout::Uyvy, false>;
    case InputLayout::Yuy2: return field ? yuv<InputLayout::Yuy2, true> : yuv<InputLayout::Yuy2, false>;
    case InputLayout::Yvyu: return field ? yuv<InputLayout::Yvyu, true> : yuv<InputLayout::Yvyu, false>;
    default: return nullptr;
  }
}

}  // namespace kvif::sse2

#else

namespace kvif::sse2 {
InputKernel InputKernelBgr(InputLayout, bool, bool) { return nullptr; }
InputKernel InputKernelYuv(InputLayout, bool) { return nullptr; }
}  // namespace kvif::sse2

#endif
