// The M-JPEG comparison's libjpeg-turbo peer keeps coding into its own frame
// buffer: a peer that let libjpeg-turbo allocate per field would pay for
// allocations and copies kvmj never makes, and keep the memory.
#include <malloc.h>

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bench/kvmj/libjpeg_peer.h"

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

}  // namespace
