// The precision that chooses the libjpeg-turbo peer's DCT: measured against
// the right references (a coder that is libjpeg-turbo's accurate one scores
// what that one scores, a decoder that is the floating-point one scores
// perfect), and the fast DCT given to the peer only where ours is no more
// precise; each encoder's quality at equal bytes, component by component,
// over every picture of an input; and the peer's quality found at equal luma.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bench/common/field_precision.h"

namespace {

using vantor::bench::FieldLayout;
using vantor::bench::JpegFields;
using vantor::bench::LibjpegFieldPeer;

constexpr int kW = 64, kH = 32, kQuality = 94;

std::vector<std::uint8_t> Picture(unsigned seed) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(kW) * kH * 2);
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(16 + (i % 97) + rng() % 64);
  return p;
}

TEST(FieldPrecision, ChoosesTheFastDctOnlyWhereOursIsNoMorePrecise) {
  struct Case {
    double ours, fast;
    J_DCT_METHOD chosen;
  };
  for (const Case& c : {Case{40.0, 40.0, JDCT_IFAST}, Case{39.0, 40.0, JDCT_IFAST}, Case{40.005, 40.0, JDCT_IFAST},
                        Case{40.02, 40.0, JDCT_ISLOW}, Case{45.0, 40.0, JDCT_ISLOW}}) {
    const double db[3] = {c.ours, 50.0, c.fast};
    EXPECT_EQ(vantor::bench::ChooseDct(db), c.chosen) << c.ours << " against " << c.fast;
  }
  EXPECT_STREQ(vantor::bench::DctName(JDCT_IFAST), "fast integer");
  EXPECT_STREQ(vantor::bench::DctName(JDCT_ISLOW), "accurate integer");
}

// "Ours" here is libjpeg-turbo itself: its accurate DCT encodes, its
// floating-point one decodes.
TEST(FieldPrecision, MeasuresEachSideAgainstItsReference) {
  const std::vector<std::vector<std::uint8_t>> pictures = {Picture(1), Picture(2)};
  LibjpegFieldPeer coder(kW, kH, kQuality, FieldLayout::Stacked), exact(kW, kH, kQuality, FieldLayout::Stacked);
  exact.SetDct(JDCT_FLOAT, JDCT_FLOAT);
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<JpegFields> ours;
  for (const auto& p : pictures) {
    ASSERT_GT(coder.Encode(p.data()), 0u);
    for (int f = 0; f < 2; ++f) bytes.emplace_back(coder.Field(f), coder.Field(f) + coder.FieldSize(f));
  }
  for (std::size_t i = 0; i < pictures.size(); ++i)
    ours.push_back({{bytes[2 * i].data(), bytes[2 * i + 1].data()}, {bytes[2 * i].size(), bytes[2 * i + 1].size()}});

  const auto p = vantor::bench::MeasureFieldPrecision(
      {kW, kH, kQuality, FieldLayout::Stacked}, pictures, ours,
      [&](std::size_t i, std::uint8_t* picture) { ASSERT_TRUE(exact.Decode(ours[i], picture)); });
  EXPECT_EQ(p.encode[0], p.encode[1]);  // the same fields, decoded the same way
  EXPECT_GT(p.encode[0], 30.0);
  EXPECT_EQ(p.decode[0], 99.0);  // the reference itself
  EXPECT_LT(p.decode[1], 99.0);
  EXPECT_GT(p.decode[1], p.decode[2]);  // the accurate DCT decodes closer than the fast one
  EXPECT_EQ(p.DecodeDct(), JDCT_ISLOW);
}

