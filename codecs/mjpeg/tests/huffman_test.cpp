// The Huffman coders (plain and 64-bit, byte for byte the same) and the entropy
// decoders of every family, on hand-made bit strings and on each other's output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/mjpeg/engine/entropy_decoder.h"
#include "codecs/mjpeg/engine/huffman_encoder.h"
#include "codecs/mjpeg/engine/huffman_tables.h"

namespace kvmj {
namespace {

// Writes expected bit strings by hand from the AC code tables and checks the coders against them,
// then has the decoders read such strings and the coders' own output. Tables spells codes as text,
// fieldOf describes a field's components, code runs a coder over whole MCUs and pack turns text
// into stuffed bytes. A coder or decoder gets its buffer first, then the field, then one call for
// each MCU, and it carries the DC prediction from one MCU to the next until another field begins.
struct Tables {
  Tables() {
    BuildAcCodeTable(false, luma);
    BuildAcCodeTable(true, chroma);
  }
  std::string Code(bool isChroma, int run, int size) const {
    // An entry keeps the code in its low 16 bits and the code's length above them, and is found by
    // size x 16 + run. Run 15 with size 0 is the code for sixteen zeros.
    const std::uint32_t e = (isChroma ? chroma : luma)[size * 16 + run];
    return Bits(e & 0xFFFF, static_cast<int>(e >> 16));
  }
  // The low n bits of v, highest first: Bits(5, 4) is 0101.
  static std::string Bits(unsigned v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += (v >> i) & 1 ? '1' : '0';
    return s;
  }
  std::uint32_t luma[256], chroma[256];
};
const Tables& tables() {
  // Built on first use and kept for the rest of the program, so the pointers that fieldOf stores
  // stay valid.
  static const Tables t;
  return t;
}

FieldParams fieldOf(int y, int cb, int cr) {
  // The three counts are the blocks of each component in an MCU. A count of 0 drops the component,
  // which lets a test code a single luma or chroma block.
  FieldParams p{};
  p.fieldCount = 2;
  const std::uint8_t s[6] = {static_cast<std::uint8_t>(y), 1, static_cast<std::uint8_t>(cb), 1,
                             static_cast<std::uint8_t>(cr), 1};
  std::memcpy(p.sampling, s, 6);
  p.acCodes[0] = tables().luma;
  p.acCodes[1] = tables().chroma;
  const DecoderTables& d = SharedDecoderTables();
  p.acLookup[0] = d.lumaAc;
  p.acLookup[2] = d.chromaAc;
  return p;
}

// Codes the MCUs (blocks of 64 in zig-zag order) with the coder; the field's bytes.
std::vector<std::uint8_t> code(HuffmanEncoder& coder, const FieldParams& p, std::vector<std::int16_t> blocks) {
  // Enough for any input: an AC coefficient takes at most a 16-bit code and 10 value bits, less
  // than 4 bytes, and stuffing can at most double that.
  std::vector<std::uint8_t> out(blocks.size() * 8 + 64);
  coder.SetOutput(out.data(), out.data() + out.size());
  coder.BeginField(&p);
  const int perMcu = 64 * (LumaBlocks(p) + CbBlocks(p) + CrBlocks(p));
  // The blocks must fill whole MCUs, since each step hands over perMcu values without looking at
  // what is left.
  for (std::size_t at = 0; at < blocks.size(); at += perMcu) {
    McuBlocks m{blocks.data() + at, static_cast<std::uint16_t>(perMcu / 64), nullptr};
    coder.CodeMcu(&m);
  }
  coder.FinishField();
  out.resize(coder.BytesWritten());
  return out;
}

// A bit string packed into bytes, completed with 1-bits, every 0xFF stuffed.
std::vector<std::uint8_t> pack(std::string bits) {
  while (bits.size() % 8) bits += '1';
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
    // A zero byte after 0xFF keeps coded data from looking like a marker.
    if (out.back() == 0xFF) out.push_back(0);
  }
  return out;
}

// Entries are pairs of zig-zag position and value; the rest of the block stays zero.
std::vector<std::int16_t> block(std::initializer_list<std::pair<int, int>> entries) {
  std::vector<std::int16_t> b(64, 0);
  for (auto [k, v] : entries) b[k] = static_cast<std::int16_t>(v);
  return b;
}
std::vector<std::int16_t> join(std::initializer_list<std::vector<std::int16_t>> parts) {
  std::vector<std::int16_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(KvmjHuffman, CodesOfSingleBlocks) {
  const Tables& t = tables();
  const std::string zrlY = t.Code(false, 15, 0);
  struct Case { FieldParams p; std::vector<std::int16_t> blocks; std::string bits; const char* what; };
  // DC is coded as the difference from the block before, so 5 after 3 is 2: size code 011 and bits
  // 10. A negative value v is sent as the low bits of v - 1, so -3 becomes 00. Position 20 has 19
  // zeros before it, one code for sixteen and a run of 3; position 63 has 62, three such codes and
  // a run of 14, and needs no end of block.
  const Case cases[] = {
      {fieldOf(1, 0, 0), block({}), "00" "1010", "all zero: DC size 0, end of block"},
      {fieldOf(1, 0, 0), join({block({{0, 3}}), block({{0, 5}})}), "011" "11" "1010" "011" "10" "1010", "DC 5 after 3"},
      {fieldOf(0, 1, 0), block({{0, -3}}), "10" "00" "00", "Cb DC -3"},
      {fieldOf(1, 0, 0), block({{20, 1}}), "00" + zrlY + t.Code(false, 3, 1) + "1" + "1010", "19 zeros before"},
      {fieldOf(1, 0, 0), block({{63, -1}}), "00" + zrlY + zrlY + zrlY + t.Code(false, 14, 1) + "0", "no end of block"},
      {fieldOf(1, 0, 0), block({{1, 300}, {2, -700}}),
       "00" + t.Code(false, 0, 9) + Tables::Bits(300, 9) + t.Code(false, 0, 10) + Tables::Bits(-701 & 1023, 10) + "1010",
       "sizes 9 and 10"},
  };
  for (const auto& c : cases) {
    HuffmanEncoder plain;
    HuffmanEncoderMmx wide;
    const auto want = pack(c.bits);
    EXPECT_EQ(code(plain, c.p, c.blocks), want) << c.what;
    EXPECT_EQ(code(wide, c.p, c.blocks), want) << c.what;
  }
  HuffmanEncoder plain;
  // All the codes are written out here, AC included. The cases above take theirs from the tables
  // under test and would agree with a wrong entry.
  EXPECT_EQ(code(plain, fieldOf(1, 0, 0), block({{0, 1}, {1, 1}})), pack("010" "1" "00" "1" "1010"));
  EXPECT_EQ(pack("101"), std::vector<std::uint8_t>{0xBF}) << "three bits left: completed with 1-bits";
}

std::vector<std::int16_t> randomMcus(std::mt19937& rng, int mcus, int range) {
  std::vector<std::int16_t> all(static_cast<std::size_t>(mcus) * 256);
  // The sequence this distribution yields may differ between standard libraries, so the tests
  // compare coders and decoders with each other and not with recorded bytes.
  std::uniform_int_distribution<int> value(-range, range);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const int k = static_cast<int>(i % 64);
    // Half of the first coefficients and one in nine of the later ones may be non-zero, which
    // mixes dense starts with long runs of zeros.
    all[i] = static_cast<std::int16_t>(k == 0 ? value(rng) : (rng() % (k < 10 ? 2 : 9) == 0 ? value(rng) : 0));
  }
  return all;
}

// Every decoder family reads back exactly what both coders wrote.
TEST(KvmjHuffman, CodersAgreeAndEveryDecoderReadsThemBack) {
  std::mt19937 rng(104);
  const FieldParams p = fieldOf(2, 1, 1);
  // 1023 is the largest AC value that fits the 10-bit size. DC differences then reach 2046, which
  // needs size 11.
  for (int range : {3, 60, 1023}) {
    const auto mcus = randomMcus(rng, 40, range);
    HuffmanEncoder plain;
    HuffmanEncoderMmx wide;
    const auto bytes = code(plain, p, mcus);
    ASSERT_EQ(code(wide, p, mcus), bytes) << range;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] == 0xFF) {
        ASSERT_EQ(bytes[i + 1], 0) << "stuffed";
      }
    }
    EntropyDecoderStage d0;
    EntropyDecoderMmx d1;
    EntropyDecoderSse d2;
    EntropyDecoderSse2 d3;
    EntropyDecoderAmd d4;
    for (EntropyDecoderStage* d : std::initializer_list<EntropyDecoderStage*>{&d0, &d1, &d2, &d3, &d4}) {
      d->SetInput(bytes.data(), bytes.data() + bytes.size());
      d->ResetForField(&p);
      // Left uninitialised on purpose of the comparison below: DecodeMcu has to write the zeros as
      // well as the coded values.
      alignas(16) std::int16_t area[256];
      McuBlocks m{area, 4, nullptr};
      for (int n = 0; n < 40; ++n) {
        ASSERT_EQ(d->DecodeMcu(&m), 0);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(area[i], mcus[256 * n + i]) << "range " << range << " MCU " << n;
      }
      EXPECT_FALSE(d->Truncated());
    }
  }
}

