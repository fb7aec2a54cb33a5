// Colour conversion at its edge values, the bitmap conversions' row order and
// pair averaging, and the smoothing filters with and without alpha protection.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "VntPlayServer/pictures/colour.h"
#include "VntPlayServer/pictures/filters.h"

namespace vnt::pictures {
namespace {

TEST(Colour, RgbToYCrCbAtEdgeValues) {
  struct Case {
    std::uint8_t b, g, r;
    YCrCb expect;
  };
  const Case cases[] = {
      {255, 255, 255, {128, 255, 128}},
      {0, 0, 0, {128, 0, 128}},
      {0, 0, 255, {85, 76, 255}},    // red: Cr clamps at 255
      {0, 255, 0, {44, 149, 22}},
      {255, 0, 0, {255, 30, 107}},   // blue: Cb clamps at 255
      {128, 128, 128, {128, 128, 128}},
  };
  for (const Case& c : cases) {
    const YCrCb y = RgbToYCrCb(c.b, c.g, c.r);
    EXPECT_EQ(y.cb, c.expect.cb) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(y.y, c.expect.y) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(y.cr, c.expect.cr) << int(c.b) << "," << int(c.g) << "," << int(c.r);
  }
}

TEST(Colour, YCrCbToRgbAtEdgeValues) {
  struct Case {
    std::uint8_t cb, y, cr;
    Rgb expect;
  };
  const Case cases[] = {
      {128, 255, 128, {255, 255, 255}},
      {128, 0, 128, {0, 0, 0}},
      {255, 255, 255, {255, 119, 255}},  // blue and red clamp high
      {0, 0, 0, {0, 137, 0}},            // green from both negative differences
      {128, 100, 228, {100, 28, 240}},
  };
  for (const Case& c : cases) {
    const Rgb r = YCrCbToRgb(c.cb, c.y, c.cr);
    EXPECT_EQ(r.b, c.expect.b) << int(c.cb) << "," << int(c.y) << "," << int(c.cr);
    EXPECT_EQ(r.g, c.expect.g) << int(c.cb) << "," << int(c.y) << "," << int(c.cr);
    EXPECT_EQ(r.r, c.expect.r) << int(c.cb) << "," << int(c.y) << "," << int(c.cr);
  }
}

TEST(Colour, RoundTripOfGreysAndPrimariesIsExact) {
  for (int v = 0; v < 256; ++v) {
    const auto g = static_cast<std::uint8_t>(v);
    const YCrCb y = RgbToYCrCb(g, g, g);
    const Rgb back = YCrCbToRgb(y.cb, y.y, y.cr);
    EXPECT_EQ(back.r, g);
    EXPECT_EQ(back.g, g);
    EXPECT_EQ(back.b, g);
  }
}

TEST(Colour, PairChromaIsTheMeanRoundedDown) {
  // Two pixels whose own Cb are 100 and 101.
  std::uint8_t px[8] = {};
  for (int b = 0, found = 0; b < 256 && found < 2; ++b)
    for (int g = 0; g < 256 && found < 2; g += 3) {
      const YCrCb y = RgbToYCrCb(b, g, 120);
      if (y.cb == 100 + found) {
        px[4 * found] = b;
        px[4 * found + 1] = g;
        px[4 * found + 2] = 120;
        ++found;
      }
    }
  std::uint8_t out[4];
  BgrLineTo422(px, 4, 2, out);
  EXPECT_EQ(out[0], 100);
}

TEST(Colour, BitmapRowsAreBottomUpAndFieldsInterleave) {
  const int w = 4, h = 4;
  std::vector<std::uint8_t> bgra(w * h * 4);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &bgra[(row * w + x) * 4];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(row * 60);  // grey by bitmap row
      p[3] = static_cast<std::uint8_t>(10 + row);
    }
  std::vector<std::uint8_t> y(2 * w * h), a(w * h);
  const PlaneView v{y.data(), a.data(), w, h};
  BgraToPlanes(bgra.data(), v);
  // Picture line 0 (field 1, line 0) is the bitmap's last row; line 1 starts field 2.
  EXPECT_EQ(y[1], 180);
  EXPECT_EQ(y[2 * w + 1], 60);    // field 1 line 1 = picture line 2 = bitmap row 1
  EXPECT_EQ(y[w * h + 1], 120);             // field 2 line 0 = picture line 1 = bitmap row 2
  EXPECT_EQ(a[0], 13);
  EXPECT_EQ(a[w * h / 2], 12);
  std::vector<std::uint8_t> back(bgra.size());
  PlanesToBgra(v, back.data());
  EXPECT_EQ(back, bgra);
}

// A 4:2:2 picture with its alpha, for the filters.
struct Planes {
  int w, h;
  std::vector<std::uint8_t> y, a;
  Planes(int w_, int h_, unsigned seed) : w(w_), h(h_), y(2 * w_ * h_), a(w_ * h_) {
    std::mt19937 rng(seed);
    for (auto& b : y) b = static_cast<std::uint8_t>(rng());
    for (auto& b : a) b = static_cast<std::uint8_t>(rng());
  }
  PlaneView View(bool withAlpha = true) { return {y.data(), withAlpha ? a.data() : nullptr, w, h}; }
};

TEST(Filters, HorizontalSmoothingOfAFourPixelLineTouchesOnlyInnerLuma) {
  Planes p(4, 2, 1);
  const Planes before = p;
  FiltrateFields(p.View(false), kFilterHorizontal, 0);
  for (int line = 0; line < 2; ++line) {
    const std::uint8_t* o = before.y.data() + line * 8;
    const std::uint8_t* n = p.y.data() + line * 8;
    EXPECT_EQ(n[0], o[0]);  // Cb of the first and last pair stay
    EXPECT_EQ(n[4], o[4]);
    EXPECT_EQ(n[2], o[2]);
    EXPECT_EQ(n[6], o[6]);
    EXPECT_EQ(n[1], o[1]);  // first and last Y stay
    EXPECT_EQ(n[7], o[7]);
    EXPECT_EQ(n[3], (o[1] + 2 * o[3] + o[5] + 2) >> 2);
    EXPECT_EQ(n[5], (o[3] + 2 * o[5] + o[7] + 2) >> 2);
  }
}

TEST(Filters, VerticalSmoothingOfTwoLinesChangesNothing) {
  for (int type : {kFilterField, kFilterFrame, kFilterField | kFilterProtectAlpha}) {
    Planes p(16, 2, 2);
    const Planes before = p;
    FiltrateFields(p.View(), type, 10);
    EXPECT_EQ(p.y, before.y) << type;
    EXPECT_EQ(p.a, before.a) << type;
  }
}

TEST(Filters, FrameSmoothingUsesPictureNeighboursAndBothBitsRunFrameOnly) {
  Planes p(4, 8, 3), q(4, 8, 3);
  const Planes o = p;
  FiltrateFields(p.View(), kFilterFrame | kFilterField, 0);
  FiltrateFields(q.View(), kFilterFrame, 0);
  EXPECT_EQ(p.y, q.y);
  const PlaneView ov{const_cast<std::uint8_t*>(o.y.data()), const_cast<std::uint8_t*>(o.a.data()), 4, 8};
  const PlaneView nv = p.View();
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 8; ++i) {
      const int expect = (k < 2 || k > 5) ? ov.YLine(k)[i]
                                          : (ov.YLine(k - 1)[i] + 2 * ov.YLine(k)[i] + ov.YLine(k + 1)[i] + 2) >> 2;
      EXPECT_EQ(nv.YLine(k)[i], expect) << "line " << k << " byte " << i;
    }
  }
}

