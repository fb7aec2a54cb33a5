// The colour fields' entropy coding: exact bits of small fields, the
// decoder's inverse of the coder, and the transform's DC-only path.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include <cmath>
#include <random>
#include <vector>

#include "formats/boardjpeg/annex_k_tables.h"
#include "formats/boardjpeg/huffman.h"
#include "platform/win/cpu.h"
#include "codecs//VNTD/engine/board_entropy.h"

namespace vntd {
namespace {

std::vector<std::uint8_t> EncodeMcus(const std::vector<BlockSet>& mcus, BoardJpegEncoder encoder = {}) {
  EXPECT_TRUE(encoder.BuildTables());
  std::vector<std::uint8_t> out(64 * 1024);
  encoder.BeginField(out.data(), out.size());
  for (const BlockSet& b : mcus) encoder.EncodeMcu(b);
  encoder.Flush();
  EXPECT_FALSE(encoder.Overflowed());
  out.resize(encoder.BytesWritten());
  return out;
}

TEST(VntdBoardEntropy, ExactBitsOfSmallFields) {
  // All-zero MCU: 00 1010 00 1010 00 00 00 00, then twelve 1-bits, in two
  // little-endian words: 0x28A0, 0x0FFF.
  EXPECT_EQ(EncodeMcus({BlockSet{}}), (std::vector<std::uint8_t>{0xA0, 0x28, 0xFF, 0x0F}));
  // No codes at all: one group of 1-bits.
  EXPECT_EQ(EncodeMcus({}), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  // Only zig-zag position 63 set to 1 in Y0: three ZRLs, run 14 size 1, no EOB.
  BlockSet last{};
  last.block[0][63] = 1;
  const std::vector<std::uint8_t> bits = EncodeMcus({last});
  // Stream: 00 | 11111111001 x3 | code of 0xE1 | 1 | ...
  std::uint64_t stream = 0;
  for (std::size_t i = 0; i + 1 < bits.size() && i < 8; i += 2)
    stream = (stream << 16) | static_cast<std::uint64_t>(bits[i] | (bits[i + 1] << 8));
  const auto& ac = vnt::boardjpeg::Tables().acEnc[0];
  std::uint64_t expect = 0;
  int used = 0;
  auto put = [&](std::uint32_t code, int length) {
    expect = (expect << length) | code;
    used += length;
  };
  put(0, 2);
  for (int i = 0; i < 3; ++i) put(0x7F9, 11);
  put(ac.code[0xE1], ac.length[0xE1]);
  put(1, 1);
  put(0, 2);  // Y1: DC 0
  ASSERT_LE(used, 64);
  EXPECT_EQ(stream >> (64 - used), expect);
}

TEST(VntdBoardEntropy, DecoderInvertsCoder) {
  std::mt19937 rng(8);
  std::vector<BlockSet> mcus(60);
  for (std::size_t m = 0; m < mcus.size(); ++m) {
    BlockSet& b = mcus[m];
    for (auto& block : b.block) {
      // DC differences of up to 11 bits, AC of up to 10; some sparse blocks.
      block[0] = static_cast<std::int16_t>(static_cast<int>(rng() % 2047) - 1023);
      for (int i = 1; i < 64; ++i) {
        const bool sparse = (m % 3) == 0;
        block[i] = (rng() % (sparse ? 40 : 3)) == 0 ? static_cast<std::int16_t>(static_cast<int>(rng() % 2047) - 1023) : 0;
      }
    }
    if (m == 5) b = BlockSet{};
  }
  const std::vector<std::uint8_t> data = EncodeMcus(mcus);
  EXPECT_EQ(data.size() % 4, 0u);
  BoardJpegDecoder decoder;
  ASSERT_TRUE(decoder.BuildTables());
  decoder.BeginField(data.data(), data.size());
  for (std::size_t m = 0; m < mcus.size(); ++m) {
    BlockSet got;
    decoder.DecodeMcu(got);
    for (int b = 0; b < 4; ++b)
      for (int i = 0; i < 64; ++i) ASSERT_EQ(got.block[b][i], mcus[m].block[b][i]) << m << " " << b << " " << i;
    EXPECT_EQ(got.dcOnly, m == 5 ? 1 : 0);
  }
  EXPECT_FALSE(decoder.Exhausted());
  // Truncated data reads as 1-bits and never past its end (the sanitizer
  // build watches the exact-size copy); what it holds still decodes.
  std::vector<std::uint8_t> cut(data.begin(), data.begin() + 6);
  decoder.BeginField(cut.data(), cut.size());
  for (int m = 0; m < 20; ++m) {
    BlockSet got;
    decoder.DecodeMcu(got);
    if (m == 0) {
      EXPECT_EQ(got.block[0][0], mcus[0].block[0][0]);
    }
  }
}

TEST(VntdBoardEntropy, InverseTransform) {
  BoardIdct idct;
  std::uint16_t lum[64], chr[64];
  for (int k = 0; k < 64; ++k) lum[k] = static_cast<std::uint16_t>(k + 1), chr[k] = 2;
  idct.LoadTables(lum, chr);
  // DC-only: constant DC x q[0] x 4.
  BlockSet b{};
  b.block[0][0] = 10, b.block[2][0] = -7;
  b.dcOnly = 1;
  idct.Transform(b);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(b.block[0][i], 40);
    ASSERT_EQ(b.block[2][i], -56);
  }
  // A damaged table's largest step saturates a DC-only block, in both forms.
  for (auto form : {BoardIdct::Form::kPlain, BoardIdct::Form::kAvx2}) {
    if (form == BoardIdct::Form::kAvx2 && !__builtin_cpu_supports("avx2")) continue;
    BoardIdct damaged(form);
    std::uint16_t huge[64];
    std::fill_n(huge, 64, std::uint16_t{65535});
    damaged.LoadTables(huge, huge);
    BlockSet flat{};
    flat.block[0][0] = 32767, flat.block[1][0] = -32768, flat.block[2][0] = 1;
    flat.dcOnly = 1;
    damaged.Transform(flat);
    EXPECT_EQ(flat.block[0][63], 32767);
    EXPECT_EQ(flat.block[1][0], -32768);
    EXPECT_EQ(flat.block[2][5], 32767);
    EXPECT_EQ(flat.block[3][7], 0);
  }
  // The full transform of a DC-only block agrees; an AC coefficient at
  // zig-zag 1 (natural 1) with q = 2 gives a horizontal cosine.
  BlockSet full{};
  full.block[0][0] = 10;
  full.block[0][1] = 4;
  full.dcOnly = 0;
  idct.Transform(full);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const double expect = 32 * (10 / 8.0 + 0.25 * 8 * std::cos((2 * x + 1) * M_PI / 16) * std::sqrt(0.5));
      ASSERT_NEAR(full.block[0][y * 8 + x], expect, 1.0) << x << "," << y;
    }
}

// The AVX2 transform against the plain one: random coefficients and tables
// over their whole ranges (the products clamp), sparse blocks, lone
// coefficients at the extremes.
TEST(VntdBoardEntropy, Avx2InverseTransformGivesThePlainSamples) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  BoardIdct plain(BoardIdct::Form::kPlain), avx2(BoardIdct::Form::kAvx2);
  std::mt19937 rng(203);
  for (int round = 0; round < 20000; ++round) {
    if (round % 100 == 0) {
      std::uint16_t lum[64], chr[64];
      for (int k = 0; k < 64; ++k) {
        lum[k] = static_cast<std::uint16_t>(round % 200 == 0 ? rng() : 1 + rng() % 64);
        chr[k] = static_cast<std::uint16_t>(round % 300 == 0 ? 65535 : 1 + rng() % 255);
      }
      plain.LoadTables(lum, chr);
      avx2.LoadTables(lum, chr);
    }
    BlockSet a{};
    for (auto& block : a.block) {
      switch (round % 4) {
        case 0:
          for (auto& v : block) v = static_cast<std::int16_t>(rng());
          break;
        case 1:
          for (int i = 0; i < 6; ++i) block[rng() % 64] = static_cast<std::int16_t>(static_cast<int>(rng() % 2001) - 1000);
          break;
        case 2:
          block[rng() % 64] = static_cast<std::int16_t>((rng() & 1) ? 32767 : -32768);
          break;
        default:
          for (auto& v : block) v = static_cast<std::int16_t>((rng() & 1) ? 32767 : -32768);
      }
    }
    a.dcOnly = round % 97 == 0 ? 1 : 0;
    BlockSet b = a;
    plain.Transform(a);
    avx2.Transform(b);
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(std::memcmp(a.block[k], b.block[k], sizeof a.block[k]), 0) << "round " << round << " block " << k;
  }
}

