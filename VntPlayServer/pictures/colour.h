// Colour conversion between RGB and YCrCb (double precision, truncation,
// clamping to 0..255), and the bitmap conversions of the YCrCb image: bitmaps
// are bottom-up (their last row is picture line 0), the image is stored field
// by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnt::pictures {

struct YCrCb {
  std::uint8_t cb, y, cr;
};
struct Rgb {
  std::uint8_t b, g, r;
};

YCrCb RgbToYCrCb(std::uint8_t b, std::uint8_t g, std::uint8_t r);
Rgb YCrCbToRgb(std::uint8_t cb, std::uint8_t y, std::uint8_t cr);

// A picture in the board's layout: W x H, the YCrCb plane (or null) and the
// alpha plane (or null), each field 1 lines first.
struct PlaneView {
  std::uint8_t* ycrcb;
  std::uint8_t* alpha;
  int width;
  int height;
  std::uint8_t* YLine(int k) const {  // picture line k of the YCrCb plane
    return ycrcb + static_cast<std::size_t>(k & 1) * width * height + static_cast<std::size_t>(k / 2) * 2 * width;
  }
  std::uint8_t* ALine(int k) const {
    return alpha + static_cast<std::size_t>(k & 1) * width * (height / 2) + static_cast<std::size_t>(k / 2) * width;
  }
};

// Row sizes of bottom-up bitmaps.
inline std::size_t Row24(int w) { return (3 * static_cast<std::size_t>(w) + 3) & ~std::size_t{3}; }
inline std::size_t Row8(int w) { return (static_cast<std::size_t>(w) + 3) & ~std::size_t{3}; }

// To bitmaps. 32 bits: colour from the YCrCb plane (grey equal to alpha when
// there is none), alpha from the alpha plane (255 when there is none).
void PlanesToBgra(const PlaneView& p, std::uint8_t* out);
void PlanesToBgr(const PlaneView& p, std::uint8_t* out);   // needs the YCrCb plane
void AlphaToGrey8(const PlaneView& p, std::uint8_t* out);  // needs the alpha plane
// From bitmaps, into whichever planes the view has.
void BgraToPlanes(const std::uint8_t* in, const PlaneView& p);
void BgrToPlanes(const std::uint8_t* in, const PlaneView& p);
void Grey8ToAlpha(const std::uint8_t* in, const PlaneView& p);

// A line of pixels (blue, green, red in the first three of every `step`
// bytes) into a 4:2:2 line of `width` (even) pixels: chroma of a pair is the
// mean of the two, rounded down.
void BgrLineTo422(const std::uint8_t* in, int step, int width, std::uint8_t* out);

}  // namespace vnt::pictures
