// The transform stage of compression: the weighted DCT of each block of a
// segment in 16-bit fixed point (8-8, and with the adaptive classifier also
// 2-4-8), the coefficients reordered into scan order and split into magnitudes
// and signs, and the block's class from its largest AC magnitude.
#pragma once

#include <cstdint>

#include "codecs/DVCPRO50/engine/segment_pool.h"

namespace kvdv {

// The twelve constants of the fixed-point transform (the last is the rounding term).
extern const std::int16_t DctConstants[12];

// The transforms on 64 row-major values, in place; results weighted and divided
// by 8. The SSE2 forms give the same values, eight lanes at a time.
void ForwardDct88(std::int16_t* block);
void ForwardDct248(std::int16_t* block);
void ForwardDct88Sse2(std::int16_t* block);
void ForwardDct248Sse2(std::int16_t* block);
// Both at once (AVX2): block's values become its 8-8 transform and block248
// receives the 2-4-8 transform of the same values; the same values again.
void ForwardDctBothAvx2(std::int16_t* block, std::int16_t* block248);

// A transformed block's 64 values in scan order (mode 0: 8-8, 1: 2-4-8) as
// magnitudes (saturated: -32768 gives 32767; the DC keeps its sign) into
// values, with their sign flags when signs is not null; returns the largest
// AC magnitude. values may be the block itself. The AVX2 form picks them with
// byte shuffles, sixteen a step: the same values.
int ScanSplit(const std::int16_t* block, int mode, std::int16_t* values, std::uint16_t* signs);
int ScanSplitAvx2(const std::int16_t* block, int mode, std::int16_t* values, std::uint16_t* signs);

// The class of a block (0-5 within its macroblock) with this largest AC magnitude.
int ClassOfBlock(int blockIndex, int largestAc);

class DctClassifier {
 public:
  // The SSE2 transforms on processors that report SSE2, the plain ones
  // elsewhere; with AVX2 also the paired form and the shuffled scan order.
  DctClassifier();
  virtual ~DctClassifier() = default;
  // Transforms the 30 blocks of the pool and sets their classes.
  virtual void ClassifySegment(SegmentBufferPool& pool);
  // One block: values become scan-ordered magnitudes (signed DC), signs filled,
  // mode set; returns the largest AC magnitude.
  virtual int Transform(BlockRecord& block);

 protected:
  alignas(16) std::int16_t work_[64];
  void (*dct88_)(std::int16_t*) = ForwardDct88;
  void (*dct248_)(std::int16_t*) = ForwardDct248;
  void (*both_)(std::int16_t*, std::int16_t*) = nullptr;
  int (*scanSplit_)(const std::int16_t*, int, std::int16_t*, std::uint16_t*) = ScanSplit;
};

class AdaptiveDctClassifier : public DctClassifier {
 public:
  int Transform(BlockRecord& block) override;
};

}  // namespace kvdv