// An error in one component's samples shows in that component alone.
TEST(FieldPrecision, ComponentErrorsKeepYCbAndCrApart) {
  const std::vector<std::uint8_t> source = Picture(3);
  for (int component = 0; component < 3; ++component) {
    std::vector<std::uint8_t> coded = source;
    const std::size_t at[3] = {1, 0, 2};  // the first Y, Cb and Cr of Cb Y Cr Y
    coded[at[component] + 4 * 5] ^= 8;
    vantor::bench::ComponentErrors e;
    e.Add(source, coded);
    e.Add(source, source);
    const auto psnr = e.Psnr();
    for (int k = 0; k < 3; ++k) {
      if (k == component) EXPECT_LT(psnr[k], 99.0) << component;
      else EXPECT_EQ(psnr[k], 99.0) << component << " in " << k;
    }
  }
  // Half as many chroma samples as luma: one error weighs twice in them.
  std::vector<std::uint8_t> y = source, cb = source;
  y[1] ^= 8, cb[0] ^= 8;
  vantor::bench::ComponentErrors ey, ecb;
  ey.Add(source, y), ecb.Add(source, cb);
  EXPECT_NEAR(ey.Psnr()[0] - ecb.Psnr()[1], 10 * std::log10(2.0), 1e-9);
}

// A whole quality in hundredths gives jpeg_set_quality's own tables; the
// scale between whole ones never grows with the quality, so bytes can be
// searched by halving.
TEST(FieldPrecision, FineQualityKeepsLibjpegsWholeStepsAndFillsBetween) {
  jpeg_compress_struct whole{}, fine{};
  jpeg_error_mgr e1{}, e2{};
  whole.err = jpeg_std_error(&e1), fine.err = jpeg_std_error(&e2);
  jpeg_create_compress(&whole), jpeg_create_compress(&fine);
  whole.in_color_space = fine.in_color_space = JCS_YCbCr, whole.input_components = fine.input_components = 3;
  jpeg_set_defaults(&whole), jpeg_set_defaults(&fine);
  for (int quality : {1, 3, 10, 30, 49, 50, 75, 94, 99, 100}) {
    jpeg_set_quality(&whole, quality, TRUE);
    vantor::bench::SetFineQuality(&fine, 100 * quality);
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < DCTSIZE2; ++i)
        ASSERT_EQ(fine.quant_tbl_ptrs[t]->quantval[i], whole.quant_tbl_ptrs[t]->quantval[i]) << quality << " " << t << " " << i;
  }
  // Between 94 and 95 (scale 12 % and 10 %) there are tables of their own.
  vantor::bench::SetFineQuality(&fine, 9450);
  EXPECT_EQ(vantor::bench::FineQualityScale(9450), 1100);
  EXPECT_EQ(fine.quant_tbl_ptrs[0]->quantval[0], 2);  // 16 x 11 %
  for (int h = 101; h <= 10000; ++h)
    ASSERT_LE(vantor::bench::FineQualityScale(h), vantor::bench::FineQualityScale(h - 1)) << h;
  jpeg_destroy_compress(&whole), jpeg_destroy_compress(&fine);
}

// "Ours" here is libjpeg-turbo at a quality of its own, decoded by its own
// decoder: the peer is found at that quality, with our bytes over every
// picture and our quality in each component, the same as the peer's through
// the own decoders and through ffmpeg's, which comes within a few hundredths
// of a dB of libjpeg-turbo's (fields joined back in their own layout).
TEST(FieldPrecision, EqualBytesFindOurQualityOverEveryPicture) {
  std::vector<std::vector<std::uint8_t>> pictures = {Picture(4), Picture(5), Picture(6)};
  for (const auto [quality, layout] : {std::pair{30, FieldLayout::Interleaved}, std::pair{75, FieldLayout::Stacked}}) {
    LibjpegFieldPeer coder(kW, kH, quality, layout), decoder(kW, kH, quality, layout);
    std::vector<std::vector<std::uint8_t>> bytes;
    std::size_t total = 0;
    for (const auto& p : pictures) {
      total += coder.Encode(p.data());
      for (int f = 0; f < 2; ++f) bytes.emplace_back(coder.Field(f), coder.Field(f) + coder.FieldSize(f));
    }
    const auto fields = [&](std::size_t i) {
      return JpegFields{{bytes[2 * i].data(), bytes[2 * i + 1].data()}, {bytes[2 * i].size(), bytes[2 * i + 1].size()}};
    };
    const auto q = vantor::bench::MeasureEqualBytesQuality(
        {kW, kH, kQuality, layout}, pictures, fields, total,
        [&](std::size_t i, std::uint8_t* picture) { decoder.Decode(fields(i), picture); });
    EXPECT_EQ(q.peerQuality, quality);
    EXPECT_TRUE(q.within2Percent);
    EXPECT_EQ(q.peerBytes, total);
    EXPECT_EQ(q.ourBytes, total);
    ASSERT_TRUE(q.byFfmpeg) << q.ffmpegWhy;
    EXPECT_LE(q.ffmpegWorst, 2);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(q.ours[k], q.peer[k]) << quality << " " << k;
      EXPECT_GT(q.ours[k], 10.0);
      EXPECT_LT(q.ours[k], 99.0);
      EXPECT_EQ(q.oursByFfmpeg[k], q.peerByFfmpeg[k]) << quality << " " << k;
      EXPECT_NEAR(q.oursByFfmpeg[k], q.ours[k], 0.2) << quality << " " << k;
    }
  }
}

