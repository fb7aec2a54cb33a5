#include "codecs/common/mcu_kernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/MPEG2/engine/dct.h"

const std::uint8_t kZigZagOfNatural[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

namespace {

// The MPEG-2 codec's SIMD inverse transform works on whole coefficients at the
// x16 scale and delivers samples x32. M-JPEG's x8 coefficients are doubled
// (saturating) on the way in, so that no half coefficient is lost, and the samples
// halved on the way out: x16, as the M-JPEG output stages expect.
int inverseAll(McuBlocks* mcu) {
  if (!mcu || !mcu->coefficients) return 0;
  for (unsigned b = 0; b < mcu->blockCount; ++b) {
    std::int16_t* block = mcu->coefficients + 64 * b;
#if defined(__SSE2__)
    // Unaligned moves: only the SSE2 name promises a 16-byte boundary, the MMX one makes no demand.
    auto* v = reinterpret_cast<__m128i*>(block);
    for (int i = 0; i < 8; ++i) {
      const __m128i x = _mm_loadu_si128(v + i);
      _mm_storeu_si128(v + i, _mm_adds_epi16(x, x));
    }
    kvif::InverseDctSse2(block);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(v + i, _mm_srai_epi16(_mm_loadu_si128(v + i), 1));
#else
    for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>(block[i] / 8);
    kvif::InverseDctPlain(block);
    for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>(block[i] * 16);
#endif
  }
  return 0;
}

}  // namespace

// Every processor that runs this build's MMX class also has SSE2 (x86-64), so both
// names run the one SSE2 transform and agree by construction.
int InverseDctMcu_MMX(McuBlocks* mcu) { return inverseAll(mcu); }
int InverseDctMcu_SSE2(McuBlocks* mcu) { return inverseAll(mcu); }

int ZigZagToNatural_MMX(McuBlocks* mcu) {
  if (!mcu || !mcu->coefficients) return 0;
  for (unsigned b = 0; b < mcu->blockCount; ++b) {
    std::int16_t* block = mcu->coefficients + 64 * b;
    std::int16_t in[64];
    std::memcpy(in, block, sizeof in);
    for (int n = 0; n < 64; ++n) block[n] = in[kZigZagOfNatural[n]];
  }
  return 0;
}
