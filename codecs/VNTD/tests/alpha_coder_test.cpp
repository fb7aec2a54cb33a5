// The key channel's filter and block-run coding, read back by the board's
// alpha decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/VNTD/engine/alpha_coder.h"

namespace vntd {
namespace {

std::uint32_t U32(const std::vector<std::uint8_t>& r, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, r.data() + at, 4);
  return v;
}

struct Identity {
  std::uint8_t remap[256];
  Identity() {
    for (int v = 0; v < 256; ++v) remap[v] = static_cast<std::uint8_t>(v);
  }
};

TEST(VntdAlphaCoder, RunsAndEntries) {
  const Identity id;
  // A line of 720 equal samples is one run item; one entry per line.
  std::vector<std::uint8_t> plane(720 * 4, 255);
  std::vector<std::uint8_t> record;
  EncodeAlphaRecord(plane.data(), 720, 4, id.remap, record);
  const std::uint32_t length = U32(record, 1024);
  EXPECT_EQ(length, 4u + 4 * 4);
  EXPECT_EQ(U32(record, 1028), 720u | 0x8000u | 0xFF0000u | 0xFF000000u);
  const std::uint32_t entries = U32(record, 1024 + length);
  ASSERT_EQ(entries, 4u);  // one per line, the first skipping the line count's word
  EXPECT_EQ(record[1028 + length], 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(record[1029 + length + 2 * k], 1);
  EXPECT_EQ(record.size(), ((length + 2 * entries + 7) & ~3u) + 1024);
  std::vector<std::uint8_t> back(plane.size());
  ASSERT_EQ(DecodeAlphaRecord(record.data(), record.size(), back.data(), back.size()), back.size());
  EXPECT_EQ(back, plane);
}

TEST(VntdAlphaCoder, RandomPlanesDecodeExactly) {
  const Identity id;
  std::mt19937 rng(10);
  for (int width : {16, 720, 1920}) {
    const int lines = 12;
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * lines);
    // Noise, runs of every length and flat stretches, to cross block boundaries.
    for (std::size_t i = 0; i < plane.size();) {
      const int len = 1 + static_cast<int>(rng() % 40);
      const auto v = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 128);
      for (int k = 0; k < len && i < plane.size(); ++k, ++i) plane[i] = rng() % 3 ? v : static_cast<std::uint8_t>(rng());
    }
    std::vector<std::uint8_t> record;
    EncodeAlphaRecord(plane.data(), width, lines, id.remap, record);
    std::vector<std::uint8_t> back(plane.size());
    ASSERT_EQ(DecodeAlphaRecord(record.data(), record.size(), back.data(), back.size()), back.size()) << width;
    EXPECT_EQ(back, plane) << width;
  }
}

TEST(VntdAlphaCoder, Filter) {
  EXPECT_EQ(AlphaFilterFor(8000).threshold, 51u);
  EXPECT_EQ(AlphaFilterFor(8000).clusterWidth, 4u);
  EXPECT_EQ(AlphaFilterFor(10000).threshold, 32u);
  EXPECT_EQ(AlphaFilterFor(0).threshold, 128u);
  EXPECT_EQ(AlphaFilterFor(0).clusterWidth, 16u);
  EXPECT_EQ(AlphaFilterFor(0xFFFFFFFFu).threshold, 32u) << "clamped before use";

  // Block 0 flat 100s with a little noise, block 1 a strong edge (kept), block 2
  // alternating 0/255 columns (no gradient between quadrants: flattened).
  const int w = 12;
  std::vector<std::uint8_t> plane(w * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      plane[y * w + x] = static_cast<std::uint8_t>(100 + (x == 0 && y == 0));
      plane[y * w + 4 + x] = x < 2 ? 101 : 250;
      plane[y * w + 8 + x] = x % 2 ? 255 : 0;
    }
  std::uint8_t remap[256];
  const std::vector<std::uint8_t> original = plane;
  FiltrateAlphaPlane(plane.data(), w, 4, AlphaFilterFor(8000), remap);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(plane[y * w + x], 100);
      EXPECT_EQ(plane[y * w + 4 + x], original[y * w + 4 + x]);
      EXPECT_EQ(plane[y * w + 8 + x], 127);
    }
  // 100 and 127 were counted (16 each): the first window of 4 holding one
  // (start 97, lowest on the tie) maps 100 to 99; then 127's window (124) to 126.
  EXPECT_EQ(remap[100], 99);
  EXPECT_EQ(remap[127], 126);
  EXPECT_EQ(remap[101], 101) << "not counted: kept";
  // The kept 101 of the edge block stays exact in a literal when decoded.
  std::vector<std::uint8_t> record;
  EncodeAlphaRecord(plane.data(), w, 4, remap, record);
  std::vector<std::uint8_t> back(plane.size());
  ASSERT_EQ(DecodeAlphaRecord(record.data(), record.size(), back.data(), back.size()), back.size());
  for (int y = 0; y < 4; ++y) EXPECT_EQ(back[y * w + 4], 101);
}

}  // namespace
}  // namespace vntd
