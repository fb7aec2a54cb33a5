// The pixel converters at the picture side of the DCTs. Input converters read
// 16 x 8 pixels of one field (8 lines `step` bytes apart) and write the MCU's
// four blocks (luma left, luma right, Cb, Cr) as 8 x level-shifted samples.
// Output converters write 16 x 8 pixels from the four blocks; the plain ones take
// 8 x samples (the plain inverse DCT's scale), the SIMD ones 16 x.
//
// Every x86-64 processor has SSE2: the MMX- and SSE-named variants run the same
// eight-lane SSE2 sequence as the SSE2-named one, so each SIMD family gives one
// result, which is what the narrower instruction sets give.
#pragma once

#include <cstdint>

#include "codecs/mjpeg/engine/field_records.h"

namespace kvmj {

std::uint8_t ClampToByte(int value);

// RGB input: line i of the MCU at source - i x step (bottom-up bitmaps). The
// plain forms round luma to nearest and take chroma from the pair's left pixel;
// the SIMD forms round each product down and average the pair.
int RGB24ToBlocks(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);
int RGB24ToBlocks_MMX(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);
int RGB24ToBlocks_SSE(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);
int RGB24ToBlocks_SSE2(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);
int RGB32ToBlocks(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);
int RGB32ToBlocks_MMX(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);
int RGB32ToBlocks_SSE(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);
int RGB32ToBlocks_SSE2(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);

// Packed 4:2:2 input: line i at source + i x step; every variant gives the same blocks.
#define KVMJ_FAMILY(name)                                                      \
  int name(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);     \
  int name##_MMX(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step); \
  int name##_SSE(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step); \
  int name##_SSE2(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);
KVMJ_FAMILY(UYVYToBlocks)
KVMJ_FAMILY(YUY2ToBlocks)
KVMJ_FAMILY(YVYUToBlocks)
KVMJ_FAMILY(Y16ToBlocks)
#undef KVMJ_FAMILY

// RGB output: line r at destination - r x step (bottom-up), BT.601 studio range.
#define KVMJ_FAMILY(name)                                                          \
  int name(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step);     \
  int name##_MMX(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step); \
  int name##_SSE(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step); \
  int name##_SSE2(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step);
KVMJ_FAMILY(BlocksToRGB24)
KVMJ_FAMILY(BlocksToRGB32)
// Packed 4:2:2 output: line r at destination + r x step.
KVMJ_FAMILY(BlocksToUYVY)
KVMJ_FAMILY(BlocksToYUY2)
KVMJ_FAMILY(BlocksToYVYU)
KVMJ_FAMILY(BlocksToY16)
#undef KVMJ_FAMILY
// The plain packed forms (8 x samples) with SSE2, their bytes exactly.
int BlocksToUYVYx8_SSE2(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step);
int BlocksToYUY2x8_SSE2(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step);
int BlocksToYVYUx8_SSE2(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step);
int BlocksToY16x8_SSE2(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step);

}  // namespace kvmj
