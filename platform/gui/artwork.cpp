// The pixel canvas for a library's own pictures.
#include "platform/gui/artwork.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vantor::gui {
namespace {

// One character cell, 7 rows from top to bottom. Only the low five bits of a row are used, as
// Canvas::Text tests 0x10 shifted right by the column.
struct Glyph {
  char c;
  std::uint8_t rows[7];
};

// Our 5x7 font: bit 4 is the left column.
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
    // The few small letters the pictures need ("dB").
    {'b', {0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x1E}}, {'d', {0x01, 0x01, 0x0F, 0x11, 0x11, 0x11, 0x0F}},
};

// The exact character is tried first so that the small letters in the table win; other small
// letters then fall back to their capitals. Returns null if neither form has a glyph.
const Glyph* Find(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  // The unsigned char cast is required: toupper is undefined for negative values, which bytes
  // above 0x7F can be.
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

// Scales only the alpha, rounding to nearest: alpha 0x80 at coverage 0.5 gives 0x40. Coverage is
// clamped, so the shape functions can pass values above 1 for pixels well inside.
std::uint32_t WithAlpha(std::uint32_t argb, double coverage) {
  const double a = ((argb >> 24) & 0xFF) * std::clamp(coverage, 0.0, 1.0);
  return (static_cast<std::uint32_t>(a + 0.5) << 24) | (argb & 0xFFFFFFu);
}

}  // namespace

// Sizes below 1 are raised to 1, so the canvas has at least one pixel. px_ is sized from width_
// and height_, so both must be declared before it in the class.
Canvas::Canvas(int width, int height, std::uint32_t background)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      px_(static_cast<size_t>(width_) * static_cast<size_t>(height_), background) {}

// Outside the canvas it reads as 0, fully transparent.
std::uint32_t Canvas::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return px_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

// The drawing functions all end here, so this bounds check is what clips them; they may pass
// coordinates partly or wholly outside the canvas.
void Canvas::Put(int x, int y, std::uint32_t argb) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint32_t& d = px_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  const std::uint32_t sa = argb >> 24, da = d >> 24;
  // An opaque source or a fully transparent destination needs no mixing, so the source is stored
  // as it is. A source with alpha 0 changes nothing.
  if (sa == 0xFF || da == 0) {
    if (sa) d = argb;
    return;
  }
  if (!sa) return;
  // "Over" with straight alpha.
  const double fa = sa / 255.0, ba = da / 255.0, oa = fa + ba * (1 - fa);
  // Each channel is weighted by alpha and divided by the resulting alpha, because colours are not
  // stored premultiplied. The divisor is nonzero, as both alphas are above 0 here. White at alpha
  // 0x80 over opaque black gives 0xFF808080.
  auto mix = [&](int shift) {
    const double f = (argb >> shift) & 0xFF, b = (d >> shift) & 0xFF;
    return static_cast<std::uint32_t>((f * fa + b * ba * (1 - fa)) / oa + 0.5) << shift;
  };
  // The mix calls read the old d by reference; the new pixel must be complete before it is
  // assigned.
  d = (static_cast<std::uint32_t>(oa * 255 + 0.5) << 24) | mix(16) | mix(8) | mix(0);
}

// A width or height of zero or less draws nothing. Each pixel is blended once, so translucent
// colours stay even.
void Canvas::Rect(int x, int y, int w, int h, std::uint32_t argb) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) Put(i, j, argb);
}

// The border lies inside the given box. The side bars leave out the top and bottom bars, so
// translucent corners are not blended twice: a height of 10 with t = 1 gives sides 8 high. This
// holds while h is at least 2 * t.
void Canvas::Frame(int x, int y, int w, int h, std::uint32_t argb, int t) {
  Rect(x, y, w, t, argb);
  Rect(x, y + h - t, w, t, argb);
  Rect(x, y + t, t, h - 2 * t, argb);
  Rect(x + w - t, y + t, t, h - 2 * t, argb);
}

// Interpolates all four channels, alpha included, and lets Rect blend each row. The first row gets
// exactly top and the last exactly bottom; over three rows, a channel going from 0 to 255 is 128
// in the middle.
void Canvas::Gradient(int x, int y, int w, int h, std::uint32_t top, std::uint32_t bottom) {
  for (int j = 0; j < h; ++j) {
    // A single row takes the top colour, which also avoids dividing by zero.
    const double f = h > 1 ? static_cast<double>(j) / (h - 1) : 0;
    auto mix = [&](int shift) {
      const double a = (top >> shift) & 0xFF, b = (bottom >> shift) & 0xFF;
      return static_cast<std::uint32_t>(a + (b - a) * f + 0.5) << shift;
    };
    Rect(x, y + j, w, 1, mix(24) | mix(16) | mix(8) | mix(0));
  }
}

