// The video segment decoder: five compressed macroblocks (five video DIF
// blocks of 80 bytes) into the sample blocks of a segment buffer pool. Each
// block's codes are read from its own bit area first, then from the spare bits
// of its macroblock, then from the spare bits of the whole segment.
#pragma once

#include <cstdint>

#include "codecs/DVCPRO50/engine/segment_pool.h"

namespace kvdv {

// The inverse of the weighted DCT in its 8-8 and 2-4-8 modes. A block's values
// come in as dequantised coefficients (level units, natural order) and leave as
// (sample - 128) x 64, saturated to 16 bits.
class InverseDct {
 public:
  InverseDct();
  void TransformBlock(BlockRecord& block) const;
  void TransformSegment(const SegmentBufferPool& pool) const;  // six blocks a macroblock
  void TransformSegment50(const SegmentBufferPool& pool) const;

 private:
  alignas(16) float inverseWeights_[2][64];
  alignas(16) float rowBasis_[8][8];     // [frequency][pixel]
  alignas(16) float columnBasis_[2][8][8];  // [mode][frequency row][line]
};

class SegmentDecoder {
 public:
  SegmentDecoder();
  virtual ~SegmentDecoder();
  SegmentDecoder(const SegmentDecoder&) = delete;
  SegmentDecoder& operator=(const SegmentDecoder&) = delete;

  virtual bool Init();
  // Keeps the pool the decoder fills.
  void Bind(SegmentBufferPool* pool) { pool_ = pool; }
  // Decodes the 400 bytes at `segment` into the bound pool (macroblock k of the
  // segment into record k). Reads nothing outside those 400 bytes.
  virtual void Decode(SegmentBufferPool& pool, const std::uint8_t* segment);
  bool Ready() const { return ready_; }

 protected:
  void DecodeBlocks(SegmentBufferPool& pool, const std::uint8_t* segment, bool fourBlocks);

  bool ready_ = false;
  InverseDct* idct_ = nullptr;
  SegmentBufferPool* pool_ = nullptr;
};

// A decoded block's 12-bit word in value 0 (DC, DCT mode, class) and its AC
// amplitudes in natural order become the DC and the AC coefficients in level
// steps: each AC shifted by its area's count for the class and the
// quantisation number. The mode and class go into the block record.
void DequantiseBlock(BlockRecord& block, int qno);
// Every block of a segment, each macroblock with the number of its own DIF
// block (the segment's 400 bytes); six or four blocks a macroblock.
void DequantiseSegment(const SegmentBufferPool& pool, const std::uint8_t* segment);
void DequantiseSegment50(const SegmentBufferPool& pool, const std::uint8_t* segment);

class SegmentDecoder50 : public SegmentDecoder {
 public:
  void Decode(SegmentBufferPool& pool, const std::uint8_t* segment) override;
};

}  // namespace kvdv
