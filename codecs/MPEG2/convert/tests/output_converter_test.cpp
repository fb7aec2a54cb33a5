// Output converters: BGR from 4:2:2 blocks with the studio-range equations, and packed YCbCr.
#include <gtest/gtest.h>

#include <random>

#include "codecs/MPEG2/convert/tests/converter_fixture.h"

namespace kvif::test {
namespace {

// Pushes one macroblock of known samples through the BGR and packed-YCbCr output converters and
// compares the written bytes with hand-computed values, integer formulas or a portable kernel. A
// test fills a Record's blocks, calls InitFor for the frame, then SetFrame, then
// ConvertMacroBlock. That order matters because rec.column gives the picture width in macroblocks
// during InitFor and the macroblock's position afterwards, so tests change it in between. The
// plain class takes samples at their byte scale while the SIMD classes take them times 32, which
// is why 100 and 3200 stand for the same luma.
const DWORD kSimdClasses[] = {kMmxClass, kSseClass, kSse2Class};

// Fills blocks 0-3 with luma y and 4-7 with chroma c.
void Fill(Record& r, int y, int c) {
  // Blocks 0-3 are luma and 4-7 chroma, each 64 samples. Values are cast to 16 bits, so callers
  // must pass them already scaled for the class under test.
  for (int n = 0; n < 8; ++n)
    for (int i = 0; i < 64; ++i) r.Block(n)[i] = static_cast<std::int16_t>(n < 4 ? y : c);
}

// The bitmap as the converter left it. When ok is false, either InitFor or ConvertMacroBlock
// refused, and after an InitFor refusal the frame still holds just the fill byte.
struct Out {
  std::vector<std::uint8_t> frame;
  bool ok;
};

// Runs one macroblock through a BGR converter; bottom-up 16 x 16 unless told otherwise.
Out RunRgb(Record& r, DWORD cls, WORD bits, std::uint8_t fill = 0xAB, LONG h = 16) {
  CRgbOutputConverter conv;
  auto fmt = Format(BI_RGB, bits, 16, h);
  r.rec.column = 1;  // picture width in macroblocks, as the reader leaves it
  // The buffer has 16 rows whatever h says, so h must keep a magnitude of 16. The fill byte lets a
  // test tell bytes the converter wrote from bytes it skipped.
  Out o{std::vector<std::uint8_t>(16 * 16 * bits / 8, fill), false};
  // The first call has no record and only asks whether the format is accepted; the second sets up
  // the frame from the record. Both must succeed before anything is converted.
  if (!conv.InitFor(&fmt, nullptr, cls) || !conv.InitFor(&fmt, &r.rec, cls)) return o;
  conv.SetFrame(o.frame.data());
  // From here column and row mean the macroblock's position. Left at 1, column would point past
  // the single macroblock of this 16-pixel-wide bitmap.
  r.rec.column = 0;
  r.rec.row = 0;
  o.ok = conv.ConvertMacroBlock(&r.rec);
  return o;
}
// Pixel (x, picture row y) of a bottom-up 16 x 16 bitmap.
const std::uint8_t* Px(const Out& o, int x, int y, int bpp) { return o.frame.data() + (15 - y) * 16 * bpp + x * bpp; }

// Neutral chroma must give equal B, G and R. In the plain class (76283 * 100 + 132251 * 128 -
// 18115888) >> 16 is 98; in the SIMD classes luma 3200 gives (2 * 3200 * 9539 >> 16) - 145 = 786,
// and 786 >> 3 is 98 too.
TEST(RgbOutput, GreyInEveryFamily) {
  Record r;
  Fill(r, 100, 128);
  auto o = RunRgb(r, kPlainClass, 24);
  ASSERT_TRUE(o.ok);
  for (int i = 0; i < 16 * 16 * 3; ++i) ASSERT_EQ(o.frame[i], 98);
  for (DWORD cls : kSimdClasses) {
    Fill(r, 3200, 4096);
    o = RunRgb(r, cls, 24);
    ASSERT_TRUE(o.ok);
    for (int i = 0; i < 16 * 16 * 3; ++i) ASSERT_EQ(o.frame[i], 98) << cls;
  }
}

TEST(RgbOutput, ChromaRepeatedByPlainAndInterpolatedBySimd) {
  Record r;
  Fill(r, 128, 128);
  // Only the first row of the first Cb block gets a ramp, 100 to 170, so the checks below look at
  // picture row 0 and its blue byte. Cb 100 gives blue 74 and Cb 170 gives 215.
  for (int j = 0; j < 8; ++j) r.Block(4)[j] = static_cast<std::int16_t>(100 + 10 * j);
  auto o = RunRgb(r, kPlainClass, 24);
  EXPECT_EQ(Px(o, 0, 0, 3)[0], 74);
  EXPECT_EQ(Px(o, 15, 0, 3)[0], 215);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(Px(o, x, 0, 3)[0], (76283 * 128 + 132251 * (100 + 10 * (x / 2)) - 18115888) >> 16) << x;
    // x ^ 1 is the other pixel of the pair, such as 6 for 7, so a converter that interpolated here
    // would fail.
    EXPECT_EQ(Px(o, x, 0, 3)[0], Px(o, x ^ 1, 0, 3)[0]) << "pairs share their sample";
  }
  for (DWORD cls : kSimdClasses) {
    Fill(r, 128 * 32, 128 * 32);
    for (int j = 0; j < 8; ++j) r.Block(4)[j] = static_cast<std::int16_t>((100 + 10 * j) * 32);
    o = RunRgb(r, cls, 24);
    // Odd pixels take the mean of two chroma samples, so the Cb step is 5 per pixel and blue rises
    // by about 10.09. Over 14 pixels that drifts from the straight 10 per pixel by a little more
    // than one level, which flooring brings within the tolerance of 1.
    for (int x = 0; x < 15; ++x) EXPECT_NEAR(Px(o, x, 0, 3)[0], 74 + 10 * x, 1) << x;
    EXPECT_EQ(Px(o, 15, 0, 3)[0], Px(o, 14, 0, 3)[0]) << "the last pixel repeats its neighbour";
    EXPECT_EQ(Px(o, 0, 0, 3)[0], 74);
    // Pixel 1 sits between Cb 100 and 110, so it uses 105 and lands on 84. Pixel 13 uses 165,
    // between 160 and 170, and lands on 205.
    EXPECT_EQ(Px(o, 1, 0, 3)[0], 84);
    EXPECT_EQ(Px(o, 13, 0, 3)[0], 205);
    EXPECT_EQ(Px(o, 14, 0, 3)[0], 215);
    EXPECT_EQ(Px(o, 15, 0, 3)[0], 215);
  }
}

// Every family against its documented integer steps, on samples inside the
// studio range (x32 with a random fraction for the SIMD families), so that no
// saturation is involved: a changed weight, offset or shift shows at once.
TEST(RgbOutput, EveryFamilyFollowsItsDocumentedIntegerSteps) {
  auto sh = [](long long v, int n) { return v >> n; };  // arithmetic: floor
  auto clamp = [](long long v) { return static_cast<int>(v < 0 ? 0 : v > 255 ? 255 : v); };
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240), frac(0, 31);
  for (DWORD cls : {kPlainClass, kMmxClass, kSseClass, kSse2Class})
    for (int trial = 0; trial < 10; ++trial) {
      const bool simd = cls != kPlainClass;
      Record r;
      for (int i = 0; i < 8 * 64; ++i) {
        const int v = i < 4 * 64 ? luma(rng) : chroma(rng);
        // SIMD samples carry five fraction bits. Random fractions make the floor of each separate
        // shift matter, so merging or reordering shifts can change a result.
        r.blocks[i] = static_cast<std::int16_t>(simd ? v * 32 + frac(rng) : v);
      }
      auto o = RunRgb(r, cls, 32);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          // The expected samples follow the field arrangement: even picture rows come from blocks
          // 0, 1, 4 and 5, odd rows from 2, 3, 6 and 7. For x = 10, y = 5 this gives half 1, k 2
          // and j 5, so luma is block 3 at index 18 and chroma is blocks 6 and 7 at index 21.
          const int half = y & 1, k = y >> 1, j = x / 2;
          const long long Y = r.Block(2 * half + x / 8)[8 * k + x % 8];
          const std::int16_t* cb = r.Block(4 + 2 * half) + 8 * k;
          const std::int16_t* cr = r.Block(5 + 2 * half) + 8 * k;
          int b, g, rr;
          if (!simd) {
            // Studio-range inputs can still leave the byte range when combined: luma 16 with Cb 16
            // gives -226 for blue, which the clamp turns into 0.
            b = clamp(sh(76283 * Y + 132251LL * cb[j] - 18115888, 16));
            g = clamp(sh(76283 * Y - 25674LL * cb[j] - 53278LL * cr[j] + 8918096, 16));
            rr = clamp(sh(76283 * Y + 104595LL * cr[j] - 14575920, 16));
          } else {
            // Black, luma 16 * 32 = 512, gives 149 - 145 = 4. That is half a level before the
            // final shift by 3, so the offset also does the rounding.
            const long long yt = sh(2 * Y * 9539, 16) - 145;
            // Returns twice the centred chroma, so the sum of two neighbours needs no halving and
            // loses no bit. 4096 is the neutral 128 times 32. At j = 7 there is no right neighbour
            // in the block, so the sample counts twice.
            auto S = [&](const std::int16_t* c) -> long long {
              if (x % 2 == 0 || j == 7) return 2LL * (c[j] - 4096);
              return (c[j] - 4096LL) + (c[j + 1] - 4096LL);
            };
            const long long scb = S(cb), scr = S(cr);
            b = clamp(sh(yt + sh(scb * 16525, 16), 3));
            // Each product is shifted before the sum, and each shift floors on its own. Adding the
            // products first and shifting once could differ by one in the intermediate value, and
            // the test demands exact equality.
            g = clamp(sh(sh(scb * -3209, 16) + yt + sh(scr * -6660, 16), 3));
            rr = clamp(sh(yt + sh(scr * 13075, 16), 3));
          }
          const std::uint8_t* p = Px(o, x, y, 4);
          ASSERT_EQ(p[0], b) << "class " << cls << " x " << x << " y " << y;
          ASSERT_EQ(p[1], g) << "class " << cls << " x " << x << " y " << y;
          ASSERT_EQ(p[2], rr) << "class " << cls << " x " << x << " y " << y;
        }
    }
}

