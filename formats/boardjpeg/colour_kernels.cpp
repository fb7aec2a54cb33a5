/*
 * Converts one MCU between its 4:2:2 lines and its coefficient blocks in plain integer arithmetic,
 * running ForwardDct or InverseDct on one block at a time. Blocks 0 and 1 hold Y, 2 holds Cb and 3
 * Cr. A table has to go through MakeCoderQuantiser before the forward kernel can divide by it.
 * Which form the coder gets is settled at compile time.
 */
#include "colour_kernels.h"

#include "annex_k_tables.h"
#include "dct.h"

namespace vnt::boardjpeg {

namespace {

inline std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void TransformQuantisePortable(const std::uint8_t* lines, std::ptrdiff_t stride, const CoderQuantiser& luminance,
                               const CoderQuantiser& chrominance, QuantisedMcu& out) {
  int blocks[4][64];
  for (int l = 0; l < 8; ++l) {
    const std::uint8_t* b = lines + l * stride;
    for (int pair = 0; pair < 8; ++pair, b += 4) {
      // Pairs 0-3 go to Y0 and 4-7 to Y1: pair 5 lands in columns 2 and 3 of block 1, which are
      // pixels 10 and 11.
      int* y = blocks[pair >> 2] + l * 8 + (pair & 3) * 2;
      y[0] = b[1] - 128;
      y[1] = b[3] - 128;
      blocks[2][l * 8 + pair] = b[0] - 128;
      blocks[3][l * 8 + pair] = b[2] - 128;
    }
  }
  for (int i = 0; i < 4; ++i) {
    ForwardDct(blocks[i]);
    const CoderQuantiser& q = i < 2 ? luminance : chrominance;
    std::uint64_t nonzero = 0;
    for (int k = 0; k < 64; ++k) {
      const int v = blocks[i][kZigzag[k]];
      // Dividing the magnitude and then restoring the sign truncates toward zero: for d = 16 the
      // multiplier is 2^27, so -37 gives 2 and is stored as -2.
      const auto n = static_cast<int>((static_cast<std::uint64_t>(v < 0 ? -v : v) * q.multiplier[k]) >> 31);
      out.zz[i][k] = static_cast<std::int16_t>(v < 0 ? -n : n);
      nonzero |= static_cast<std::uint64_t>(n != 0) << k;
    }
    out.nonzero[i] = nonzero;
  }
}

void InversePortable(DequantisedMcu& in, std::uint8_t* lines, std::ptrdiff_t stride) {
  int blocks[4][64];
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 64; ++k) blocks[i][k] = in.block[i][k], in.block[i][k] = 0;
    InverseDct(blocks[i]);
  }
  for (int l = 0; l < 8; ++l) {
    std::uint8_t* b = lines + l * stride;
    for (int pair = 0; pair < 8; ++pair, b += 4) {
      const int* y = blocks[pair >> 2] + l * 8 + (pair & 3) * 2;
      b[0] = Clamp255(blocks[2][l * 8 + pair] + 128);
      b[1] = Clamp255(y[0] + 128);
      b[2] = Clamp255(blocks[3][l * 8 + pair] + 128);
      b[3] = Clamp255(y[1] + 128);
    }
  }
}

}  // namespace

void MakeCoderQuantiser(const std::uint16_t natural[64], CoderQuantiser& out) {
  for (int k = 0; k < 64; ++k) {
    const std::uint32_t d = natural[kZigzag[k]];
    out.multiplier[k] = static_cast<std::uint32_t>(((std::uint64_t{1} << 31) + d - 1) / d);
    // k runs down the columns: k = 10 is column 1, row 2, natural index 17. A divisor of 1 would
    // need 65536, which 16 bits cannot hold.
    const std::uint32_t c = natural[(k % 8) * 8 + k / 8];
    out.columnReciprocal[k] = static_cast<std::uint16_t>(c == 1 ? 65535 : 65536 / c);
    out.columnDivisor[k] = static_cast<std::int16_t>(c);
  }
}

const ColourKernels kPortableColourKernels = {"portable", TransformQuantisePortable, InversePortable};

const ColourKernels& BestColourKernels() {
#if defined(__SSE2__)
  return kSse2ColourKernels;
#else
  return kPortableColourKernels;
#endif
}

}  // namespace vnt::boardjpeg