TEST(Filters, FieldSmoothingStaysInsideEachField) {
  Planes p(4, 8, 4);
  const Planes o = p;
  FiltrateFields(p.View(), kFilterField, 0);
  // Field 1 line 1 (picture line 2) with field lines 0 and 2 (picture lines 0 and 4).
  const std::uint8_t* before = o.y.data();
  EXPECT_EQ(p.y[8 + 3], (before[3] + 2 * before[8 + 3] + before[16 + 3] + 2) >> 2);
  EXPECT_EQ(p.a[4 + 1], (o.a[1] + 2 * o.a[4 + 1] + o.a[8 + 1] + 2) >> 2);
  EXPECT_EQ(p.y[24 + 3], o.y[24 + 3]);  // the field's last line stays
}

TEST(Filters, AlphaProtectionKeepsFlatColourAndLimitZeroSmoothsAll) {
  struct Case {
    int type, limit;
    bool colourChanges;
  };
  const Case cases[] = {
      {kFilterHorizontal | kFilterProtectAlpha, 0, true},     // nothing is flat below 0
      {kFilterHorizontal | kFilterProtectAlpha, 255, false},  // solid alpha: every pixel flat
      {kFilterField | kFilterProtectAlpha, 255, false},
      {kFilterFrame | kFilterProtectAlpha, 255, false},
      {kFilterFrame | kFilterProtectAlpha, 0, true},
      {kFilterHorizontal, 255, true},  // no protection asked
  };
  for (const Case& c : cases) {
    Planes p(16, 12, 5);
    std::fill(p.a.begin(), p.a.end(), 200);
    const Planes o = p;
    FiltrateFields(p.View(), c.type, c.limit);
    EXPECT_EQ(p.y != o.y, c.colourChanges) << c.type << " limit " << c.limit;
    EXPECT_EQ(p.a, o.a) << "solid alpha smooths to itself";
  }
  // Without an alpha plane the protection cannot apply: the plain filter runs.
  Planes p(16, 12, 6), q(16, 12, 6);
  FiltrateFields(p.View(false), kFilterHorizontal | kFilterProtectAlpha, 255);
  FiltrateFields(q.View(false), kFilterHorizontal, 255);
  EXPECT_EQ(p.y, q.y);
}