// Blocks 2 and 3 are brighter, luma 150 giving 156 against 98 for luma 100. With frameDct 0 the
// bright rows must be the odd ones; with 1 they must be rows 8 to 15.
TEST(RgbOutput, FrameAndFieldArrangement) {
  for (bool field : {false, true}) {
    Record r;
    Fill(r, 100, 128);
    for (int n = 2; n < 4; ++n)
      for (int i = 0; i < 64; ++i) r.Block(n)[i] = 150;
    r.rec.picture.frameDct = field ? 0 : 1;
    auto o = RunRgb(r, kPlainClass, 24);
    for (int y = 0; y < 16; ++y) {
      const bool lower = field ? (y & 1) : (y >= 8);
      EXPECT_EQ(Px(o, 5, y, 3)[1], lower ? 156 : 98) << "row " << y << (field ? " field" : " frame");
    }
  }
}

// The two families differ on the unused byte of 32-bit pixels: the plain one leaves the 0x77
// already in the buffer, while SSE2 stores zero there. Code that compares whole 32-bit frames
// across families has to allow for this.
TEST(RgbOutput, FourthByteKeptByPlainAndClearedBySimd) {
  Record r;
  Fill(r, 100, 128);
  auto o = RunRgb(r, kPlainClass, 32, 0x77);
  EXPECT_EQ(Px(o, 3, 3, 4)[3], 0x77);
  EXPECT_EQ(Px(o, 3, 3, 4)[0], 98);
  Fill(r, 3200, 4096);
  o = RunRgb(r, kSse2Class, 32, 0x77);
  EXPECT_EQ(Px(o, 3, 3, 4)[3], 0);
}

