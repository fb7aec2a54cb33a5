// The board's colour fields are baseline JPEG in another wrapping: re-wrapped
// as a standard JPEG stream (byte order, stuffing, DQT from the record's
// header, SOF0, SOS, and no DHT, so that libjpeg-turbo uses the Annex K tables
// it carries itself), libjpeg-turbo decodes them to our decoder's pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <jpeglib.h>

#include "formats/boardjpeg/colour_field.h"
#include "formats/boardjpeg/quantiser.h"
#include "test_pictures.h"
#include "vantor/testing/libjpeg_planes.h"

namespace vnt::boardjpeg {
namespace {

// Appends one marker segment: FF, the code, a big-endian length, then the body. The length counts
// its own two bytes but not the marker, so a 130-byte body is announced as 132, bytes 00 84.
void Marker(std::vector<std::uint8_t>& j, std::uint8_t m, std::vector<std::uint8_t> body) {
  j.push_back(0xFF);
  j.push_back(m);
  const std::size_t len = body.size() + 2;
  j.push_back(static_cast<std::uint8_t>(len >> 8));
  j.push_back(static_cast<std::uint8_t>(len));
  j.insert(j.end(), body.begin(), body.end());
}

// The record opens with two 130-byte tables, each a 2-byte prefix and 64 two-byte entries, so
// table 1 starts its values at byte 132. The first byte of each entry goes into the DQT, whose
// leading byte (0 or 1) means 8-bit entries and gives the table number.
std::vector<std::uint8_t> Rewrap(const std::uint8_t* rec, std::size_t size, int width, int lines) {
  std::vector<std::uint8_t> j = {0xFF, 0xD8};
  std::vector<std::uint8_t> dqt;
  for (int t = 0; t < 2; ++t) {
    dqt.push_back(static_cast<std::uint8_t>(t));
    for (int k = 0; k < 64; ++k) dqt.push_back(rec[130 * t + 2 + 2 * k]);  // zigzag, as DQT wants
  }
  Marker(j, 0xDB, dqt);
  // Sampling 0x21 gives luma two blocks across for one block of each chroma (0x11), which is 4:2:2
  // in 16x8 macroblocks. Component 1 uses quantiser table 0, components 2 and 3 share table 1.
  Marker(j, 0xC0,
         {8, static_cast<std::uint8_t>(lines >> 8), static_cast<std::uint8_t>(lines), static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(width), 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1});
  // Luma takes Huffman tables 0 and both chroma components tables 1; 0, 63, 0 is the full
  // coefficient range that a baseline scan must state.
  Marker(j, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  for (std::size_t i = kColourHeaderSize; i + 1 < size; i += 2) {
    for (std::uint8_t b : {rec[i + 1], rec[i]}) {  // the word's high byte first
      j.push_back(b);
      // A bare FF in the entropy data would be read as the start of a marker, so a zero byte
      // follows it.
      if (b == 0xFF) j.push_back(0x00);
    }
  }
  j.push_back(0xFF);
  j.push_back(0xD9);
  return j;
}

TEST(LibjpegInterop, ColourFieldsDecodeToOurPixels) {
  const int w = 96, lines = 48;
  std::mt19937 rng(5);
  std::vector<std::uint8_t> noisy(2 * w * lines);
  for (auto& b : noisy) b = static_cast<std::uint8_t>(rng());
  // The picture holds both fields one after the other; passing 48 lines below takes just the
  // first, its even lines.
  const std::vector<std::uint8_t> natural = test::NaturalPicture(w, 2 * lines);
  for (int quality : {300, 1000, 4000, 10000}) {
    const std::vector<std::uint8_t>* fields[] = {&natural, &noisy};
    for (const std::vector<std::uint8_t>* field : fields) {
      std::vector<std::uint8_t> rec(8 * w * lines);
      const std::size_t size = EncodeColourField({const_cast<std::uint8_t*>(field->data()), 2 * w, w, lines}, quality,
                                                 rec.data(), rec.size());
      ASSERT_GT(size, 0u) << quality;
      std::vector<std::uint8_t> ours(2 * w * lines);
      ASSERT_TRUE(DecodeColourField(rec.data(), size, {ours.data(), 2 * w, w, lines}));
      vantor::testing::Planes422 theirs;
      ASSERT_TRUE(vantor::testing::DecodeRaw422(Rewrap(rec.data(), size, w, lines), theirs));
      int worst = 0;
      for (int l = 0; l < lines; ++l) {
        for (int x = 0; x < w; ++x) {
          // Four bytes hold two pixels as Cb, Y, Cr, Y. Pixel 5 of a line is in the group at byte
          // 8, its luma at offset 3, byte 11.
          const std::uint8_t* pair = ours.data() + l * 2 * w + (x / 2) * 4;
          worst = std::max(worst, std::abs(pair[1 + 2 * (x & 1)] - theirs.y[l * w + x]));
          if (x % 2 == 0) {
            worst = std::max(worst, std::abs(pair[0] - theirs.cb[l * w / 2 + x / 2]));
            worst = std::max(worst, std::abs(pair[2] - theirs.cr[l * w / 2 + x / 2]));
          }
        }
      }
      // Decoders may round the inverse transform differently, so a small difference is allowed
      // instead of exact equality.
      EXPECT_LE(worst, 2) << "quality " << quality << (field == &noisy ? " noise" : " natural");
    }
  }
}

TEST(LibjpegInterop, ReferenceQualityTablesAreTheStandardOnes) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  c.in_color_space = JCS_YCbCr;
  c.input_components = 3;
  // Reads in_color_space, so that must be set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);  // libjpeg's 50 is the tables unscaled
  std::uint16_t lum[64], chrom[64];
  QuantiserTables(1000, lum, chrom);
  for (int i = 0; i < 64; ++i) {
    // libjpeg keeps quantval in natural row order, so equal indices show that QuantiserTables
    // fills its arrays in that order too, not in the zigzag order of the record header.
    EXPECT_EQ(lum[i], c.quant_tbl_ptrs[0]->quantval[i]) << i;
    EXPECT_EQ(chrom[i], c.quant_tbl_ptrs[1]->quantval[i]) << i;
  }
  jpeg_destroy_compress(&c);
}

}  // namespace
}  // namespace vnt::boardjpeg
