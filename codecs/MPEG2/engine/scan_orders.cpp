#include "codecs/MPEG2/engine/scan_orders.h"

#include <array>

namespace kvif {
namespace {

using Table = std::array<std::uint8_t, 64>;

// Laid out as the 8 x 8 pictures of the figures: row v, column u.
constexpr Table kZigzag = {
    0,  1,  5,  6,  14, 15, 27, 28,
    2,  4,  7,  13, 16, 26, 29, 42,
    3,  8,  12, 17, 25, 30, 41, 43,
    9,  11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54,
    20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61,
    35, 36, 48, 49, 57, 58, 62, 63,
};

constexpr Table kAlternate = {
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


}  // namespace

#define KVIF_EXPAND(t)                                                                          \
  {t[0],  t[1],  t[2],  t[3],  t[4],  t[5],  t[6],  t[7],  t[8],  t[9],  t[10], t[11], t[12],   \
   t[13], t[14], t[15], t[16], t[17], t[18], t[19], t[20], t[21], t[22], t[23], t[24], t[25],   \
   t[26], t[27], t[28], t[29], t[30], t[31], t[32], t[33], t[34], t[35], t[36], t[37], t[38],   \
   t[39], t[40], t[41], t[42], t[43], t[44], t[45], t[46], t[47], t[48], t[49], t[50], t[51],   \
   t[52], t[53], t[54], t[55], t[56], t[57], t[58], t[59], t[60], t[61], t[62], t[63]}

namespace {
constexpr Table kZigzagRaster = Invert(kZigzag);
constexpr Table kAlternateRaster = Invert(kAlternate);
}  // namespace

const std::uint8_t kScanIndexZigzag[64] = KVIF_EXPAND(kZigzag);
const std::uint8_t kScanIndexAlternate[64] = KVIF_EXPAND(kAlternate);
const std::uint8_t kScanRasterZigzag[64] = KVIF_EXPAND(kZigzagRaster);
const std::uint8_t kScanRasterAlternate[64] = KVIF_EXPAND(kAlternateRaster);

#undef KVIF_EXPAND

}  // namespace kvif
