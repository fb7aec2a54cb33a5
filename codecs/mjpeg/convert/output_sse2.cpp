// SIMD output converters (SSE2; see converters.h on the MMX and SSE names).
// Samples are 16 x their level-shifted value, except for the packed forms of the
// plain family (x8), which give the plain converters' bytes.
#include <emmintrin.h>

#include <cstring>

#include "codecs/mjpeg/convert/converters.h"

namespace kvmj {
namespace {

inline __m128i row(const McuBlocks* mcu, int block, int r) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(mcu->coefficients + 64 * block + 8 * r));
}
inline void store16(std::uint8_t* p, __m128i v, bool aligned) {
  if (aligned)
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// x16: sat(s + 2056) >> 4; x8: sat(s + 1028) >> 3, which is the plain
// ((s + 4) >> 3) + 128 wherever that is below 4095 and clamps to 255 as it does
// above. Packed with unsigned saturation.
template <int Scale>
inline __m128i levels(__m128i a, __m128i b) {
  constexpr int kShift = Scale == 16 ? 4 : 3;
  const __m128i bias = _mm_set1_epi16(static_cast<short>(128 * Scale + Scale / 2));
  return _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(a, bias), kShift),
                          _mm_srai_epi16(_mm_adds_epi16(b, bias), kShift));
}

enum class Packed { Uyvy, Yuy2, Yvyu, Y16 };

template <Packed F, int Scale = 16>
int blocksToPacked(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step) {
  const bool aligned = ((reinterpret_cast<std::uintptr_t>(destination) | static_cast<std::uintptr_t>(step)) & 15) == 0;
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* line = destination + static_cast<std::intptr_t>(r) * step;
    const __m128i y = levels<Scale>(row(mcu, 0, r), row(mcu, 1, r));
    const __m128i c = levels<Scale>(row(mcu, 2, r), row(mcu, 3, r));  // 8 Cb, then 8 Cr
    const __m128i cb = c, cr = _mm_srli_si128(c, 8);
    __m128i first, second;
    if constexpr (F == Packed::Y16) {
      first = y;
      second = c;
    } else {
      const __m128i pairs = F == Packed::Yvyu ? _mm_unpacklo_epi8(cr, cb) : _mm_unpacklo_epi8(cb, cr);
      first = F == Packed::Uyvy ? _mm_unpacklo_epi8(pairs, y) : _mm_unpacklo_epi8(y, pairs);
      second = F == Packed::Uyvy ? _mm_unpackhi_epi8(pairs, y) : _mm_unpackhi_epi8(y, pairs);
    }
    store16(line, first, aligned);
    store16(line + 16, second, aligned);
  }
  return 0;
}

// The RGB converters' constants, eight equal words a row: luma gain, luma
// offset, Cr to red, Cb to green, Cr to green, Cb to blue (x 8192). Each
// family (RGB24, RGB32) has its own copy, on a page boundary, filled as the
// library loads: nothing is set up (or checked) as a macroblock is converted.
struct RgbConstantTable {
  enum Row { kLumaGain, kLumaOffset, kCrToRed, kCbToGreen, kCrToGreen, kCbToBlue, kRows };
  std::int16_t row[kRows][8];
};
constexpr std::int16_t kRgbConstants[RgbConstantTable::kRows] = {9535, 1046, 13075, -3209, -6660, 16525};

constexpr RgbConstantTable MakeRgbConstants() {
  RgbConstantTable t{};
  for (int r = 0; r < RgbConstantTable::kRows; ++r)
    for (int lane = 0; lane < 8; ++lane) t.row[r][lane] = kRgbConstants[r];
  return t;
}
alignas(4096) RgbConstantTable gRgb24Constants = MakeRgbConstants();
alignas(4096) RgbConstantTable gRgb32Constants = MakeRgbConstants();

