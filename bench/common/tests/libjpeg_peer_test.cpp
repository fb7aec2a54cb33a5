// The codec comparisons' libjpeg-turbo peer keeps coding into its own frame
// buffer: a peer that let libjpeg-turbo allocate per field would pay for
// allocations and copies our coders never make, and keep the memory. And it
// takes each field's lines from where the frame's layout puts them.
#include <malloc.h>

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bench/common/libjpeg_peer.h"

namespace {

constexpr int kW = 720, kH = 576;

// Noise over the whole frame: large fields, the case where a buffer would grow.
std::vector<std::uint8_t> NoisyFrame() {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kW) * kH * 2);
  std::mt19937 rng(7);
  for (auto& b : frame) b = static_cast<std::uint8_t>(16 + rng() % 220);
  return frame;
}

std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST(LibjpegFieldPeer, MemoryStaysFlatOverAThousandFields) {
  const auto frame = NoisyFrame();
  vantor::bench::LibjpegFieldPeer peer(kW, kH, 94);
  ASSERT_GT(peer.Encode(frame.data()), 0u);  // libjpeg-turbo's own pools are made by the first field
  const std::size_t before = HeapInUse();
  for (int i = 0; i < 500; ++i) ASSERT_GT(peer.Encode(frame.data()), 0u) << "frame " << i;
  EXPECT_TRUE(peer.BufferReused());
  // One field's leaked buffer alone would be some 400 KB.
  EXPECT_LT(HeapInUse(), before + 64 * 1024);
}

TEST(LibjpegFieldPeer, DecodesWhatItCoded) {
  const auto frame = NoisyFrame();
  vantor::bench::LibjpegFieldPeer peer(kW, kH, 94);
  ASSERT_GT(peer.Encode(frame.data()), 0u);
  const std::uint8_t* fields[2] = {peer.Field(0), peer.Field(1)};
  const std::size_t sizes[2] = {peer.FieldSize(0), peer.FieldSize(1)};
  std::vector<std::uint8_t> back(frame.size());
  ASSERT_TRUE(peer.Decode(fields, sizes, back.data()));
  // Quality 94 on noise: close, not equal; a swapped field or plane would be far off.
  double error = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) error += std::abs(frame[i] - back[i]);
  EXPECT_LT(error / static_cast<double>(frame.size()), 8.0);
}

// Field 1 flat at 50 and field 2 at 200, wherever the layout puts their
// lines: decoded with the two fields swapped, every line of each takes the
// other's level. A peer that read the lines of the other layout would code
// half of each field at either level.
TEST(LibjpegFieldPeer, TakesEachFieldsLinesFromItsLayout) {
  using vantor::bench::FieldLayout;
  for (FieldLayout layout : {FieldLayout::Interleaved, FieldLayout::Stacked}) {
    const bool stacked = layout == FieldLayout::Stacked;
    auto fieldOf = [&](int row) { return stacked ? row / (kH / 2) : row % 2; };
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(kW) * kH * 2);
    for (int row = 0; row < kH; ++row)
      for (int x = 0; x < 2 * kW; ++x) frame[static_cast<std::size_t>(row) * 2 * kW + x] = x % 2 ? (fieldOf(row) ? 200 : 50) : 128;
    vantor::bench::LibjpegFieldPeer peer(kW, kH, 94, layout);
    ASSERT_GT(peer.Encode(frame.data()), 0u);
    const std::uint8_t* swapped[2] = {peer.Field(1), peer.Field(0)};
    const std::size_t sizes[2] = {peer.FieldSize(1), peer.FieldSize(0)};
    std::vector<std::uint8_t> back(frame.size());
    ASSERT_TRUE(peer.Decode(swapped, sizes, back.data()));
    for (int row = 0; row < kH; ++row)
      ASSERT_NEAR(back[static_cast<std::size_t>(row) * 2 * kW + 1], fieldOf(row) ? 50 : 200, 2)
          << (stacked ? "stacked" : "interleaved") << ", line " << row;
  }
}

}  // namespace