// Covers values far outside the range in both scales. 32767 is the telling one: doubled in 16 bits
// it would wrap to -2 and give black, yet the pixel has to be 255.
TEST(RgbOutput, OutOfRangeSamplesClamp) {
  struct Case { int y; DWORD cls; int want; };
  const Case cases[] = {{-100, kPlainClass, 0}, {400, kPlainClass, 255}, {-3200, kMmxClass, 0},
                        {32767, kSse2Class, 255}, {-32768, kSseClass, 0}};
  for (const auto& c : cases) {
    Record r;
    Fill(r, c.y, c.cls == kPlainClass ? 128 : 4096);
    auto o = RunRgb(r, c.cls, 24);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Px(o, 7, 7, 3)[i], c.want) << c.y;
  }
}

// Random samples with one chroma value per row (so interpolation changes nothing)
// against the real-valued BT.601 inverse: within one level in every family.
TEST(RgbOutput, RandomSamplesAgainstRealValuedBt601) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240);
  for (DWORD cls : {kPlainClass, kMmxClass, kSseClass, kSse2Class})
    for (int trial = 0; trial < 30; ++trial) {
      Record r;
      const int scale = cls == kPlainClass ? 1 : 32;
      int cb[16], cr[16];
      // Indexed by picture row. The loops below split it over the field blocks, entry 2 * k + half
      // going to row k of that half, so entry 5 lands in row 2 of blocks 6 and 7.
      for (int k = 0; k < 16; ++k) cb[k] = chroma(rng), cr[k] = chroma(rng);
      for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 64; ++i) r.Block(n)[i] = static_cast<std::int16_t>(luma(rng) * scale);
      for (int half = 0; half < 2; ++half)
        for (int k = 0; k < 8; ++k)
          for (int j = 0; j < 8; ++j) {
            r.Block(4 + 2 * half)[8 * k + j] = static_cast<std::int16_t>(cb[2 * k + half] * scale);
            r.Block(5 + 2 * half)[8 * k + j] = static_cast<std::int16_t>(cr[2 * k + half] * scale);
          }
      auto o = RunRgb(r, cls, 24);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const int half = y & 1, k = y >> 1;
          // Divides the class's scale out again so that one real-valued formula serves each
          // family. The tolerance of one level absorbs the flooring and the rounded integer
          // weights.
          const double Y = r.Block(2 * half + x / 8)[8 * k + x % 8] / static_cast<double>(scale);
          const double U = cb[2 * k + half], V = cr[2 * k + half];
          const std::uint8_t* p = Px(o, x, y, 3);
          ASSERT_LE(std::abs(p[0] - Clamp255(RealB(Y, U))), 1.0) << cls;
          ASSERT_LE(std::abs(p[1] - Clamp255(RealG(Y, U, V))), 1.0) << cls;
          ASSERT_LE(std::abs(p[2] - Clamp255(RealR(Y, V))), 1.0) << cls;
        }
    }
}

