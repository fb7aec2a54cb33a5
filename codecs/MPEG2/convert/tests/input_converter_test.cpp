// Input converters: layouts, field arrangement, row order and the BT.601 arithmetic.
#include <gtest/gtest.h>

#include <random>

#include "codecs/MPEG2/convert/tests/converter_fixture.h"

namespace kvif::test {
namespace {

// One kernel family under test: the class value given to InitFor and the factor by which its
// samples exceed plain levels. White luma is 235 in the plain family and 1880 in the SIMD ones.
struct FamilyCase {
  DWORD cls;
  int scale;  // 1 plain, 8 SIMD
};
const FamilyCase kFamilies[] = {{kPlainClass, 1}, {kMmxClass, 8}, {kSseClass, 8}, {kSse2Class, 8}};

// For white the luma weights give 219 above the foot of 16, hence 235. The weights of each chroma
// equation add up to zero, so any grey lands on 128. Blocks 0 to 3 are luma and 4 to 7 chroma.
TEST(InputConverter, WhiteBgrGivesPeakLumaAndNeutralChromaInEveryFamily) {
  for (WORD bits : {24, 32}) {
    std::vector<std::uint8_t> frame(16 * 16 * bits / 8, 255);
    for (const auto& fam : kFamilies) {
      CRgbInputConverter conv;
      auto fmt = Format(BI_RGB, bits);
      ASSERT_TRUE(conv.InitFor(&fmt, fam.cls));
      conv.SetFrame(frame.data());
      Record r;
      ASSERT_TRUE(conv.ConvertMacroBlock(&r.rec));
      for (int n = 0; n < 8; ++n)
        for (int i = 0; i < 64; ++i)
          ASSERT_EQ(r.At(n, i / 8, i % 8), (n < 4 ? 235 : 128) * fam.scale) << "class " << fam.cls << " block " << n;
      // Black gives the foot of the range.
      std::vector<std::uint8_t> black(frame.size(), 0);
      conv.SetFrame(black.data());
      ASSERT_TRUE(conv.ConvertMacroBlock(&r.rec));
      EXPECT_EQ(r.At(0, 0, 0), 16 * fam.scale);
      EXPECT_EQ(r.At(4, 0, 0), 128 * fam.scale);
    }
  }
}

// The documented fixed-point steps of each family, sample for sample: a change of
// a weight, an offset or a rounding step shows here even where it stays within
// the one-unit tolerance of the real-valued comparison below.
struct Ycc {
  int y0, y1, cb, cr;
};
// Recomputes in scalar code what a family must produce for two neighbouring pixels: a luma each
// and one shared chroma pair. The results carry the family's own scale, so they compare with block
// samples directly.
Ycc DocumentedPair(DWORD cls, int b0, int g0, int r0, int b1, int g1, int r1) {
  // Stands in for a 16-bit multiply that keeps the high half; dropping the low 16 bits of each
  // product separately is part of the expected rounding.
  auto hi = [](long a, long b) { return static_cast<int>((a * b) >> 16); };  // operands are non-negative
  Ycc o{};
  if (cls == kPlainClass) {
    auto y = [](int b, int g, int r) { return (16843 * r + 33030 * g + 6423 * b) / 65535 + 16; };
    o.y0 = y(b0, g0, r0), o.y1 = y(b1, g1, r1);
    // Halving before weighting loses the odd half: 255 and 0 average to 127.
    const int R = (r0 + r1) / 2, G = (g0 + g1) / 2, B = (b0 + b1) / 2;
    // The division truncates toward zero, so a negative sum rounds up toward 128. Yellow gives
    // -111.9, which becomes -111 and then 17; rounding down would give 16.
    o.cb = (-9699 * R - 19071 * G + 28770 * B) / 65535 + 128;
    o.cr = (28770 * R - 24117 * G - 4653 * B) / 65535 + 128;
    return o;
  }
  if (cls == kMmxClass) {
    // Works at 64 times the level. 1028 is 16 * 64 plus 4 to round the shift, which leaves a
    // factor of 8. White sums to 1599 + 8225 + 1028 + 4194 = 15046, and 15046 >> 3 is 1880, or 235
    // * 8.
    auto y = [&](int b, int g, int r) { return (hi(128 * b, 3211) + hi(128 * g, 16515) + 1028 + hi(128 * r, 8421)) >> 3; };
    o.y0 = y(b0, g0, r0), o.y1 = y(b1, g1, r1);
  } else {
    // Keeps one bit more than the Mmx steps, so low bits of the result can differ. The offset
    // doubles to 2056 and the shift grows to 4. Operands reach 256 * 255 = 65280, which fits 16
    // bits only as unsigned.
    auto y = [&](int b, int g, int r) { return (hi(256 * b, 3211) + hi(256 * g, 16515) + 2056 + hi(256 * r, 8421)) >> 4; };
    o.y0 = y(b0, g0, r0), o.y1 = y(b1, g1, r1);
  }
  // Works on pair sums, so no half is lost to averaging. The products are at 64 times the level,
  // and 8196 is 128 * 64 plus 4 for rounding. For two white pixels Bp and Rp are 7164 and Gp is
  // 12011; Cb is then (7164 - 4748 - 2415 + 8196) >> 3 = 1024, which is 128 * 8.
  const int Bp = (b0 + b1) * 14385 / 1024, Rp = (r0 + r1) * 14385 / 1024, Gp = (g0 + g1) * 12059 / 512;
  o.cb = (Bp - hi(Gp, 25912) - hi(Rp, 22094) + 8196) >> 3;
  o.cr = (Rp - (Gp >> 1) - hi(Bp, 10599) + 8196) >> 3;
  return o;
}

TEST(InputConverter, EveryFamilyFollowsItsDocumentedFixedPointSteps) {
  // A fixed seed makes each run use the same pixels, so a failure can be repeated.
  std::mt19937 rng(23);
  for (DWORD cls : {kPlainClass, kMmxClass, kSseClass, kSse2Class})
    for (WORD bits : {24, 32})
      for (int trial = 0; trial < 8; ++trial) {
        const int bpp = bits / 8;
        std::vector<std::uint8_t> frame(16 * 16 * bpp);
        for (auto& v : frame) v = static_cast<std::uint8_t>(rng());
        if (trial == 0)  // the extremes, pair by pair: primaries, black and white side by side
          for (size_t i = 0; i < frame.size(); ++i) frame[i] = (i / bpp) % 3 == 0 ? 255 : (i % 7 < 3 ? 255 : 0);
        CRgbInputConverter conv;
        auto fmt = Format(BI_RGB, bits);
        ASSERT_TRUE(conv.InitFor(&fmt, cls));
        conv.SetFrame(frame.data());
        Record r;
        ASSERT_TRUE(conv.ConvertMacroBlock(&r.rec));
        for (int y = 0; y < 16; ++y)
          for (int j = 0; j < 8; ++j) {
            const std::uint8_t* p = frame.data() + (15 - y) * 16 * bpp + 2 * j * bpp;  // bottom-up
            const std::uint8_t* q = p + bpp;
            const Ycc want = DocumentedPair(cls, p[0], p[1], p[2], q[0], q[1], q[2]);
            const int half = y & 1, k = y >> 1, x = 2 * j;
            ASSERT_EQ(r.At(2 * half + x / 8, k, x % 8), want.y0) << "class " << cls << " row " << y << " pair " << j;
            ASSERT_EQ(r.At(2 * half + x / 8, k, x % 8 + 1), want.y1) << "class " << cls;
            ASSERT_EQ(r.At(4 + 2 * half, k, j), want.cb) << "class " << cls << " row " << y << " pair " << j;
            ASSERT_EQ(r.At(5 + 2 * half, k, j), want.cr) << "class " << cls << " row " << y << " pair " << j;
          }
      }
}

TEST(InputConverter, PlainPrimariesMatchTheEquations) {
  struct Case { std::uint8_t b, g, r; int y, cb, cr; };
  // Each row holds the B, G, R input, then the truncated results. Blue has luma 6423 * 255 / 65535
  // = 24.99, cut to 24, plus 16 = 40.
  const Case cases[] = {{255, 0, 0, 40, 239, 110}, {0, 255, 255, 210, 17, 146}, {0, 0, 255, 81, 91, 239}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> frame(16 * 16 * 3);
    for (size_t i = 0; i < frame.size(); i += 3) frame[i] = c.b, frame[i + 1] = c.g, frame[i + 2] = c.r;
    CRgbInputConverter conv;
    auto fmt = Format(BI_RGB, 24);
    ASSERT_TRUE(conv.InitFor(&fmt, kPlainClass));
    conv.SetFrame(frame.data());
    Record r;
    conv.ConvertMacroBlock(&r.rec);
    // The frame is one colour, so any position would do; an inner one also shows that conversion
    // went past the first sample.
    EXPECT_EQ(r.At(0, 3, 3), c.y);
    EXPECT_EQ(r.At(4, 3, 3), c.cb);
    EXPECT_EQ(r.At(5, 3, 3), c.cr);
  }
}

TEST(InputConverter, BottomUpRowsInFieldArrangementAndTopDownWhenHeightIsNegative) {
  // Memory row m is grey m * 10; luma of grey v (plain) is the equation's value.
  std::vector<std::uint8_t> frame(16 * 16 * 3);
  for (int m = 0; m < 16; ++m)
    for (int i = 0; i < 48; ++i) frame[m * 48 + i] = static_cast<std::uint8_t>(m * 10);
  // The cast drops the fraction as the plain kernel's division does. Row 15 is grey 150, whose
  // luma of 144.85 becomes 144.
  auto lumaOfRow = [](int m) { return static_cast<int>(RealY(m * 10, m * 10, m * 10)); };
  Record r;
  CRgbInputConverter conv;
  auto fmt = Format(BI_RGB, 24);
  ASSERT_TRUE(conv.InitFor(&fmt, kPlainClass));
  conv.SetFrame(frame.data());
  conv.ConvertMacroBlock(&r.rec);
  EXPECT_EQ(r.At(0, 0, 0), lumaOfRow(15));
  EXPECT_EQ(r.At(2, 0, 0), lumaOfRow(14));
  EXPECT_EQ(r.At(0, 1, 0), lumaOfRow(13));
  EXPECT_EQ(r.At(3, 7, 7), lumaOfRow(0));

  // A negative height marks the bitmap as top-down, so picture row 0 now comes from memory row 0
  // while the field split stays the same.
  fmt.biHeight = -16;
  ASSERT_TRUE(conv.InitFor(&fmt, kPlainClass));
  conv.SetFrame(frame.data());
  conv.ConvertMacroBlock(&r.rec);
  EXPECT_EQ(r.At(0, 0, 0), lumaOfRow(0));
  EXPECT_EQ(r.At(2, 0, 0), lumaOfRow(1));
  EXPECT_EQ(r.At(3, 7, 7), lumaOfRow(15));
}

TEST(InputConverter, FourthByteOfBgr32TakesNoPart) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> a(16 * 16 * 4);
  for (auto& v : a) v = static_cast<std::uint8_t>(rng());
  auto b = a;
  // Flipping every bit guarantees that each fourth byte differs between the two frames, so any use
  // of it can reach the output.
  for (size_t i = 3; i < b.size(); i += 4) b[i] ^= 0xFF;
  for (const auto& fam : kFamilies) {
    CRgbInputConverter conv;
    auto fmt = Format(BI_RGB, 32);
    ASSERT_TRUE(conv.InitFor(&fmt, fam.cls));
    Record ra, rb;
    conv.SetFrame(a.data());
    conv.ConvertMacroBlock(&ra.rec);
    conv.SetFrame(b.data());
    conv.ConvertMacroBlock(&rb.rec);
    // Eight blocks of 64 two-byte samples, 128 bytes each, are all that a 4:2:2 macroblock fills.
    EXPECT_EQ(0, std::memcmp(ra.blocks, rb.blocks, 8 * 128)) << fam.cls;
  }
}

// Every sample of random pixels against eight times the real-valued equations
// (chroma on the unrounded pair averages): SIMD within one unit of the x8 scale,
// plain within one level (its divisions truncate).
TEST(InputConverter, RandomBgrAgainstRealValuedBt601) {
  std::mt19937 rng(11);
  for (const auto& fam : kFamilies)
    for (int trial = 0; trial < 40; ++trial) {
      // Four macroblocks, of which the last is converted, so the column and row offsets are tested
      // along with the arithmetic.
      std::vector<std::uint8_t> frame(32 * 32 * 3);
      for (auto& v : frame) v = static_cast<std::uint8_t>(rng());
      if (trial == 0) std::fill(frame.begin(), frame.end(), 255);
      if (trial == 1) std::fill(frame.begin(), frame.end(), 0);
      CRgbInputConverter conv;
      auto fmt = Format(BI_RGB, 24, 32, 32);
      ASSERT_TRUE(conv.InitFor(&fmt, fam.cls));
      conv.SetFrame(frame.data());
      Record r;
      // The counters tell the converter which macroblock to read; it reports the position it used
      // in column and row, checked below.
      r.rec.columnCounter = 1;
      r.rec.rowCounter = 1;
      ASSERT_TRUE(conv.ConvertMacroBlock(&r.rec));
      EXPECT_EQ(r.rec.column, 1);
      EXPECT_EQ(r.rec.row, 1);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          // Macroblock (1, 1) of a bottom-up bitmap: picture row 16 + y is memory row 15 - y.
          const std::uint8_t* p = frame.data() + (15 - y) * 96 + (16 + x) * 3;
          const int half = y & 1, k = y >> 1;
          const double tol = fam.scale == 1 ? 1.0 : 1.0;
          // The expected value is scaled rather than the sample divided, so for SIMD families a
          // tolerance of 1 means an eighth of a level.
          const double wantY = RealY(p[2], p[1], p[0]) * fam.scale;
          ASSERT_LT(std::abs(r.At(2 * half + x / 8, k, x % 8) - wantY), tol) << "Y class " << fam.cls;
          if (x % 2 == 0) {
            const std::uint8_t* q = p + 3;
            // Real division keeps the half of an odd pair sum, so the comparison also shows what
            // integer averaging loses.
            const double R = (p[2] + q[2]) / 2.0, G = (p[1] + q[1]) / 2.0, B = (p[0] + q[0]) / 2.0;
            // Plain chroma also loses the pair average's half, up to 0.5 level more.
            const double ctol = fam.scale == 1 ? 1.5 : 1.0;
            ASSERT_LT(std::abs(r.At(4 + 2 * half, k, x / 2) - RealCb(R, G, B) * fam.scale), ctol) << "Cb " << fam.cls;
            ASSERT_LT(std::abs(r.At(5 + 2 * half, k, x / 2) - RealCr(R, G, B) * fam.scale), ctol) << "Cr " << fam.cls;
          }
        }
    }
}

