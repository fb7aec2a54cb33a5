// The pixel converters' formulas per family, their byte placement, and every
// SIMD variant against its family's other members, at odd addresses too.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/mjpeg/convert/converters.h"

namespace kvmj {
namespace {

// The samples of 16 x 8 pixels as four blocks of 64: luma left at 0, luma right at 64, Cb at 128,
// Cr at 192. The area is aligned to 16 bytes for the SIMD variants. rec refers to this object's
// own area, so an Mcu should be used in place and not copied.
struct Mcu {
  alignas(16) std::int16_t area[256] = {};
  McuBlocks rec{area, 4, nullptr};
};

using In = InputConverter;
using Out = OutputConverter;

// 8 lines of 16 RGB pixels, line i at top - i x step (bottom-up); returns the top line's address.
struct RgbArea {
  RgbArea(int bytesPerPixel, int step) : bpp(bytesPerPixel), step(step), data(8 * step + 64, 0) {}
  std::uint8_t* Pixel(int line, int x) { return data.data() + (7 - line) * step + bpp * x; }
  std::uint8_t* Top() { return Pixel(0, 0); }
  int bpp, step;
  std::vector<std::uint8_t> data;
};

// Fills an area with one colour at a time, then with alternating colours, because the plain and
// SIMD families differ both in rounding and in how they take chroma from a pixel pair.
TEST(KvmjConvert, RgbInputFormulasPerFamily) {
  struct Colour { std::uint8_t r, g, b; std::int16_t plainY, plainCb, plainCr, simdY, simdCb, simdCr; };
  // Samples are (value - 128) x 8. Black has luma 16, so (16 - 128) x 8 = -896. White is 235 in
  // the plain family, giving 856, but 233 in SIMD, giving 840.
  const Colour colours[] = {{0, 0, 0, -896, 0, 0, -896, 0, 0},
                            {255, 255, 255, 856, 0, 0, 840, -8, 0},
                            {128, 128, 128, -16, 0, 0, -32, 0, 0},
                            {255, 0, 0, -368, -304, 896, -376, -304, 888}};
  const In plain[2] = {RGB24ToBlocks, RGB32ToBlocks};
  const In simd[2][3] = {{RGB24ToBlocks_MMX, RGB24ToBlocks_SSE, RGB24ToBlocks_SSE2},
                         {RGB32ToBlocks_MMX, RGB32ToBlocks_SSE, RGB32ToBlocks_SSE2}};
  for (int f = 0; f < 2; ++f)
    for (const Colour& c : colours) {
      // The step is the line's bytes plus 8: 48 + 8 = 56 for RGB24 and 64 + 8 = 72 for RGB32. A
      // converter that assumed packed lines would read the wrong pixels.
      RgbArea area(3 + f, 48 + 16 * f + 8);
      for (int i = 0; i < 8; ++i)
        for (int x = 0; x < 16; ++x) {
          std::uint8_t* p = area.Pixel(i, x);
          p[0] = c.b, p[1] = c.g, p[2] = c.r;
          if (f) p[3] = 0xEE;  // ignored
        }
      Mcu m;
      plain[f](area.Top(), &m.rec, area.step);
      EXPECT_EQ(m.area[9], c.plainY);
      EXPECT_EQ(m.area[128 + 9], c.plainCb);
      EXPECT_EQ(m.area[192 + 9], c.plainCr);
      for (In fn : simd[f]) {
        Mcu s;
        fn(area.Top(), &s.rec, area.step);
        // Index 70 is 64 + 6, so the right-hand luma block is checked here; the chroma checks take
        // 6 within their own blocks.
        EXPECT_EQ(s.area[70], c.simdY);
        EXPECT_EQ(s.area[128 + 70 - 64], c.simdCb);
        EXPECT_EQ(s.area[192 + 70 - 64], c.simdCr);
      }
    }
  // A pair of one red and one blue pixel: plain takes the left one, SIMD the mean.
  RgbArea area(3, 48);
  // Even columns are red and odd ones blue, with bytes stored blue, green, red.
  for (int i = 0; i < 8; ++i)
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* p = area.Pixel(i, x);
      p[0] = x % 2 ? 255 : 0, p[1] = 0, p[2] = x % 2 ? 0 : 255;
    }
  Mcu a, b;
  RGB24ToBlocks(area.Top(), &a.rec, 48);
  RGB24ToBlocks_SSE2(area.Top(), &b.rec, 48);
  // Plain chroma equals that of pure red in the table above, -304 and 896, so the blue neighbour
  // had no influence.
  EXPECT_EQ(a.area[128], -304);
  EXPECT_EQ(a.area[192], 896);
  EXPECT_EQ(b.area[128], 288);
  EXPECT_EQ(b.area[192], 368);
  // Line i lies at the address minus i steps.
  area.Pixel(3, 0)[1] = 200;
  RGB24ToBlocks(area.Top(), &a.rec, 48);
  EXPECT_NE(a.area[24], a.area[16]);
}

TEST(KvmjConvert, PackedInputLayouts) {
  // One area in the four layouts gives one set of blocks.
  std::mt19937 rng(140);
  // Chroma is kept at half the width, one Cb and one Cr for two luma values. The fixed seed makes
  // a failure repeatable.
  std::uint8_t Y[8][16], Cb[8][8], Cr[8][8];
  for (int r = 0; r < 8; ++r) {
    for (int x = 0; x < 16; ++x) Y[r][x] = static_cast<std::uint8_t>(rng());
    for (int k = 0; k < 8; ++k) Cb[r][k] = static_cast<std::uint8_t>(rng()), Cr[r][k] = static_cast<std::uint8_t>(rng());
  }
  // Byte offsets within a group of four bytes that holds two pixels; they go unused for Y16, which
  // isn't interleaved that way.
  struct Layout { In family[4]; int y0, cb, y1, cr; bool y16; };
  const Layout layouts[] = {
      {{UYVYToBlocks, UYVYToBlocks_MMX, UYVYToBlocks_SSE, UYVYToBlocks_SSE2}, 1, 0, 3, 2, false},
      {{YUY2ToBlocks, YUY2ToBlocks_MMX, YUY2ToBlocks_SSE, YUY2ToBlocks_SSE2}, 0, 1, 2, 3, false},
      {{YVYUToBlocks, YVYUToBlocks_MMX, YVYUToBlocks_SSE, YVYUToBlocks_SSE2}, 0, 3, 2, 1, false},
      {{Y16ToBlocks, Y16ToBlocks_MMX, Y16ToBlocks_SSE, Y16ToBlocks_SSE2}, 0, 0, 0, 0, true},
  };
  for (const Layout& l : layouts)
    for (int offset : {0, 1, 8}) {  // aligned, odd, 8 off
      // Lines carry 32 bytes, so 8 are left over. Since 40 is not a multiple of 16, neighbouring
      // lines also differ in their 16-byte alignment.
      const int step = 40;
      std::vector<std::uint8_t> data(8 * step + 64, 0x11);
      std::uint8_t* area = data.data() + 16 + offset;
      for (int r = 0; r < 8; ++r) {
        std::uint8_t* line = area + r * step;
        for (int k = 0; k < 8; ++k) {
          if (l.y16) {
            // A Y16 line is planar: 16 luma bytes, then 8 Cb, then 8 Cr.
            line[2 * k] = Y[r][2 * k], line[2 * k + 1] = Y[r][2 * k + 1], line[16 + k] = Cb[r][k], line[24 + k] = Cr[r][k];
          } else {
            line[4 * k + l.y0] = Y[r][2 * k], line[4 * k + l.y1] = Y[r][2 * k + 1];
            line[4 * k + l.cb] = Cb[r][k], line[4 * k + l.cr] = Cr[r][k];
          }
        }
      }
      for (In fn : l.family) {
        Mcu m;
        fn(area, &m.rec, step);
        for (int r = 0; r < 8; ++r) {
          // Column 10 lands in block 1, column 2, at 64 + 8r + 2. Bytes 0 and 255 become -1024 and
          // 1016. No rounding is involved, so all four variants must agree exactly.
          for (int x = 0; x < 16; ++x) ASSERT_EQ(m.area[(x / 8) * 64 + 8 * r + x % 8], (Y[r][x] - 128) * 8);
          for (int k = 0; k < 8; ++k) {
            ASSERT_EQ(m.area[128 + 8 * r + k], (Cb[r][k] - 128) * 8);
            ASSERT_EQ(m.area[192 + 8 * r + k], (Cr[r][k] - 128) * 8);
          }
        }
      }
    }
}

// RGB output: (luma, Cb, Cr) bytes in, (red, green, blue) out, per family.
TEST(KvmjConvert, RgbOutputFormulasPerFamily) {
  struct Case { int y, cb, cr; int plain[3], simd[3]; };
  // The families part in two cases only: all zero gives green 136 against 135, and 210, 16, 146
  // gives red 255 against 254.
  const Case cases[] = {
      {128, 128, 128, {130, 130, 130}, {130, 130, 130}}, {16, 128, 128, {0, 0, 0}, {0, 0, 0}},
      {235, 128, 128, {255, 255, 255}, {255, 255, 255}}, {81, 90, 240, {254, 0, 0}, {254, 0, 0}},
      {145, 54, 34, {0, 255, 1}, {0, 255, 1}},           {41, 240, 110, {0, 0, 255}, {0, 0, 255}},
      {0, 0, 0, {0, 136, 0}, {0, 135, 0}},               {210, 16, 146, {255, 255, 0}, {254, 255, 0}},
      {255, 255, 255, {255, 125, 255}, {255, 125, 255}},
  };
  const Out families[2][4] = {{BlocksToRGB24, BlocksToRGB24_MMX, BlocksToRGB24_SSE, BlocksToRGB24_SSE2},
                              {BlocksToRGB32, BlocksToRGB32_MMX, BlocksToRGB32_SSE, BlocksToRGB32_SSE2}};
  for (const Case& c : cases)
    for (int f = 0; f < 2; ++f)
      for (int v = 0; v < 4; ++v) {
        // The plain family takes samples at 8 times the value and the SIMD ones at 16 times: luma
        // 235 is 856 for the first and 1712 for the others.
        const int scale = v == 0 ? 8 : 16;
        Mcu m;
        for (int i = 0; i < 128; ++i) m.area[i] = static_cast<std::int16_t>((c.y - 128) * scale);
        for (int i = 128; i < 192; ++i) m.area[i] = static_cast<std::int16_t>((c.cb - 128) * scale);
        for (int i = 192; i < 256; ++i) m.area[i] = static_cast<std::int16_t>((c.cr - 128) * scale);
        const int bpp = 3 + f, step = 16 * bpp + 5;  // an odd step: no line shares the first one's alignment
        std::vector<std::uint8_t> data(8 * step + 64, 0xEE);
        // The last line begins 3 bytes into the buffer, which leaves room for the guard byte in
        // front of it.
        std::uint8_t* top = data.data() + 7 * step + 3;
        families[f][v](top, &m.rec, step);
        const int* want = v == 0 ? c.plain : c.simd;
        for (int r = 0; r < 8; ++r)
          for (int x = 0; x < 16; ++x) {
            const std::uint8_t* px = top - r * step + bpp * x;
            // Pixels are stored blue, green, red, so byte 2 is compared with the first wanted
            // value.
            ASSERT_EQ(px[2], want[0]) << c.y << "," << c.cb << "," << c.cr << " variant " << v;
            ASSERT_EQ(px[1], want[1]);
            ASSERT_EQ(px[0], want[2]);
            if (f) {
              // The fourth byte is written as 0; leaving the 0xEE filler there would be wrong.
              ASSERT_EQ(px[3], 0);
            }
          }
        // Nothing around the lines is touched.
        for (int r = 0; r < 8; ++r) {
          ASSERT_EQ(top[-r * step - 1], 0xEE);
          ASSERT_EQ(top[-r * step + 16 * bpp], 0xEE);
        }
      }
}

TEST(KvmjConvert, PackedOutputRoundingAndLayouts) {
  struct Case { int sample; int byte; };
  // Rounding adds half a unit and shifts down: (4 + 4) >> 3 is 1, giving 129; (-4 + 4) >> 3 is 0,
  // giving 128; (-5 + 4) >> 3 is -1, giving 127. Results outside 0 to 255 are clamped.
  const Case plain[] = {{0, 128}, {4, 129}, {-4, 128}, {-5, 127}, {127 * 8, 255}, {2000, 255}, {-128 * 8, 0}, {-3000, 0}};
  // The same rule at 16 times: 8 is half a unit, so -8 still gives 128 and -9 gives 127. The
  // extreme samples must clamp and not wrap around.
  const Case simd[] = {{0, 128}, {8, 129}, {-8, 128}, {-9, 127}, {127 * 16, 255}, {32000, 255}, {-128 * 16, 0}, {-32768, 0}};
  const Out families[4][4] = {{BlocksToUYVY, BlocksToUYVY_MMX, BlocksToUYVY_SSE, BlocksToUYVY_SSE2},
                              {BlocksToYUY2, BlocksToYUY2_MMX, BlocksToYUY2_SSE, BlocksToYUY2_SSE2},
                              {BlocksToYVYU, BlocksToYVYU_MMX, BlocksToYVYU_SSE, BlocksToYVYU_SSE2},
                              {BlocksToY16, BlocksToY16_MMX, BlocksToY16_SSE, BlocksToY16_SSE2}};
  for (int f = 0; f < 4; ++f)
    for (int v = 0; v < 4; ++v)
      for (const Case& c : v == 0 ? std::vector<Case>(std::begin(plain), std::end(plain))
                                  : std::vector<Case>(std::begin(simd), std::end(simd))) {
        Mcu m;
        for (auto& s : m.area) s = static_cast<std::int16_t>(c.sample);
        std::vector<std::uint8_t> data(8 * 40 + 64, 0xEE);
        families[f][v](data.data() + 1, &m.rec, 40);
        ASSERT_EQ(data[1 + 3 * 40 + 17], c.byte) << "format " << f << " variant " << v << " sample " << c.sample;
        ASSERT_EQ(data[0], 0xEE);
        ASSERT_EQ(data[1 + 7 * 40 + 32], 0xEE) << "32 bytes a line";
      }
  // Distinct samples: the layouts relate as they should, in every variant.
  std::mt19937 rng(142);
  for (int v = 0; v < 4; ++v) {
    Mcu m;
    // Samples run from -2000 to 1999. That goes past the plain family's unclamped range, which
    // ends near 1016, so its clamped bytes are compared across layouts too.
    for (auto& s : m.area) s = static_cast<std::int16_t>(static_cast<int>(rng() % 4000) - 2000);
    std::vector<std::uint8_t> out[4];
    for (int f = 0; f < 4; ++f) {
      out[f].assign(8 * 32, 0);
      families[f][v](out[f].data(), &m.rec, 32);
    }
    for (int i = 0; i < 8 * 32; i += 2) {
      ASSERT_EQ(out[1][i], out[0][i + 1]) << "YUY2 is UYVY with each pair swapped";
      ASSERT_EQ(out[1][i + 1], out[0][i]);
    }
    for (int i = 0; i < 8 * 32; i += 4) {
      ASSERT_EQ(out[2][i + 1], out[1][i + 3]) << "YVYU is YUY2 with Cb and Cr exchanged";
      ASSERT_EQ(out[2][i + 3], out[1][i + 1]);
    }
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(out[3][32 * r + 2 * k], out[1][32 * r + 4 * k]) << "Y16: luma first";
        ASSERT_EQ(out[3][32 * r + 16 + k], out[1][32 * r + 4 * k + 1]) << "then Cb";
        ASSERT_EQ(out[3][32 * r + 24 + k], out[1][32 * r + 4 * k + 3]) << "then Cr";
      }
  }
}

