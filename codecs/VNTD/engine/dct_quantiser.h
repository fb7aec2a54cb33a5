// The compressor's forward transform and quantiser, and the two quantiser
// tables of the current quality that every colour field carries.
#pragma once

#include <cstdint>

#include "codecs/VNTD/engine/block_set.h"

namespace vntd {

class VntdDctQuantiser {
 public:
  // The transform's kernels: the plain one, eight SSE2 lanes, or AVX2 with two
  // blocks in the two halves of each register (the SSE2 steps, lane for lane).
  // All give the same coefficients; the best is chosen once by the processor.
  enum class Form { kPlain, kSse2, kAvx2 };
  VntdDctQuantiser();
  explicit VntdDctQuantiser(Form form) : form_(form) {}
  static Form BestForm();
  virtual ~VntdDctQuantiser() = default;
  // The four blocks' samples (8 x (level - 128)) to quantised coefficients in
  // natural order: blocks 0 and 1 with the luma table, 2 and 3 with chroma.
  virtual void TransformAndQuantise(BlockSet& blocks);
  // Quality in 1/100 percent, clamped to 400..10000; tables are rebuilt only
  // when it changes.
  virtual void SetQuality(std::uint32_t quality);

  const std::int16_t* ChromaTable() const { return chroma_; }
  const std::int16_t* LumaTable() const { return luma_; }
  std::int32_t Quality() const { return quality_; }
  const std::int16_t* Reciprocals() const { return reciprocals_; }  // 64 luma, then 64 chroma

 private:
  Form form_ = Form::kPlain;
  std::int16_t chroma_[64] = {};
  std::int16_t luma_[64] = {};
  std::int32_t quality_ = 2147483647;
  alignas(16) std::int16_t reciprocals_[128] = {};
};

// The quantiser of one coefficient (8 x its level value) with reciprocal r.
inline std::int16_t QuantiseCoefficient(std::int16_t c, std::int16_t r) {
  return static_cast<std::int16_t>(Sat16(((static_cast<std::int32_t>(c) * r) >> 16) + 2) >> 2);
}

// The 8x8 forward DCT of one block in place (result 8 x the coefficient of the levels).
void ForwardDct8x8(std::int16_t block[64]);
#if defined(__SSE2__)
// The same with eight lanes; exactly the plain routine's result for samples
// within ±16383 (the readers give ±1024). The transform uses it where it can.
void ForwardDct8x8_SSE2(std::int16_t block[64]);
// Two blocks at once, each exactly as ForwardDct8x8_SSE2; only where the
// processor has AVX2.
void ForwardDct8x8Pair_AVX2(std::int16_t first[64], std::int16_t second[64]);
#endif

}  // namespace vntd