TEST(RgbOutput, InitRulesAndOtherChromaFormats) {
  CRgbOutputConverter conv;
  auto bad = Format(BI_RGB, 16);
  EXPECT_FALSE(conv.InitFor(&bad, nullptr, kPlainClass));
  auto yuy2 = Format(kFourCC_YUY2, 16);
  EXPECT_FALSE(conv.InitFor(&yuy2, nullptr, kPlainClass));
  auto fmt = Format(BI_RGB, 24);
  EXPECT_TRUE(conv.InitFor(&fmt, nullptr, kPlainClass));
  // Acceptance without a record leaves bitCount at -1; the YCbCr test below sees 16 once a record
  // is given.
  EXPECT_EQ(conv.bitCount, -1);

  for (int chroma : {1, 3}) {
    Record r;
    Fill(r, 100, 128);
    r.rec.picture.chromaFormat = static_cast<std::uint8_t>(chroma);
    auto o = RunRgb(r, kPlainClass, 24, 0x11);
    EXPECT_TRUE(o.ok) << "accepted";
    EXPECT_EQ(o.frame, std::vector<std::uint8_t>(16 * 16 * 3, 0x11)) << "and left as it was";
  }
  Record r;
  // Unlike 1 and 3, chroma format 0 is refused outright. RunRgb reports the same false whether
  // InitFor or ConvertMacroBlock refused, so this does not pin down which one does.
  r.rec.picture.chromaFormat = 0;
  EXPECT_FALSE(RunRgb(r, kPlainClass, 24).ok);
}