template <int BytesPerPixel>
int blocksToRgbSse2(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step) {
  const bool aligned = ((reinterpret_cast<std::uintptr_t>(destination) | static_cast<std::uintptr_t>(step)) & 15) == 0;
  const __m128i zero = _mm_setzero_si128();
  const RgbConstantTable& k = BytesPerPixel == 4 ? gRgb32Constants : gRgb24Constants;
  auto constant = [&k](RgbConstantTable::Row r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(k.row[r])); };
  auto mulhi = [&](__m128i v, RgbConstantTable::Row r) { return _mm_mulhi_epi16(v, constant(r)); };
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* line = destination - static_cast<std::intptr_t>(r) * step;
    const __m128i cb4 = _mm_slli_epi16(row(mcu, 2, r), 2), cr4 = _mm_slli_epi16(row(mcu, 3, r), 2);
    // Chroma products once per pair, then duplicated for both pixels.
    const __m128i red = mulhi(cr4, RgbConstantTable::kCrToRed), gCb = mulhi(cb4, RgbConstantTable::kCbToGreen),
                  gCr = mulhi(cr4, RgbConstantTable::kCrToGreen), blue = mulhi(cb4, RgbConstantTable::kCbToBlue);
    __m128i outB[2], outG[2], outR[2];
    for (int half = 0; half < 2; ++half) {
      auto dup = [half](__m128i v) { return half ? _mm_unpackhi_epi16(v, v) : _mm_unpacklo_epi16(v, v); };
      const __m128i L =
          _mm_adds_epi16(mulhi(_mm_slli_epi16(row(mcu, half, r), 2), RgbConstantTable::kLumaGain),
                         constant(RgbConstantTable::kLumaOffset));
      outR[half] = _mm_srai_epi16(_mm_adds_epi16(dup(red), L), 3);
      outG[half] = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(dup(gCb), L), dup(gCr)), 3);
      outB[half] = _mm_srai_epi16(_mm_adds_epi16(dup(blue), L), 3);
    }
    const __m128i b = _mm_packus_epi16(outB[0], outB[1]);
    const __m128i g = _mm_packus_epi16(outG[0], outG[1]);
    const __m128i rr = _mm_packus_epi16(outR[0], outR[1]);
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i r0Lo = _mm_unpacklo_epi8(rr, zero), r0Hi = _mm_unpackhi_epi8(rr, zero);
    if constexpr (BytesPerPixel == 4) {
      store16(line, _mm_unpacklo_epi16(bgLo, r0Lo), aligned);
      store16(line + 16, _mm_unpackhi_epi16(bgLo, r0Lo), aligned);
      store16(line + 32, _mm_unpacklo_epi16(bgHi, r0Hi), aligned);
      store16(line + 48, _mm_unpackhi_epi16(bgHi, r0Hi), aligned);
    } else {
      const __m128i quads[4] = {_mm_unpacklo_epi16(bgLo, r0Lo), _mm_unpackhi_epi16(bgLo, r0Lo),
                                _mm_unpacklo_epi16(bgHi, r0Hi), _mm_unpackhi_epi16(bgHi, r0Hi)};
      // Two BGR0 pixels a 64-bit word, closed up to six bytes; each store's
      // two spare bytes are overwritten by the next, and the last writes six
      // only, so nothing past the macroblock's 48 bytes is touched.
      for (int q = 0; q < 4; ++q) {
        for (int half = 0; half < 2; ++half) {
          const __m128i word = half ? _mm_unpackhi_epi64(quads[q], quads[q]) : quads[q];
          const auto pair = static_cast<std::uint64_t>(_mm_cvtsi128_si64(word));
          const std::uint64_t six = (pair & 0xFFFFFFull) | ((pair >> 8) & 0xFFFFFF000000ull);
          std::uint8_t* at = line + 12 * q + 6 * half;
          if (q == 3 && half == 1) {
            std::memcpy(at, &six, 6);
          } else {
            std::memcpy(at, &six, 8);
          }
        }
      }
    }
  }
  return 0;
}

}  // namespace

#define KVMJ_SIMD_NAMES(name, body)                                                                          \
  int name##_MMX(std::uint8_t* d, const McuBlocks* m, std::int32_t step) { return body(d, m, step); }   \
  int name##_SSE(std::uint8_t* d, const McuBlocks* m, std::int32_t step) { return body(d, m, step); }   \
  int name##_SSE2(std::uint8_t* d, const McuBlocks* m, std::int32_t step) { return body(d, m, step); }
KVMJ_SIMD_NAMES(BlocksToRGB24, blocksToRgbSse2<3>)
KVMJ_SIMD_NAMES(BlocksToRGB32, blocksToRgbSse2<4>)
KVMJ_SIMD_NAMES(BlocksToUYVY, blocksToPacked<Packed::Uyvy>)
KVMJ_SIMD_NAMES(BlocksToYUY2, blocksToPacked<Packed::Yuy2>)
KVMJ_SIMD_NAMES(BlocksToYVYU, blocksToPacked<Packed::Yvyu>)
KVMJ_SIMD_NAMES(BlocksToY16, blocksToPacked<Packed::Y16>)
#undef KVMJ_SIMD_NAMES

int BlocksToUYVYx8_SSE2(std::uint8_t* d, const McuBlocks* m, std::int32_t step) {
  return blocksToPacked<Packed::Uyvy, 8>(d, m, step);
}
int BlocksToYUY2x8_SSE2(std::uint8_t* d, const McuBlocks* m, std::int32_t step) {
  return blocksToPacked<Packed::Yuy2, 8>(d, m, step);
}
int BlocksToYVYUx8_SSE2(std::uint8_t* d, const McuBlocks* m, std::int32_t step) {
  return blocksToPacked<Packed::Yvyu, 8>(d, m, step);
}
int BlocksToY16x8_SSE2(std::uint8_t* d, const McuBlocks* m, std::int32_t step) {
  return blocksToPacked<Packed::Y16, 8>(d, m, step);
}

}  // namespace kvmj
