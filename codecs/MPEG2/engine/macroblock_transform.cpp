/*
 * Turns the blocks of one macroblock, in place, from samples into quantised levels in scan order,
 * and back. Init picks one of three kernel paths, and Compress or Decompress then follows it for
 * each record. The transform object holds only that choice, so what lasts between calls lives in
 * the record: the blocks, the matrices, and the multiplier tables with the scale code they were
 * built for. Weights are kept in raster order, so compression quantises before it scans and
 * decompression undoes the scan before it dequantises.
 */
#include "codecs/MPEG2/engine/macroblock_transform.h"

#include <cstring>

#include "codecs/MPEG2/engine/dct.h"
#include "codecs/common/cpu_class.h"
#include "codecs/MPEG2/engine/scan_orders.h"
#include "codecs/MPEG2/engine/table_7_6.h"
#include "platform/win/cpu.h"

namespace kvif {

// A build without SSE2 answers false for every class, so both transforms then run the plain
// kernels whatever class is passed in.
bool IsSimdClass(int cpuClass) {
#if defined(__SSE2__)
  return KernelFamilyOf(static_cast<DWORD>(cpuClass)) != KernelFamily::Plain;
#else
  (void)cpuClass;
  return false;
#endif
}

namespace {

// Gathers raster positions into scan order: with the zigzag table raster[2] is 8, so tmp[2] takes
// block[8]. The temporary is needed because a permutation done in place would overwrite values
// still to be read.
inline void Scan(std::int16_t* block, const std::uint8_t* raster) {
  std::int16_t tmp[64];
  for (int k = 0; k < 64; ++k) tmp[k] = block[raster[k]];
  std::memcpy(block, tmp, sizeof(tmp));
}

// Only the scan positions up to the last coded one can hold a level.
inline void InverseScan(std::int16_t* block, const std::uint8_t* raster, int last) {
  // The zero fill gives every position after last its value, so last = 0 yields a block with only
  // the DC. last must lie in 0 to 63, which the callers ensure by masking with 63.
  std::int16_t tmp[64] = {};
  for (int k = 0; k <= last; ++k) tmp[raster[k]] = block[k];
  std::memcpy(block, tmp, sizeof(tmp));
}

// Luma weights for blocks 0 to 3; the others use the luma matrix in 4:2:0 and
// the chroma matrix otherwise.
inline bool UsesLuma(int block, int count) { return block < 4 || count == 6; }

// What the blocks of one macroblock share: how many there are, the scan and
// the quantiser scale.
struct BlockSetting {
  int count;
  const std::uint8_t* raster;
  int scale;
};

inline BlockSetting SettingOf(const MacroBlockRecord& r) {
  // The count is capped at the 12 blocks the record's buffer holds, so a larger blockCount cannot
  // lead the loops past it.
  return {r.blockCount > kBlockBufferBlocks ? kBlockBufferBlocks : r.blockCount,
          r.picture.alternateScan ? kScanRasterAlternate : kScanRasterZigzag,
          QuantiserScale(r.picture.quantiserScaleCode, r.picture.qScaleType)};
}

#if defined(__SSE2__)
// The SIMD kernels take multiplier tables, built again only when the scale
// code changes.
inline void RefreshMultipliers(MacroBlockRecord* record, int scale,
                               void (*build)(std::uint16_t*, const std::uint16_t*, int)) {
  // Only the scale code is compared. Whoever changes a matrix or qScaleType must also invalidate
  // cachedScaleCode, as StreamReader::BeginPicture does with 0xFFFF, a value no 8-bit code can
  // equal. The two directions pass different builders, so tables left by one are wrong for the
  // other.
  if (record->cachedScaleCode == record->picture.quantiserScaleCode) return;
  build(record->lumaMultipliers, record->lumaMatrix, scale);
  build(record->chromaMultipliers, record->chromaMatrix, scale);
  record->cachedScaleCode = record->picture.quantiserScaleCode;
}
#endif

}  // namespace

bool HasWideKernels() {
#if defined(__x86_64__) || defined(__i386__)
  // The probe answers for a forced processor class, so a test that forces an
  // older class keeps the wide form out.
  static const bool real = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2");
  // The processor test is cached on the first call, but the feature probe is asked each time, so a
  // class forced later still counts at the next Init.
  return real && IsProcessorFeaturePresent(PF_AVX_INSTRUCTIONS_AVAILABLE);
#else
  return false;
#endif
}

bool CMacroBlockCompressor::Init(int cpuClass) {
  simd_ = IsSimdClass(cpuClass);
  wide_ = simd_ && HasWideKernels();
  return true;
}

void CMacroBlockCompressor::Compress(MacroBlockRecord* record) const {
  // The blocks stay in the field arrangement the converters deliver: every
  // macroblock is coded with field DCT.
  const MacroBlockRecord& r = *record;
  const auto [count, raster, scale] = SettingOf(r);
#if defined(__SSE2__)
  if (wide_) {
    RefreshMultipliers(record, scale, BuildQuantiserMultipliers);
    const bool alternate = raster == kScanRasterAlternate;
    for (int b = 0; b < count; b += 2) {
      std::int16_t* first = r.blocks + 64 * b;
      // Counts of 6, 8 and 12 form full pairs. With an odd count the last block is paired with
      // itself.
      std::int16_t* second = b + 1 < count ? first + 64 : first;
      const int b2 = b + 1 < count ? b + 1 : b;
      ForwardQuantiseScanAvx2(first, UsesLuma(b, count) ? r.lumaMultipliers : r.chromaMultipliers, second,
                              UsesLuma(b2, count) ? r.lumaMultipliers : r.chromaMultipliers, alternate);
    }
    return;
  }
  if (simd_) {
    RefreshMultipliers(record, scale, BuildQuantiserMultipliers);
    for (int b = 0; b < count; ++b) {
      std::int16_t* block = r.blocks + 64 * b;
      ForwardDctSse2(block);
      QuantiseSse2(block, UsesLuma(b, count) ? r.lumaMultipliers : r.chromaMultipliers);
      Scan(block, raster);
    }
    return;
  }
#endif
  for (int b = 0; b < count; ++b) {
    std::int16_t* block = r.blocks + 64 * b;
    ForwardDctPlain(block);
    // This path takes the default matrix and the scale directly, so neither the record's matrices
    // nor its multiplier tables affect the result here.
    QuantisePlain(block, scale, kDefaultIntraMatrix);
    Scan(block, raster);
  }
}

bool CMacroBlockDecompressor::Init(int cpuClass) {
  simd_ = IsSimdClass(cpuClass);
  wide_ = simd_ && HasWideKernels();
  return true;
}

void CMacroBlockDecompressor::Decompress(MacroBlockRecord* record) const {
  const MacroBlockRecord& r = *record;
  const auto [count, raster, scale] = SettingOf(r);
#if defined(__SSE2__)
  if (wide_) {
    RefreshMultipliers(record, scale, BuildDequantiserMultipliers);
    for (int b = 0; b < count; b += 2) {
      std::int16_t* first = r.blocks + 64 * b;
      const int b2 = b + 1 < count ? b + 1 : b;
      std::int16_t* second = r.blocks + 64 * b2;
      // A block the reader already stored in raster order must not be permuted again. Otherwise
      // the low six bits give the last scan index, and 63 covers the whole block.
      if (!(r.lastScanIndex[b] & kBlockInRasterOrder)) InverseScan(first, raster, r.lastScanIndex[b] & 63);
      // The b2 != b test keeps a last block without a partner from being unscanned twice.
      if (b2 != b && !(r.lastScanIndex[b2] & kBlockInRasterOrder))
        InverseScan(second, raster, r.lastScanIndex[b2] & 63);
      DequantiseInverseDctAvx2(first, UsesLuma(b, count) ? r.lumaMultipliers : r.chromaMultipliers, second,
                               UsesLuma(b2, count) ? r.lumaMultipliers : r.chromaMultipliers);
    }
    return;
  }
  if (simd_) {
    RefreshMultipliers(record, scale, BuildDequantiserMultipliers);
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