// Builds a frame of one macroblock row pattern in a packed layout from Y, Cb, Cr planes.
std::vector<std::uint8_t> Pack(DWORD fourcc, const std::uint8_t* Y, const std::uint8_t* U, const std::uint8_t* V) {
  const int bpp = fourcc == kFourCC_Y16A ? 3 : 2;
  // The other layouts overwrite the whole frame. In Y16A bytes 16 to 31 of each row keep this
  // filler, so a converter that reads chroma from there gets wrong values.
  std::vector<std::uint8_t> f(16 * 16 * bpp, 0xCC);
  for (int row = 0; row < 16; ++row) {
    std::uint8_t* p = f.data() + row * 16 * bpp;
    const std::uint8_t *y = Y + row * 16, *u = U + row * 8, *v = V + row * 8;
    for (int j = 0; j < 8; ++j) {
      // Each group of four bytes carries two pixels: two lumas and the Cb and Cr they share.
      if (fourcc == kFourCC_UYVY) p[4 * j] = u[j], p[4 * j + 1] = y[2 * j], p[4 * j + 2] = v[j], p[4 * j + 3] = y[2 * j + 1];
      if (fourcc == kFourCC_YUY2) p[4 * j] = y[2 * j], p[4 * j + 1] = u[j], p[4 * j + 2] = y[2 * j + 1], p[4 * j + 3] = v[j];
      if (fourcc == kFourCC_YVYU) p[4 * j] = y[2 * j], p[4 * j + 1] = v[j], p[4 * j + 2] = y[2 * j + 1], p[4 * j + 3] = u[j];
    }
    if (fourcc == kFourCC_Y16 || fourcc == kFourCC_Y16A) {
      // Chroma starts right after the 16 luma bytes in Y16, but after a further 16-byte gap in
      // Y16A. Cr follows Cb by 8 bytes in both.
      const int c = fourcc == kFourCC_Y16 ? 16 : 32;
      std::memcpy(p, y, 16);
      std::memcpy(p + c, u, 8);
      std::memcpy(p + c + 8, v, 8);
    }
  }
  return f;
}

