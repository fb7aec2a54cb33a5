// The board writers and the segment pool: every variant writes each byte of
// its frame exactly once (borders included) and nothing beside it, the
// streaming kernels write the plain kernels' bytes, macroblocks land where
// the shuffle puts them, and the pool lays its blocks out behind its entries.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/DVCPRO50/engine/board_writers.h"
#include "codecs/DVCPRO50/engine/engine_heap.h"
#include "dv_test_support.h"

namespace kvdv {
namespace {

struct Variant {
  const char* name;
  DWORD kind;
  int lines, width;
};
constexpr DWORD kKVDV = MAKEFOURCC('K', 'V', 'D', 'V'), kKV25 = MAKEFOURCC('K', 'V', '2', '5'),
                kKV50 = MAKEFOURCC('K', 'V', '5', '0');
const Variant kVariants[] = {
    {"DevSegmentWriter525", kKVDV, 480, 720},          {"DevSegmentWriter525Wide", kKVDV, 480, 768},
    {"DevSegmentWriter625", kKVDV, 576, 720},          {"DevSegmentWriter625Wide", kKVDV, 576, 768},
    {"DevSegmentWriter625Pro", kKV25, 576, 720},       {"DevSegmentWriter625ProWide", kKV25, 576, 768},
    {"DevSegmentWriter525Pro50", kKV50, 480, 720},     {"DevSegmentWriter625Pro50", kKV50, 576, 720},
    {"DevSegmentWriter525Pro50Wide", kKV50, 480, 768}, {"DevSegmentWriter625Pro50Wide", kKV50, 576, 768},
};

struct WriterDeleter {
  void operator()(DevSegmentWriter* w) const { HeapDelete(w); }
};
using WriterPtr = std::unique_ptr<DevSegmentWriter, WriterDeleter>;

WriterPtr Make(const Variant& v) { return WriterPtr(CreateDevSegmentWriter(v.kind, v.lines, v.width)); }

// Fills the pool's blocks with samples from the generator (or zeros).
void FillPool(SegmentBufferPool& pool, std::mt19937* random) {
  for (int m = 0; m < 5; ++m)
    for (int b = 0; b < pool.BlocksPerMacroblock(); ++b)
      for (int i = 0; i < 64; ++i)
        pool.Macroblock(m)[b].values[i] = random ? static_cast<std::int16_t>((*random)() & 0xFFFF) : 0;
}

constexpr std::size_t kGuard = 4096;

TEST(BoardWriters, EveryByteOfTheFrameOnceAndNothingBeside) {
  testing::EnsureCodecHeap();
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    WriterPtr writer = Make(v);
    ASSERT_TRUE(writer);
    const std::size_t frame = writer->FrameBytes();
    ASSERT_EQ(frame, static_cast<std::size_t>(v.width) * v.lines * 2);
    SegmentBufferPool pool;
    ASSERT_TRUE(pool.Allocate(v.kind == kKV50 ? 4 : 6, false));
    // Two fills: a byte written holds the same value in both, one not written
    // keeps its fill, so every write is seen whatever it wrote.
    std::vector<std::uint8_t> low(frame + 2 * kGuard, 0x00), high(frame + 2 * kGuard, 0xFF);
    std::vector<std::uint8_t> count(frame + 2 * kGuard, 0);
    std::mt19937 random(7);
    for (int s = 0; s < writer->Sequences(); ++s)
      for (int k = 0; k < 27; ++k) {
        FillPool(pool, &random);
        for (auto* buffer : {&low, &high}) {
          writer->SetBase(buffer->data() + kGuard);
          writer->PutSegment(pool, static_cast<std::uint32_t>(s), k);
        }
        // Collect this segment's bytes and put the fills back, word by word.
        auto* l = reinterpret_cast<std::uint64_t*>(low.data());
        auto* h = reinterpret_cast<std::uint64_t*>(high.data());
        for (std::size_t w = 0; w < low.size() / 8; ++w) {
          if (l[w] == 0 && h[w] == ~std::uint64_t{0}) continue;
          for (std::size_t i = 8 * w; i < 8 * w + 8; ++i)
            if (low[i] != 0x00 || high[i] != 0xFF) {
              ++count[i];
              low[i] = 0x00, high[i] = 0xFF;
            }
        }
      }
    std::size_t outside = 0, missed = 0, twice = 0;
    for (std::size_t i = 0; i < count.size(); ++i) {
      const bool inFrame = i >= kGuard && i < kGuard + frame;
      if (!inFrame && count[i]) ++outside;
      if (inFrame && count[i] == 0) ++missed;
      if (count[i] > 1) ++twice;
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(missed, 0u);
    EXPECT_EQ(twice, 0u);
  }
}

// A whole frame of one variant with the plain or the streaming kernels.
std::vector<std::uint8_t> WholeFrame(const Variant& v, DWORD features, bool zeros) {
  WriterPtr writer(CreateDevSegmentWriter(v.kind, v.lines, v.width, features));
  SegmentBufferPool pool;
  EXPECT_TRUE(pool.Allocate(v.kind == kKV50 ? 4 : 6, false));
  // 16-byte aligned, as FIFO memory is, so the streaming stores really stream.
  std::vector<std::uint8_t> bytes(writer->FrameBytes() + 16, 0x5A);
  auto* at = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(bytes.data()) + 15) & ~std::uintptr_t{15});
  writer->SetBase(at);
  std::mt19937 random(11);
  for (int s = 0; s < writer->Sequences(); ++s)
    for (int k = 0; k < 27; ++k) {
      FillPool(pool, zeros ? nullptr : &random);
      writer->PutSegment(pool, static_cast<std::uint32_t>(s), k);
    }
  return {at, at + writer->FrameBytes()};
}

