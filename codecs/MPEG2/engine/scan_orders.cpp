/*
 * Supplies the run-time lookup arrays for both scans, in both directions, from the two
 * compile-time pictures. The sources are constexpr, so the arrays are ready before any dynamic
 * initialiser could read them.
 */
#include "codecs/MPEG2/engine/scan_orders.h"


namespace kvif {
using scan_tables::Table;
using scan_tables::kZigzag;
using scan_tables::kAlternate;
using scan_tables::Invert;

// A plain array cannot be initialised from a std::array, so the macro spells out all 64 elements.
#define KVIF_EXPAND(t)                                                                          \
  {t[0],  t[1],  t[2],  t[3],  t[4],  t[5],  t[6],  t[7],  t[8],  t[9],  t[10], t[11], t[12],   \
   t[13], t[14], t[15], t[16], t[17], t[18], t[19], t[20], t[21], t[22], t[23], t[24], t[25],   \
   t[26], t[27], t[28], t[29], t[30], t[31], t[32], t[33], t[34], t[35], t[36], t[37], t[38],   \
   t[39], t[40], t[41], t[42], t[43], t[44], t[45], t[46], t[47], t[48], t[49], t[50], t[51],   \
   t[52], t[53], t[54], t[55], t[56], t[57], t[58], t[59], t[60], t[61], t[62], t[63]}

namespace {
// Inversion swaps index and value: kZigzag[8] is 2, so kZigzagRaster[2] is 8.
constexpr Table kZigzagRaster = Invert(kZigzag);
constexpr Table kAlternateRaster = Invert(kAlternate);
}  // namespace

const std::uint8_t kScanIndexZigzag[64] = KVIF_EXPAND(kZigzag);
const std::uint8_t kScanIndexAlternate[64] = KVIF_EXPAND(kAlternate);
const std::uint8_t kScanRasterZigzag[64] = KVIF_EXPAND(kZigzagRaster);
const std::uint8_t kScanRasterAlternate[64] = KVIF_EXPAND(kAlternateRaster);

#undef KVIF_EXPAND

}  // namespace kvif
