/*
 * Scales the Annex K tables by a factor in ten-thousandths, rounding each entry and holding it
 * within 1..255.
 */
#include "quantiser.h"

#include "annex_k_tables.h"

namespace vnt::boardjpeg {

namespace {

std::uint16_t Scaled(unsigned t, unsigned scale) {
  const unsigned v = (t * scale + 5000u) / 10000u;
  return static_cast<std::uint16_t>(v == 0 ? 1 : (v > 255 ? 255 : v));
}

}  // namespace

void QuantiserTables(int quality, std::uint16_t luminance[64], std::uint16_t chrominance[64]) {
  if (quality <= 0) quality = 1;
  if (quality > 10000) quality = 10000;
  const unsigned q = static_cast<unsigned>(quality);
  // Both formulas give 2000 at quality 5000; at 10000 the scale is 0 and Scaled raises each entry
  // to 1.
  const unsigned scale = q < 5000 ? 10000000u / q : 4000u - (4u * q) / 10u;
  for (int i = 0; i < 64; ++i) {
    luminance[i] = Scaled(kTableK1[i], scale);
    chrominance[i] = Scaled(kTableK2[i], scale);
  }
}

}  // namespace vnt::boardjpeg
