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
//
// Two forms give the same bytes: the SSE2 form every x86-64 has, and an AVX2
// form (eight lanes a step, the same products added in the same order) chosen
// once, at construction, where the processor has AVX2 and the class is SSE2.
class InverseDct {
 public:
  enum class Form { kSse2, kAvx2 };
  InverseDct();  // picks the form for this processor
  explicit InverseDct(Form form);
  // The form this processor gets (VANTOR_CPU_CLASS below SSE2 keeps the SSE2 form).
  static Form BestForm();
  Form form() const { return form_; }
  void TransformBlock(BlockRecord& block) const;  // by the chosen form
  void TransformBlockSse2(BlockRecord& block) const;
  void TransformBlockAvx2(BlockRecord& block) const;  // only where BestForm() is kAvx2
  void TransformSegment(const SegmentBufferPool& pool) const;  // six blocks a macroblock
  void TransformSegment50(const SegmentBufferPool& pool) const;

 private:
  void Transform(BlockRecord* records, int count) const;
  // A DC-only block: every sample is the DC's level. False when any AC is set.
  bool TransformFlat(BlockRecord& block) const;

  Form form_ = Form::kSse2;
  alignas(16) float inverseWeights_[2][64];
  alignas(16) float rowBasis_[8][8];     // [frequency][pixel]
  alignas(16) float columnBasis_[2][8][8];  // [mode][frequency row][line]
};

struct VlcScratch;

class SegmentDecoder {
 public:
  SegmentDecoder();
  virtual ~SegmentDecoder();
  SegmentDecoder(const SegmentDecoder&) = delete;
  SegmentDecoder& operator=(const SegmentDecoder&) = delete;

  // The variable-length decoder's forms: the plain one reads each code afresh
  // from memory and looks it up by its leading ones, and the dequantiser runs
  // after it; the fast one keeps the bits in a register, reads most codes from
  // one table of 12-bit windows and stores each amplitude already shifted
  // (built with BMI2 where the processor has it). The same coefficients.
  enum class VlcForm { kPlain, kFast };
  // kPlain where the processor class asks for the plain kernels.
  static VlcForm BestVlcForm();

  virtual bool Init();  // the forms best for this processor
  // With the transform's form; the AVX2 form brings the best variable-length
  // decoder, the SSE2 form the plain one.
  bool InitWithForm(InverseDct::Form form);
  bool InitWithForms(InverseDct::Form form, VlcForm vlc);
  // Decode up to the inverse transform, into five macroblock records of four
  // or six blocks (zeroed first): the dequantised coefficients, and each
  // block's mode and class in its record.
  void DecodeCoefficients(BlockRecord* records, const std::uint8_t* segment, bool fourBlocks);
  // Keeps the pool the decoder fills.
  void Bind(SegmentBufferPool* pool) { pool_ = pool; }
  // Decodes the 400 bytes at `segment` into the bound pool (macroblock k of the
  // segment into record k). Reads nothing outside those 400 bytes.
  virtual void Decode(SegmentBufferPool& pool, const std::uint8_t* segment);
  bool Ready() const { return ready_; }

 protected:
  void DecodeBlocks(SegmentBufferPool& pool, const std::uint8_t* segment, bool fourBlocks);

  using VlcKernel = void (*)(BlockRecord* records, const std::uint8_t* segment, bool fourBlocks, VlcScratch& scratch);
  static VlcKernel VlcKernelFor(VlcForm form);

  bool ready_ = false;
  VlcKernel vlc_ = nullptr;
  bool fused_ = false;  // the kernel dequantises
  VlcScratch* scratch_ = nullptr;
  InverseDct* idct_ = nullptr;
  SegmentBufferPool* pool_ = nullptr;
};

// A decoded block's 12-bit word in value 0 (DC, DCT mode, class) and its AC
// amplitudes in natural order become the DC and the AC coefficients in level
// steps: each AC shifted by its area's count for the class and the
// quantisation number. The mode and class go into the block record.
void DequantiseBlock(BlockRecord& block, int qno);
// The same, eight values a step by a table of multipliers in natural order
// (1 << the area's shift, one row per mode, class and QNO): the same bytes.
void DequantiseBlockSse2(BlockRecord& block, int qno);
// Every block of a segment, each macroblock with the number of its own DIF
// block (the segment's 400 bytes); six or four blocks a macroblock.
void DequantiseSegment(const SegmentBufferPool& pool, const std::uint8_t* segment);
// The same over five macroblock records of `blocks` blocks each.
void DequantiseRecords(BlockRecord* records, const std::uint8_t* segment, int blocks);
void DequantiseSegment50(const SegmentBufferPool& pool, const std::uint8_t* segment);

class SegmentDecoder50 : public SegmentDecoder {
 public:
  void Decode(SegmentBufferPool& pool, const std::uint8_t* segment) override;
};

}  // namespace kvdv
