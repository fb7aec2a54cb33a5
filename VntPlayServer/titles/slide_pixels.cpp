#include "VntPlayServer/titles/slide_pixels.h"

namespace vnt::titles {

namespace {

struct Staged {
  int a[4], y[4], cb01, cb23, cr01, cr23;
};

Staged Stage(const std::uint8_t* p) {
  Staged s;
  for (int i = 0; i < 4; ++i) s.a[i] = p[i * 4 + 3], s.y[i] = p[i * 4 + 1];
  s.cb01 = (p[0] + p[4]) >> 1, s.cb23 = (p[8] + p[12]) >> 1;
  s.cr01 = (p[2] + p[6]) >> 1, s.cr23 = (p[10] + p[14]) >> 1;
  return s;
}

template <int Mode>  // 0 full, 1 scaled, 2 clear
void Row(std::uint8_t* dst, const std::uint8_t* pixels, int count, int level) {
  for (int u = 0; u + 4 <= count; u += 4, pixels += 16, dst += 12) {
    const Staged s = Stage(pixels);
    int a[4];
    for (int i = 0; i < 4; ++i) a[i] = Mode == 0 ? s.a[i] : Mode == 1 ? (s.a[i] * level) >> 8 : 0;
    const int unit[12] = {s.cb01, s.y[0], a[0], s.y[3], s.cr01, s.y[1], s.cr23, a[1], s.cb23, s.y[2], a[2], a[3]};
    for (int i = 0; i < 12; ++i) dst[i] = static_cast<std::uint8_t>(unit[i]);
  }
}

}  // namespace

PixelKernels SlideKernelsFor(int) {
  // One portable set serves every processor class: the same arithmetic as
  // the vector forms, and fast enough for the rows of fading frames.
  return {&Row<0>, &Row<1>, &Row<2>};
}

}  // namespace vnt::titles
