// Smoothing filters: every sample becomes (a + 2s + b + 2) >> 2 with its two
// neighbours along the filter's direction, from the values before the pass;
// border samples stay. With alpha protection, colour stays where the alpha is
// flat (differs by less than the limit from the neighbours named).
#pragma once

#include <cstdint>

#include "colour.h"

namespace vnt::pictures {

inline constexpr int kFilterFrame = 0x01;       // vertically over the picture's lines
inline constexpr int kFilterField = 0x02;       // vertically inside each field
inline constexpr int kFilterHorizontal = 0x10;
inline constexpr int kFilterProtectAlpha = 0x100;

// The YCrCb image's planes (either may be null). Horizontal first, then frame
// or else field smoothing; protection only when both planes are there.
void FiltrateFields(const PlaneView& p, int type, int limit);

// Title image pixels (Cb, Y, Cr, alpha; top line first). Horizontal, then
// vertical for either vertical bit.
void FiltratePixels(std::uint8_t* pixels, int width, int height, int type, int limit);

}  // namespace vnt::pictures
