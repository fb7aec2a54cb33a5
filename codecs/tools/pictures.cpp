/*
 * Makes repeatable test pictures in four pixel layouts, describes them with bitmap headers and
 * compares or fingerprints the results. MakePicture computes three channel values per position and
 * either stores them as BGR or converts them to packed 4:2:2. The same size and seed therefore
 * give the same scene in every layout. Headers and pictures share one rule: lines follow each
 * other without padding.
 */
#include "codecs/tools/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vantor::codecs::tools {
namespace {

constexpr DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

// Mixes the bits by shifts and wrapping 32-bit multiplications. Every step can be undone, so
// different inputs give different results; 0 stays 0.
std::uint32_t Noise(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Three 8-bit channels of picture position (x, y): a diagonal ramp, bands
// with hard edges, a fine grating in one corner and +-4 of noise.
void Channels(int x, int y, int width, int height, std::uint32_t seed, int out[3]) {
  // At 720x576 the middle of the picture gives 80 + 30 = 110 and the last pixel 159 + 59 = 218.
  // With band, noise and offset that can reach 292, so the channels are clamped.
  const int ramp = (x * 160) / width + (y * 60) / height;
  const bool band = ((x / 48) + (y / 40)) % 3 == 0;
  const bool grating = x > width * 3 / 4 && y < height / 4 && ((x + y) & 2);
  // Seed and pixel index form the input, so the noise depends on nothing else and a picture can be
  // made again exactly.
  const auto n = Noise(seed * 0x9E3779B9u + static_cast<std::uint32_t>(y * width + x));
  const int jitter = static_cast<int>(n % 9) - 4;
  out[0] = Clamp(ramp + (band ? 50 : 0) + jitter + 20, 0, 255);
  out[1] = Clamp(200 - ramp / 2 + (grating ? 70 : 0) + jitter, 0, 255);
  out[2] = Clamp(((x ^ y) & 0x40 ? 170 : 60) + jitter + (y * 40) / height, 0, 255);
}

}  // namespace

const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::Bgr24: return "bgr24";
    case Layout::Bgr32: return "bgr32";
    case Layout::Uyvy: return "uyvy";
    case Layout::Yuy2: return "yuy2";
  }
  return "?";
}

// The name must match exactly; layout is written only when it does.
bool LayoutFromName(const std::string& name, Layout* layout) {
  for (Layout l : {Layout::Bgr24, Layout::Bgr32, Layout::Uyvy, Layout::Yuy2})
    if (name == LayoutName(l)) return *layout = l, true;
  return false;
}

int BytesPerPixel(Layout layout) {
  return layout == Layout::Bgr24 ? 3 : layout == Layout::Bgr32 ? 4 : 2;
}

// Both BGR layouts give BI_RGB, so only the header's bit count tells them apart.
DWORD CompressionOf(Layout layout) {
  return layout == Layout::Uyvy ? kUyvy : layout == Layout::Yuy2 ? kYuy2 : BI_RGB;
}

// The height is positive, which for BI_RGB means bottom-up lines, the order MakePicture writes.
// For 720x576 in Bgr24 the image size is 1244160 bytes.
BITMAPINFOHEADER HeaderFor(Layout layout, int width, int height) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(8 * BytesPerPixel(layout));
  h.biCompression = CompressionOf(layout);
  h.biSizeImage = static_cast<DWORD>(width * height * BytesPerPixel(layout));
  return h;
}

