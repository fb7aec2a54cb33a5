// Packed YCrCb-with-alpha fields in 4096-byte pages: 4 pixels of a field line
// in a 12-byte unit, 341 units to a page, the page's last 4 bytes skipped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnt::pictures {

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kUnitsPerPage = 341;

// Size of a packed field of n units.
inline std::size_t PackedFieldSize(std::size_t units) {
  return (units / kUnitsPerPage) * kPageSize + (units % kUnitsPerPage) * 12;
}
// A buffer that holds both fields whatever its alignment.
inline std::size_t PackedBufferSize(std::size_t units) {
  const std::size_t tail = (units % kUnitsPerPage) * 12;
  return 2 * PackedFieldSize(units) + (kPageSize - tail % kPageSize) % kPageSize + kPageSize;
}
// The first page boundary at or after p.
inline std::uint8_t* PageAlign(std::uint8_t* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  return p + ((kPageSize - a % kPageSize) % kPageSize);
}

// Packs `lines` field lines of `width` pixels (a multiple of 4) from a YCrCb
// field and an alpha field (strides in bytes) into `out`.
void PackField(const std::uint8_t* ycrcb, std::ptrdiff_t yStride, const std::uint8_t* alpha, std::ptrdiff_t aStride,
               int width, int lines, std::uint8_t* out);

}  // namespace vnt::pictures