TEST(InputConverter, PackedLayoutsGoUnchangedIntoFieldBlocks) {
  std::uint8_t Y[256], U[128], V[128];
  for (int i = 0; i < 256; ++i) Y[i] = static_cast<std::uint8_t>(i);
  // Luma values are all different, so a misplaced sample shows. Cb falls from 255 while Cr climbs
  // through the odd numbers from 1; they never match at the same index, so swapped planes fail at
  // once.
  for (int i = 0; i < 128; ++i) U[i] = static_cast<std::uint8_t>(255 - i), V[i] = static_cast<std::uint8_t>(i * 2 + 1);
  for (DWORD fourcc : {kFourCC_UYVY, kFourCC_YUY2, kFourCC_YVYU, kFourCC_Y16, kFourCC_Y16A})
    for (const auto& fam : kFamilies) {
      auto frame = Pack(fourcc, Y, U, V);
      CYuvInputConverter conv;
      // Y16A takes three bytes per pixel and must be declared as 24 bits, or InitFor refuses it.
      auto fmt = Format(fourcc, fourcc == kFourCC_Y16A ? 24 : 16);
      ASSERT_TRUE(conv.InitFor(&fmt, fam.cls));
      conv.SetFrame(frame.data());
      Record r;
      ASSERT_TRUE(conv.ConvertMacroBlock(&r.rec));
      for (int row = 0; row < 16; ++row) {
        const int half = row & 1, k = row >> 1;
        // Levels pass through without range conversion; only the family's scale is applied.
        for (int x = 0; x < 16; ++x) ASSERT_EQ(r.At(2 * half + x / 8, k, x % 8), Y[row * 16 + x] * fam.scale);
        for (int j = 0; j < 8; ++j) {
          ASSERT_EQ(r.At(4 + 2 * half, k, j), U[row * 8 + j] * fam.scale);
          ASSERT_EQ(r.At(5 + 2 * half, k, j), V[row * 8 + j] * fam.scale);
        }
      }
    }
}

