// SIMD input converters (SSE2; see converters.h on the MMX and SSE names).
#include <emmintrin.h>

#include "codecs/mjpeg/convert/converters.h"

namespace kvmj {
namespace {

// Maps unsigned 0..255 to a signed value centred on zero, with three fraction bits: 0 gives -1024,
// 128 gives 0 and 255 gives 1016, so a 16-bit lane has ample room.
inline __m128i toSamples(__m128i words) {  // (b - 128) x 8
  return _mm_slli_epi16(_mm_sub_epi16(words, _mm_set1_epi16(128)), 3);
}
// The aligned load faults on an address that is not a multiple of 16, so the flag must hold for
// each line the caller will read, not just the first.
inline __m128i loadLine(const std::uint8_t* p, bool aligned) {
  return aligned ? _mm_load_si128(reinterpret_cast<const __m128i*>(p))
                 : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// A block is 64 words and a row is 8, so row 2 of block 1 starts at word 80. The store is an
// aligned one: the coefficients must start on a 16-byte boundary.
inline void storeRow(std::int16_t* blocks, int block, int row, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(blocks + 64 * block + 8 * row), v);
}
// Chroma words c0, c1 hold pairs (first, second) in their 32-bit lanes: the
// eight first and the eight second samples.
inline void splitPairs(__m128i c0, __m128i c1, __m128i* first, __m128i* second) {
  *first = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(c0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(c1, 16), 16));
  *second = _mm_packs_epi32(_mm_srai_epi32(c0, 16), _mm_srai_epi32(c1, 16));
}

// LumaHigh: luma in the high byte of each word (UYVY); CbFirst: Cb before Cr.
template <bool LumaHigh, bool CbFirst>
int packedToBlocks(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step) {
  // ORing the address with the step tests both at once: only if both are multiples of 16 do all
  // eight lines stay aligned. A negative step works too, since the cast keeps its low bits.
  const bool aligned = ((reinterpret_cast<std::uintptr_t>(source) | static_cast<std::uintptr_t>(step)) & 15) == 0;
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (int r = 0; r < 8; ++r) {
    // The row is widened before the multiplication so that the offset is computed at pointer
    // width.
    const std::uint8_t* line = source + static_cast<std::intptr_t>(r) * step;
    // Two registers hold one line of the macroblock: 32 bytes, 16 pixels at two bytes each.
    const __m128i a = loadLine(line, aligned), b = loadLine(line + 16, aligned);
    const __m128i ya = LumaHigh ? _mm_srli_epi16(a, 8) : _mm_and_si128(a, low);
    const __m128i yb = LumaHigh ? _mm_srli_epi16(b, 8) : _mm_and_si128(b, low);
    // Words load little-endian, so UYVY bytes U0 Y0 V0 Y1 become the words Y0:U0 and Y1:V0. Taking
    // the half that is not luma leaves U0, V0, U1, V1 and so on, the alternating order splitPairs
    // needs.
    const __m128i ca = LumaHigh ? _mm_and_si128(a, low) : _mm_srli_epi16(a, 8);
    const __m128i cb = LumaHigh ? _mm_and_si128(b, low) : _mm_srli_epi16(b, 8);
    __m128i first, second;
    splitPairs(ca, cb, &first, &second);
    storeRow(mcu->coefficients, 0, r, toSamples(ya));
    storeRow(mcu->coefficients, 1, r, toSamples(yb));
    // Block 2 receives Cb and block 3 Cr whatever the source order; YVYU differs from YUY2 only in
    // this swap.
    storeRow(mcu->coefficients, 2, r, toSamples(CbFirst ? first : second));
    storeRow(mcu->coefficients, 3, r, toSamples(CbFirst ? second : first));
  }
  return 0;
}

// Here the bytes are not regrouped as luma and chroma: each line's 32 bytes are cut into four runs
// of eight, one for each block. Byte 19 of a line lands in block 2, column 3.
int y16ToBlocks(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step) {
  const bool aligned = ((reinterpret_cast<std::uintptr_t>(source) | static_cast<std::uintptr_t>(step)) & 15) == 0;
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* line = source + static_cast<std::intptr_t>(r) * step;
    const __m128i a = loadLine(line, aligned), b = loadLine(line + 16, aligned);
    // Interleaving with zero widens the bytes to words without sign extension, as toSamples
    // expects.
    storeRow(mcu->coefficients, 0, r, toSamples(_mm_unpacklo_epi8(a, zero)));
    storeRow(mcu->coefficients, 1, r, toSamples(_mm_unpackhi_epi8(a, zero)));
    storeRow(mcu->coefficients, 2, r, toSamples(_mm_unpacklo_epi8(b, zero)));
    storeRow(mcu->coefficients, 3, r, toSamples(_mm_unpackhi_epi8(b, zero)));
  }
  return 0;
}

// The RGB converters' multipliers, eight lanes a row, by source colour: luma
// of R, G and B, then Cb and Cr of R, of G and of B (magnitudes; the signs are
// in the sums below, except the negative Cb of R).
struct RgbToYccTable {
  enum Row { kYR, kYG, kYB, kCbR, kCrR, kCbG, kCrG, kCbB, kCrB, kRows };
  alignas(16) std::int16_t row[kRows][8];
};
constexpr RgbToYccTable MakeRgbToYccTable() {
  // Fractions of 65536, so taking the high half of a product divides by that scale. 33030 does not
  // fit a signed word and is stored as -32506; the unsigned multiply used for luma reads it as
  // 33030 again. The chroma products use the signed multiply, which the negative Cb weight of R
  // needs, so their magnitudes must stay below 32768.
  constexpr int values[RgbToYccTable::kRows] = {16843, 33030, 6423, -9699, 28770, 19071, 24117, 28770, 4653};
  RgbToYccTable t{};
  for (int r = 0; r < RgbToYccTable::kRows; ++r)
    for (int lane = 0; lane < 8; ++lane) t.row[r][lane] = static_cast<std::int16_t>(values[r]);
  return t;
}
constexpr RgbToYccTable kRgbToYcc = MakeRgbToYccTable();

