// The per-macroblock transforms: CMacroBlockCompressor (forward DCT, quantiser,
// scan) and CMacroBlockDecompressor (inverse scan, dequantiser, inverse DCT).
// Each picks its kernels once from the processor class: the plain kernels for
// classes 0 and 2 (and any unknown class), the SSE2 kernels for every SIMD
// class (1, 3, 15, 31, 135, 143, 159), matching the scale the SIMD pixel
// converters of those classes use. The two families give different bytes; the
// SIMD family runs its one-pass AVX2 forms (the same bytes) wherever the
// processor reports AVX2, BMI1 and BMI2, whatever its vendor.
#pragma once

#include "codecs/MPEG2/engine/macroblock_record.h"

namespace kvif {

// True when the class selects the SIMD kernel family (samples x 8 into the
// forward transform, samples x 32 out of the inverse one).
bool IsSimdClass(int cpuClass);

// The kernels a transform runs: the plain family, the SIMD family's SSE2 forms
// or its AVX2 forms.
enum class TransformForm { Plain, Sse2, Avx2 };

class CMacroBlockCompressor {
 public:
  virtual ~CMacroBlockCompressor() = default;
  bool Init(int cpuClass);
  void Compress(MacroBlockRecord* record) const;
  TransformForm Form() const { return wide_ ? TransformForm::Avx2 : simd_ ? TransformForm::Sse2 : TransformForm::Plain; }

 private:
  bool simd_ = false;
  bool wide_ = false;  // AVX2: two blocks at a time
};

class CMacroBlockDecompressor {
 public:
  virtual ~CMacroBlockDecompressor() = default;
  bool Init(int cpuClass);
  void Decompress(MacroBlockRecord* record) const;
  TransformForm Form() const { return wide_ ? TransformForm::Avx2 : simd_ ? TransformForm::Sse2 : TransformForm::Plain; }

 private:
  bool simd_ = false;
  bool wide_ = false;  // AVX2: two blocks at a time
};

}  // namespace kvif