TEST(InputConverter, Y16AIgnoresItsMiddleBytesAndSteps48BytesPerMacroblock) {
  std::vector<std::uint8_t> frame(32 * 16 * 3);
  // Since 7 is odd, any 256 bytes in a row are all different, so a start that is a few bytes off
  // gives another value. Byte 48 holds 336 mod 256 = 80.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  CYuvInputConverter conv;
  auto fmt = Format(kFourCC_Y16A, 24, 32, 16);
  ASSERT_TRUE(conv.InitFor(&fmt, kPlainClass));
  EXPECT_EQ(conv.bitCount, 24);
  conv.SetFrame(frame.data());
  Record a, b;
  a.rec.columnCounter = 1;
  conv.ConvertMacroBlock(&a.rec);
  EXPECT_EQ(a.At(0, 0, 0), frame[48]) << "second macroblock column starts 48 bytes in";
  for (int row = 0; row < 16; ++row)
    for (int i = 16; i < 32; ++i) frame[row * 96 + 48 + i] ^= 0x5A;
  b.rec.columnCounter = 1;
  conv.ConvertMacroBlock(&b.rec);
  EXPECT_EQ(0, std::memcmp(a.blocks, b.blocks, 8 * 128));
}

TEST(InputConverter, InitRefusals) {
  CRgbInputConverter rgb;
  CYuvInputConverter yuv;
  struct Case { DWORD comp; WORD bits; LONG w, h; bool rgbOk, yuvOk; };
  // Besides the wrong depth or format for a converter, the refusals cover a width that is no
  // multiple of 16, a zero width and an excessive height. 1 << 20 is a multiple of 16, so only an
  // upper limit can reject it.
  const Case cases[] = {
      {BI_RGB, 24, 16, 16, true, false},        {BI_RGB, 16, 16, 16, false, false},
      {kFourCC_UYVY, 24, 16, 16, false, false}, {kFourCC_UYVY, 16, 16, 16, false, true},
      {kFourCC_Y16A, 16, 16, 16, false, false}, {kFourCC_Y16A, 24, 16, 16, false, true},
      {kFourCC_YUY2, 16, 16, -16, false, false}, // packed YCbCr is top-down only
      {BI_RGB, 32, 16, -32, true, false},       {BI_RGB, 24, 20, 16, false, false},
      {BI_RGB, 24, 16, 1 << 20, false, false},  {kFourCC_YVYU, 16, 0, 16, false, false},
  };
  for (const auto& c : cases) {
    auto f = Format(c.comp, c.bits, c.w, c.h);
    // The same two converters run through all the cases, so an earlier accepted or refused header
    // must not affect the next answer.
    EXPECT_EQ(rgb.InitFor(&f, kPlainClass), c.rgbOk) << c.comp << "/" << c.bits << " " << c.w << "x" << c.h;
    EXPECT_EQ(yuv.InitFor(&f, kPlainClass), c.yuvOk) << c.comp << "/" << c.bits << " " << c.w << "x" << c.h;
  }
  EXPECT_FALSE(rgb.InitFor(nullptr, kPlainClass));
}

