/*
 * Converts pixels and whole pictures between RGB bitmaps and 4:2:2 planes. The whole-picture
 * functions pair picture line k with bitmap row height - 1 - k, and the view works out where line
 * k lies within its field. Two neighbouring pixels share one Cb and one Cr, stored as Cb, Y, Cr,
 * Y, so writing colour averages the chroma and reading it uses the same chroma for both pixels.
 */
#include "colour.h"

namespace vnt::pictures {

namespace {

// Callers add 0.5 first, so truncation rounds to nearest from 0 upwards; -0.7 becomes 0 and 256
// becomes 255.
inline std::uint8_t Clamp(double v) {
  const int t = static_cast<int>(v);  // truncates toward zero
  return static_cast<std::uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
}

}  // namespace

YCrCb RgbToYCrCb(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  // The weights sum to 1, so for grey both differences are near 0 and both chromas land on 128.
  // Pure blue gives l of about 29.56 and a Cb of about 256, which Clamp brings to 255.
  const double l = 0.2991197 * r + 0.5849453 * g + 0.115935 * b;
  return {Clamp((b - l) * 0.5655692737524955 + 128.5), Clamp(l + 0.5), Clamp((r - l) * 0.7133885771935664 + 128.5)};
}

Rgb YCrCbToRgb(std::uint8_t cb, std::uint8_t y, std::uint8_t cr) {
  const double u = cb - 128.0, v = cr - 128.0;
  return {Clamp(y + 1.76813 * u + 0.5), Clamp(y - 0.7168092642915842 * v - 0.3504398642915842 * u + 0.5),
          Clamp(y + 1.4017606 * v + 0.5)};
}

void PlanesToBgra(const PlaneView& p, std::uint8_t* out) {
  for (int k = 0; k < p.height; ++k) {
    std::uint8_t* row = out + static_cast<std::size_t>(p.height - 1 - k) * 4 * p.width;
    const std::uint8_t* yl = p.ycrcb ? p.YLine(k) : nullptr;
    const std::uint8_t* al = p.alpha ? p.ALine(k) : nullptr;
    for (int x = 0; x < p.width; ++x, row += 4) {
      if (yl) {
        // Pixel 5 takes its chroma from the pair at byte 8 and its Y from byte 11.
        const std::uint8_t* pair = yl + 4 * (x / 2);
        const Rgb c = YCrCbToRgb(pair[0], yl[2 * x + 1], pair[2]);
        row[0] = c.b;
        row[1] = c.g;
        row[2] = c.r;
        row[3] = al ? al[x] : 255;
      } else {
        // Alpha is read untested here, so a view with no colour plane must have an alpha plane.
        row[0] = row[1] = row[2] = row[3] = al[x];
      }
    }
  }
}

void PlanesToBgr(const PlaneView& p, std::uint8_t* out) {
  const std::size_t stride = Row24(p.width);
  for (int k = 0; k < p.height; ++k) {
    std::uint8_t* row = out + static_cast<std::size_t>(p.height - 1 - k) * stride;
    const std::uint8_t* yl = p.YLine(k);
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* pair = yl + 4 * (x / 2);
      const Rgb c = YCrCbToRgb(pair[0], yl[2 * x + 1], pair[2]);
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
    // Rows are padded to 4 bytes: width 6 has 18 colour bytes in a stride of 20, and the last 2
    // are zeroed.
    for (std::size_t i = 3 * static_cast<std::size_t>(p.width); i < stride; ++i) row[i] = 0;
  }
}

void AlphaToGrey8(const PlaneView& p, std::uint8_t* out) {
  const std::size_t stride = Row8(p.width);
  for (int k = 0; k < p.height; ++k) {
    std::uint8_t* row = out + static_cast<std::size_t>(p.height - 1 - k) * stride;
    const std::uint8_t* al = p.ALine(k);
    for (std::size_t x = 0; x < stride; ++x) row[x] = x < static_cast<std::size_t>(p.width) ? al[x] : 0;
  }
}

void BgrLineTo422(const std::uint8_t* in, int step, int width, std::uint8_t* out) {
  for (int x = 0; x < width; x += 2, in += 2 * step, out += 4) {
    const YCrCb a = RgbToYCrCb(in[0], in[1], in[2]);
    // The second pixel is read without a bounds test, which is why width must be even.
    const YCrCb b = RgbToYCrCb(in[step], in[step + 1], in[step + 2]);
    out[0] = static_cast<std::uint8_t>((a.cb + b.cb) / 2);
    out[1] = a.y;
    out[2] = static_cast<std::uint8_t>((a.cr + b.cr) / 2);
    out[3] = b.y;
  }
}

void BgraToPlanes(const std::uint8_t* in, const PlaneView& p) {
  for (int k = 0; k < p.height; ++k) {
    const std::uint8_t* row = in + static_cast<std::size_t>(p.height - 1 - k) * 4 * p.width;
    // A step of 4 passes over the alpha byte, which is copied separately below.
    if (p.ycrcb) BgrLineTo422(row, 4, p.width, p.YLine(k));
    if (p.alpha) {
      std::uint8_t* al = p.ALine(k);
      for (int x = 0; x < p.width; ++x) al[x] = row[4 * x + 3];
    }
  }
}

void BgrToPlanes(const std::uint8_t* in, const PlaneView& p) {
  for (int k = 0; k < p.height; ++k) BgrLineTo422(in + static_cast<std::size_t>(p.height - 1 - k) * Row24(p.width), 3, p.width, p.YLine(k));
}

void Grey8ToAlpha(const std::uint8_t* in, const PlaneView& p) {
  for (int k = 0; k < p.height; ++k) {
    const std::uint8_t* row = in + static_cast<std::size_t>(p.height - 1 - k) * Row8(p.width);
    std::uint8_t* al = p.ALine(k);
    for (int x = 0; x < p.width; ++x) al[x] = row[x];
  }
}

}  // namespace vnt::pictures
