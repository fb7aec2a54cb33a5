// The per-macroblock transforms: CMacroBlockCompressor (forward DCT, quantiser,
// scan) and CMacroBlockDecompressor (inverse scan, dequantiser, inverse DCT).
// Each picks its kernels once from the processor class: the plain kernels for
// classes 0 and 2 (and any unknown class), the SSE2 kernels for every SIMD
// class (1, 3, 15, 31, 135, 143, 159), matching the scale the SIMD pixel
// converters of those classes use.
#pragma once

#include "codecs/MPEG2/engine/macroblock_record.h"

namespace kvif {

// True when the class selects the SIMD kernel family (samples x 8 into the
// forward transform, samples x 32 out of the inverse one).
bool IsSimdClass(int cpuClass);

class CMacroBlockCompressor {
 public:
  virtual ~CMacroBlockCompressor() = default;
  bool Init(int cpuClass);
  void Compress(MacroBlockRecord* record) const;

 private:
  bool simd_ = false;
  bool wide_ = false;  // AVX2: two blocks at a time
};

class CMacroBlockDecompressor {
 public:
  virtual ~CMacroBlockDecompressor() = default;
  bool Init(int cpuClass);
  void Decompress(MacroBlockRecord* record) const;

 private:
  bool simd_ = false;
  bool wide_ = false;  // AVX2: two blocks at a time
};

}  // namespace kvif