TEST(InputConverter, NoFrameOrOutsideMacroblockReadsNothing) {
  CYuvInputConverter conv;
  EXPECT_EQ(conv.bitCount, -1);
  Record r;
  EXPECT_FALSE(conv.ConvertMacroBlock(&r.rec)) << "never initialised";
  auto fmt = Format(kFourCC_UYVY, 16, 32, 32);
  ASSERT_TRUE(conv.InitFor(&fmt, kPlainClass));
  EXPECT_FALSE(conv.ConvertMacroBlock(&r.rec)) << "no frame set";
  // Every byte is 1 while a new record's blocks are zero, so a single stray conversion would show
  // in the check after the loop.
  std::vector<std::uint8_t> frame(32 * 32 * 2, 1);
  conv.SetFrame(frame.data());
  // A 32 by 32 frame has macroblock columns and rows 0 and 1. These positions lie just right of
  // it, just below it and just left of it.
  for (auto [c, row] : {std::pair{2, 0}, std::pair{0, 2}, std::pair{-1, 0}}) {
    r.rec.columnCounter = c;
    r.rec.rowCounter = row;
    EXPECT_FALSE(conv.ConvertMacroBlock(&r.rec)) << c << "," << row;
  }
  EXPECT_EQ(r.At(0, 0, 0), 0) << "blocks untouched";
  // The last valid position must still convert, which shows that the earlier refusals left the
  // converter usable.
  r.rec.columnCounter = 1;
  r.rec.rowCounter = 1;
  EXPECT_TRUE(conv.ConvertMacroBlock(&r.rec));
  EXPECT_EQ(r.At(0, 0, 0), 1);
}

