// The wide (AVX2) compressor step against the SSE2 steps it stands in for, bit
// for bit, over the samples' whole range, every quantiser scale and both scans.
// Skipped where the processor has no AVX2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/MPEG2/engine/dct.h"
#include "codecs/MPEG2/engine/frame_engines.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/MPEG2/tests/bitmap_format.h"
#include "platform/win/cpu.h"
#include "codecs/MPEG2/engine/macroblock_record.h"
#include "codecs/MPEG2/engine/scan_orders.h"
#include "codecs/MPEG2/engine/stream_writer.h"
#include "codecs/MPEG2/engine/table_7_6.h"

namespace kvif {
namespace {

void Sse2Steps(std::int16_t* block, const std::uint16_t* m, const std::uint8_t* raster) {
  ForwardDctSse2(block);
  QuantiseSse2(block, m);
  std::int16_t scanned[64];
  for (int k = 0; k < 64; ++k) scanned[k] = block[raster[k]];
  std::memcpy(block, scanned, sizeof scanned);
}

TEST(KvifWideKernels, ForwardQuantiseScanGivesTheSse2StepsResults) {
  if (!HasWideKernels()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> sample(0, 255);
  for (int code = 1; code <= 31; ++code)
    for (int type = 0; type < 2; ++type) {
      std::uint16_t m1[64], m2[64];
      BuildQuantiserMultipliers(m1, kCompressionMatrix, QuantiserScale(code, type));
      // A second table: the first block and the second may use different ones.
      BuildQuantiserMultipliers(m2, kCompressionMatrix, QuantiserScale(32 - code, type));
      for (int round = 0; round < 60; ++round) {
        // Samples x 8 as the converters deliver them: random, flat at either
        // end, stripes and checkerboards of the extremes.
        std::int16_t a[64], b[64];
        for (int n = 0; n < 64; ++n) {
          const int x = n % 8, y = n / 8;
          int v = sample(rng);
          switch (round % 6) {
            case 1: v = (x + y) % 2 ? 0 : 255; break;
            case 2: v = x < 4 ? 0 : 255; break;
            case 3: v = round % 4 ? 255 : 0; break;
            case 4: v = y % 2 ? 255 : 0; break;
            default: break;
          }
          a[n] = static_cast<std::int16_t>(8 * v);
          b[n] = static_cast<std::int16_t>(8 * (255 - sample(rng) * (round % 2)));
        }
        const bool alt = round % 3 == 0;
        const std::uint8_t* raster = alt ? kScanRasterAlternate : kScanRasterZigzag;
        std::int16_t wantA[64], wantB[64], gotA[64], gotB[64], lone[64], wantLone[64];
        std::memcpy(wantA, a, sizeof a), std::memcpy(gotA, a, sizeof a), std::memcpy(lone, a, sizeof a);
        std::memcpy(wantB, b, sizeof b), std::memcpy(gotB, b, sizeof b), std::memcpy(wantLone, a, sizeof a);
        Sse2Steps(wantA, m1, raster);
        Sse2Steps(wantB, m2, raster);
        Sse2Steps(wantLone, m1, raster);
        ForwardQuantiseScanAvx2(gotA, m1, gotB, m2, alt);
        ForwardQuantiseScanAvx2(lone, m1, lone, m1, alt);
        ASSERT_EQ(0, std::memcmp(wantA, gotA, sizeof gotA)) << "code " << code << " round " << round;
        ASSERT_EQ(0, std::memcmp(wantB, gotB, sizeof gotB)) << "code " << code << " round " << round;
        ASSERT_EQ(0, std::memcmp(wantLone, lone, sizeof lone)) << "code " << code << " round " << round;
      }
    }
}

// The wide decompressor step against DequantiseSse2 + InverseDctSse2: levels
// the reader can give (up to +-2047, beyond what the transform's outputs need,
// so saturation and clamping are reached), sparse blocks (the low-frequency
// shortcut and its limits, lone DCs whose sum parity decides the mismatch
// toggle), every scale code of both types, the default and a steep loaded
// matrix, and pairs whose halves take different shortcuts and tables.
TEST(KvifWideKernels, DequantiseInverseDctGivesTheSse2StepsResults) {
  if (!HasWideKernels()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(11);
  std::uint16_t steep[64];
  for (int j = 0; j < 64; ++j) steep[j] = static_cast<std::uint16_t>(j == 0 ? 1 : 255 - 3 * j);
  auto fill = [&](std::int16_t* q, int kind) {
    std::memset(q, 0, 128);
    const int dc = static_cast<int>(rng() % 2048);
    switch (kind) {
      case 0:  // anything, the extremes included
        for (int j = 0; j < 64; ++j) q[j] = static_cast<std::int16_t>(static_cast<int>(rng() % 4095) - 2047);
        break;
      case 1:  // the DC alone, even or odd
        q[0] = static_cast<std::int16_t>(dc);
        break;
      case 2:  // the upper-left 4 x 4 only
        q[0] = static_cast<std::int16_t>(dc);
        for (int j = 0; j < 4; ++j) q[8 * (rng() % 4) + rng() % 4] = static_cast<std::int16_t>(static_cast<int>(rng() % 81) - 40);
        break;
      case 3:  // a few levels anywhere, one of them the last coefficient
        q[0] = static_cast<std::int16_t>(dc);
        for (int j = 0; j < 3; ++j) q[rng() % 64] = static_cast<std::int16_t>(static_cast<int>(rng() % 41) - 20);
        q[63] = static_cast<std::int16_t>(rng() % 2 ? 1 : -1);
        break;
      case 4:  // the top four rows only, right half included
        q[0] = static_cast<std::int16_t>(dc);
        for (int j = 0; j < 4; ++j) q[8 * (rng() % 4) + 4 + rng() % 4] = static_cast<std::int16_t>(static_cast<int>(rng() % 81) - 40);
        break;
      default:  // the levels' extremes everywhere, and the 16-bit ones
        for (int j = 0; j < 64; ++j) {
          static constexpr std::int16_t kEnds[] = {2047, -2047, -2048, 32767, -32768};
          q[j] = kEnds[rng() % 5];
        }
        q[0] = 2047;
        break;
    }
  };
  for (int code = 1; code <= 31; ++code)
    for (int type = 0; type < 2; ++type) {
      std::uint16_t m1[64], m2[64];
      BuildDequantiserMultipliers(m1, kDecompressionMatrix, QuantiserScale(code, type));
      BuildDequantiserMultipliers(m2, steep, QuantiserScale(32 - code, type));
      for (int round = 0; round < 50; ++round) {
        std::int16_t a[64], b[64];
        fill(a, round % 6);
        fill(b, (round / 6 + round) % 6);
        std::int16_t wantA[64], wantB[64], gotA[64], gotB[64], lone[64];
        std::memcpy(wantA, a, sizeof a), std::memcpy(gotA, a, sizeof a), std::memcpy(lone, a, sizeof a);
        std::memcpy(wantB, b, sizeof b), std::memcpy(gotB, b, sizeof b);
        DequantiseSse2(wantA, m1);
        InverseDctSse2(wantA);
        DequantiseSse2(wantB, m2);
        InverseDctSse2(wantB);
        DequantiseInverseDctAvx2(gotA, m1, gotB, m2);
        DequantiseInverseDctAvx2(lone, m1, lone, m1);
        ASSERT_EQ(0, std::memcmp(wantA, gotA, sizeof gotA)) << "code " << code << " round " << round;
        ASSERT_EQ(0, std::memcmp(wantB, gotB, sizeof gotB)) << "code " << code << " round " << round;
        ASSERT_EQ(0, std::memcmp(wantA, lone, sizeof lone)) << "code " << code << " round " << round;
      }
    }
}

// Whole frames: the SSE2 class's bytes with the wide forms (block step and
// stream writer) and without them (the class forced), on pictures that take
// escapes, long runs and every DC size, at several qualities.
TEST(KvifWideKernels, FramesAreTheSse2ClassesBytes) {
  if (!HasWideKernels()) GTEST_SKIP() << "no AVX2/BMI2 on this processor";
  constexpr int kW = 176, kH = 144;
  auto raw = test::Format(kFourCC_UYVY, 16, kW, kH);
  std::mt19937 rng(3);
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(kW) * kH * 2);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const int x = static_cast<int>(i / 2 % kW), y = static_cast<int>(i / 2 / kW);
      frame[i] = static_cast<std::uint8_t>(kind == 0   ? rng() % 256                        // noise: escapes
                                           : kind == 1 ? (x / 8 + y / 8) % 2 * 219 + 16     // hard edges
                                                       : 128 + (x * 3 + y) % 64 - 32);      // smooth ramps
    }
    for (long quality : {0L, 5000L, 8000L, 10000L}) {
      std::vector<std::uint8_t> bytes[2];
      for (int wide = 0; wide < 2; ++wide) {
        vantor::win::SetCpuClassOverride(wide ? nullptr : "sse2");
        ASSERT_EQ(HasWideKernels(), wide == 1);
        auto coded = test::Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, kW, kH);
        auto in = raw;
        CFrameCompressor c;
        ASSERT_TRUE(c.Begin(&coded, &in, {31, 1}));
        std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
        std::uint32_t flags = 0;
        ASSERT_EQ(c.CompressFrame(&coded, out.data(), &in, frame.data(), &flags, quality), kFrameOk);
        out.resize(coded.biSizeImage);
        bytes[wide] = out;
      }
      vantor::win::SetCpuClassOverride(nullptr);
      EXPECT_EQ(bytes[0], bytes[1]) << "picture " << kind << " quality " << quality;
    }
  }
}