// Hand-made streams the decoders must read the same way.
TEST(KvmjHuffman, DecoderEdgeStreams) {
  const Tables& t = tables();
  const FieldParams y = fieldOf(1, 0, 0);
  std::string minusOnes;
  for (int k = 1; k < 64; ++k) minusOnes += t.Code(false, 0, 1) + "0";
  const std::string zrl = t.Code(false, 15, 0);
  struct Case { std::string bits; std::vector<std::vector<std::pair<int, int>>> mcus; const char* what; };
  // In the second case three codes for sixteen zeros move from position 1 to 49, and the fourth
  // runs off the block, which ends without its own code; the next bits are the second MCU's DC. In
  // the third, the DC difference of -2047 after 2047 brings the value back to 0.
  const std::vector<Case> cases = {
      {"1110" "000000" + minusOnes, {{{0, -63}}}, "DC -63 and 63 AC of -1"},
      {"00" + zrl + zrl + zrl + zrl + "011" "11" "1010", {{}, {{0, 3}}}, "a run of 16 at 49 ends the block"},
      {"111111110" + Tables::Bits(2047, 11) + "1010" "111111110" + Tables::Bits(0, 11) + t.Code(false, 0, 10) +
           Tables::Bits(1023, 10) + "1010",
       {{{0, 2047}}, {{0, 0}, {1, 1023}}}, "sizes 11 and 10"},
  };
  for (const auto& c : cases) {
    const auto bytes = pack(c.bits);
    EntropyDecoderStage d0;
    EntropyDecoderSse d2;
    EntropyDecoderAmd d4;
    for (EntropyDecoderStage* d : std::initializer_list<EntropyDecoderStage*>{&d0, &d2, &d4}) {
      d->SetInput(bytes.data(), bytes.data() + bytes.size());
      d->ResetForField(&y);
      for (const auto& entries : c.mcus) {
        alignas(16) std::int16_t area[64];
        McuBlocks m{area, 1, nullptr};
        ASSERT_EQ(d->DecodeMcu(&m), 0) << c.what;
        std::vector<std::int16_t> want(64, 0);
        for (auto [k, v] : entries) want[k] = static_cast<std::int16_t>(v);
        // The first case is recognised by the start of its description, so changing that text
        // would lose the 63 expected values of -1.
        if (std::string(c.what).rfind("DC -63", 0) == 0)
          for (int k = 1; k < 64; ++k) want[k] = -1;
        EXPECT_EQ(std::vector<std::int16_t>(area, area + 64), want) << c.what;
      }
    }
  }
}