// The SSE2 and AVX2 block coders against the plain one: sparse and dense
// blocks, values past the baseline ranges (clamped), long zero runs, the last
// position.
class VntdBlockCoderForms : public testing::TestWithParam<BoardJpegEncoder::Form> {};

TEST_P(VntdBlockCoderForms, GiveThePlainWords) {
  const BoardJpegEncoder::Form form = GetParam();
  if (form == BoardJpegEncoder::Form::kAvx2 &&
      !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && vantor::win::HasLzcnt()))
    GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(7202);
  for (int round = 0; round < 300; ++round) {
    std::vector<BlockSet> mcus(40);
    for (BlockSet& m : mcus)
      for (auto& block : m.block) {
        switch (rng() % 5) {
          case 0:
            for (auto& v : block) v = static_cast<std::int16_t>(rng());
            break;
          case 1:
            for (int i = 0; i < 5; ++i) block[rng() % 64] = static_cast<std::int16_t>(static_cast<int>(rng() % 61) - 30);
            break;
          case 4:  // every value size, densely
            for (auto& v : block) v = static_cast<std::int16_t>((static_cast<int>(rng() % 2047) - 1023) >> (rng() % 11));
            break;
          case 2:
            block[63] = static_cast<std::int16_t>(static_cast<int>(rng() % 2001) - 1000);
            break;
          default:
            block[0] = static_cast<std::int16_t>(rng());
        }
      }
    const std::vector<std::uint8_t> whole = EncodeMcus(mcus, BoardJpegEncoder(BoardJpegEncoder::Form::kPlain));
    ASSERT_EQ(whole, EncodeMcus(mcus, BoardJpegEncoder(form))) << "round " << round;
    // Short of room, near the end or from the start: the same words up to the
    // same point and the same overflow.
    const std::size_t room = round % 2 ? whole.size() - 4 * (rng() % 300) % whole.size() : rng() % 64;
    std::vector<std::uint8_t> a(room + 16, 0xAB), b(room + 16, 0xAB);
    BoardJpegEncoder plain(BoardJpegEncoder::Form::kPlain), sse2(form);
    ASSERT_TRUE(plain.BuildTables() && sse2.BuildTables());
    plain.BeginField(a.data(), room);
    sse2.BeginField(b.data(), room);
    for (const BlockSet& m : mcus) plain.EncodeMcu(m), sse2.EncodeMcu(m);
    plain.Flush();
    sse2.Flush();
    ASSERT_EQ(plain.Overflowed(), sse2.Overflowed()) << "round " << round;
    ASSERT_EQ(plain.BytesWritten(), sse2.BytesWritten()) << "round " << round;
    ASSERT_EQ(a, b) << "round " << round;  // nothing written past the room
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, VntdBlockCoderForms,
                         testing::Values(BoardJpegEncoder::Form::kSse2, BoardJpegEncoder::Form::kAvx2),
                         [](const auto& info) { return info.param == BoardJpegEncoder::Form::kSse2 ? "Sse2" : "Avx2"; });

}  // namespace
}  // namespace vntd