inline __m128i multiplier(RgbToYccTable::Row r) {
  // The aligned load relies on the table's alignas(16) and on each row being exactly 16 bytes.
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kRgbToYcc.row[r]));
}

// RGB: the pixels are gathered into lanes, then every product rounds down by
// itself; chroma is the mean of each pair.
template <int BytesPerPixel>
int rgbToBlocksSse2(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step) {
  // The arrays are aligned for the vector loads below. The last three hold pair sums of at most
  // 510.
  alignas(16) std::uint16_t R[16], G[16], B[16], Rs[8], Gs[8], Bs[8];
  for (int i = 0; i < 8; ++i) {
    // The step is subtracted: source is the macroblock's top line, and the lines below it lie at
    // lower addresses, as in a bottom-up bitmap.
    const std::uint8_t* line = source - static_cast<std::intptr_t>(i) * step;
    for (int x = 0; x < 16; ++x) {
      // Bytes are stored blue, green, red; with four bytes a pixel the last one is ignored.
      B[x] = line[BytesPerPixel * x];
      G[x] = line[BytesPerPixel * x + 1];
      R[x] = line[BytesPerPixel * x + 2];
    }
    for (int j = 0; j < 8; ++j) {
      // The sum is not halved here; the extra shift in term does that after the multiplication,
      // which keeps the low bit for the product.
      Rs[j] = static_cast<std::uint16_t>(R[2 * j] + R[2 * j + 1]);
      Gs[j] = static_cast<std::uint16_t>(G[2 * j] + G[2 * j + 1]);
      Bs[j] = static_cast<std::uint16_t>(B[2 * j] + B[2 * j + 1]);
    }
    for (int half = 0; half < 2; ++half) {
      const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(R + 8 * half));
      const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(G + 8 * half));
      const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(B + 8 * half));
      __m128i y = _mm_add_epi16(_mm_mulhi_epu16(r, multiplier(RgbToYccTable::kYR)),
                                _mm_mulhi_epu16(g, multiplier(RgbToYccTable::kYG)));
      // 112 is the level shift of 128 less the luma offset of 16. White gives 65 + 128 + 24 - 112
      // = 105, stored as 840; black gives -112, stored as -896. Rounding the sum once instead of
      // each product would change these results.
      y = _mm_sub_epi16(_mm_add_epi16(y, _mm_mulhi_epu16(b, multiplier(RgbToYccTable::kYB))), _mm_set1_epi16(112));
      storeRow(mcu->coefficients, half, i, _mm_slli_epi16(y, 3));
    }
    const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(Rs));
    const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(Gs));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(Bs));
    // The high half divides by 65536 and the shift halves the pair sum. Both round towards minus
    // infinity: a red sum of 510 with the Cb weight gives -76, then -38.
    auto term = [](__m128i v, RgbToYccTable::Row c) { return _mm_srai_epi16(_mm_mulhi_epi16(v, multiplier(c)), 1); };
    // The red term is added because its weight is already negative. No offset is needed, as
    // level-shifted chroma is centred on zero. Two white pixels give -38 - 74 + 111 = -1, stored
    // as -8.
    const __m128i cb = _mm_add_epi16(_mm_sub_epi16(term(r, RgbToYccTable::kCbR), term(g, RgbToYccTable::kCbG)),
                                     term(b, RgbToYccTable::kCbB));
    const __m128i cr = _mm_sub_epi16(_mm_sub_epi16(term(r, RgbToYccTable::kCrR), term(g, RgbToYccTable::kCrG)),
                                     term(b, RgbToYccTable::kCrB));
    storeRow(mcu->coefficients, 2, i, _mm_slli_epi16(cb, 3));
    storeRow(mcu->coefficients, 3, i, _mm_slli_epi16(cr, 3));
  }
  return 0;
}

}  // namespace

// The three names share one body, so a change to a converter reaches all of them.
#define KVMJ_SIMD_NAMES(name, body)                                                                         \
  int name##_MMX(const std::uint8_t* s, McuBlocks* m, std::int32_t step) { return body(s, m, step); }  \
  int name##_SSE(const std::uint8_t* s, McuBlocks* m, std::int32_t step) { return body(s, m, step); }  \
  int name##_SSE2(const std::uint8_t* s, McuBlocks* m, std::int32_t step) { return body(s, m, step); }
KVMJ_SIMD_NAMES(RGB24ToBlocks, rgbToBlocksSse2<3>)
KVMJ_SIMD_NAMES(RGB32ToBlocks, rgbToBlocksSse2<4>)
KVMJ_SIMD_NAMES(UYVYToBlocks, (packedToBlocks<true, true>))
KVMJ_SIMD_NAMES(YUY2ToBlocks, (packedToBlocks<false, true>))
KVMJ_SIMD_NAMES(YVYUToBlocks, (packedToBlocks<false, false>))
KVMJ_SIMD_NAMES(Y16ToBlocks, y16ToBlocks)
#undef KVMJ_SIMD_NAMES

}  // namespace kvmj
