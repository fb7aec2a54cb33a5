// Pictures for the codec's tests, in the board's field-by-field 4:2:2 layout.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vnt::boardjpeg::test {

// Smooth gradients with a soft disc, like a camera picture; 2*W*H bytes.
inline std::vector<std::uint8_t> NaturalPicture(int w, int h) {
  std::vector<std::uint8_t> p(2 * static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* line = p.data() + (y & 1) * w * h + (y / 2) * 2 * w;
    for (int x = 0; x < w; x += 2) {
      const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (h / 3.0);
      const double luma = 40 + 150.0 * x / w + (d < 1 ? 50 * (1 - d) : 0);
      line[2 * x] = static_cast<std::uint8_t>(100 + 60.0 * y / h);
      line[2 * x + 1] = static_cast<std::uint8_t>(luma);
      line[2 * x + 2] = static_cast<std::uint8_t>(160 - 50.0 * x / w);
      line[2 * x + 3] = static_cast<std::uint8_t>(luma + 2);
    }
  }
  return p;
}

// A key with a solid shape, soft edges and a noisy band: W*H bytes.
inline std::vector<std::uint8_t> KeyPicture(int w, int h, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> a(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* line = a.data() + (y & 1) * (w * h / 2) + (y / 2) * w;
    for (int x = 0; x < w; ++x) {
      std::uint8_t v = 0;
      if (x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4) v = 255;
      if (x >= w / 4 - 8 && x <= w / 4) v = static_cast<std::uint8_t>((x - (w / 4 - 8)) * 32);
      if (y > h - 20) v = static_cast<std::uint8_t>(rng());
      line[x] = v;
    }
  }
  return a;
}

}  // namespace vnt::boardjpeg::test
