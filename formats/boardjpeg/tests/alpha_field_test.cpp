// Run-length alpha fields: exact round trips, the units the board reads, the
// 1024-byte blocks, damaged bodies, and the compact key field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "formats/boardjpeg/alpha_field.h"
#include "test_pictures.h"

namespace vnt::boardjpeg {
namespace {

std::uint32_t Word(const std::vector<std::uint8_t>& v, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, v.data() + at, 4);
  return w;
}

std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& a, int w, int lines) {
  std::vector<std::uint8_t> rec;
  EncodeAlphaField(a.data(), w, w, lines, rec);
  return rec;
}

TEST(AlphaField, RoundTripsExactly) {
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    int width, lines;
    std::function<std::uint8_t(int x, int y)> pixel;
  };
  const Case cases[] = {
      {"solid", 720, 288, [](int, int) { return 255; }},
      {"empty", 720, 288, [](int, int) { return 0; }},
      {"ramp", 720, 288, [](int x, int) { return x & 255; }},
      {"noise", 720, 288, [&](int, int) { return rng() & 255; }},
      {"runs of 5 and 9", 736, 40, [](int x, int) { return (x % 14) < 5 ? 10 : 200; }},
      {"odd runs", 720, 64, [](int x, int y) { return ((x + y) / 7) % 2 ? 255 : (x % 3) * 40; }},
      {"wide noise", 2048, 8, [&](int, int) { return rng() & 255; }},
      {"wide solid", 8192, 4, [](int, int) { return 77; }},
      {"key picture", 720, 288, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> a(static_cast<std::size_t>(c.width) * c.lines);
    if (c.pixel) {
      for (int y = 0; y < c.lines; ++y)
        for (int x = 0; x < c.width; ++x) a[y * c.width + x] = c.pixel(x, y);
    } else {
      a = test::KeyPicture(c.width, 2 * c.lines);
      a.resize(a.size() / 2);
    }
    const auto rec = Encode(a, c.width, c.lines);
    EXPECT_EQ(rec.size() % 4, 0u) << c.name;
    EXPECT_EQ(std::count(rec.begin(), rec.begin() + 1024, 0), 1024) << c.name;
    std::vector<std::uint8_t> back(a.size(), 1);
    ASSERT_TRUE(DecodeAlphaField(rec.data(), rec.size(), back.data(), back.size())) << c.name;
    EXPECT_EQ(back, a) << c.name;
    // Units never cross a 1024-byte block: every entry stays in the block it starts in.
    const std::uint32_t t = Word(rec, 1024);
    const std::uint32_t entries = Word(rec, 1024 + t);
    std::size_t run = 0;
    ASSERT_GT(entries, 0u) << c.name;
    EXPECT_EQ(rec[1024 + t + 4], 1) << c.name << ": the first entry skips the table offset's word";
    for (std::uint32_t e = 0; e < entries; ++e) {
      run += 4u * rec[1024 + t + 4 + 2 * e];
      const std::size_t end = run + 4u * rec[1024 + t + 5 + 2 * e];
      EXPECT_EQ(run / 1024, (end - 1) / 1024) << c.name << " entry " << e;
      run = end;
    }
  }
}

TEST(AlphaField, SolidLineIsOneRepeatUnitAndAVariedLineOneLiteral) {
  std::vector<std::uint8_t> solid(720, 255);
  auto rec = Encode(solid, 720, 1);
  // Body: table offset 8, the unit 0x82D0 255 255, then one entry that skips
  // the offset's word and takes one word.
  EXPECT_EQ(Word(rec, 1024), 8u);
  const std::uint8_t unit[4] = {0xD0, 0x82, 255, 255};
  EXPECT_EQ(0, std::memcmp(rec.data() + 1028, unit, 4));
  EXPECT_EQ(Word(rec, 1032), 1u);
  EXPECT_EQ(rec[1036], 1);
  EXPECT_EQ(rec[1037], 1);

  std::vector<std::uint8_t> varied(720);
  for (int x = 0; x < 720; ++x) varied[x] = static_cast<std::uint8_t>(x * 7);  // no two equal neighbours
  rec = Encode(varied, 720, 1);
  EXPECT_EQ(Word(rec, 1028), 720u);
  EXPECT_EQ(0, std::memcmp(rec.data() + 1032, varied.data(), 720));
  EXPECT_EQ(Word(rec, 1024), 4u + 4 + 720);
}