TEST(RgbOutput, FailedPerFrameSetUpWritesNothing) {
  CRgbOutputConverter conv;
  auto fmt = Format(BI_RGB, 24, 32, 16);
  Record r;
  Fill(r, 100, 128);
  r.rec.column = 2;
  // A successful set-up comes first, with two macroblocks matching the 32-pixel bitmap. The
  // refusal that follows therefore has to drop earlier state, and SetFrame must not attach a
  // buffer on the strength of it.
  ASSERT_TRUE(conv.InitFor(&fmt, &r.rec, kPlainClass));
  std::vector<std::uint8_t> frame(32 * 16 * 3, 0x33);
  r.rec.column = 3;  // a picture wider than the bitmap
  EXPECT_FALSE(conv.InitFor(&fmt, &r.rec, kPlainClass));
  conv.SetFrame(frame.data());
  EXPECT_EQ(conv.frameStart, nullptr);
  r.rec.column = 0;
  EXPECT_FALSE(conv.ConvertMacroBlock(&r.rec));
  EXPECT_EQ(frame, std::vector<std::uint8_t>(32 * 16 * 3, 0x33));
}

TEST(RgbOutput, MacroblockRowsLandBottomUpOrTopDown) {
  for (LONG h : {32, -32}) {
    CRgbOutputConverter conv;
    auto fmt = Format(BI_RGB, 24, 16, h);
    Record r;
    Fill(r, 100, 128);
    r.rec.column = 1;
    ASSERT_TRUE(conv.InitFor(&fmt, &r.rec, kPlainClass));
    std::vector<std::uint8_t> frame(16 * 32 * 3, 0);
    conv.SetFrame(frame.data());
    r.rec.column = 0;
    r.rec.row = 0;
    ASSERT_TRUE(conv.ConvertMacroBlock(&r.rec));
    r.rec.row = 2;
    EXPECT_FALSE(conv.ConvertMacroBlock(&r.rec)) << "below the bitmap";
    const bool firstHalfWritten = frame[0] == 98;
    EXPECT_EQ(firstHalfWritten, h < 0) << h;
    EXPECT_EQ(frame[16 * 3 * 31] == 98, h > 0) << h;
  }
}

struct YuvCase {
  DWORD fourcc;
  std::uint8_t first[4];  // bytes 0-3 of row 0
};

// Luma is 0 in the first eight pixels of row 0, Cb counts from 100 and Cr from 110, so the first
// four bytes reveal the order of the components.
TEST(YuvOutput, LayoutsOfRowZero) {
  const YuvCase cases[] = {{kFourCC_UYVY, {100, 0, 110, 0}}, {kFourCC_YUY2, {0, 100, 0, 110}},
                           {kFourCC_YVYU, {0, 110, 0, 100}}, {kFourCC_Y16, {0, 0, 0, 0}}};
  for (const auto& c : cases)
    for (DWORD cls : {kPlainClass, kSse2Class}) {
      const int scale = cls == kPlainClass ? 1 : 32;
      Record r;
      Fill(r, 50 * scale, 128 * scale);
      for (int j = 0; j < 8; ++j) {
        r.Block(0)[j] = 0;
        r.Block(4)[j] = static_cast<std::int16_t>((100 + j) * scale);
        r.Block(5)[j] = static_cast<std::int16_t>((110 + j) * scale);
      }
      CYuvOutputConverter conv;
      auto fmt = Format(c.fourcc, 16);
      r.rec.column = 1;
      ASSERT_TRUE(conv.InitFor(&fmt, &r.rec, cls));
      EXPECT_EQ(conv.bitCount, 16);
      std::vector<std::uint8_t> frame(16 * 16 * 2);
      conv.SetFrame(frame.data());
      r.rec.column = 0;
      ASSERT_TRUE(conv.ConvertMacroBlock(&r.rec));
      EXPECT_EQ(0, std::memcmp(frame.data(), c.first, 4)) << c.fourcc;
      if (c.fourcc == kFourCC_UYVY) {
        EXPECT_EQ(frame[4], 101);
        EXPECT_EQ(frame[6], 111);
        EXPECT_EQ(frame[32 + 1], 50) << "row 1 from the bottom-field blocks";
      }
      // Y16 keeps the components of a 32-byte row apart: 16 luma bytes, then 8 Cb at offset 16 and
      // 8 Cr at offset 24. Luma turns to 50 at byte 8, where block 1 starts.
      if (c.fourcc == kFourCC_Y16) {
        for (int i = 0; i < 8; ++i) EXPECT_EQ(frame[i], 0);
        for (int i = 8; i < 16; ++i) EXPECT_EQ(frame[i], 50);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(frame[16 + i], 100 + i);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(frame[24 + i], 110 + i);
      }
    }
}

