// Coefficient scan orders: zigzag (Figure 7-2) and alternate (Figure 7-3).
// kScanIndex*[p] is the scan index of raster position p (8 x v + u);
// kScanRaster*[k] is the raster position of scan index k.
#pragma once

#include <array>
#include <cstdint>

namespace kvif {

// The figures themselves, for code that builds tables at compile time.
namespace scan_tables {

using Table = std::array<std::uint8_t, 64>;

// Laid out as the 8 x 8 pictures of the figures: row v, column u.
inline constexpr Table kZigzag = {
    0,  1,  5,  6,  14, 15, 27, 28,
    2,  4,  7,  13, 16, 26, 29, 42,
    3,  8,  12, 17, 25, 30, 41, 43,
    9,  11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54,
    20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61,
    35, 36, 48, 49, 57, 58, 62, 63,
};

inline constexpr Table kAlternate = {
    0,  4,  6,  20, 22, 36, 38, 52,
    1,  5,  7,  21, 23, 37, 39, 53,
    2,  8,  19, 24, 34, 40, 50, 54,
    3,  9,  18, 25, 35, 41, 51, 55,
    10, 17, 26, 30, 42, 46, 56, 60,
    11, 16, 27, 31, 43, 47, 57, 61,
    12, 15, 28, 32, 44, 48, 58, 62,
    13, 14, 29, 33, 45, 49, 59, 63,
};

constexpr Table Invert(const Table& index) {
  Table raster{};
  for (int p = 0; p < 64; ++p) raster[index[p]] = static_cast<std::uint8_t>(p);
  return raster;
}


}  // namespace scan_tables

extern const std::uint8_t kScanIndexZigzag[64];
extern const std::uint8_t kScanIndexAlternate[64];
extern const std::uint8_t kScanRasterZigzag[64];
extern const std::uint8_t kScanRasterAlternate[64];

}  // namespace kvif
