/*
 * Filters 4-byte title pixels into packed 12-byte units with function templates, one instantiation
 * for each shift or step. Each kernel works out luma and alpha per pixel and chroma per pixel
 * pair, then hands these as callables to one shared packer, which alone applies the byte order.
 * The two lookup functions at the end turn a run-time shift into a plain function pointer. Kernels
 * keep no state between calls.
 */
#include "VntPlayServer/titles/title_kernels.h"

namespace vnt::titles {

namespace {

// Byte offsets in a unit: Cb01 Y0 A0 Y3 Cr01 Y1 Cr23 A1 Cb23 Y2 A2 A3.
constexpr int kY[4] = {1, 5, 9, 3};
// The four tables together name each offset from 0 to 11 once, so Pack leaves no byte of a unit
// unwritten.
constexpr int kA[4] = {2, 7, 10, 11};
constexpr int kCb[2] = {0, 8};
constexpr int kCr[2] = {4, 6};

// Writes one unit from the values of its 4 pixels and 2 pairs.
template <class Luma, class Alpha, class Cb, class Cr>
void Pack(std::uint8_t* dst, Luma y, Alpha a, Cb cb, Cr cr) {
  for (int i = 0; i < 4; ++i) {
    dst[kY[i]] = static_cast<std::uint8_t>(y(i));
    dst[kA[i]] = static_cast<std::uint8_t>(a(i));
  }
  for (int j = 0; j < 2; ++j) {
    dst[kCb[j]] = static_cast<std::uint8_t>(cb(j));
    dst[kCr[j]] = static_cast<std::uint8_t>(cr(j));
  }
}

// Even Q = 0 reads S4 for its last pixel, so next must point to readable rows for every shift.
template <int Q>
void Horizontal(const std::uint8_t* group, const std::uint8_t* next, std::uint8_t* dst, std::size_t stride,
                int rows) {
  // Q = 6 gives n = 1 and f = 2, so output pixel 0 is the mean of S1 and S2. The highest index, at
  // n = 3, is S7, the end of the next group.
  constexpr int n = Q / 4, f = Q % 4;
  for (int r = 0; r < rows; ++r, group += 16, next += 16, dst += stride) {
    auto S = [&](int i, int byte) -> int { return i < 4 ? group[i * 4 + byte] : next[(i - 4) * 4 + byte]; };
    auto mix = [&](int i, int byte) {
      const int a = S(i + n, byte), b = S(i + n + 1, byte);
      if constexpr (f == 0) return a;
      else if constexpr (f == 1) return (3 * a + b) >> 2;
      else if constexpr (f == 2) return (a + b) >> 1;
      else return (a + 3 * b) >> 2;
    };
    // Averages two neighbouring shifted pixels in one step, so truncation happens once: for f = 1,
    // (3*c0 + c1) and (3*c1 + c2) add up to 3*c0 + 4*c1 + c2, over 8.
    auto chroma = [&](int j, int byte) {
      const int c0 = S(2 * j + n, byte), c1 = S(2 * j + n + 1, byte), c2 = S(2 * j + n + 2, byte);
      if constexpr (f == 0) return (c0 + c1) >> 1;
      else if constexpr (f == 1) return (3 * c0 + 4 * c1 + c2) >> 3;
      else if constexpr (f == 2) return (c0 + 2 * c1 + c2) >> 2;
      else return (c0 + 4 * c1 + 3 * c2) >> 3;
    };
    Pack(
        dst, [&](int i) { return mix(i, 1); }, [&](int i) { return mix(i, 3); }, [&](int j) { return chroma(j, 0); },
        [&](int j) { return chroma(j, 2); });
  }
}

// The weights 8 - K, 8 and K sum to 16, hence the shift by 4. With K = 2 and lines of 100, 60 and
// 20, the result is (600 + 480 + 40) >> 4 = 70.
template <int K>
void Vertical(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* dst,
              int pixels) {
  for (int p = 0; p + 4 <= pixels; p += 4, a += 16, b += 16, c += 16, dst += kUnitBytes) {
    auto mix = [&](int i, int byte) {
      return ((8 - K) * a[i * 4 + byte] + 8 * b[i * 4 + byte] + K * c[i * 4 + byte]) >> 4;
    };
    auto chroma = [&](int j, int byte) {
      const int i = 2 * j;
      const int sa = a[i * 4 + byte] + a[i * 4 + 4 + byte], sb = b[i * 4 + byte] + b[i * 4 + 4 + byte],
                sc = c[i * 4 + byte] + c[i * 4 + 4 + byte];
      // Each sum already holds two pixels, so the divisor doubles to 32.
      return ((8 - K) * sa + 8 * sb + K * sc) >> 5;
    };
    Pack(
        dst, [&](int i) { return mix(i, 1); }, [&](int i) { return mix(i, 3); }, [&](int j) { return chroma(j, 0); },
        [&](int j) { return chroma(j, 2); });
  }
}

}  // namespace

HorizontalKernel HorizontalKernelFor(int quarters) {
  static constexpr HorizontalKernel table[] = {&Horizontal<0>,  &Horizontal<1>,  &Horizontal<2>,  &Horizontal<3>,
                                               &Horizontal<4>,  &Horizontal<5>,  &Horizontal<6>,  &Horizontal<7>,
                                               &Horizontal<8>,  &Horizontal<9>,  &Horizontal<10>, &Horizontal<11>,
                                               &Horizontal<12>, &Horizontal<13>, &Horizontal<14>, &Horizontal<15>};
  // CrawlPlaneShift stays within 0..15 while 0 <= k < phases; other values get a null pointer, not
  // a kernel.
  return quarters >= 0 && quarters < 16 ? table[quarters] : nullptr;
}

VerticalKernel VerticalKernelFor(int eighths) {
  static constexpr VerticalKernel table[] = {&Vertical<0>, &Vertical<1>, &Vertical<2>, &Vertical<3>,
                                             &Vertical<4>, &Vertical<5>, &Vertical<6>, &Vertical<7>};
  return eighths >= 0 && eighths < 8 ? table[eighths] : nullptr;
}

}  // namespace vnt::titles