// SIMD samples lose their five fraction bits by flooring, not rounding: 3231 / 32 is 100.97 and
// must give 100. Bytes 0 and 1 of YUY2 are luma and Cb, so both paths are checked.
TEST(YuvOutput, SampleLimiting) {
  struct Case { DWORD cls; int in, out; };
  const Case cases[] = {{kPlainClass, -5, 0},  {kPlainClass, 300, 255}, {kPlainClass, 77, 77},
                        {kMmxClass, -1, 0},    {kSseClass, 3215, 100},  {kSse2Class, 8191, 255},
                        {kSse2Class, 3231, 100}};
  for (const auto& c : cases) {
    Record r;
    Fill(r, c.in, c.in);
    CYuvOutputConverter conv;
    auto fmt = Format(kFourCC_YUY2, 16);
    r.rec.column = 1;
    ASSERT_TRUE(conv.InitFor(&fmt, &r.rec, c.cls));
    std::vector<std::uint8_t> frame(512);
    conv.SetFrame(frame.data());
    r.rec.column = 0;
    conv.ConvertMacroBlock(&r.rec);
    EXPECT_EQ(frame[0], c.out) << c.in;
    EXPECT_EQ(frame[1], c.out) << c.in;
  }
}

TEST(YuvOutput, InitRefusalsAndOtherChromaFormats) {
  CYuvOutputConverter conv;
  Record r;
  r.rec.column = 1;
  auto y16a = Format(kFourCC_Y16A, 24);
  EXPECT_FALSE(conv.InitFor(&y16a, &r.rec, kPlainClass));
  auto rgb = Format(BI_RGB, 24);
  EXPECT_FALSE(conv.InitFor(&rgb, nullptr, kPlainClass));
  // A negative height is refused here, whereas the BGR converter accepts it as a top-down bitmap.
  auto neg = Format(kFourCC_UYVY, 16, 16, -16);
  EXPECT_FALSE(conv.InitFor(&neg, nullptr, kPlainClass));
  auto fmt = Format(kFourCC_UYVY, 16);
  EXPECT_TRUE(conv.InitFor(&fmt, nullptr, kPlainClass));
  EXPECT_EQ(conv.bitCount, -1);
  // A picture of another width fails the frame's set-up: nothing is written for it.
  std::vector<std::uint8_t> kept(512, 0x24);
  r.rec.column = 1;
  ASSERT_TRUE(conv.InitFor(&fmt, &r.rec, kPlainClass));
  r.rec.column = 2;
  EXPECT_FALSE(conv.InitFor(&fmt, &r.rec, kPlainClass));
  conv.SetFrame(kept.data());
  EXPECT_EQ(conv.frameStart, nullptr);
  r.rec.column = 0;
  EXPECT_FALSE(conv.ConvertMacroBlock(&r.rec));
  EXPECT_EQ(kept, std::vector<std::uint8_t>(512, 0x24));
  for (int chroma : {1, 3}) {
    r.rec.picture.chromaFormat = static_cast<std::uint8_t>(chroma);
    r.rec.column = 1;
    ASSERT_TRUE(conv.InitFor(&fmt, &r.rec, kPlainClass));
    std::vector<std::uint8_t> frame(512, 0x42);
    conv.SetFrame(frame.data());
    r.rec.column = 0;
    conv.ConvertMacroBlock(&r.rec);
    EXPECT_EQ(frame, std::vector<std::uint8_t>(512, 0x42));
  }
}

