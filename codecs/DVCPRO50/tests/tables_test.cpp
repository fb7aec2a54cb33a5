// The codec's constant tables: weights, scan orders, quantisation steps,
// variable-length codes and macroblock positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/DVCPRO50/engine/dv_vlc_codes.h"
#include "codecs/DVCPRO50/engine/macroblock_positions.h"

namespace kvdv {
namespace {

// The encoder's multiplier is the weight times 65536 and the decoder's is 8192 over the weight,
// each rounded to nearest and held to 32767. Weight 0.2598918 at index 63 gives 17032.27, so
// 17032, and 31520.8, so 31521. At index 32 of the 2-4-8 form the encoder's 32768 is the one
// capped; at index 0 it is the decoder's.
TEST(DvTables, WeightsInBothIntegerForms) {
  EXPECT_NEAR(Weights88[1], 0.4903934, 1e-7);
  EXPECT_NEAR(Weights88[9], 0.4809713, 1e-7);
  EXPECT_NEAR(Weights88[36], 0.3828125, 1e-7);
  EXPECT_NEAR(Weights88[63], 0.2598918, 1e-7);
  EXPECT_NEAR(Weights248[32], 0.5000001, 1e-7);
  EXPECT_EQ(EncodeWeights88[0], 16384);
  EXPECT_EQ(EncodeWeights248[0], 16384);
  EXPECT_EQ(EncodeWeights88[1], 32138);
  EXPECT_EQ(EncodeWeights88[9], 31521);
  EXPECT_EQ(EncodeWeights88[36], 25088);
  EXPECT_EQ(EncodeWeights88[63], 17032);
  EXPECT_EQ(EncodeWeights248[32], 32767) << "32768 does not fit a signed multiplier";
  EXPECT_EQ(DecodeWeights88[0], 32767);
  EXPECT_EQ(DecodeWeights248[0], 32767);
  EXPECT_EQ(DecodeWeights248[32], 16384);
  EXPECT_EQ(DecodeWeights88[1], 16705);
  EXPECT_EQ(DecodeWeights88[63], 31521);
  // Every conversion stays clear of a rounding edge.
  for (int i = 1; i < 64; ++i)
    for (const auto* w : {&Weights88, &Weights248}) {
      // Both values already include the 0.5 of rounding, so a fraction near zero would mean the
      // result only just reached its integer, and a slightly different floating-point calculation
      // could give one less.
      const double e = (*w)[i] * 65536 + 0.5, d = 8192 / (*w)[i] + 0.5;
      EXPECT_GT(e - std::floor(e), 0.0019);
      EXPECT_GT(d - std::floor(d), 0.0019);
    }
}

TEST(DvTables, ScanOrder88IsTheJpegZigZag) {
  InitDvTables();
  // The JPEG zig-zag, walked along the anti-diagonals.
  std::vector<int> zigzag;
  // `s` is row plus column. Even diagonals run upwards and odd ones downwards: s = 1 gives 1, 8
  // and s = 2 gives 16, 9, 2. Past s = 7 the diagonals leave the 8x8 block, and the range test
  // drops those cells.
  for (int s = 0; s < 15; ++s)
    for (int i = 0; i <= s; ++i) {
      const int r = (s % 2 == 0) ? s - i : i, c = s - r;
      if (r < 8 && c < 8) zigzag.push_back(r * 8 + c);
    }
  ASSERT_EQ(zigzag.size(), 64u);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(ScanOrder88[k], zigzag[k]) << k;
  // The 2-4-8 scan visits each position once, each sum position followed by its difference.
  std::vector<int> seen(64);
  for (int k = 0; k < 64; ++k) ++seen[ScanOrder248[k]];
  // 64 increments over 64 slots, all ending at one, make the scan a permutation.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 64);
  for (int k = 0; k < 64; k += 2) EXPECT_EQ(ScanOrder248[k + 1], ScanOrder248[k] + 32);
}

TEST(DvTables, QuantisationShifts) {
  InitDvTables();
  // A second InitDvTables must not build on the first one's result, as it would if shifts were
  // accumulated in place.
  const std::uint8_t before = QuantShiftTable[0];
  InitDvTables();
  EXPECT_EQ(QuantShiftTable[0], before);
  struct Case {
    int cls, qno;
    // Four shifts belong to each pair of class and number, at (class * 16 + number) * 4. Class 3
    // with number 15 is the last group, entries 252 to 255.
    std::uint8_t shifts[4];
  } cases[] = {{0, 0, {1, 2, 2, 3}}, {1, 0, {2, 3, 3, 4}}, {2, 0, {3, 3, 4, 4}}, {3, 0, {4, 4, 5, 5}},
               {3, 1, {3, 4, 4, 5}}, {1, 7, {0, 1, 1, 2}}, {2, 10, {0, 1, 1, 2}}, {3, 13, {1, 1, 1, 2}},
               {3, 15, {1, 1, 1, 1}}, {2, 15, {0, 0, 0, 0}}, {0, 8, {0, 0, 0, 1}}, {1, 11, {0, 0, 0, 1}}};
  for (const auto& c : cases)
    for (int a = 0; a < 4; ++a)
      EXPECT_EQ(QuantShiftTable[(c.cls * 16 + c.qno) * 4 + a], c.shifts[a]) << c.cls << "/" << c.qno << "/" << a;
  for (int q = 9; q < 16; ++q)
    for (int a = 0; a < 4; ++a) EXPECT_EQ(QuantShiftTable[q * 4 + a], 0) << "class 0 from 9 on leaves all unscaled";
}

TEST(DvTables, EveryCodeDecodesToItsOwnPair) {
  const VlcDecodeTables& t = VlcDecodeTable();
  int checked = 0;
  for (int i = 0; i < kDvVlcCodeCount; ++i) {
    const VlcCode& c = kDvVlcCodes[i];
    if (c.kind != VlcKind::kShort && c.kind != VlcKind::kEob) continue;
    // A code with amplitude zero has no sign bit, so it is tried once and is one bit shorter in
    // total.
    for (int sign = 0; sign <= (c.amplitude ? 1 : 0); ++sign) {
      const int total = c.length + (c.amplitude ? 1 : 0);
      // The code and its sign are moved to the top of a 32-bit word, as if just read from the
      // stream. The code 00 with a negative sign is 001, three bits, giving 0x20000000.
      const std::uint32_t bits = ((std::uint32_t{c.bits} << (c.amplitude ? 1 : 0)) | sign) << (32 - total);
      const int ones = std::countl_one(bits);
      ASSERT_LE(ones, 5);
      // The count of leading ones picks the sub-table. Those ones and the zero that ends them are
      // shifted out, and the next kVlcIndexBits bits are the index; bits beyond a short code are
      // zero here.
      const std::int32_t e = t.sub[ones][(bits << (ones + 1)) >> (32 - kVlcIndexBits[ones])];
      EXPECT_EQ(VlcEntryLength(e), total);
      EXPECT_EQ(VlcEntryRun(e), c.kind == VlcKind::kEob ? 63 : c.run);
      EXPECT_EQ(VlcEntryAmplitude(e), (sign ? -1 : 1) * c.amplitude * 64);
      ++checked;
    }
  }
  // 82 codes with both signs, 6 without an amplitude and the end-of-block code: 171 lookups. The
  // total guards against the kind filter above silently skipping codes.
  EXPECT_EQ(checked, 2 * 82 + 6 + 1);
  const VlcEncodeTables& enc = VlcEncodeTable();
  // Largest amplitude that shares one code with each run from 0 to 14. From run 15 on only
  // amplitude zero has a code.
  const int largest[15] = {255, 17, 11, 7, 5, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1};
  for (int r = 0; r < 63; ++r) {
    EXPECT_EQ(enc.maxAmplitude[r], r < 15 ? largest[r] : 0) << r;
    for (int a = 0; a <= enc.maxAmplitude[r]; ++a) EXPECT_GT(enc.length[r][a], 0) << r << "/" << a;
    EXPECT_LE(enc.length[r][0], 13);
  }
  EXPECT_EQ(enc.length[0][255], 16);
  EXPECT_EQ(enc.length[0][1], 3);
}

// One picture format: `lines` is its height and `sequences` the total the test walks through.
struct Layout {
  Sampling sampling;
  int lines, sequences;
};

// Every macroblock covers 256 pixels, or 128 in 4:2:2, so the counts can only just fill the
// picture: 10 sequences * 27 * 5 * 256 = 345600 = 720 * 480. Any overlap therefore also leaves a
// hole.
TEST(MacroblockPositions, CoverEveryPixelOnceInAllVariants) {
  const Layout layouts[] = {{Sampling::k411, 480, 10}, {Sampling::k411, 576, 12}, {Sampling::k420, 576, 12},
                            {Sampling::k422, 480, 20}, {Sampling::k422, 576, 24}};
  for (const auto& l : layouts) {
    std::vector<int> cover(720 * l.lines);
    // 4:2:2 passes half its sequence count as `n`, while `s` still runs over all of them, so 480
    // lines use n = 10 with s up to 19.
    const int n = l.sampling == Sampling::k422 ? l.sequences / 2 : l.sequences;
    for (int s = 0; s < l.sequences; ++s)
      for (int k = 0; k < 27; ++k)
        for (int j = 0; j < 5; ++j) {
          const auto p = MacroblockPositions(l.sampling, n, s, k, j);
          // 720 is 22 * 32 + 16, so the last 16 columns of 4:1:1 cannot hold a 32x8 macroblock and
          // take 16x16 ones instead.
          const int w = (l.sampling == Sampling::k411 && !p.edge) ? 32 : 16;
          const int h = (l.sampling == Sampling::k420 || p.edge) ? 16 : 8;
          // These must stop the test before the counting loop writes beyond the row or the array.
          ASSERT_LE(p.x + w, 720);
          ASSERT_LE(p.y + h, l.lines);
          EXPECT_EQ(p.edge, l.sampling == Sampling::k411 && j == 4 && k >= 24);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ++cover[(p.y + y) * 720 + p.x + x];
        }
    EXPECT_EQ(std::count(cover.begin(), cover.end(), 1), 720 * l.lines) << l.lines << " lines";
  }
}

// Coverage alone would accept the right places in the wrong order, so these cases fix which
// macroblock lands where, including the 4:1:1 edge at x = 704, where two segments further on means
// 32 lines lower.
TEST(MacroblockPositions, KnownPlaces) {
  struct Case {
    Sampling sampling;
    int n, sequence, segment, j, x, y;
  } cases[] = {
      {Sampling::k411, 10, 0, 0, 0, 288, 96},  {Sampling::k411, 10, 0, 0, 1, 128, 312},
      {Sampling::k411, 10, 0, 0, 2, 416, 408}, {Sampling::k411, 10, 0, 0, 3, 0, 0},
      {Sampling::k411, 10, 0, 0, 4, 576, 192}, {Sampling::k411, 10, 0, 24, 0, 416, 96},
      {Sampling::k411, 10, 0, 24, 1, 256, 312}, {Sampling::k411, 10, 0, 24, 3, 128, 0},
      {Sampling::k411, 10, 0, 24, 4, 704, 192}, {Sampling::k411, 10, 0, 26, 4, 704, 224},
      {Sampling::k420, 12, 11, 26, 0, 416, 80}, {Sampling::k420, 12, 11, 26, 1, 272, 272},
      {Sampling::k420, 12, 11, 26, 2, 560, 368}, {Sampling::k420, 12, 11, 26, 3, 128, 560},
      {Sampling::k420, 12, 11, 26, 4, 704, 176}, {Sampling::k422, 10, 10, 0, 0, 288, 120},
      {Sampling::k422, 10, 10, 0, 1, 144, 312}, {Sampling::k422, 10, 10, 0, 2, 432, 408},
      {Sampling::k422, 10, 10, 0, 3, 0, 24},   {Sampling::k422, 10, 10, 0, 4, 576, 216},
      {Sampling::k422, 12, 23, 26, 3, 128, 568},
  };
  for (const auto& c : cases) {
    const auto p = MacroblockPositions(c.sampling, c.n, c.sequence, c.segment, c.j);
    EXPECT_EQ(p.x, c.x) << c.sequence << "/" << c.segment << "/" << c.j;
    EXPECT_EQ(p.y, c.y) << c.sequence << "/" << c.segment << "/" << c.j;
  }
}

}  // namespace
}  // namespace kvdv
