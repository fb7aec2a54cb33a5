// The encoder's kernels between the pixel converters and the Huffman coder:
// forward DCT, reorder into zig-zag order and quantisation, each run on a whole
// MCU record in place. Variants with the same name stem give the same result
// except where noted.
#pragma once

#include <cstdint>

#include "codecs/mjpeg/engine/field_records.h"

namespace kvmj {

// The eleven constants of the DCT (T0 .. T10), computed as the encoder's begin
// does (pi as 3.1415926535898, rounded by adding 0.5 and truncating).
struct DctConstants {
  std::int16_t t[11];
};
const DctConstants& ForwardDctConstants();

// 8 x level-shifted samples in natural order become 8 x DCT coefficients in
// natural order. The SIMD form is bit for bit the plain one for inputs within
// +-1024; beyond that its additions saturate where the plain ones wrap.
int FdctMcu(McuBlocks* mcu);
int FdctMcu_MMX(McuBlocks* mcu);

// Natural order into zig-zag order: out[k] = in[natural position of zig-zag index k].
int ZigZagReorder(McuBlocks* mcu);
int ZigZagReorder_SSE(McuBlocks* mcu);

// Quantisation with the field's reciprocals (32767 / Q). Plain rounds the first
// step to nearest, the SIMD forms round it down (sometimes one less).
int Quantise(const FieldParams* p, McuBlocks* mcu);
int Quantise_MMX(const FieldParams* p, McuBlocks* mcu);
int Quantise_SSE2(const FieldParams* p, McuBlocks* mcu);

// FdctMcu_MMX, ZigZagReorder_SSE and Quantise_SSE2 run one after the other, in
// one pass with AVX2 (only where the processor has it, see kernel_select); the
// same results bit for bit. Where it is installed as the quantiser, the DCT and
// reorder entries are NoMcuStage.
int FdctReorderQuantise_AVX2(const FieldParams* p, McuBlocks* mcu);
// The plain family's FdctMcu, ZigZagReorder and Quantise in the same one pass:
// their results bit for bit for samples within +-1024 (all the converters give).
int FdctReorderQuantisePlain_AVX2(const FieldParams* p, McuBlocks* mcu);
int NoMcuStage(McuBlocks* mcu);

// The natural position of each zig-zag index (ITU-T T.81 Figure 5).
inline constexpr std::uint8_t kNaturalOfZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace kvmj
