#include "codecs/MPEG2/engine/macroblock_transform.h"

#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/MPEG2/engine/coefficient_masks.h"
#include "codecs/MPEG2/engine/dct.h"
#include "codecs/common/cpu_class.h"
#include "codecs/MPEG2/engine/scan_orders.h"
#include "codecs/MPEG2/engine/table_7_6.h"

namespace kvif {

bool IsSimdClass(int cpuClass) {
#if defined(__SSE2__)
  return KernelFamilyOf(static_cast<DWORD>(cpuClass)) != KernelFamily::Plain;
#else
  (void)cpuClass;
  return false;
#endif
}

namespace {

inline void Scan(std::int16_t* block, const std::uint8_t* raster) {
  std::int16_t tmp[64];
  for (int k = 0; k < 64; ++k) tmp[k] = block[raster[k]];
  std::memcpy(block, tmp, sizeof(tmp));
}

// Only the scan positions up to the last coded one can hold a level.
inline void InverseScan(std::int16_t* block, const std::uint8_t* raster, int last) {
  std::int16_t tmp[64] = {};
  for (int k = 0; k <= last; ++k) tmp[raster[k]] = block[k];
  std::memcpy(block, tmp, sizeof(tmp));
}

// Sum of absolute differences between two rows of 8 samples.
inline int RowSad(const std::int16_t* a, const std::int16_t* b) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i d = _mm_max_epi16(_mm_subs_epi16(x, y), _mm_subs_epi16(y, x));
  __m128i s = _mm_madd_epi16(d, _mm_set1_epi16(1));
  s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
  s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
  return _mm_cvtsi128_si32(s);
#else
  int s = 0;
  for (int i = 0; i < 8; ++i) s += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return s;
#endif
}

// The converters deliver field arrangement (top-field lines in blocks 0, 1,
// 4, 5, bottom-field lines in 2, 3, 6, 7). Progressive pictures and still
// parts of interlaced ones code better with frame DCT: choose it when the
// luma lines vary less from line to line of the frame than within each field.
bool PrefersFrameDct(const std::int16_t* blocks) {
  int frame = 0, field = 0;
  for (int half = 0; half < 2; ++half) {
    const std::int16_t* top = blocks + 64 * half;
    const std::int16_t* bottom = blocks + 64 * (2 + half);
    for (int k = 0; k < 8; ++k) {
      frame += RowSad(top + 8 * k, bottom + 8 * k);
      if (k < 7) {
        frame += RowSad(bottom + 8 * k, top + 8 * (k + 1));
        field += RowSad(top + 8 * k, top + 8 * (k + 1)) + RowSad(bottom + 8 * k, bottom + 8 * (k + 1));
      }
    }
  }
  return frame <= field + field / 4;
}

// Field arrangement to frame arrangement for one pair of blocks (top field,
// bottom field): the upper block takes picture rows 0-7, the lower rows 8-15.
void FieldPairToFrame(std::int16_t* top, std::int16_t* bottom) {
  std::int16_t upper[64], lower[64];
  for (int r = 0; r < 8; ++r) {
    const std::int16_t* from = (r & 1) ? bottom : top;
    std::memcpy(upper + 8 * r, from + 8 * (r >> 1), 16);
    std::memcpy(lower + 8 * r, from + 8 * (4 + (r >> 1)), 16);
  }
  std::memcpy(top, upper, sizeof(upper));
  std::memcpy(bottom, lower, sizeof(lower));
}

}  // namespace

// Levels of +-1 that cost far more bits than the detail they carry are
// dropped: one after a run the tables do not code (a 24-bit escape), and the
// last of a block when a long run leads to it.
void DropCostlyOnes(std::int16_t* scanned) {
  constexpr int kLongTrailingRun = 14;
  std::uint64_t coded = NonZeroMask(scanned) & ~std::uint64_t{1};
  const std::uint64_t units = UnitMask(scanned) & coded;
  if (!units) return;
  // The coded position before k, or the DC.
  auto previous = [&](int k) {
    const std::uint64_t below = coded & ((std::uint64_t{1} << k) - 1);
    return below ? 63 - __builtin_clzll(below) : 0;
  };
  for (std::uint64_t rest = units; rest; rest &= rest - 1) {
    const int k = __builtin_ctzll(rest);
    if (k - previous(k) - 1 > 31) {
      scanned[k] = 0;
      coded &= ~(std::uint64_t{1} << k);
    }
  }
  while (coded) {
    const int last = 63 - __builtin_clzll(coded);
    if (!((units >> last) & 1) || last - previous(last) - 1 < kLongTrailingRun) return;
    scanned[last] = 0;
    coded &= ~(std::uint64_t{1} << last);
  }
}