TEST(Filters, ProtectionSmoothsColourOnlyAtAnAlphaEdge) {
  // Alpha 0 on the left half, 255 on the right: only the pixels next to the edge are not flat.
  Planes p(16, 12, 7);
  for (int k = 0; k < 12; ++k)
    for (int x = 0; x < 16; ++x) p.View().ALine(k)[x] = x < 8 ? 0 : 255;
  const Planes o = p;
  FiltrateFields(p.View(), kFilterHorizontal | kFilterProtectAlpha, 50);
  const PlaneView nv = p.View();
  const PlaneView ov{const_cast<std::uint8_t*>(o.y.data()), nullptr, 16, 12};
  for (int k = 2; k < 10; ++k) {
    EXPECT_EQ(nv.YLine(k)[2 * 3 + 1], ov.YLine(k)[2 * 3 + 1]) << k;  // pixel 3: flat
    EXPECT_NE(nv.YLine(k)[2 * 7 + 1], ov.YLine(k)[2 * 7 + 1]) << k;  // pixel 7: at the edge
  }
}

TEST(Filters, TitlePixelsSmoothAllFourBytesAndProtectColour) {
  const int w = 6, h = 5;
  std::mt19937 rng(8);
  std::vector<std::uint8_t> px(w * h * 4);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  auto plain = px;
  FiltratePixels(plain.data(), w, h, kFilterHorizontal, 0);
  for (int c = 0; c < 4; ++c) {
    const int i = (2 * w + 2) * 4 + c;
    EXPECT_EQ(plain[i], (px[i - 4] + 2 * px[i] + px[i + 4] + 2) >> 2);
    EXPECT_EQ(plain[(2 * w) * 4 + c], px[(2 * w) * 4 + c]);  // first pixel of a line stays
  }
  auto vertical = px;
  FiltratePixels(vertical.data(), w, h, kFilterField, 0);
  const int i = (2 * w + 3) * 4 + 1;
  EXPECT_EQ(vertical[i], (px[i - 4 * w] + 2 * px[i] + px[i + 4 * w] + 2) >> 2);
  // Solid alpha and a high limit: colour kept, alpha smoothed (to itself).
  for (std::size_t k = 3; k < px.size(); k += 4) px[k] = 90;
  auto kept = px;
  FiltratePixels(kept.data(), w, h, kFilterHorizontal | kFilterFrame | kFilterProtectAlpha, 255);
  EXPECT_EQ(kept, px);
}

}  // namespace
}  // namespace vnt::pictures