// Coverage falls from 1 to 0 across one pixel around the radius, giving a smooth edge. With r = 5,
// a pixel centre at distance 4.5 is fully painted, at 5 half, and at 5.5 not at all.
void Canvas::Disc(double cx, double cy, double r, std::uint32_t argb) {
  for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y)
    for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d < r + 0.5) Put(x, y, WithAlpha(argb, r + 0.5 - d));
    }
}

// r is the outer radius and the band grows inwards: with r = 10 and t = 2 it runs from 8 to 10,
// centred on 9. Distance is measured from that centre line.
void Canvas::Ring(double cx, double cy, double r, double t, std::uint32_t argb) {
  for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y)
    for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x) {
      const double d = std::abs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - (r - t / 2));
      if (d < t / 2 + 0.5) Put(x, y, WithAlpha(argb, t / 2 + 0.5 - d));
    }
}

// Paints by distance to the nearest point of the segment, so both ends are round and stick out by
// half of t.
void Canvas::Line(double x0, double y0, double x1, double y1, double t, std::uint32_t argb) {
  const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  // The box is widened by more than the t / 2 + 0.5 reach of the edge, so no partly covered pixel
  // is cut off.
  const int left = static_cast<int>(std::min(x0, x1) - t - 1), right = static_cast<int>(std::max(x0, x1) + t + 1);
  const int top = static_cast<int>(std::min(y0, y1) - t - 1), bottom = static_cast<int>(std::max(y0, y1) + t + 1);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Position of the nearest point along the segment, held between 0 at the start and 1 at the
      // end. A zero-length line uses its start point and becomes a dot.
      const double s = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0;
      const double d = std::hypot(px - (x0 + s * dx), py - (y0 + s * dy));
      if (d < t / 2 + 0.5) Put(x, y, WithAlpha(argb, t / 2 + 0.5 - d));
    }
}

void Canvas::Triangle(double x0, double y0, double x1, double y1, double x2, double y2, std::uint32_t argb) {
  // Twice the signed area of the triangle a, b, p; the sign tells on which side of the edge p
  // lies.
  auto edge = [](double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  };
  const double area = edge(x0, y0, x1, y1, x2, y2);
  // Corners on one line enclose nothing, and the area is a divisor below.
  if (area == 0) return;
  const int left = static_cast<int>(std::min({x0, x1, x2})), right = static_cast<int>(std::max({x0, x1, x2})) + 1;
  const int top = static_cast<int>(std::min({y0, y1, y2})), bottom = static_cast<int>(std::max({y0, y1, y2})) + 1;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      // 4x4 samples per pixel for a smooth edge.
      int in = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
          // Dividing by the signed area makes all three values nonnegative inside the triangle,
          // whichever way round the corners are given.
          const double a = edge(x0, y0, x1, y1, px, py) / area, b = edge(x1, y1, x2, y2, px, py) / area,
                       c = edge(x2, y2, x0, y0, px, py) / area;
          if (a >= 0 && b >= 0 && c >= 0) ++in;
        }
      // Coverage is the share of samples inside; 4 of 16 gives a quarter of the alpha.
      if (in) Put(x, y, WithAlpha(argb, in / 16.0));
    }
}

// A character takes five columns and one of spacing, and the last spacing is dropped: two
// characters at scale 2 are 24 - 2 = 22 wide. Counts bytes, so a multi-byte UTF-8 character takes
// several cells.
int Canvas::TextWidth(const std::string& text, int scale) {
  return text.empty() ? 0 : static_cast<int>(text.size()) * 6 * scale - scale;
}

// y is the top of the glyphs. Returns the same width as TextWidth, so the two must keep the same
// cell size.
int Canvas::Text(int x, int y, const std::string& text, int scale, std::uint32_t argb) {
  int at = x;
  for (char c : text) {
    // A character without a glyph draws nothing but still advances, which keeps the width in line
    // with TextWidth.
    if (const Glyph* g = Find(c))
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g->rows[row] & (0x10 >> col)) Rect(at + col * scale, y + row * scale, scale, scale, argb);
    at += 6 * scale;
  }
  return at - x - (text.empty() ? 0 : scale);
}

// Factors up to 1 darken towards black and those above move towards white, reached at 2; alpha is
// kept. A channel of 100 becomes 50 at f = 0.5 and 178 at f = 1.5.
std::uint32_t Shade(std::uint32_t argb, double f) {
  auto c = [&](int shift) {
    const double v = (argb >> shift) & 0xFF;
    const double out = f <= 1 ? v * f : v + (255 - v) * (f - 1);
    return static_cast<std::uint32_t>(std::clamp(out, 0.0, 255.0) + 0.5) << shift;
  };
  return (argb & 0xFF000000u) | c(16) | c(8) | c(0);
}

}  // namespace vantor::gui
