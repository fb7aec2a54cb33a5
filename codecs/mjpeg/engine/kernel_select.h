// Which variant of every stage a processor class code installs. The codes fall
// in two families whose bytes differ: the plain family (0, 159 and any code not
// named) and the SIMD family (1, 3, 15, 31, 135, 143). Within its family a class
// gets the fastest forms the processor runs (as probed: SSE2, then AVX2 with
// BMI1/BMI2), since they all give that family's bytes.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "codecs/common/codec_heap.h"
#include "codecs/mjpeg/engine/field_records.h"
#include "platform/win/types.h"

namespace kvmj {

class HuffmanEncoder;
class EntropyDecoderStage;

// True where the processor (as probed, a forced class included) runs the wide
// forms: AVX2, BMI1 and BMI2. They take the place of either family's forms and
// give that family's results bit for bit.
bool HasWideKernels();

struct EncoderKernels {
  McuKernel dct;
  McuKernel reorder;
  QuantKernel quantise;
  bool mmxCoder;  // HuffmanEncoderMmx, else HuffmanEncoder
};
EncoderKernels EncoderKernelsFor(DWORD cpuClass);

enum class EntropyVariant { Plain, Mmx, Sse, Sse2, Amd, Wide, PlainWide };
struct DecoderKernels {
  McuKernel inverseDct;
  McuKernel reorder;
  QuantKernel dequantise;
  EntropyVariant entropy;
};
DecoderKernels DecoderKernelsFor(DWORD cpuClass);

// Stage objects live on the codec's private heap: null when it has no room.
template <typename T, typename... Args>
T* NewStage(Args&&... args) {
  void* memory = CodecAlloc(sizeof(T));
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void DeleteStage(T*& stage) {
  T* s = stage;
  stage = nullptr;
  if (!s) return;
  s->~T();
  CodecFree(s);
}
HuffmanEncoder* NewHuffmanEncoder(DWORD cpuClass);
EntropyDecoderStage* NewEntropyDecoder(DWORD cpuClass);

// Pixel converters by format; null when no converter takes the format.
InputConverter InputConverterFor(DWORD compression, int bitsPerPixel, DWORD cpuClass);
OutputConverter RgbOutputConverterFor(int bitsPerPixel, DWORD cpuClass);
OutputConverter YuvOutputConverterFor(DWORD compression, DWORD cpuClass);

}  // namespace kvmj