TEST(KvmjHuffman, DamagedStreams) {
  const Tables& t = tables();
  const FieldParams y = fieldOf(1, 0, 0);
  const std::string zrl = t.Code(false, 15, 0);
  struct Case { std::string bits; const char* what; };
  // In the second case the extra coefficient moves the position from 49 to 50. A run of sixteen at
  // 49 still ends the block, as in the test above, but at 50 it goes too far.
  for (const Case& c : {Case{"1111111110", "no luma DC code"},
                       Case{"00" + zrl + zrl + zrl + t.Code(false, 0, 1) + "1" + zrl, "a run past position 64"},
                       Case{"00" "1111111111111111", "sixteen 1-bits"}}) {
    // The zero bits that follow keep the reader supplied, so the failure is due to the bad code
    // and not to the end of the data.
    const auto bytes = pack(c.bits + std::string(64, '0'));
    alignas(16) std::int16_t area[64 + 64];
    // The marker sits right after the single block and shows whether a long run was written beyond
    // it.
    area[64] = 0x5A5A;
    McuBlocks m{area, 1, nullptr};
    EntropyDecoderStage plain;
    plain.SetInput(bytes.data(), bytes.data() + bytes.size());
    plain.ResetForField(&y);
    EXPECT_EQ(plain.DecodeMcu(&m), kDecodeFailed) << c.what;
    EntropyDecoderSse2 fast;
    fast.SetInput(bytes.data(), bytes.data() + bytes.size());
    fast.ResetForField(&y);
    EXPECT_EQ(fast.DecodeMcu(&m), 0) << "the SIMD families report nothing: " << c.what;
    EXPECT_EQ(area[64], 0x5A5A) << "nothing written past the MCU";
  }
  // Data that end early: the reader stays inside and says so.
  std::mt19937 rng(9);
  const FieldParams p = fieldOf(2, 1, 1);
  const auto mcus = randomMcus(rng, 20, 40);
  HuffmanEncoder coder;
  const auto bytes = code(coder, p, mcus);
  for (int variant = 0; variant < 2; ++variant) {
    EntropyDecoderStage plain;
    EntropyDecoderSse2 fast;
    EntropyDecoderStage* d = variant ? &fast : &plain;
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    d->SetInput(cut.data(), cut.data() + cut.size());
    d->ResetForField(&p);
    alignas(16) std::int16_t area[256];
    McuBlocks m{area, 4, nullptr};
    // The plain decoder may stop at a bad code, while the SIMD one can go through all 20 MCUs.
    // Either way the flag must be set afterwards.
    for (int n = 0; n < 20; ++n)
      if (d->DecodeMcu(&m) != 0) break;
    EXPECT_TRUE(d->Truncated()) << variant;
  }
}

