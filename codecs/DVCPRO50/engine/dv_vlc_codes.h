// The DV video variable-length code table, as the standard lists it.
#pragma once

#include <cstdint>

namespace kvdv {

enum class VlcKind : std::uint8_t { kShort, kRun, kEscape, kEob };

struct VlcCode {
  std::uint16_t bits;  // right-aligned, without the sign bit
  std::uint8_t length;
  std::uint8_t run;
  std::uint8_t amplitude;
  VlcKind kind;
};

extern const VlcCode kDvVlcCodes[];
extern const int kDvVlcCodeCount;

}  // namespace kvdv