namespace vntd {
namespace {

// The table decoder against the plain one, MCU by MCU: coded fields of every
// density (values up to the widest, long runs), the same cut short, random
// bytes (damaged and long codes, bad runs) and fields of odd sizes; the
// coefficients, the DC-only mark and the end of the data must agree.
class VntdTableDecoderForms : public testing::TestWithParam<BoardJpegDecoder::Form> {};

TEST_P(VntdTableDecoderForms, GiveThePlainCoefficients) {
  const BoardJpegDecoder::Form form = GetParam();
  if (form == BoardJpegDecoder::Form::kTableAvx2 && !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")))
    GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(5150);
  auto check = [form](const std::vector<std::uint8_t>& data, std::size_t size, int mcus, int round) {
    BoardJpegDecoder plain(BoardJpegDecoder::Form::kPlain), table(form);
    ASSERT_TRUE(plain.BuildTables());
    ASSERT_TRUE(table.BuildTables());
    // An exact-size copy: the sanitizer build sees any read past it.
    const std::vector<std::uint8_t> exact(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
    plain.BeginField(exact.data(), exact.size());
    table.BeginField(exact.data(), exact.size());
    for (int m = 0; m < mcus; ++m) {
      BlockSet a, b;
      std::memset(a.block, 0x55, sizeof a.block);  // the decoders clear the blocks
      std::memset(b.block, 0x55, sizeof b.block);
      plain.DecodeMcu(a);
      table.DecodeMcu(b);
      ASSERT_EQ(std::memcmp(a.block, b.block, sizeof a.block), 0) << "round " << round << " mcu " << m;
      ASSERT_EQ(a.dcOnly, b.dcOnly) << "round " << round << " mcu " << m;
      ASSERT_EQ(plain.Exhausted(), table.Exhausted()) << "round " << round << " mcu " << m;
    }
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<BlockSet> mcus(30);
    const int density = round % 5;
    for (BlockSet& m : mcus)
      for (auto& block : m.block) {
        block[0] = static_cast<std::int16_t>(static_cast<int>(rng() % 4095) - 2047);
        for (int i = 1; i < 64; ++i) {
          const bool set = density == 0 ? rng() % 30 == 0 : (density == 1 ? rng() % 2 == 0 : rng() % 6 == 0);
          if (!set) continue;
          const int width = 1 + static_cast<int>(rng() % 10);  // value sizes 1..10
          const int magnitude = (1 << (width - 1)) + static_cast<int>(rng() % (1u << (width - 1)));
          block[i] = static_cast<std::int16_t>(rng() & 1 ? magnitude : -magnitude);
        }
        if (density == 4) block[63] = static_cast<std::int16_t>(rng() & 1 ? 1023 : -1023);
      }
    std::vector<std::uint8_t> data = EncodeMcus(mcus);
    switch (round % 4) {
      case 0:
        check(data, data.size(), 40, round);  // ten MCUs past the end
        break;
      case 1:
        check(data, data.size() * (rng() % 100) / 100 | 1, 32, round);  // cut at an odd byte
        break;
      case 2:
        for (int flips = 0; flips < 3; ++flips) data[rng() % data.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        check(data, data.size(), 32, round);
        break;
      default:
        for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
        check(data, data.size(), 32, round);
    }
  }
  // All 1-bits (no valid AC code of 16 ones) and all 0-bits, and no data.
  check(std::vector<std::uint8_t>(64, 0xFF), 64, 8, -1);
  check(std::vector<std::uint8_t>(64, 0x00), 64, 8, -2);
  check(std::vector<std::uint8_t>(2, 0x00), 0, 4, -3);
}

INSTANTIATE_TEST_SUITE_P(Forms, VntdTableDecoderForms,
                         testing::Values(BoardJpegDecoder::Form::kTable, BoardJpegDecoder::Form::kTableAvx2),
                         [](const auto& info) { return info.param == BoardJpegDecoder::Form::kTable ? "Table" : "TableAvx2"; });

}  // namespace
}  // namespace vntd
