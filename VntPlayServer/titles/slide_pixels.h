// Rows of a slide: title pixels (Cb, Y, Cr, alpha) into the board's packed
// 4:2:2-with-alpha units at an alpha level, each 4 pixels staged first
// ({alpha x4, Y x4, Cb and Cr of each pair, the pair's sum shifted right by 1}).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnt::titles {

// Writes count / 4 packed units for `count` pixels at `level`: 255 and above
// leaves alpha as it is, 1..254 scales it by level / 256 (rounded down), 0
// and below clears it. A remainder of 1 to 3 pixels is dropped.
using SlideRowRoutine = void (*)(std::uint8_t* dst, const std::uint8_t* pixels, int count, int level);

struct PixelKernels {
  SlideRowRoutine full, scaled, clear;
  SlideRowRoutine For(int level) const { return level >= 255 ? full : level >= 1 ? scaled : clear; }
};

// The routines for a processor class (the class of the processor probe); every
// class, 0 included, gets a set.
PixelKernels SlideKernelsFor(int cpuClass);

}  // namespace vnt::titles
