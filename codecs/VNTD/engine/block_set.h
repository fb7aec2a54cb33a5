// The four-block set of one 16 x 8 macroblock of a field in 4:2:2 sampling,
// shared by the readers, the transforms, the entropy coding and the writers.
#pragma once

#include <cstdint>

namespace vntd {

struct alignas(32) BlockSet {
  // Luma of pixels 0-7, luma of pixels 8-15, Cb, Cr; 64 values row-major each.
  std::int16_t block[4][64];
  // Set by the entropy decoder when no block had an AC coefficient.
  std::uint8_t dcOnly = 0;
};

inline std::int16_t Sat16(std::int32_t v) {
  return static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Arithmetic shift of a product: floor(a * c / 2^shift).
inline std::int32_t FloorMul(std::int32_t a, std::int32_t c, int shift) { return (a * c) >> shift; }

}  // namespace vntd
