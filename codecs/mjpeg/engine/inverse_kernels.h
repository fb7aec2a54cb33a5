// The decoder's kernels between the entropy decoder and the output converters:
// dequantisation, reorder from zig-zag into natural order and the inverse DCT,
// each on a whole MCU record in place. The plain inverse DCT leaves samples at
// 8 times their level-shifted value, the SIMD ones (from codecs/common) at 16
// times; the output converters installed with them expect exactly that scale.
#pragma once

#include "codecs/common/mcu_kernels.h"  // InverseDctMcu_MMX, InverseDctMcu_SSE2, ZigZagToNatural_MMX
#include "codecs/mjpeg/engine/field_records.h"

namespace kvmj {

// Entry k times table entry k (tables hold 8 x the quantiser, zig-zag order), wrapping.
int Dequantise(const FieldParams* p, McuBlocks* mcu);
int Dequantise_MMX(const FieldParams* p, McuBlocks* mcu);
int Dequantise_SSE2(const FieldParams* p, McuBlocks* mcu);

int ZigZagToNatural(McuBlocks* mcu);
int ZigZagToNatural_SSE(McuBlocks* mcu);

// 8 x dequantised coefficients to 8 x level-shifted samples, each stage rounding down.
int InverseDctMcu(McuBlocks* mcu);

// Dequantise_SSE2, ZigZagToNatural_SSE and InverseDctMcu_SSE2 run one after
// the other, in one pass with AVX2 (only where the processor has it, see
// kernel_select); the same results bit for bit. Where it is installed as the
// dequantiser, the reorder and inverse DCT entries are NoMcuStage.
int DequantiseReorderInverse_AVX2(const FieldParams* p, McuBlocks* mcu);
// The plain family's Dequantise, ZigZagToNatural and InverseDctMcu in the same
// one pass: their results bit for bit, samples at 8 x.
int DequantiseReorderInversePlain_AVX2(const FieldParams* p, McuBlocks* mcu);

}  // namespace kvmj