// "Ours" is libjpeg-turbo at whole qualities: the peer at equal quality, its
// luma searched in hundredths below the quality of equal bytes, is found at
// ours, with ours' luma and bytes.
TEST(FieldPrecision, EqualQualityFindsOurLuma) {
  const std::vector<std::vector<std::uint8_t>> pictures = {Picture(7), Picture(8)};
  const vantor::bench::FieldPeerFormat format{kW, kH, kQuality, FieldLayout::Interleaved};
  const auto lumaAt = [&](J_DCT_METHOD dct, int q) {
    double luma = 0;
    vantor::bench::FieldPeerBytes(format, pictures, q, dct, &luma);
    return luma;
  };
  for (int quality : {40, 85}) {
    double luma = 0;
    const std::size_t bytes = vantor::bench::FieldPeerBytes(format, pictures, 100 * quality, JDCT_ISLOW, &luma);
    const auto equalBytes = vantor::bench::FieldPeerEqualBytes(format, pictures, bytes, JDCT_ISLOW);
    EXPECT_EQ(equalBytes.value, double(bytes)) << quality;
    const auto match = vantor::bench::MatchLuma(lumaAt, luma, std::min(10000, equalBytes.quality + 500), JDCT_ISLOW);
    double found = 0;
    EXPECT_EQ(vantor::bench::FieldPeerBytes(format, pictures, match.quality, JDCT_ISLOW, &found), bytes) << quality;
    EXPECT_EQ(found, luma) << quality;
    EXPECT_EQ(match.dct, JDCT_ISLOW);
  }
}

// A fast DCT whose luma falls as the quality rises past 90 and never reaches
// 48 dB: where it falls short at the quality of equal bytes, the accurate
// DCT's quality is searched, below that quality where the accurate DCT reaches
// ours there, else above it; where it does not fall short, its own quality
// below that of equal bytes.
TEST(FieldPrecision, EqualQualityTakesTheAccurateDctWhereTheFastOneFallsShort) {
  const auto lumaAt = [](J_DCT_METHOD dct, int q) {
    if (dct == JDCT_ISLOW) return 30.0 + q / 500.0;  // 50 dB at quality 100
    return q <= 9000 ? 30.0 + q / 500.0 : 48.0 - (q - 9000) / 100.0;
  };
  struct Case {
    double luma;
    int equalBytes;
    J_DCT_METHOD dct;
    int quality;
  };
  for (const Case& c : {Case{47.0, 9500, JDCT_ISLOW, 8500}, Case{49.0, 9500, JDCT_ISLOW, 9500},
                        Case{49.5, 9500, JDCT_ISLOW, 9750}, Case{45.0, 9000, JDCT_IFAST, 7500}}) {
    const auto m = vantor::bench::MatchLuma(lumaAt, c.luma, c.equalBytes, JDCT_IFAST);
    EXPECT_EQ(m.dct, c.dct) << c.luma;
    EXPECT_EQ(m.quality, c.quality) << c.luma;
  }
}

}  // namespace