// Whole frames decoded with the wide dequantiser and inverse transform and
// without them (the class forced): the same pictures and the same answers,
// damaged frames included, into UYVY and RGB.
TEST(KvifWideKernels, DecodedFramesAreTheSse2ClassesBytes) {
  if (!HasWideKernels()) GTEST_SKIP() << "no AVX2/BMI2 on this processor";
  constexpr int kW = 176, kH = 144;
  auto raw = test::Format(kFourCC_UYVY, 16, kW, kH);
  std::mt19937 rng(9);
  std::vector<std::vector<std::uint8_t>> frames;
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * 2);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      const int x = static_cast<int>(i / 2 % kW), y = static_cast<int>(i / 2 / kW);
      picture[i] = static_cast<std::uint8_t>(kind == 0   ? rng() % 256
                                             : kind == 1 ? (x / 8 + y / 8) % 2 * 219 + 16
                                                         : 128 + (x * 3 + y) % 64 - 32);
    }
    for (long quality : {0L, 6000L, 10000L}) {
      auto coded = test::Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, kW, kH);
      auto in = raw;
      CFrameCompressor c;
      ASSERT_TRUE(c.Begin(&coded, &in, {31, 1}));
      std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
      std::uint32_t flags = 0;
      ASSERT_EQ(c.CompressFrame(&coded, out.data(), &in, picture.data(), &flags, quality), kFrameOk);
      out.resize(coded.biSizeImage);
      frames.push_back(out);
      for (int damage = 0; damage < 4; ++damage) {
        auto bad = out;
        for (int f = 0; f < 3; ++f) bad[100 + rng() % (bad.size() - 100)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        frames.push_back(bad);
      }
    }
  }
  for (const auto& target : {raw, test::Format(BI_RGB, 24, kW, kH)}) {
    for (const auto& frame : frames) {
      long status[2];
      std::vector<std::uint8_t> picture[2];
      for (int wide = 0; wide < 2; ++wide) {
        vantor::win::SetCpuClassOverride(wide ? nullptr : "sse2");
        ASSERT_EQ(HasWideKernels(), wide == 1);
        auto coded = test::Format(MAKEFOURCC('K', 'V', 'I', 'F'), 24, kW, kH);
        coded.biSizeImage = static_cast<DWORD>(frame.size());
        auto out = target;
        CFrameDecompressor d;
        ASSERT_TRUE(d.Begin(&out, &coded, {31, 1}));
        picture[wide].assign(static_cast<std::size_t>(kW) * kH * 4, 0x55);
        status[wide] = d.DecompressFrame(&coded, frame.data(), &out, picture[wide].data());
      }
      vantor::win::SetCpuClassOverride(nullptr);
      EXPECT_EQ(status[0], status[1]);
      EXPECT_EQ(picture[0], picture[1]);
    }
  }
}