TEST(InputConverter, FrameArrangementWhenTheRecordAsksForIt) {
  std::uint8_t Y[256], U[128], V[128];
  for (int i = 0; i < 256; ++i) Y[i] = static_cast<std::uint8_t>(i);
  std::memset(U, 128, sizeof U);
  std::memset(V, 128, sizeof V);
  auto frame = Pack(kFourCC_YUY2, Y, U, V);
  CYuvInputConverter conv;
  auto fmt = Format(kFourCC_YUY2, 16);
  ASSERT_TRUE(conv.InitFor(&fmt, kPlainClass));
  conv.SetFrame(frame.data());
  Record r;
  // With this flag rows keep their picture order: rows 0 to 7 fill the upper blocks and 8 to 15
  // the lower. Field order would put picture row 2, Y[32], where Y[16] is expected.
  r.rec.picture.frameDct = 1;
  conv.ConvertMacroBlock(&r.rec);
  EXPECT_EQ(r.At(0, 1, 0), Y[16]) << "row 1 stays in the upper blocks";
  EXPECT_EQ(r.At(2, 0, 0), Y[8 * 16]);
}

// The vector BGR kernels against the portable kernels of each SIMD family, bit for bit.
TEST(InputConverter, VectorBgrKernelsMatchThePortableFamilies) {
  std::mt19937 rng(17);
  for (KernelFamily family : {KernelFamily::Mmx, KernelFamily::Sse, KernelFamily::Sse2})
    for (InputLayout layout : {InputLayout::Bgr24, InputLayout::Bgr32})
      for (bool field : {false, true})
        for (int trial = 0; trial < 40; ++trial) {
          const int bpp = layout == InputLayout::Bgr24 ? 3 : 4;
          std::vector<std::uint8_t> frame(16 * 16 * bpp);
          for (auto& v : frame) v = static_cast<std::uint8_t>(rng());
          if (trial == 0) std::fill(frame.begin(), frame.end(), 255);
          if (trial == 1) std::fill(frame.begin(), frame.end(), 0);
          Record a, b;
          InputKernel portable = PortableInputKernelFor(family, layout, field);
          InputKernel vector = InputKernelFor(family, layout, field);
          // If both lookups returned the same kernel, the comparison below would test it against
          // itself and pass without proving anything.
          ASSERT_NE(portable, vector);
          // Starts at the last memory row and steps backwards, the way a bottom-up bitmap is read.
          // For 24-bit pixels that is byte 720 with a step of -48.
          portable(a.blocks, frame.data() + 15 * 16 * bpp, -16 * bpp);
          vector(b.blocks, frame.data() + 15 * 16 * bpp, -16 * bpp);
          ASSERT_EQ(0, std::memcmp(a.blocks, b.blocks, 8 * 128))
              << static_cast<int>(family) << " " << bpp << (field ? " field" : " frame") << " " << trial;
        }
}