TEST(KvmjHuffman, CoderOutputIsBounded) {
  std::mt19937 rng(5);
  const auto mcus = randomMcus(rng, 30, 500);
  for (int variant = 0; variant < 2; ++variant) {
    HuffmanEncoder plain;
    HuffmanEncoderMmx wide;
    HuffmanEncoder& coder = variant ? wide : plain;
    std::vector<std::uint8_t> out(600, 0xEE);
    const FieldParams p = fieldOf(2, 1, 1);
    // The coder may use 500 of the 600 bytes, and the rest keep the filler as a guard.
    coder.SetOutput(out.data(), out.data() + 500);
    coder.BeginField(&p);
    for (int n = 0; n < 30; ++n) {
      // The record takes a pointer to non-const, but the blocks are const and are used again for
      // the second coder, so CodeMcu must not write to them.
      McuBlocks m{const_cast<std::int16_t*>(mcus.data()) + 256 * n, 4, nullptr};
      // Coding goes on after the output is full. The calls have to stay harmless, because overflow
      // is asked about only after FinishField.
      coder.CodeMcu(&m);
    }
    coder.FinishField();
    EXPECT_TRUE(coder.Overflowed());
    EXPECT_LE(coder.BytesWritten(), 500u);
    EXPECT_EQ(out[500], 0xEE);
  }
}

}  // namespace
}  // namespace kvmj
