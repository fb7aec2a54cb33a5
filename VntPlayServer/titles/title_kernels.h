// Sub-pixel kernels of the title movers: title pixels (4 bytes: Cb, Y, Cr,
// alpha) into the board's packed 4:2:2-with-alpha units (12 bytes for 4
// pixels), shifted by a fraction of a pixel (crawl) or mixed between lines
// (roll). Each result is truncated by its shift; there is no rounding term.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vnt::titles {

inline constexpr std::uint32_t kBlackTransparent = 0x00800080;  // Cb 128, Y 0, Cr 128, alpha 0

// Every whole pixel pair black and transparent.
inline void FillBlack(std::vector<std::uint8_t>& v) {
  for (std::size_t i = 0; i + 4 <= v.size(); i += 4) std::memcpy(&v[i], &kBlackTransparent, 4);
}

inline constexpr int kUnitBytes = 12;

// One unit per row from the group being filtered (S0..S3) and the next group
// (S4..S7), both 16 bytes a row; the unit of row r goes to dst + r * stride.
using HorizontalKernel = void (*)(const std::uint8_t* group, const std::uint8_t* next, std::uint8_t* dst,
                                  std::size_t stride, int rows);
// Units for `pixels` pixels (a multiple of 4) from lines A, B and C.
using VerticalKernel = void (*)(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                                std::uint8_t* dst, int pixels);

// Kernel for a shift of q quarter pixels, q = 0..15.
HorizontalKernel HorizontalKernelFor(int quarters);
// Kernel for a step of k eighths of a line, k = 0..7.
VerticalKernel VerticalKernelFor(int eighths);

// Shift of phase plane k of a crawl with `phases` planes, in quarter pixels;
// step of plane j of a roll, in eighths of a line.
inline int CrawlPlaneShift(int k, int phases) { return k * 16 / phases; }
inline int RollPlaneStep(int j, int phases) { return j * 8 / phases; }

}  // namespace vnt::titles