// The vector packed 4:2:2 kernels against the portable ones of each SIMD family,
// bit for bit, over every byte value in every position, both line orders.
TEST(InputConverter, VectorPackedYuvKernelsMatchThePortableFamilies) {
  std::mt19937 rng(19);
  for (KernelFamily family : {KernelFamily::Mmx, KernelFamily::Sse, KernelFamily::Sse2})
    for (InputLayout layout : {InputLayout::Uyvy, InputLayout::Yuy2, InputLayout::Yvyu})
      for (bool field : {false, true})
        for (int trial = 0; trial < 260; ++trial) {
          std::vector<std::uint8_t> frame(16 * 16 * 2);
          for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<std::uint8_t>(trial < 256 ? trial + i : rng());  // each value in each place
          Record a, b;
          InputKernel portable = PortableInputKernelFor(family, layout, field);
          InputKernel vector = InputKernelFor(family, layout, field);
          ASSERT_NE(portable, vector);
          const bool upward = trial % 2;
          // Odd trials start at byte 480, the last row, and walk upward; even ones start at the
          // first row and walk down.
          const std::uint8_t* start = frame.data() + (upward ? 15 * 32 : 0);
          portable(a.blocks, start, upward ? -32 : 32);
          vector(b.blocks, start, upward ? -32 : 32);
          ASSERT_EQ(0, std::memcmp(a.blocks, b.blocks, 8 * 128))
              << static_cast<int>(family) << " " << static_cast<int>(layout) << (field ? " field" : " frame") << " "
              << trial;
        }
}

}  // namespace
}  // namespace kvif::test
