// Kernels of the MPEG-2 codec that the M-JPEG codec runs on its MCU records:
// the SIMD inverse DCT and the zig-zag to natural reorder.
#pragma once

#include <cstdint>

// The M-JPEG codec's MCU record: the coefficient area (blocks of 64 signed
// 16-bit values, block after block, on a 16-byte boundary), the block count and
// the area's allocation.
struct McuBlocks {
  std::int16_t* coefficients;
  std::uint16_t blockCount;
  void* allocation;
};

// Every block, in natural order, from 8 times the dequantised coefficients to 16
// times the level-shifted samples, with 16-bit high-half multiplies and saturating
// additions. Both give the same results; SSE2 needs the area on a 16-byte boundary.
// Return 0.
int InverseDctMcu_MMX(McuBlocks* mcu);
int InverseDctMcu_SSE2(McuBlocks* mcu);
// Rewrites every block from zig-zag into natural order: out[n] = in[zig-zag index of n]. Returns 0.
int ZigZagToNatural_MMX(McuBlocks* mcu);

// The zig-zag index of each natural position (ITU-T T.81 Figure 5).
extern const std::uint8_t kZigZagOfNatural[64];
