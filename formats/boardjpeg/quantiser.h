// Quantiser tables of a quality 0..10000: the Annex K tables scaled, 1000
// being the reference quality that gives them unchanged.
#pragma once

#include <cstdint>

namespace vnt::boardjpeg {

// Both tables in natural order, each entry 1..255.
void QuantiserTables(int quality, std::uint16_t luminance[64], std::uint16_t chrominance[64]);

}  // namespace vnt::boardjpeg