namespace {

// Luma weights for blocks 0 to 3; the others use the luma matrix in 4:2:0 and
// the chroma matrix otherwise.
inline bool UsesLuma(int block, int count) { return block < 4 || count == 6; }

}  // namespace

bool CMacroBlockCompressor::Init(int cpuClass) {
  simd_ = IsSimdClass(cpuClass);
  return true;
}

void CMacroBlockCompressor::Compress(MacroBlockRecord* record) const {
  const MacroBlockRecord& r = *record;
  record->picture.frameDct = 0;
  if (r.blockCount == 8 && PrefersFrameDct(r.blocks)) {
    for (int pair : {0, 1, 4, 5}) FieldPairToFrame(r.blocks + 64 * pair, r.blocks + 64 * (pair + 2));
    record->picture.frameDct = 1;
  }
  const int count = r.blockCount > kBlockBufferBlocks ? kBlockBufferBlocks : r.blockCount;
  const std::uint8_t* raster = r.picture.alternateScan ? kScanRasterAlternate : kScanRasterZigzag;
  const int scale = QuantiserScale(r.picture.quantiserScaleCode, r.picture.qScaleType);
#if defined(__SSE2__)
  if (simd_) {
    if (record->cachedScaleCode != r.picture.quantiserScaleCode) {
      BuildQuantiserMultipliers(record->lumaMultipliers, record->lumaMatrix, scale);
      BuildQuantiserMultipliers(record->chromaMultipliers, record->chromaMatrix, scale);
      record->cachedScaleCode = r.picture.quantiserScaleCode;
    }
    for (int b = 0; b < count; ++b) {
      std::int16_t* block = r.blocks + 64 * b;
      ForwardDctSse2(block);
      QuantiseSse2(block, UsesLuma(b, count) ? r.lumaMultipliers : r.chromaMultipliers);
      Scan(block, raster);
      DropCostlyOnes(block);
    }
    return;
  }
#endif
  for (int b = 0; b < count; ++b) {
    std::int16_t* block = r.blocks + 64 * b;
    ForwardDctPlain(block);
    QuantisePlain(block, scale, kDefaultIntraMatrix);
    Scan(block, raster);
    DropCostlyOnes(block);
  }
}

bool CMacroBlockDecompressor::Init(int cpuClass) {
  simd_ = IsSimdClass(cpuClass);
  return true;
}

void CMacroBlockDecompressor::Decompress(MacroBlockRecord* record) const {
  const MacroBlockRecord& r = *record;
  const int count = r.blockCount > kBlockBufferBlocks ? kBlockBufferBlocks : r.blockCount;
  const std::uint8_t* raster = r.picture.alternateScan ? kScanRasterAlternate : kScanRasterZigzag;
  const int scale = QuantiserScale(r.picture.quantiserScaleCode, r.picture.qScaleType);
#if defined(__SSE2__)
  if (simd_) {
    if (record->cachedScaleCode != r.picture.quantiserScaleCode) {
      BuildDequantiserMultipliers(record->lumaMultipliers, record->lumaMatrix, scale);
      BuildDequantiserMultipliers(record->chromaMultipliers, record->chromaMatrix, scale);
      record->cachedScaleCode = r.picture.quantiserScaleCode;
    }
    for (int b = 0; b < count; ++b) {
      std::int16_t* block = r.blocks + 64 * b;
      if (!(r.lastScanIndex[b] & kBlockInRasterOrder)) InverseScan(block, raster, r.lastScanIndex[b] & 63);
      DequantiseSse2(block, UsesLuma(b, count) ? r.lumaMultipliers : r.chromaMultipliers);
      InverseDctSse2(block);
    }
    return;
  }
#endif
  for (int b = 0; b < count; ++b) {
    std::int16_t* block = r.blocks + 64 * b;
    if (!(r.lastScanIndex[b] & kBlockInRasterOrder)) InverseScan(block, raster, r.lastScanIndex[b] & 63);
    DequantisePlain(block, scale, UsesLuma(b, count) ? r.lumaMatrix : r.chromaMatrix);
    InverseDctPlain(block);
  }
}

}  // namespace kvif
