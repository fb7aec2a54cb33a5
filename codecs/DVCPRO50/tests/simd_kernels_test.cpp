// The DV engines' SIMD kernels against the forms they replace, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/DVCPRO50/engine/segment_decoder.h"
#include "codecs/DVCPRO50/engine/segment_encoder.h"
#include "codecs/DVCPRO50/engine/segment_readers.h"
#include "dv_test_support.h"

namespace kvdv {
namespace {

// Random coefficient blocks of a few shapes: sparse low frequencies (what DV
// mostly carries), dense, the extremes, and lone coefficients anywhere.
void FillBlock(std::int16_t* v, std::mt19937& rng, int kind) {
  std::memset(v, 0, 128);
  std::uniform_int_distribution<int> any(-32768, 32767), small(-2048, 2047), pos(0, 63);
  switch (kind % 5) {
    case 0:
      for (int i = 0; i < 6; ++i) v[pos(rng) & 0x1B] = static_cast<std::int16_t>(small(rng));
      break;
    case 1:
      for (int i = 0; i < 64; ++i) v[i] = static_cast<std::int16_t>(small(rng));
      break;
    case 2:
      for (int i = 0; i < 64; ++i) v[i] = static_cast<std::int16_t>((rng() & 1) ? 32767 : -32768);
      break;
    case 3:
      v[pos(rng)] = static_cast<std::int16_t>(any(rng));
      break;
    default:
      for (int i = 0; i < 64; ++i) v[i] = static_cast<std::int16_t>(any(rng));
  }
}

TEST(DecodeKernels, Avx2InverseTransformGivesTheSse2Bytes) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  const InverseDct sse2(InverseDct::Form::kSse2), avx2(InverseDct::Form::kAvx2);
  std::mt19937 rng(34);
  alignas(16) std::int16_t a[64], b[64];
  for (int n = 0; n < 200000; ++n) {
    FillBlock(a, rng, n);
    if (n % 7 == 0) std::memset(a + 1, 0, 126);  // DC only: the flat path
    std::memcpy(b, a, sizeof a);
    BlockRecord ra{a, static_cast<std::uint32_t>(n & 1), nullptr, nullptr}, rb = ra;
    rb.values = b;
    sse2.TransformBlockSse2(ra);
    avx2.TransformBlockAvx2(rb);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "block " << n << " mode " << (n & 1);
  }
}

// Whole segments of ffmpeg's frames, clean and damaged, through a decoder of
// each form: the variable-length passes (plain and BMI2), the dequantiser and
// the transform together leave the same blocks.
TEST(DecodeKernels, SegmentDecoderFormsLeaveTheSameBlocks) {
  if (InverseDct::BestForm() != InverseDct::Form::kAvx2) GTEST_SKIP() << "one form on this processor";
  testing::EnsureCodecHeap();
  const std::string folder = testing::ScratchFolder();
  std::mt19937 rng(102);
  for (const auto* f : {&testing::kDv625, &testing::kDv525, &testing::kDvcpro50_625}) {
    std::vector<std::uint8_t> clip = testing::MakeDvClip(folder, *f, 2);
    ASSERT_EQ(clip.size(), 2 * f->frameBytes);
    // The second frame damaged: random bytes anywhere.
    for (int i = 0; i < 2000; ++i) clip[f->frameBytes + rng() % f->frameBytes] = static_cast<std::uint8_t>(rng());
    const bool fifty = f->kind == kFourCC_KV50;
    const int blocks = fifty ? 4 : 6;
    SegmentDecoder plainOne, fastOne;
    SegmentDecoder50 plainFifty, fastFifty;
    SegmentDecoder& plain = fifty ? static_cast<SegmentDecoder&>(plainFifty) : plainOne;
    SegmentDecoder& fast = fifty ? static_cast<SegmentDecoder&>(fastFifty) : fastOne;
    ASSERT_TRUE(plain.InitWithForm(InverseDct::Form::kSse2));
    ASSERT_TRUE(fast.InitWithForm(InverseDct::Form::kAvx2));
    SegmentBufferPool a, b;
    ASSERT_TRUE(a.Allocate(blocks, false));
    ASSERT_TRUE(b.Allocate(blocks, false));
    const int segments = DVFrame::Sequences(f->lines, fifty) * 27;
    for (int frame = 0; frame < 2; ++frame) {
      DIFSegmentSource source;
      source.Reset(clip.data() + frame * f->frameBytes);
      for (int n = 0; n < segments; ++n) {
        const std::uint8_t* segment = source.Next();
        plain.Decode(a, segment);
        fast.Decode(b, segment);
        for (int r = 0; r < 5 * blocks; ++r) {
          ASSERT_EQ(std::memcmp(a.Records()[r].values, b.Records()[r].values, 128), 0)
              << "frame " << frame << " segment " << n << " block " << r;
          ASSERT_EQ(a.Records()[r].state, b.Records()[r].state);
        }
      }
    }
  }
}

// Decoding up to the transform, plain against fast (the plain reader and the
// dequantiser after it, the fast reader dequantising as it stores), on one
// segment in both block layouts: every block's values and state the same.
void ExpectSameCodes(SegmentDecoder& plain, SegmentDecoder& fast, const std::uint8_t* segment, const char* what,
                     int n) {
  for (const bool four : {false, true}) {
    const int blocks = four ? 4 : 6;
    SegmentBufferPool a, b;
    ASSERT_TRUE(a.Allocate(blocks, false));
    ASSERT_TRUE(b.Allocate(blocks, false));
    for (int r = 0; r < 5 * blocks; ++r) {  // the passes zero the blocks first
      std::memset(a.Records()[r].values, 0x5A, 128);
      std::memset(b.Records()[r].values, 0xA5, 128);
    }
    plain.DecodeCoefficients(a.Records(), segment, four);
    fast.DecodeCoefficients(b.Records(), segment, four);
    for (int r = 0; r < 5 * blocks; ++r) {
      ASSERT_EQ(std::memcmp(a.Records()[r].values, b.Records()[r].values, 128), 0)
          << what << " " << n << (four ? " four" : " six") << " blocks, block " << r;
      ASSERT_EQ(a.Records()[r].state, b.Records()[r].state) << what << " " << n << " block " << r;
    }
  }
}

struct VlcPair {
  SegmentDecoder plain, fast;
  VlcPair() {
    testing::EnsureCodecHeap();
    EXPECT_TRUE(plain.InitWithForms(InverseDct::Form::kSse2, SegmentDecoder::VlcForm::kPlain));
    EXPECT_TRUE(fast.InitWithForms(InverseDct::Form::kSse2, SegmentDecoder::VlcForm::kFast));
  }
};

// Every 16-bit window a code can be read from, at the start of every block and
// again straddling the end of every block's area (the code cut by the area:
// the incomplete code carried into the spare bits), with the rest of the
// segment random.
TEST(DecodeKernels, FastCodeReaderReadsEveryWindowAsThePlainOne) {
  VlcPair d;
  std::mt19937 rng(61834);
  static constexpr int kStarts[6] = {0, 14, 28, 42, 56, 66};
  static constexpr int kBits[6] = {112, 112, 112, 112, 80, 80};
  std::uint8_t segment[400];
  // Bits past the segment's end are left out (a window straddling the last area's end).
  auto put = [&](std::uint8_t* data, int bit, std::uint32_t value, int count) {
    for (int i = 0; i < count && data + (bit >> 3) < segment + sizeof segment; ++i, ++bit) {
      const int mask = 0x80 >> (bit & 7);
      if ((value >> (count - 1 - i)) & 1) data[bit >> 3] = static_cast<std::uint8_t>(data[bit >> 3] | mask);
      else data[bit >> 3] = static_cast<std::uint8_t>(data[bit >> 3] & ~mask);
    }
  };
  for (std::uint32_t w = 0; w < 65536; ++w) {
    for (auto& byte : segment) byte = static_cast<std::uint8_t>(rng());
    const bool straddle = w & 1;
    for (int m = 0; m < 5; ++m) {
      std::uint8_t* data = segment + 80 * m + 4;
      for (int k = 0; k < 6; ++k) {
        const int start = kStarts[k] * 8;
        // Straddling: the window begins 1-15 bits before the area's end, after
        // codes of one zero each ("00", run 0 amplitude 1) up to there.
        const int at = straddle ? start + kBits[k] - 1 - static_cast<int>(rng() % 15) : start + 12;
        if (straddle)
          for (int bit = start + 12; bit + 2 <= at; bit += 2) put(data, bit, 0, 2);
        put(data, at, w, 16);
      }
    }
    ExpectSameCodes(d.plain, d.fast, segment, "window", static_cast<int>(w));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Whole segments: random bytes (long codes, escapes, blocks that never end),
// the extremes, and ffmpeg's frames clean and damaged.
TEST(DecodeKernels, FastCodeReaderGivesThePlainBlocksOnWholeSegments) {
  VlcPair d;
  std::mt19937 rng(314);
  std::uint8_t segment[400];
  for (int n = 0; n < 20000; ++n) {
    for (auto& byte : segment) byte = static_cast<std::uint8_t>(rng());
    if (n % 4 == 1)  // mostly short codes: few long ones, blocks ending early
      for (auto& byte : segment) byte &= static_cast<std::uint8_t>(rng());
    ExpectSameCodes(d.plain, d.fast, segment, "random", n);
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (const int fill : {0x00, 0xFF, 0x66, 0x55, 0xAA}) {
    std::memset(segment, fill, sizeof segment);
    ExpectSameCodes(d.plain, d.fast, segment, "fill", fill);
  }
  const std::string folder = testing::ScratchFolder();
  for (const auto* f : {&testing::kDv625, &testing::kDv525, &testing::kDvcpro50_625}) {
    std::vector<std::uint8_t> clip = testing::MakeDvClip(folder, *f, 2);
    ASSERT_EQ(clip.size(), 2 * f->frameBytes);
    for (int i = 0; i < 3000; ++i) clip[f->frameBytes + rng() % f->frameBytes] = static_cast<std::uint8_t>(rng());
    const int segments = DVFrame::Sequences(f->lines, f->kind == kFourCC_KV50) * 27;
    for (int frame = 0; frame < 2; ++frame) {
      DIFSegmentSource source;
      source.Reset(clip.data() + frame * f->frameBytes);
      for (int n = 0; n < segments; ++n) {
        ExpectSameCodes(d.plain, d.fast, source.Next(), f->name, frame * 10000 + n);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(DecodeKernels, Sse2DequantiserGivesThePlainBytesForEveryModeClassAndNumber) {
  InitDvTables();
  std::mt19937 rng(61834);
  alignas(16) std::int16_t a[64], b[64];
  for (int mode = 0; mode < 2; ++mode)
    for (int cls = 0; cls < 4; ++cls)
      for (int qno = 0; qno < 32; ++qno)  // the number's high bits are ignored
        for (int n = 0; n < 50; ++n) {
          FillBlock(a, rng, n);
          const int dc = static_cast<int>(rng() % 512) - 256;
          a[0] = static_cast<std::int16_t>(dc * 8 + mode * 4 + cls);
          std::memcpy(b, a, sizeof a);
          BlockRecord ra{a, 0xFFFF, nullptr, nullptr}, rb{b, 0xFFFF, nullptr, nullptr};
          DequantiseBlock(ra, qno);
          DequantiseBlockSse2(rb, qno);
          ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << mode << " " << cls << " " << qno;
          ASSERT_EQ(ra.state, rb.state);
        }
}

TEST(EncodeKernels, BitCopiesMatchBitByBitCopies) {
  std::mt19937 rng(3040);
  for (int n = 0; n < 20000; ++n) {
    std::uint8_t src[128], a[128], b[128];
    for (auto& v : src) v = static_cast<std::uint8_t>(rng());
    for (int i = 0; i < 128; ++i) a[i] = b[i] = static_cast<std::uint8_t>(rng());
    const int from = static_cast<int>(rng() % 1024), to = static_cast<int>(rng() % 1024);
    const int count = static_cast<int>(rng() % (1025 - std::max(from, to)));
    CopyBits(a, to, src, from, count);
    for (int i = 0; i < count; ++i) {
      const int bit = (src[(from + i) >> 3] >> (7 - ((from + i) & 7))) & 1;
      const int mask = 0x80 >> ((to + i) & 7);
      b[(to + i) >> 3] = static_cast<std::uint8_t>(bit ? (b[(to + i) >> 3] | mask) : (b[(to + i) >> 3] & ~mask));
    }
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << from << " " << to << " " << count;
  }
}

TEST(EncodeKernels, Sse2QuantiserGivesThePlainBytesForEveryClassAndNumber) {
  InitDvTables();
  std::mt19937 rng(314);
  alignas(16) std::int16_t in[64], a[64], b[64];
  for (int cls = 0; cls < 4; ++cls)
    for (int qno = 0; qno < 16; ++qno)
      for (int n = 0; n < 200; ++n) {
        FillBlock(in, rng, n);  // every 16-bit pattern: the magnitudes are read unsigned
        BlockRecord block{in, static_cast<std::uint32_t>(cls) << 8, nullptr, nullptr};
        QuantiseBlock(a, block, qno);
        QuantiseBlockSse2(b, block, qno);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "class " << cls << " number " << qno;
        // In place, as the segment quantiser runs it.
        std::memcpy(b, in, sizeof b);
        BlockRecord own{b, block.state, nullptr, nullptr};
        QuantiseBlockSse2(b, own, qno);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
      }
}

TEST(EncodeKernels, Ssse3ReadersGiveThePlainBlocksInBothShapesAndDepths) {
  if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "no SSSE3 on this processor";
  std::mt19937 rng(601);
  // A few bottom-up lines of a 720-pixel picture, top line last.
  for (int depth : {3, 4}) {
    std::vector<std::uint8_t> picture(720u * depth * 16);
    const std::uint8_t* top = picture.data() + 720u * depth * 15;
    for (int shape : {411, 420}) {
      for (int n = 0; n < 3000; ++n) {
        // Random bytes, the extremes, and runs of one value (flat colour).
        for (std::size_t i = 0; i < picture.size(); ++i) {
          const unsigned v = rng();
          picture[i] = static_cast<std::uint8_t>(n % 3 == 0 ? v : n % 3 == 1 ? ((v & 1) ? 255 : 0) : (n * 37) & 255);
        }
        alignas(16) std::int16_t a[6 * 64], b[6 * 64];
        std::memset(a, 0x55, sizeof a);
        std::memset(b, 0x55, sizeof b);
        ASSERT_TRUE(ReadMacroblockWith(ReaderForm::kPlain, shape, depth, a, top));
        ASSERT_TRUE(ReadMacroblockWith(ReaderForm::kSsse3, shape, depth, b, top));
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "shape " << shape << " depth " << depth << " picture " << n;
      }
    }
  }
  EXPECT_FALSE(ReadMacroblockWith(ReaderForm::kPlain, 422, 3, nullptr, nullptr));
}

}  // namespace
}  // namespace kvdv