// The wide macroblock coder against the SSE2 class's block coder, on
// coefficients the transform never gives as well as those it does.
using MacroBlock = std::vector<std::int16_t>;  // 8 blocks of 64, scan order

std::vector<MacroBlock> HostileMacroBlocks() {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> any(-32768, 32767), mid(-300, 300), small(-3, 3), pick(0, 99);
  std::vector<MacroBlock> mbs;
  auto add = [&](auto fill) {
    MacroBlock mb(8 * 64);
    for (int b = 0; b < 8; ++b)
      for (int k = 0; k < 64; ++k) mb[64 * b + k] = static_cast<std::int16_t>(fill(b, k));
    mbs.push_back(mb);
  };
  // Every level from -2100 to 2100 at every run (one coefficient per block),
  // with DCs over the whole 16-bit range.
  int n = 0;
  for (int level = -2100; level <= 2100; level += 7)
    add([&](int b, int k) {
      const int run = (n + b) % 63;
      return k == 0 ? (level * 16 + b * 4099) : k == 1 + run ? level + b : 0;
    }), ++n;
  for (int level : {-32768, -2049, -2048, -2047, 2047, 2048, 32767})
    add([&](int b, int k) { return k == 0 ? level : k == 1 + 7 * b ? level : 0; });
  // Full blocks (the longest codes: 63 escapes each), empty blocks, mixtures.
  for (int i = 0; i < 6; ++i) add([&](int, int) { return any(rng); });
  add([](int, int k) { return k == 0 ? 1024 : 0; });
  for (int i = 0; i < 300; ++i)
    add([&](int, int k) {
      const int p = pick(rng);
      return k == 0 ? mid(rng) * 8 + 1024 : p < 60 ? 0 : p < 90 ? small(rng) : p < 98 ? mid(rng) : any(rng);
    });
  return mbs;
}

