// Coefficient scan orders: zigzag (Figure 7-2) and alternate (Figure 7-3).
// kScanIndex*[p] is the scan index of raster position p (8 x v + u);
// kScanRaster*[k] is the raster position of scan index k.
#pragma once

#include <cstdint>

namespace kvif {

extern const std::uint8_t kScanIndexZigzag[64];
extern const std::uint8_t kScanIndexAlternate[64];
extern const std::uint8_t kScanRasterZigzag[64];
extern const std::uint8_t kScanRasterAlternate[64];

}  // namespace kvif