std::vector<std::uint8_t> MakePicture(Layout layout, int width, int height, std::uint32_t seed) {
  const int bpp = BytesPerPixel(layout);
  std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * bpp);
  for (int y = 0; y < height; ++y) {
    // BGR bitmaps lie bottom-up: picture line y is memory line height-1-y.
    const bool rgb = layout == Layout::Bgr24 || layout == Layout::Bgr32;
    std::uint8_t* line = p.data() + static_cast<std::size_t>(rgb ? height - 1 - y : y) * width * bpp;
    for (int x = 0; x < width; ++x) {
      int c[3];
      Channels(x, y, width, height, seed, c);
      if (rgb) {
        std::uint8_t* px = line + x * bpp;
        px[0] = static_cast<std::uint8_t>(c[0]), px[1] = static_cast<std::uint8_t>(c[1]), px[2] = static_cast<std::uint8_t>(c[2]);
        if (bpp == 4) {
          // Distance from the middle in units of a tenth of the smaller side.
          const int dx = std::abs(2 * x - width), dy = std::abs(2 * y - height);
          const int d = (std::max(dx, dy) * 10) / std::min(width, height);
          // Opaque in the middle, then falling in steps: 6, 7 and 8 give 195, 135 and 75, and from
          // 9 on it is 0. At 720x576, x = 540 on the middle line gives 360 * 10 / 576 = 6.
          px[3] = static_cast<std::uint8_t>(d < 6 ? 255 : d < 9 ? 255 - (d - 5) * 60 : 0);
        }
        continue;
      }
      // Packed 4:2:2: luma per pixel, the pair's chroma at even x.
      const int luma = Clamp(16 + (66 * c[2] + 129 * c[1] + 25 * c[0]) / 256, 16, 235);
      std::uint8_t* pair = line + (x / 2) * 4;
      // The even pixel supplies the pair's U and the odd one its V, without averaging the two.
      // Grey gives 128 in both, as each set of weights sums to zero.
      const int chroma = x % 2 == 0 ? Clamp(128 + (112 * c[0] - 74 * c[1] - 38 * c[2]) / 256, 16, 240)
                                    : Clamp(128 + (112 * c[2] - 94 * c[1] - 18 * c[0]) / 256, 16, 240);
      if (layout == Layout::Uyvy) {
        pair[x % 2 ? 3 : 1] = static_cast<std::uint8_t>(luma);
        pair[x % 2 ? 2 : 0] = static_cast<std::uint8_t>(chroma);
      } else {
        pair[x % 2 ? 2 : 0] = static_cast<std::uint8_t>(luma);
        pair[x % 2 ? 3 : 1] = static_cast<std::uint8_t>(chroma);
      }
    }
  }
  return p;
}

// Pictures can be compared across layouts of one family, BGR with BGR or 4:2:2 with 4:2:2; a mixed
// pair gives NaN. Alpha is left out, since only three channels are read at each picture's own
// pixel step.
double Psnr(Layout a, const std::uint8_t* pa, Layout b, const std::uint8_t* pb, int width, int height) {
  auto rgb = [](Layout l) { return l == Layout::Bgr24 || l == Layout::Bgr32; };
  if (rgb(a) != rgb(b)) return std::numeric_limits<double>::quiet_NaN();
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  double sum = 0;
  std::size_t samples = 0;
  auto add = [&](int x, int y) { sum += static_cast<double>((x - y) * (x - y)), ++samples; };
  if (rgb(a)) {
    const int sa = BytesPerPixel(a), sb = BytesPerPixel(b);
    for (std::size_t i = 0; i < pixels; ++i)
      for (int c = 0; c < 3; ++c) add(pa[i * sa + c], pb[i * sb + c]);
  } else {
    // Where each of U, Y0, V, Y1 lies in a pair.
    static constexpr int kUyvy[4] = {0, 1, 2, 3}, kYuy2[4] = {1, 0, 3, 2};
    // Inside this branch the two names mean the position tables above, not the FourCC constants.
    // In a YUY2 pair U lies at byte 1, so entry 0 is 1.
    const int* ia = a == Layout::Uyvy ? kUyvy : kYuy2;
    const int* ib = b == Layout::Uyvy ? kUyvy : kYuy2;
    for (std::size_t i = 0; i < pixels / 2; ++i)
      for (int k = 0; k < 4; ++k) add(pa[4 * i + ia[k]], pb[4 * i + ib[k]]);
  }
  // Identical pictures would divide by zero below. If every sample is off by one, the result is
  // about 48.1 dB.
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / sum);
}

// Each byte is mixed in before the multiplication, so the order of the bytes counts as well as
// their values. The product wraps at 64 bits, and an empty input gives the starting value.
std::uint64_t Digest(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

}  // namespace vantor::codecs::tools
