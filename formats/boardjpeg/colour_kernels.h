// The colour coder's work on one MCU (16 pixels by 8 field lines: blocks Y0,
// Y1, Cb, Cr): from the Cb Y Cr Y lines to quantised values, and from
// dequantised coefficients back to the lines. A portable form, and on x86-64
// an SSE2 form that gives the same values bit for bit and that the coder uses
// (SSE2 is part of every x86-64 processor). The entropy coding around them is
// shared. For the colour coder and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour_field.h"

namespace vnt::boardjpeg {

// A quantiser table (values 1..255) for the coder: each value d as the
// multipliers that divide by it, truncating, without a division.
struct CoderQuantiser {
  std::uint32_t multiplier[64];  // zigzag order, ceil(2^31 / d): (|v| * m) >> 31 is |v| / d
  // Column order (the natural index's row and column swapped), as the SSE2
  // transform leaves its coefficients: floor(2^16 / d) (at most 65535), which
  // gives |v| / d or one less, and d.
  std::uint16_t columnReciprocal[64];
  std::int16_t columnDivisor[64];
};
void MakeCoderQuantiser(const std::uint16_t natural[64], CoderQuantiser& out);

// An MCU's four blocks transformed and quantised (truncating toward zero), in
// zigzag order, with each block's non-zero values as a mask (bit k: position k).
struct QuantisedMcu {
  alignas(16) std::int16_t zz[4][64];
  std::uint64_t nonzero[4];
};

// An MCU's four blocks of dequantised coefficients, natural order, each within
// -4096..4095; for each block the largest magnitude among them and whether any
// AC coefficient was decoded. The decoder writes only the coefficients it
// decodes: the blocks start cleared, and the inverse clears them again.
struct DequantisedMcu {
  alignas(16) std::int16_t block[4][64];
  int largest[4];
  bool acSeen[4];
};

struct ColourKernels {
  const char* name;
  // The MCU whose 8 lines of 32 bytes (Cb Y Cr Y) start at `lines`, `stride` apart.
  void (*transformQuantise)(const std::uint8_t* lines, std::ptrdiff_t stride, const CoderQuantiser& luminance,
                            const CoderQuantiser& chrominance, QuantisedMcu& out);
  // The inverse transform of each block, plus 128, limited to 0..255, into
  // the MCU's lines; leaves the blocks cleared.
  void (*inverse)(DequantisedMcu& in, std::uint8_t* lines, std::ptrdiff_t stride);
};

extern const ColourKernels kPortableColourKernels;
#if defined(__SSE2__)
extern const ColourKernels kSse2ColourKernels;
// The SSE2 inverse transform works in 16-bit lanes between its passes: it
// takes blocks whose coefficients are at most this large (every block a coder
// of 8-bit samples makes); a larger block takes the portable transform.
inline constexpr int kSse2InverseLargest = 1290;
#endif
// The form the coder runs.
const ColourKernels& BestColourKernels();

// EncodeColourField and DecodeColourField with the given form.
std::size_t EncodeColourFieldWith(const ColourKernels& kernels, const FieldView& field, int quality, std::uint8_t* out,
                                  std::size_t room);
bool DecodeColourFieldWith(const ColourKernels& kernels, const std::uint8_t* record, std::size_t size,
                           const FieldView& field);

}  // namespace vnt::boardjpeg