struct Written {
  std::vector<std::uint8_t> bytes;  // the whole buffer, canary bytes past the capacity
  std::size_t size;
  bool overflowed;
};

Written WriteMacroBlocks(bool wide, const std::vector<MacroBlock>& mbs, std::size_t capacity) {
  vantor::win::SetCpuClassOverride(wide ? nullptr : "sse2");
  StreamWriter writer;  // takes its coder from the processor
  vantor::win::SetCpuClassOverride(nullptr);
  const int rows = static_cast<int>((mbs.size() + 15) / 16);
  EXPECT_TRUE(writer.Init(256, 16 * rows));
  Written w{std::vector<std::uint8_t>(capacity + 64, 0xEE), 0, false};
  writer.SetOutput(w.bytes.data(), capacity);
  MacroBlockRecord record{};
  EXPECT_TRUE(InitMacroBlockRecord(&record, RecordSide::Compression));
  writer.WriteHeaders(&record);
  for (std::size_t i = 0; i < 16 * static_cast<std::size_t>(rows); ++i) {
    std::memcpy(record.blocks, mbs[i % mbs.size()].data(), 8 * 64 * sizeof(std::int16_t));
    writer.WriteMacroBlock(&record);
  }
  writer.WriteSequenceEnd();
  FreeMacroBlockRecord(&record);
  w.size = writer.Size();
  w.overflowed = writer.Overflowed();
  return w;
}

TEST(KvifWideKernels, MacroBlockCoderWritesTheSse2ClassBytes) {
  if (!HasWideKernels()) GTEST_SKIP() << "no AVX2/BMI2 on this processor";
  const auto mbs = HostileMacroBlocks();
  const Written want = WriteMacroBlocks(false, mbs, 4 << 20);
  ASSERT_FALSE(want.overflowed);
  const Written got = WriteMacroBlocks(true, mbs, 4 << 20);
  ASSERT_FALSE(got.overflowed);
  ASSERT_EQ(got.size, want.size);
  EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.begin() + got.size, want.bytes.begin()));
  // Short buffers: the wide coder steps back to the checked one near the end,
  // writes what fits and reports the overflow as it does.
  for (std::size_t capacity = 64; capacity < want.size + 64; capacity += want.size / 37) {
    const Written a = WriteMacroBlocks(false, mbs, capacity), b = WriteMacroBlocks(true, mbs, capacity);
    ASSERT_EQ(a.overflowed, capacity < want.size) << capacity;
    ASSERT_EQ(b.overflowed, a.overflowed) << capacity;
    ASSERT_EQ(b.size, a.size) << capacity;
    EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.begin() + b.size, a.bytes.begin())) << capacity;
    for (std::size_t i = capacity; i < b.bytes.size(); ++i) ASSERT_EQ(b.bytes[i], 0xEE) << capacity;
  }
}

}  // namespace
}  // namespace kvif
