// Plain forward kernels.
#include "codecs/mjpeg/engine/forward_kernels.h"

#include <cmath>
#include <cstring>

namespace kvmj {


namespace {

// Rounds to the nearest 16-bit fixed-point value: cos(pi/4) at scale 32768 gives 23170.
std::int16_t constantOf(double scale, double value) {
  return static_cast<std::int16_t>(static_cast<int>(scale * value + 0.5));
}

DctConstants computeConstants() {
  const double pi = 3.1415926535898;
  auto c = [pi](int k) { return std::cos(k * pi / 16); };
  DctConstants d{};
  d.t[0] = constantOf(32768, c(4));
  d.t[1] = constantOf(32768, c(2));
  d.t[2] = constantOf(32768, c(6));
  // The sums of two cosines exceed 1, so they take half the scale: 1.3066 gives 21407, where 32768
  // would give 42813 and overflow 16 bits. The products shift by 15 instead of 16 to make up for
  // it.
  d.t[3] = constantOf(16384, c(2) + c(6));
  d.t[4] = constantOf(32768, c(1));
  d.t[5] = constantOf(32768, c(7));
  d.t[6] = constantOf(16384, c(1) + c(7));
  d.t[7] = constantOf(32768, c(3));
  d.t[8] = constantOf(32768, c(5));
  d.t[9] = constantOf(16384, c(3) + c(5));
  d.t[10] = d.t[0];
  return d;
}

// Drops the bits above 16, so an intermediate of 40000 wraps to -25536.
inline std::int16_t s16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// One 1-D pass over eight values `stride` apart.
void fdct1d(std::int16_t* x, int stride, const std::int16_t* T) {
  // All eight inputs are read before any output is written, which lets the pass work in place.
  const std::int32_t x0 = x[0], x1 = x[stride], x2 = x[2 * stride], x3 = x[3 * stride], x4 = x[4 * stride],
                     x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride];
  const std::int16_t S0 = s16(x0 + x3 + x4 + x7), S1 = s16(x1 + x2 + x5 + x6);
  const std::int16_t E = s16(x0 - x3 - x4 + x7), D = s16(x1 - x2 - x5 + x6);
  const std::int16_t D07 = s16(x0 - x7), D34 = s16(x3 - x4), D16 = s16(x1 - x6), D25 = s16(x2 - x5);
  const std::int16_t P1 = s16((D34 * T[4]) >> 16), P2 = s16((D07 * T[5]) >> 16);
  const std::int16_t P3 = s16((s16(D07 + D34) * T[6]) >> 15);
  const std::int16_t F = s16(P3 - P1 - P2), J = s16(P2 - P1);
  const std::int16_t Q1 = s16((D25 * T[7]) >> 16), Q2 = s16((D16 * T[8]) >> 16);
  const std::int16_t Q3 = s16((s16(D16 + D25) * T[9]) >> 15);
  const std::int16_t I = s16(Q3 - Q1 - Q2), K = s16(Q1 - Q2);
  // Three products do the work of four: R3 - R1 - R2 leaves (E * cos(2pi/16) + D * cos(6pi/16)) /
  // 2. The odd half uses the same scheme.
  const std::int16_t R1 = s16((D * T[1]) >> 16), R2 = s16((E * T[2]) >> 16);
  const std::int16_t R3 = s16((s16(E + D) * T[3]) >> 15);
  x[0] = s16((s16(S0 + S1) * T[0]) >> 16);
  x[4 * stride] = s16((s16(S0 - S1) * T[0]) >> 16);
  x[2 * stride] = s16(R3 - R1 - R2);
  x[6 * stride] = s16(R2 - R1);
  x[stride] = s16(F + I);
  x[7 * stride] = s16(J + K);
  // T[10] equals T[0], but the shift by 15 makes it a factor of 0.707 instead of 0.354.
  x[3 * stride] = s16((T[10] * s16(F + J - I - K)) >> 15);
  x[5 * stride] = s16((T[10] * s16(F - J - I + K)) >> 15);
}

}  // namespace

const DctConstants& ForwardDctConstants() {
  // Initialised once even if both field threads arrive together, as C++ guarantees for a local
  // static.
  static const DctConstants constants = computeConstants();
  return constants;
}

int FdctMcu(McuBlocks* mcu) {
  const std::int16_t* T = ForwardDctConstants().t;
  for (unsigned b = 0; b < mcu->blockCount; ++b) {
    std::int16_t* block = mcu->coefficients + 64 * b;
    // Columns come before rows; each product is truncated, so swapping the passes could change low
    // bits.
    for (int c = 0; c < 8; ++c) fdct1d(block + c, 8, T);
    for (int r = 0; r < 8; ++r) fdct1d(block + 8 * r, 1, T);
  }
  return 0;
}

int ZigZagReorder(McuBlocks* mcu) {
  GatherBlocks(mcu, kNaturalOfZigZag);
  return 0;
}

// With any table count but 2 the coefficients stay unquantised and the result is still 0. In
// 4:2:2, blocks 0 and 1 use the luma reciprocals, 2 and 3 the chroma ones.
int Quantise(const FieldParams* p, McuBlocks* mcu) {
  if (p->tableCount != 2) return 0;
  const int luma = LumaBlocks(*p), all = luma + CbBlocks(*p) + CrBlocks(*p);
  for (int b = 0; b < all && b < mcu->blockCount; ++b) {
    const std::int16_t* r = p->reciprocals + (b < luma ? 0 : 64);
    std::int16_t* block = mcu->coefficients + 64 * b;
    for (int k = 0; k < 64; ++k) {
      // Two rounded shifts divide by 2^18 in all: 100 with reciprocal 16384 gives 50, then (50 +
      // 4) >> 3 = 6. The product of two 16-bit values fits in 32 bits.
      const std::int16_t q = static_cast<std::int16_t>((block[k] * r[k] + 16384) >> 15);
      block[k] = static_cast<std::int16_t>((q + 4) >> 3);
    }
  }
  return 0;
}

}  // namespace kvmj
