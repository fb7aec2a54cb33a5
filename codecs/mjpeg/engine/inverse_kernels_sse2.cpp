// SIMD dequantisers and reorder (see forward_kernels_sse2.cpp on the names).
#include <emmintrin.h>

#include "codecs/mjpeg/engine/inverse_kernels.h"

namespace kvmj {
namespace {

int dequantiseSimd(const FieldParams* p, McuBlocks* mcu) {
  const int luma = LumaBlocks(*p), all = luma + CbBlocks(*p) + CrBlocks(*p);
  for (int b = 0; b < all && b < mcu->blockCount; ++b) {
    const auto* q = reinterpret_cast<const __m128i*>(p->quant + (b < luma ? 0 : 64));
    auto* v = reinterpret_cast<__m128i*>(mcu->coefficients + 64 * b);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(v + i, _mm_mullo_epi16(_mm_loadu_si128(v + i), _mm_loadu_si128(q + i)));
  }
  return 0;
}

}  // namespace

int Dequantise_MMX(const FieldParams* p, McuBlocks* mcu) { return dequantiseSimd(p, mcu); }
int Dequantise_SSE2(const FieldParams* p, McuBlocks* mcu) { return dequantiseSimd(p, mcu); }
// A reorder is a fixed permutation: the SSE-named form is the shared gather.
int ZigZagToNatural_SSE(McuBlocks* mcu) { return ZigZagToNatural_MMX(mcu); }

}  // namespace kvmj