TEST(BoardWriters, StreamingKernelsWriteThePlainBytesAndWideLinesHaveBlackBorders) {
  testing::EnsureCodecHeap();
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const auto plain = WholeFrame(v, kFeaturesMmx, false);
    for (DWORD features : {kFeaturesSse2, kFeaturesNone})
      EXPECT_TRUE(WholeFrame(v, features, false) == plain) << "features " << features;
    // Zero samples are mid-grey; at 768 every line starts and ends with 24 black pixels.
    const auto grey = WholeFrame(v, kFeaturesSse2, true);
    const int x0 = v.width == 768 ? 24 : 0;
    int wrong = 0;
    for (int line = 0; line < v.lines; ++line)
      for (int x = 0; x < v.width; ++x) {
        const std::uint8_t* px = grey.data() + line * 2 * v.width + 2 * x;
        const bool picture = x >= x0 && x < x0 + 720;
        if (px[1] != (picture ? 128 : 16) || px[0] != 128) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Where macroblock j of a segment lands: its luma (a value of its own) at
// picture columns x..x+w-1 of lines y..y+h-1, even lines in the second half.
TEST(BoardWriters, MacroblocksLandWhereTheShufflePutsThem) {
  testing::EnsureCodecHeap();
  struct Case {
    Variant v;
    int sequence, segment, j, x, y, w, h;
  } cases[] = {
      {kVariants[0], 0, 0, 3, 0, 0, 32, 8},      // DV 525: top left
      {kVariants[0], 0, 0, 0, 288, 96, 32, 8},   // superblock column 2, row 2
      {kVariants[0], 0, 0, 4, 576, 192, 32, 8},  // column 4, row 4
      {kVariants[0], 3, 24, 4, 704, 336, 16, 16},  // the right edge's 16 x 16
      {kVariants[1], 0, 0, 3, 0, 0, 32, 8},      // the same at 768: moved by 24
      {kVariants[2], 0, 1, 3, 0, 16, 16, 16},    // DV 625: 4:2:0 shapes
      {kVariants[6], 10, 0, 3, 0, 24, 16, 8},    // DVCPRO50 channel 1, superblock row 0
      {kVariants[9], 23, 26, 4, 704, 184, 16, 8},  // DVCPRO50 625 wide, last segment
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.v.name << " " << c.sequence << "/" << c.segment << "/" << c.j);
    WriterPtr writer = Make(c.v);
    SegmentBufferPool pool;
    ASSERT_TRUE(pool.Allocate(c.v.kind == kKV50 ? 4 : 6, false));
    FillPool(pool, nullptr);
    const int lumaBlocks = c.v.kind == kKV50 ? 2 : 4;
    for (int b = 0; b < lumaBlocks; ++b)
      for (int i = 0; i < 64; ++i) pool.Macroblock(c.j)[b].values[i] = 64 * 50;  // level 178
    std::vector<std::uint8_t> frame(writer->FrameBytes(), 0);
    writer->SetBase(frame.data());
    writer->PutSegment(pool, static_cast<std::uint32_t>(c.sequence), c.segment);
    const int x0 = c.v.width == 768 ? 24 : 0, half = c.v.width * c.v.lines;
    int inside = 0, outside = 0;
    for (int line = 0; line < c.v.lines; ++line)
      for (int x = 0; x < 720; ++x) {
        const std::uint8_t y = frame[(line % 2 ? 0 : half) + (line / 2) * 2 * c.v.width + 2 * (x + x0) + 1];
        const bool in = x >= c.x && x < c.x + c.w && line >= c.y && line < c.y + c.h;
        if (y == 178) (in ? inside : outside)++;
      }
    EXPECT_EQ(inside, c.w * c.h);
    EXPECT_EQ(outside, 0);
  }
}

TEST(SegmentPool, EntriesThenBlocksInMacroblockOrder) {
  testing::EnsureCodecHeap();
  SegmentBufferPool pool;
  pool.Free();  // nothing held: nothing happens
  EXPECT_TRUE(pool.Empty());
  for (int n : {6, 4})
    for (bool second : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << (second ? " with" : " without") << " the second set");
      ASSERT_TRUE(pool.Allocate(n, second));
      const auto* base = reinterpret_cast<const std::uint8_t*>(pool.Records());
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % 128, 0u);
      const auto* first = base + 5 * n * sizeof(BlockRecord);
      for (int k = 0; k < 5; ++k)
        for (int b = 0; b < n; ++b) {
          const BlockRecord& r = pool.Macroblock(k)[b];
          EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(r.values), first + (k * n + b) * 128);
          if (second)
            EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(r.signs), first + 5 * n * 128 + (k * n + b) * 128);
          else
            EXPECT_EQ(r.signs, nullptr);
          EXPECT_EQ(r.state, 0u);
          EXPECT_EQ(r.link, nullptr);
        }
      EXPECT_GE(SegmentBufferPool::AllocationSize(n, second),
                static_cast<std::size_t>(first - base) + 5u * n * 128 * (second ? 2 : 1) + 127);
    }
  EXPECT_FALSE(pool.Allocate(5, false)) << "only 4 or 6 blocks a macroblock";
  EXPECT_TRUE(pool.Empty()) << "a refused allocation leaves the pool empty, the earlier one freed";
}

}  // namespace
}  // namespace kvdv
