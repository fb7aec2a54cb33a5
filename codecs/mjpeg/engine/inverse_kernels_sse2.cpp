// SIMD dequantisers and reorder (see forward_kernels_sse2.cpp on the names).
#include <emmintrin.h>

#include "codecs/mjpeg/engine/forward_kernels.h"  // kNaturalOfZigZag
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
// The same permutation as the other reorders, fully unrolled: each move is a
// load and a store at fixed offsets, then the block goes back in whole rows.
int ZigZagToNatural_SSE(McuBlocks* mcu) {
  for (unsigned b = 0; b < mcu->blockCount; ++b) {
    std::int16_t* block = mcu->coefficients + 64 * b;
    alignas(16) std::int16_t out[64];
#pragma GCC unroll 64
    for (int k = 0; k < 64; ++k) out[kNaturalOfZigZag[k]] = block[k];
    for (int i = 0; i < 8; ++i)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(block) + i, _mm_load_si128(reinterpret_cast<const __m128i*>(out) + i));
  }
  return 0;
}

}  // namespace kvmj