// A packed frame read by the input converter and written back by the output
// converter comes back unchanged, in every layout and both families.
TEST(YuvOutput, RoundTripThroughInputConverter) {
  std::mt19937 rng(9);
  for (DWORD fourcc : {kFourCC_UYVY, kFourCC_YUY2, kFourCC_YVYU, kFourCC_Y16})
    for (DWORD cls : {kPlainClass, kSseClass}) {
      std::vector<std::uint8_t> in(32 * 32 * 2), out(in.size(), 0);
      // Full-range random bytes, so a writer that limited samples to the studio range would break
      // the equality.
      for (auto& v : in) v = static_cast<std::uint8_t>(rng());
      auto fmt = Format(fourcc, 16, 32, 32);
      CYuvInputConverter reader;
      CYuvOutputConverter writer;
      Record r;
      ASSERT_TRUE(reader.InitFor(&fmt, cls));
      r.rec.column = 2;
      ASSERT_TRUE(writer.InitFor(&fmt, &r.rec, cls));
      reader.SetFrame(in.data());
      writer.SetFrame(out.data());
      for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
          r.rec.columnCounter = col;
          r.rec.rowCounter = row;
          ASSERT_TRUE(reader.ConvertMacroBlock(&r.rec));
          // A byte of 200 arrives as 1600, becomes 6400 and is written as 6400 / 32 = 200. The
          // largest value, 255 * 32 = 8160, still fits in 16 bits.
          if (cls != kPlainClass)  // SIMD input is x8, SIMD output takes x32
            for (int i = 0; i < 8 * 64; ++i) r.blocks[i] = static_cast<std::int16_t>(r.blocks[i] * 4);
          ASSERT_TRUE(writer.ConvertMacroBlock(&r.rec));
        }
      EXPECT_EQ(in, out) << fourcc << " class " << cls;
    }
}

}  // namespace
}  // namespace kvif::test

namespace kvif::test {
namespace {

// The vector kernels against the portable kernels of each SIMD family, bit for bit,
// on random samples across the whole 16-bit range and near the limits.
TEST(OutputKernels, VectorKernelsMatchThePortableFamilies) {
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> any(-32768, 32767), usual(-2000, 10000);
  const OutputLayout layouts[] = {OutputLayout::Bgr24, OutputLayout::Bgr32, OutputLayout::Uyvy,
                                  OutputLayout::Yuy2,  OutputLayout::Yvyu,  OutputLayout::Y16};
  for (KernelFamily family : {KernelFamily::Mmx, KernelFamily::Sse, KernelFamily::Sse2})
    for (OutputLayout layout : layouts)
      for (bool field : {false, true})
        for (int trial = 0; trial < 30; ++trial) {
          Record r;
          // Every fifth trial draws from all 16-bit values. The others stay within -2000 to 10000,
          // about -62 to 312 after division by 32, which crosses both clamping limits often.
          for (int i = 0; i < 8 * 64; ++i) r.blocks[i] = static_cast<std::int16_t>(trial % 5 == 0 ? any(rng) : usual(rng));
          const int bpp = layout == OutputLayout::Bgr24 ? 3 : layout == OutputLayout::Bgr32 ? 4 : 2;
          // Both buffers start with the same fill, so a byte that one kernel writes and the other
          // leaves alone shows up as a difference.
          std::vector<std::uint8_t> a(16 * 16 * bpp, 0x5C), b(a);
          OutputKernel portable = PortableOutputKernelFor(family, layout, 2, field);
          OutputKernel vector = OutputKernelFor(family, layout, 2, field);
          // Without this check a selector that returned the portable kernel would compare it with
          // itself and pass.
          ASSERT_NE(portable, vector) << "a vector kernel exists";
          portable(a.data(), r.blocks, 16 * bpp);
          vector(b.data(), r.blocks, 16 * bpp);
          ASSERT_EQ(a, b) << "layout " << static_cast<int>(layout) << (field ? " field" : " frame");
        }
}

}  // namespace
}  // namespace kvif::test
