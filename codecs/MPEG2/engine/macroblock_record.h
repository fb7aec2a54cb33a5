// The record that carries one macroblock through the codec's pipeline
// (converter -> transform -> stream writer, or stream reader -> inverse
// transform -> converter), with the picture's coding parameters.
#pragma once

#include <cstdint>

namespace kvif {

// Picture coding parameters: the same 36 bytes in the record, the stream writer
// and the stream reader, copied as one block.
struct PictureParams {
  std::uint32_t flags;
  std::uint16_t width;
  std::uint16_t height;
  std::uint32_t frameRate;
  std::uint32_t bitRateValue;
  std::uint8_t chromaFormat;
  std::uint8_t pictureCodingType;
  std::uint8_t intraDcPrecision;
  std::uint8_t pictureStructure;
  std::uint8_t framePredFrameDct;
  std::uint8_t frameDct;  // 1 when the macroblock's dct_type is 0
  std::uint8_t qScaleType;
  std::uint8_t intraVlcFormat;
  std::uint8_t alternateScan;
  std::uint8_t spare1;
  std::uint8_t quantiserScaleCode;
  std::uint8_t spare2;
  std::int16_t dcPredictor[3];  // Y, Cb, Cr
  std::int16_t dcPredictorReset;
};
static_assert(sizeof(PictureParams) == 36, "picture parameters are 36 bytes");

// Picture flags set by the stream reader.
inline constexpr std::uint32_t kFlagNotIntra = 0x02;
inline constexpr std::uint32_t kFlagSpatialScalable = 0x08;
inline constexpr std::uint32_t kFlagTemporalScalable = 0x10;
inline constexpr std::uint32_t kFlagBadChromaFormat = 0x20;
// Our own: the stream has no sequence extension (not an MPEG-2 picture).
inline constexpr std::uint32_t kFlagNoSequenceExtension = 0x40;

enum class RecordSide { Compression, Decompression };

inline constexpr int kBlockBufferBlocks = 12;
inline constexpr int kRecordAllocation = 6144;

struct MacroBlockRecord {
  std::int32_t macroblockType;  // 1 intra, 3 intra with a new quantiser scale
  std::int16_t column;          // macroblock position, in macroblocks
  std::int16_t row;
  std::int16_t* blocks;  // 12 blocks of 64 samples, block n at blocks + 64 n; 4096-aligned
  std::uint16_t blockCount;
  std::uint16_t cachedScaleCode;
  std::uint16_t* lumaMatrix;  // 64 entries, raster order
  std::uint16_t* chromaMatrix;
  std::uint16_t* lumaMultipliers;
  std::uint16_t* chromaMultipliers;
  PictureParams picture;
  std::int32_t columnCounter;
  std::int32_t columnsPerRow;
  std::int32_t rowCounter;
  std::int32_t rowEnd;  // exclusive
  void* allocation;
  // Scan index of each block's last coded coefficient, as the reader found it
  // (lets the inverse scan touch only what was coded); 63 when unknown. With
  // kBlockInRasterOrder set, the reader already stored the block in raster
  // order and there is nothing to unscan.
  std::uint8_t lastScanIndex[kBlockBufferBlocks];
};

inline constexpr std::uint8_t kBlockInRasterOrder = 0x80;

// Frees any earlier allocation, clears the record and sets it up for a side.
// False when the memory is not there.
bool InitMacroBlockRecord(MacroBlockRecord* record, RecordSide side);
void FreeMacroBlockRecord(MacroBlockRecord* record);

// The side's default matrices: the default intra matrix with 1 at the DC
// (decompression), its reciprocal weights 262144 / W with 16383 at the DC
// (compression).
extern const std::uint16_t kDecompressionMatrix[64];
extern const std::uint16_t kCompressionMatrix[64];

}  // namespace kvif