// The plain family's packed forms with SSE2 give the plain forms' bytes for
// every 16-bit sample (rounding, the clamps and the sums near the top of the
// range), each sample in every position, at an odd address.
TEST(KvmjConvert, PlainPackedOutputWithSse2GivesThePlainBytes) {
  // Each pair is the plain converter and the SSE2 form that takes samples at the same scale of 8.
  const Out pairs[4][2] = {{BlocksToUYVY, BlocksToUYVYx8_SSE2},
                           {BlocksToYUY2, BlocksToYUY2x8_SSE2},
                           {BlocksToYVYU, BlocksToYVYUx8_SSE2},
                           {BlocksToY16, BlocksToY16x8_SSE2}};
  for (const auto& pair : pairs)
    for (int first = -32768; first <= 32767; first += 256) {
      Mcu m;
      // A run of 256 consecutive values fills the area. The first run is -32768 to -32513 and the
      // last 32512 to 32767, so the 256 runs together cover the 16-bit range.
      for (int i = 0; i < 256; ++i) m.area[i] = static_cast<std::int16_t>(first + i);
      // Both buffers start with the same filler and are compared whole, so a stray write beyond
      // the 32 bytes of a line fails as well.
      std::vector<std::uint8_t> want(8 * 40 + 64, 0xEE), got(want);
      pair[0](want.data() + 1, &m.rec, 40);
      pair[1](got.data() + 1, &m.rec, 40);
      ASSERT_EQ(want, got) << "samples from " << first;
    }
}

}  // namespace
}  // namespace kvmj