TEST(AlphaField, DamagedBodiesAreRefused) {
  const auto key = test::KeyPicture(720, 64);
  std::vector<std::uint8_t> field(key.begin(), key.begin() + 720 * 32);
  const auto rec = Encode(field, 720, 32);
  auto refused = [&](std::vector<std::uint8_t> r, std::size_t expected) {
    std::vector<std::uint8_t> o(expected + 1);
    return !DecodeAlphaField(r.data(), r.size(), o.data(), expected);
  };
  EXPECT_TRUE(refused(rec, field.size() - 1));  // decodes to more
  EXPECT_TRUE(refused(rec, field.size() + 1));  // decodes to less
  auto bad = rec;
  std::uint32_t t = 0xFFFFFFF0u;
  std::memcpy(bad.data() + 1024, &t, 4);
  EXPECT_TRUE(refused(bad, field.size()));  // table offset past the end
  bad = rec;
  const std::uint32_t realT = Word(rec, 1024);
  const std::uint32_t many = 0x7FFFFFFFu;
  std::memcpy(bad.data() + 1024 + realT, &many, 4);
  EXPECT_TRUE(refused(bad, field.size()));  // entry count past the end
  for (std::size_t cut : {std::size_t{0}, std::size_t{1024}, std::size_t{1030}, rec.size() - 2})
    EXPECT_TRUE(refused(std::vector<std::uint8_t>(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(cut)),
                        field.size()));
}

TEST(AlphaField, AnEntryThatReadsTheTableOffsetAsAUnitIsRefused) {
  std::vector<std::uint8_t> solid(720, 255);
  auto rec = Encode(solid, 720, 1);
  std::vector<std::uint8_t> o(720);
  ASSERT_TRUE(DecodeAlphaField(rec.data(), rec.size(), o.data(), o.size()));
  rec[1036] = 0;  // first entry {skip 0, words 1}: its unit would be the word T
  EXPECT_FALSE(DecodeAlphaField(rec.data(), rec.size(), o.data(), o.size()));
}

TEST(AlphaField, BodiesCountedFromTheWordAfterTheOffsetAreUpgradedToTheSameKey) {
  const auto key = test::KeyPicture(720, 64);
  std::vector<std::uint8_t> field(key.begin(), key.begin() + 720 * 32);
  const auto rec = Encode(field, 720, 32);
  const std::uint32_t t = Word(rec, 1024);
  // The same record as it was written before: units from offset 4, first entry skip 0.
  auto old = rec;
  old[1024 + t + 4] = 0;
  std::vector<std::uint8_t> o(field.size());
  ASSERT_FALSE(DecodeAlphaField(old.data(), old.size(), o.data(), o.size()));
  EXPECT_TRUE(UpgradeLegacyAlphaBody(old.data() + 1024, old.size() - 1024));
  EXPECT_EQ(old, rec);
  ASSERT_TRUE(DecodeAlphaField(old.data(), old.size(), o.data(), o.size()));
  EXPECT_EQ(o, field);
  // A body the board reads already, or one too short for its table, is left alone.
  EXPECT_FALSE(UpgradeLegacyAlphaBody(old.data() + 1024, old.size() - 1024));
  EXPECT_EQ(old, rec);
  EXPECT_FALSE(UpgradeLegacyAlphaBody(old.data() + 1024, t + 4));
  EXPECT_FALSE(UpgradeLegacyAlphaBody(old.data() + 1024, 4));
}

TEST(AlphaField, CompactKeyExpands) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::size_t size;
    std::vector<std::uint8_t> out;
  };
  const Case cases[] = {
      {{0x82, 9, 0x01, 4, 5}, 5, {9, 9, 9, 4, 5}},      // repeat 3, literal 2
      {{0x80, 7}, 4, {7, 7, 7, 7}},                     // too few bytes left: the last byte fills
      {{0x81, 6, 3}, 5, {6, 6, 3, 3, 3}},               // one byte left fills the rest
      {{0x85, 1}, 3, {1, 1, 1}},                        // a run longer than the field is cut
      {{0x03, 1, 2}, 6, {1, 2, 2, 2, 2, 2}},            // literal past the input's end
      {{}, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(c.size, 0xEE);
    ExpandCompactKey(c.in.data(), c.in.size(), out.data(), out.size());
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace vnt::boardjpeg
