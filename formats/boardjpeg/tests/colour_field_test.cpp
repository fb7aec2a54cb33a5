// Colour fields: the record's header, the bits of the entropy words, the
// quality of a round trip, and damaged or short records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "formats/boardjpeg/annex_k_tables.h"
#include "formats/boardjpeg/colour_field.h"
#include "test_pictures.h"

namespace vnt::boardjpeg {
namespace {

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double se = 0;
  for (std::size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

TEST(ColourField, GreyMcuCodesZeroDcAndEobInEachBlock) {
  std::vector<std::uint8_t> grey(2 * 16 * 8, 128);
  std::vector<std::uint8_t> rec(1024);
  const std::size_t size = EncodeColourField({grey.data(), 32, 16, 8}, 1000, rec.data(), rec.size());
  ASSERT_EQ(size, kColourHeaderSize + 4);
  // Header: table number, the luminance table in zigzag order, table number, chrominance.
  EXPECT_EQ(rec[2] | (rec[3] << 8), kTableK1[0]);
  EXPECT_EQ(rec[4] | (rec[5] << 8), kTableK1[1]);
  EXPECT_EQ(rec[6] | (rec[7] << 8), kTableK1[8]);  // zigzag position 2
  EXPECT_EQ(rec[132] | (rec[133] << 8), kTableK2[0]);
  // Y: DC size 0 "00", EOB "1010"; twice. Cb, Cr: "00", EOB "00". Then 1-bits
  // to the word's end: 0010 1000 1010 0000, 0000 1111 1111 1111.
  const std::uint8_t expect[4] = {0xA0, 0x28, 0xFF, 0x0F};
  EXPECT_EQ(0, std::memcmp(rec.data() + kColourHeaderSize, expect, 4));
}

TEST(ColourField, RoundTripKeepsThePicture) {
  const int w = 64, h = 32;
  const auto pic = test::NaturalPicture(w, h);
  std::vector<std::uint8_t> field(pic.begin(), pic.begin() + w * h);  // field 1
  for (int quality : {1000, 3000, 10000}) {
    std::vector<std::uint8_t> rec(4 * w * h), back(field.size(), 0);
    const std::size_t size = EncodeColourField({field.data(), 2 * w, w, h / 2}, quality, rec.data(), rec.size());
    ASSERT_GT(size, kColourHeaderSize);
    EXPECT_EQ(size % 4, 0u);
    ASSERT_TRUE(DecodeColourField(rec.data(), size, {back.data(), 2 * w, w, h / 2}));
    EXPECT_GT(Psnr(field, back), quality == 1000 ? 36 : 42) << quality;
  }
}

TEST(ColourField, PixelsOutsideWholeMcusAreNotCoded) {
  const int w = 40, lines = 12;  // 2 x 1 whole MCUs
  std::vector<std::uint8_t> field(2 * w * lines, 200), back(field.size(), 7);
  std::vector<std::uint8_t> rec(4096);
  const std::size_t size = EncodeColourField({field.data(), 2 * w, w, lines}, 1000, rec.data(), rec.size());
  ASSERT_TRUE(DecodeColourField(rec.data(), size, {back.data(), 2 * w, w, lines}));
  EXPECT_NEAR(back[2 * 31 + 1], 200, 1);  // inside
  EXPECT_EQ(back[2 * 32 + 1], 7);         // right of pixel 31
  EXPECT_EQ(back[8 * 2 * w + 1], 7);      // field line 8
}

TEST(ColourField, TooLittleRoomFails) {
  const auto pic = test::NaturalPicture(64, 32);
  std::vector<std::uint8_t> rec(400);
  EXPECT_EQ(EncodeColourField({const_cast<std::uint8_t*>(pic.data()), 128, 64, 16}, 10000, rec.data(), rec.size()),
            0u);
  EXPECT_EQ(EncodeColourField({const_cast<std::uint8_t*>(pic.data()), 128, 64, 16}, 1000, rec.data(), 100), 0u);
}

TEST(ColourField, ShortOrDamagedRecordsDecodeWithinTheirBytes) {
  const int w = 64, h = 32;
  const auto pic = test::NaturalPicture(w, h);
  std::vector<std::uint8_t> rec(4 * w * h);
  const std::size_t size =
      EncodeColourField({const_cast<std::uint8_t*>(pic.data()), 2 * w, w, h / 2}, 1000, rec.data(), rec.size());
  std::vector<std::uint8_t> back(w * h);
  EXPECT_FALSE(DecodeColourField(rec.data(), kColourHeaderSize - 1, {back.data(), 2 * w, w, h / 2}));
  // Every cut is read only up to its end (ASan holds the copy to its size).
  for (std::size_t cut = kColourHeaderSize; cut < size; cut += 7) {
    std::vector<std::uint8_t> part(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_TRUE(DecodeColourField(part.data(), part.size(), {back.data(), 2 * w, w, h / 2}));
  }
  // Huge quantiser values and garbage codes stay in range.
  std::vector<std::uint8_t> junk(size, 0xFF);
  for (std::size_t i = kColourHeaderSize; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 37);
  EXPECT_TRUE(DecodeColourField(junk.data(), junk.size(), {back.data(), 2 * w, w, h / 2}));
}

// The check walks a record as the board decodes it and says whether the
// board would make up any of the field.
TEST(ColourFieldCheck, ARecordChecksWholeOnlyAtTheSizeItWasCodedFor) {
  const int w = 64, h = 32;
  const auto pic = test::NaturalPicture(w, h);
  // The extremes of every sample at the finest and the coarsest quantiser.
  std::vector<std::uint8_t> white(2 * w * h / 2), black(white.size());
  for (std::size_t i = 0; i < white.size(); ++i) white[i] = i % 4 == 0 ? 0 : 255, black[i] = i % 4 == 0 ? 255 : 0;
  for (const std::uint8_t* field : {static_cast<const std::uint8_t*>(pic.data()), static_cast<const std::uint8_t*>(white.data()),
                                    static_cast<const std::uint8_t*>(black.data())})
    for (int quality : {10, 1000, 10000}) {
      std::vector<std::uint8_t> rec(8 * w * h);
      const std::size_t size =
          EncodeColourField({const_cast<std::uint8_t*>(field), 2 * w, w, h / 2}, quality, rec.data(), rec.size());
      ASSERT_GT(size, kColourHeaderSize);
      const ColourFieldCheck whole = CheckColourField(rec.data(), size, w, h / 2);
      EXPECT_TRUE(whole) << quality << ": " << whole.Text(w, h / 2);
      EXPECT_EQ(whole.mcus, 8);
      EXPECT_EQ(CheckColourField(rec.data(), size, w + 16, h / 2).fault, ColourFieldCheck::kRunsOut);
      EXPECT_EQ(CheckColourField(rec.data(), size, w, h).fault, ColourFieldCheck::kRunsOut);
      EXPECT_EQ(CheckColourField(rec.data(), size, w - 16, h / 2).fault, ColourFieldCheck::kDataAfter);
      // Padding words of 1-bits after the codes are no data.
      rec.resize(size);
      rec.insert(rec.end(), 8, 0xFF);
      EXPECT_TRUE(CheckColourField(rec.data(), rec.size(), w, h / 2));
    }
}

// Codes that are all in the tables may still make a DC no block of 8-bit
// samples has: a quantiser that scales a bright field's DC far past it is a
// damaged record, not one the board shows whole.
TEST(ColourFieldCheck, ADcNoPictureHasIsDamage) {
  const int w = 64, lines = 16;
  std::vector<std::uint8_t> bright(2 * w * lines);
  for (std::size_t i = 0; i < bright.size(); ++i) bright[i] = i % 2 == 0 ? 128 : 235;  // U Y V Y: near white
  int past = 0;
  for (int quality : {10, 10000}) {
    SCOPED_TRACE(quality);
    std::vector<std::uint8_t> rec(8 * w * lines);
    rec.resize(EncodeColourField({bright.data(), 2 * w, w, lines}, quality, rec.data(), rec.size()));
    ASSERT_TRUE(CheckColourField(rec.data(), rec.size(), w, lines));
    // The luminance table's DC entry (the first after its table number) at its largest.
    const unsigned dcQuantiser = rec[2] | rec[3] << 8;
    rec[2] = 255;
    rec[3] = 0;
    const ColourFieldCheck check = CheckColourField(rec.data(), rec.size(), w, lines);
    // 235's DC is 856: at a quantiser of 255 it is past the limit whenever it was coded as 9 or more.
    if (856 / dcQuantiser >= 9) {
      ++past;
      EXPECT_EQ(check.fault, ColourFieldCheck::kDamaged);
      EXPECT_EQ(check.mcu, 0);
    }
  }
  EXPECT_GT(past, 0) << "the finer quality codes the DC finely enough to pass the limit";
}

TEST(ColourFieldCheck, NamesWhereARecordIsDamaged) {
  const int w = 256, lines = 64;
  const auto pic = test::NaturalPicture(w, 2 * lines);
  std::vector<std::uint8_t> rec(4 * w * 2 * lines);
  const std::size_t size =
      EncodeColourField({const_cast<std::uint8_t*>(pic.data()), 2 * w, w, lines}, 3000, rec.data(), rec.size());
  rec.resize(size);
  ASSERT_TRUE(CheckColourField(rec.data(), size, w, lines));

  EXPECT_EQ(CheckColourField(rec.data(), kColourHeaderSize - 1, w, lines).fault, ColourFieldCheck::kNoTables);
  auto zeroQuantiser = rec;
  zeroQuantiser[2] = zeroQuantiser[3] = 0;
  EXPECT_EQ(CheckColourField(zeroQuantiser.data(), size, w, lines).fault, ColourFieldCheck::kBadQuantiser);
  // A record cut short ends inside the field: at the macroblock it ends in.
  const ColourFieldCheck cut = CheckColourField(rec.data(), kColourHeaderSize + (size - kColourHeaderSize) / 2, w, lines);
  EXPECT_EQ(cut.fault, ColourFieldCheck::kRunsOut);
  EXPECT_GT(cut.mcu, 0);
  EXPECT_LT(cut.mcu, cut.mcus);
  EXPECT_EQ(cut.Text(w, lines), "ends at macroblock " + std::to_string(cut.mcu) + " of its 128 (a 256x64 field)");
  // Flipped and random bytes in the middle, as on a damaged disk: each is
  // found, at or after the macroblock they begin in.
  std::mt19937 rng(53);
  for (std::size_t run : {1u, 16u, 200u, 2000u}) {
    for (int random = 0; random < 2; ++random) {
      auto damaged = rec;
      const std::size_t from = kColourHeaderSize + (size - kColourHeaderSize) / 3;
      for (std::size_t i = from; i < std::min(size, from + run); ++i)
        damaged[i] = static_cast<std::uint8_t>(random ? rng() : damaged[i] ^ 0xFF);
      const ColourFieldCheck found = CheckColourField(damaged.data(), size, w, lines);
      EXPECT_FALSE(found) << run << (random ? " random" : " flipped");
      EXPECT_FALSE(found.Text(w, lines).empty());
    }
  }
}

}  // namespace
}  // namespace vnt::boardjpeg
