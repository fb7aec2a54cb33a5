// Which variant of every stage a processor class code installs. Codes not named
// (0, 159 and any other) take the plain variants.
#pragma once

#include <cstdint>

#include "codecs/mjpeg/engine/field_records.h"
#include "platform/win/types.h"

namespace kvmj {

class HuffmanEncoder;
class EntropyDecoderStage;

struct EncoderKernels {
  McuKernel dct;
  McuKernel reorder;
  QuantKernel quantise;
  bool mmxCoder;  // HuffmanEncoderMmx, else HuffmanEncoder
};
EncoderKernels EncoderKernelsFor(DWORD cpuClass);

enum class EntropyVariant { Plain, Mmx, Sse, Sse2, Amd };
struct DecoderKernels {
  McuKernel inverseDct;
  McuKernel reorder;
  QuantKernel dequantise;
  EntropyVariant entropy;
};
DecoderKernels DecoderKernelsFor(DWORD cpuClass);

// Stage objects from the codec's private heap; null when it has no room.
HuffmanEncoder* NewHuffmanEncoder(DWORD cpuClass);
EntropyDecoderStage* NewEntropyDecoder(DWORD cpuClass);
template <typename T>
void DeleteStage(T*& stage);

// Pixel converters by format; null when no converter takes the format.
InputConverter InputConverterFor(DWORD compression, int bitsPerPixel, DWORD cpuClass);
OutputConverter RgbOutputConverterFor(int bitsPerPixel, DWORD cpuClass);
OutputConverter YuvOutputConverterFor(DWORD compression, DWORD cpuClass);

}  // namespace kvmj
