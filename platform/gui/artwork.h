// Drawing a library's own pictures (bitmaps and icons of its templates and
// buttons) in code, so that no picture file has to be shipped: a small pixel
// canvas with rectangles, discs, lines and a 5x7 pixel font, handed to
// VantorRegisterBitmap or VantorRegisterIcon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/gdi.h"

namespace vantor::gui {

class Canvas {
 public:
  Canvas(int width, int height, std::uint32_t background = 0);  // 0xAARRGGBB; 0 is transparent
  int width() const { return width_; }
  int height() const { return height_; }
  const std::uint32_t* data() const { return px_.data(); }
  std::uint32_t at(int x, int y) const;

  void Put(int x, int y, std::uint32_t argb);  // blended by its alpha
  void Rect(int x, int y, int w, int h, std::uint32_t argb);
  void Frame(int x, int y, int w, int h, std::uint32_t argb, int thickness = 1);
  // A vertical gradient from `top` to `bottom` over the rectangle.
  void Gradient(int x, int y, int w, int h, std::uint32_t top, std::uint32_t bottom);
  void Disc(double cx, double cy, double r, std::uint32_t argb);  // antialiased edge
  void Ring(double cx, double cy, double r, double thickness, std::uint32_t argb);
  void Line(double x0, double y0, double x1, double y1, double thickness, std::uint32_t argb);
  void Triangle(double x0, double y0, double x1, double y1, double x2, double y2, std::uint32_t argb);
  // Text in the 5x7 pixel font (capitals, digits, space, - . / % + ? : and the small b and d; other
  // small letters are drawn as capitals), each font pixel
  // `scale` pixels; returns the width drawn.
  int Text(int x, int y, const std::string& text, int scale, std::uint32_t argb);
  static int TextWidth(const std::string& text, int scale);

 private:
  int width_, height_;
  std::vector<std::uint32_t> px_;
};

// A colour darker (f < 1) or lighter (f > 1), alpha kept.
std::uint32_t Shade(std::uint32_t argb, double f);

}  // namespace vantor::gui

extern "C" {
// Registers bitmap `id` of `module` (found by LoadBitmapA, LoadImageA(IMAGE_BITMAP) and SS_BITMAP statics).
void VantorRegisterBitmap(HINSTANCE module, int id, int width, int height, const std::uint32_t* pixels);
}
