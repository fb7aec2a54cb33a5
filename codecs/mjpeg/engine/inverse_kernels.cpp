// Plain inverse kernels.
#include "codecs/mjpeg/engine/inverse_kernels.h"

#include <cstring>

namespace kvmj {
namespace {

// cos(n x pi / 16) x 32768, rounded. Taken >> 16, a product is half the cosine's, the scale of one
// orthonormal pass.
constexpr std::int32_t C1 = 32138, C2 = 30274, C3 = 27246, C4 = 23170, C5 = 18205, C6 = 12540, C7 = 6393;

inline std::int32_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// Reads all eight inputs before it writes, so it works in place. Outputs i and 7 - i share an even
// part and take the odd part with opposite signs. A lone x0 of 800 gives 282 in every output, and
// the second pass turns that into 99, as the products round down.
void idct1d(std::int16_t* x, int stride) {
  const std::int32_t x0 = x[0], x1 = x[stride], x2 = x[2 * stride], x3 = x[3 * stride], x4 = x[4 * stride],
                     x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride];
  // The widest sum here, 65536 x 23170 in size, still fits in 32 bits.
  const std::int32_t E0 = wrap16(((x0 + x4) * C4) >> 16), E1 = wrap16(((x0 - x4) * C4) >> 16);
  const std::int32_t E2 = wrap16((x2 * C2 + x6 * C6) >> 16), E3 = wrap16((x2 * C6 - x6 * C2) >> 16);
  const std::int32_t O0 = wrap16((x1 * C1 + x7 * C7) >> 16), O1 = wrap16((x1 * C7 - x7 * C1) >> 16);
  const std::int32_t O2 = wrap16((x3 * C3 + x5 * C5) >> 16), O3 = wrap16((x5 * C3 - x3 * C5) >> 16);
  const std::int32_t U = ((O0 + O1) * C4) >> 15, W = ((O2 + O3) * C4) >> 15;
  const std::int32_t A = ((O0 - O1) * C4) >> 15, B = ((O3 - O2) * C4) >> 15;
  x[0] = static_cast<std::int16_t>(E0 + E2 + O0 + O2);
  x[stride] = static_cast<std::int16_t>(E1 + E3 + U - W);
  x[2 * stride] = static_cast<std::int16_t>(E1 - E3 + A + B);
  x[3 * stride] = static_cast<std::int16_t>(E0 - E2 + O1 + O3);
  x[4 * stride] = static_cast<std::int16_t>(E0 - E2 - O1 - O3);
  x[5 * stride] = static_cast<std::int16_t>(E1 - E3 - A - B);
  x[6 * stride] = static_cast<std::int16_t>(E1 + E3 - U + W);
  x[7 * stride] = static_cast<std::int16_t>(E0 + E2 - O0 - O2);
}

}  // namespace

// Runs while the coefficients are still in zig-zag order, as the tables are. A product keeps its
// low 16 bits: 300 x 128 = 38400 is stored as -27136.
int Dequantise(const FieldParams* p, McuBlocks* mcu) {
  const int luma = LumaBlocks(*p), all = luma + CbBlocks(*p) + CrBlocks(*p);
  for (int b = 0; b < all && b < mcu->blockCount; ++b) {
    const std::int16_t* q = p->quant + (b < luma ? 0 : 64);
    std::int16_t* block = mcu->coefficients + 64 * b;
    for (int k = 0; k < 64; ++k) block[k] = static_cast<std::int16_t>(block[k] * q[k]);
  }
  return 0;
}

int ZigZagToNatural(McuBlocks* mcu) {
  GatherBlocks(mcu, kZigZagOfNatural);
  return 0;
}

// Rows must go before columns: the products round down, so the other order could change the low
// bits.
int InverseDctMcu(McuBlocks* mcu) {
  for (unsigned b = 0; b < mcu->blockCount; ++b) {
    std::int16_t* block = mcu->coefficients + 64 * b;
    for (int r = 0; r < 8; ++r) idct1d(block + 8 * r, 1);
    for (int c = 0; c < 8; ++c) idct1d(block + c, 8);
  }
  return 0;
}

}  // namespace kvmj
