#include "codecs/mjpeg/engine/kernel_select.h"

#include "codecs/common/codec_heap.h"
#include "codecs/common/cpu_class.h"
#include "codecs/mjpeg/convert/converters.h"
#include "codecs/mjpeg/engine/entropy_decoder.h"
#include "codecs/mjpeg/engine/forward_kernels.h"
#include "codecs/mjpeg/engine/huffman_encoder.h"
#include "codecs/mjpeg/engine/inverse_kernels.h"
#include "codecs/mjpeg/pixel_formats.h"
#include "platform/win/cpu.h"

namespace kvmj {
namespace {

enum class Row { Plain, Amd1, Mmx3, Sse, Sse2, Amd };

// The rows of the selection tables: 1 and 3 share most kernels; 135 and 143 take
// the SSE row except for the entropy decoder. The rows fall in two families
// whose bytes differ (plain: 0, 159 and any other code; SIMD: the rest); within
// a family the fastest forms the processor runs give the same bytes, so they
// are chosen by its features, whatever its vendor.
Row rowOf(DWORD c) {
  switch (c) {
    case kCpuMmx: return Row::Amd1;
    case kCpuMmxCmov: return Row::Mmx3;
    case kCpuSse: return Row::Sse;
    case kCpuAmdMmxExt: case kCpuAmdSse: return Row::Amd;
    case kCpuSse2: return Row::Sse2;
    default: return Row::Plain;
  }
}

bool plainFamily(DWORD c) { return rowOf(c) == Row::Plain; }

// SSE2 as probed: every x86-64 processor has it, a forced older one not.
bool hasSse2() { return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE; }

}  // namespace

bool HasWideKernels() {
  // The probe answers for a forced processor class, so a test that forces an
  // older class keeps the wide forms out.
  static const bool real = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2");
  return real && IsProcessorFeaturePresent(PF_AVX_INSTRUCTIONS_AVAILABLE);
}

EncoderKernels EncoderKernelsFor(DWORD cpuClass) {
  if (HasWideKernels())
    return plainFamily(cpuClass) ? EncoderKernels{NoMcuStage, NoMcuStage, FdctReorderQuantisePlain_AVX2, false}
                                 : EncoderKernels{NoMcuStage, NoMcuStage, FdctReorderQuantise_AVX2, true};
  switch (rowOf(cpuClass)) {
    case Row::Amd1: case Row::Mmx3: return {FdctMcu_MMX, ZigZagReorder, Quantise_MMX, true};
    case Row::Sse: case Row::Amd: return {FdctMcu_MMX, ZigZagReorder_SSE, Quantise_MMX, true};
    case Row::Sse2: return {FdctMcu_MMX, ZigZagReorder_SSE, Quantise_SSE2, true};
    default:
      // The SIMD DCT and reorder give the plain forms' results for every sample
      // the converters write; only the quantiser rounds differently.
      if (hasSse2()) return {FdctMcu_MMX, ZigZagReorder_SSE, Quantise, false};
      return {FdctMcu, ZigZagReorder, Quantise, false};
  }
}

DecoderKernels DecoderKernelsFor(DWORD cpuClass) {
  if (HasWideKernels())
    return plainFamily(cpuClass)
               ? DecoderKernels{NoMcuStage, NoMcuStage, DequantiseReorderInversePlain_AVX2, EntropyVariant::PlainWide}
               : DecoderKernels{NoMcuStage, NoMcuStage, DequantiseReorderInverse_AVX2, EntropyVariant::Wide};
  switch (rowOf(cpuClass)) {
    case Row::Amd1: case Row::Mmx3:
      return {InverseDctMcu_MMX, ZigZagToNatural_MMX, Dequantise_MMX, EntropyVariant::Mmx};
    case Row::Sse: return {InverseDctMcu_MMX, ZigZagToNatural_SSE, Dequantise_MMX, EntropyVariant::Sse};
    case Row::Sse2: return {InverseDctMcu_SSE2, ZigZagToNatural_SSE, Dequantise_SSE2, EntropyVariant::Sse2};
    case Row::Amd: return {InverseDctMcu_MMX, ZigZagToNatural_SSE, Dequantise_MMX, EntropyVariant::Amd};
    default:
      if (hasSse2()) return {InverseDctMcu, ZigZagToNatural_SSE, Dequantise_SSE2, EntropyVariant::Plain};
      return {InverseDctMcu, ZigZagToNatural, Dequantise, EntropyVariant::Plain};
  }
}

// Every coder writes the same bytes: the fastest the processor runs, in either family.
HuffmanEncoder* NewHuffmanEncoder(DWORD cpuClass) {
  if (HasWideKernels()) return NewStage<HuffmanEncoderAvx2>();
  return EncoderKernelsFor(cpuClass).mmxCoder || hasSse2() ? NewStage<HuffmanEncoderMmx>()
                                                           : NewStage<HuffmanEncoder>();
}

EntropyDecoderStage* NewEntropyDecoder(DWORD cpuClass) {
  switch (DecoderKernelsFor(cpuClass).entropy) {
    case EntropyVariant::Mmx: return NewStage<EntropyDecoderMmx>();
    case EntropyVariant::Sse: return NewStage<EntropyDecoderSse>();
    case EntropyVariant::Sse2: return NewStage<EntropyDecoderSse2>();
    case EntropyVariant::Wide: return NewStage<EntropyDecoderAvx2>();
    case EntropyVariant::PlainWide: return NewStage<EntropyDecoderPlainAvx2>();
    case EntropyVariant::Amd: return NewStage<EntropyDecoderAmd>();
    default: return NewStage<EntropyDecoderStage>();
  }
}

InputConverter InputConverterFor(DWORD compression, int bits, DWORD cpuClass) {
  const Row row = rowOf(cpuClass);
  // The RGB converters' formulas differ between the families.
  auto rgb = [row](InputConverter plain, InputConverter mmx, InputConverter sse, InputConverter sse2) {
    switch (row) {
      case Row::Amd1: case Row::Mmx3: return mmx;
      case Row::Sse: case Row::Amd: return sse;
      case Row::Sse2: return sse2;
      default: return plain;
    }
  };
  if (compression == 0) {
    if (bits == 24) return rgb(RGB24ToBlocks, RGB24ToBlocks_MMX, RGB24ToBlocks_SSE, RGB24ToBlocks_SSE2);
    if (bits == 32) return rgb(RGB32ToBlocks, RGB32ToBlocks_MMX, RGB32ToBlocks_SSE, RGB32ToBlocks_SSE2);
    return nullptr;
  }
  // Every packed converter of a format gives the same blocks: the SSE2 one
  // wherever the processor runs it.
  const bool sse2 = hasSse2();
  auto packed = [row, sse2](InputConverter plain, InputConverter mmx, InputConverter sse, InputConverter wide,
                            bool mmxOnClass1) -> InputConverter {
    if (sse2) return wide;
    switch (row) {
      case Row::Amd1: return mmxOnClass1 ? mmx : plain;
      case Row::Mmx3: return mmx;
      case Row::Sse: case Row::Amd: return sse;
      case Row::Sse2: return wide;
      default: return plain;
    }
  };
  if (bits != 16) return nullptr;
  switch (compression) {
    case kFourCC_UYVY: return packed(UYVYToBlocks, UYVYToBlocks_MMX, UYVYToBlocks_SSE, UYVYToBlocks_SSE2, true);
    case kFourCC_YUY2: return packed(YUY2ToBlocks, YUY2ToBlocks_MMX, YUY2ToBlocks_SSE, YUY2ToBlocks_SSE2, false);
    case kFourCC_Y16: return packed(Y16ToBlocks, Y16ToBlocks_MMX, Y16ToBlocks_SSE, Y16ToBlocks_SSE2, false);
    case kFourCC_YVYU: return packed(YVYUToBlocks, YVYUToBlocks_MMX, YVYUToBlocks_SSE, YVYUToBlocks_SSE2, false);
    default: return nullptr;
  }
}

namespace {
// plainFast: the plain family's bytes with SSE2 (none for RGB).
OutputConverter pickOut(DWORD cpuClass, OutputConverter plain, OutputConverter mmx, OutputConverter sse,
                        OutputConverter sse2, OutputConverter plainFast = nullptr) {
  switch (rowOf(cpuClass)) {
    case Row::Amd1: case Row::Mmx3: return mmx;
    case Row::Sse: case Row::Amd: return sse;
    case Row::Sse2: return sse2;
    default: return plainFast && hasSse2() ? plainFast : plain;
  }
}
}  // namespace

OutputConverter RgbOutputConverterFor(int bits, DWORD cpuClass) {
  if (bits == 24) return pickOut(cpuClass, BlocksToRGB24, BlocksToRGB24_MMX, BlocksToRGB24_SSE, BlocksToRGB24_SSE2);
  if (bits == 32) return pickOut(cpuClass, BlocksToRGB32, BlocksToRGB32_MMX, BlocksToRGB32_SSE, BlocksToRGB32_SSE2);
  return nullptr;
}

OutputConverter YuvOutputConverterFor(DWORD compression, DWORD cpuClass) {
  switch (compression) {
    case kFourCC_UYVY: return pickOut(cpuClass, BlocksToUYVY, BlocksToUYVY_MMX, BlocksToUYVY_SSE, BlocksToUYVY_SSE2,
                                           BlocksToUYVYx8_SSE2);
    case kFourCC_YUY2: return pickOut(cpuClass, BlocksToYUY2, BlocksToYUY2_MMX, BlocksToYUY2_SSE, BlocksToYUY2_SSE2,
                                           BlocksToYUY2x8_SSE2);
    case kFourCC_Y16: return pickOut(cpuClass, BlocksToY16, BlocksToY16_MMX, BlocksToY16_SSE, BlocksToY16_SSE2,
                                           BlocksToY16x8_SSE2);
    case kFourCC_YVYU: return pickOut(cpuClass, BlocksToYVYU, BlocksToYVYU_MMX, BlocksToYVYU_SSE, BlocksToYVYU_SSE2,
                                           BlocksToYVYUx8_SSE2);
    default: return nullptr;
  }
}

}  // namespace kvmj
