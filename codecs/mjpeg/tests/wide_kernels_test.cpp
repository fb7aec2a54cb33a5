// The wide (AVX2, BMI) forms against the forms they stand in for, bit for bit,
// on random and edge inputs. Skipped where the processor has no wide forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/mjpeg/engine/entropy_decoder.h"
#include "codecs/mjpeg/engine/forward_kernels.h"
#include "codecs/mjpeg/engine/huffman_encoder.h"
#include "codecs/mjpeg/engine/huffman_tables.h"
#include "codecs/mjpeg/engine/inverse_kernels.h"
#include "codecs/mjpeg/engine/kernel_select.h"

namespace kvmj {
namespace {

#define SKIP_WITHOUT_WIDE_FORMS() \
  if (!HasWideKernels()) GTEST_SKIP() << "no AVX2/BMI2 on this processor"

struct Record {
  explicit Record(int blocks) : area(64 * 8 + 16), rec{Aligned(), static_cast<std::uint16_t>(blocks), nullptr} {}
  std::int16_t* Aligned() {
    auto at = reinterpret_cast<std::uintptr_t>(area.data());
    return reinterpret_cast<std::int16_t*>((at + 31) & ~std::uintptr_t{31});
  }
  std::vector<std::int16_t> area;
  McuBlocks rec;
};

FieldParams Field(const std::uint8_t (&sampling)[6], int tables, const std::int16_t* reciprocals) {
  FieldParams p{};
  std::memcpy(p.sampling, sampling, 6);
  p.tableCount = static_cast<std::uint8_t>(tables);
  p.reciprocals = reciprocals;
  return p;
}

// Blocks of the kinds that reach the DCT: random samples across the whole
// range of 8 x level-shifted 8-bit samples, the extremes, flat blocks, stripes
// and checkerboards of the extremes; and random 16-bit values beyond it.
void FillBlock(std::mt19937& rng, int kind, std::int16_t* b) {
  std::uniform_int_distribution<int> sample(-128, 127), any(-32768, 32767);
  for (int n = 0; n < 64; ++n) {
    const int x = n % 8, y = n / 8;
    int v = 0;
    switch (kind % 7) {
      case 0: v = 8 * sample(rng); break;
      case 1: v = (x + y) % 2 ? -1024 : 1016; break;
      case 2: v = x < 4 ? -1024 : 1016; break;
      case 3: v = y % 2 ? 1016 : -1024; break;
      case 4: v = kind % 2 ? -1024 : 1016; break;
      case 5: v = any(rng); break;
      default: v = 8 * (sample(rng) / 32 * 32); break;
    }
    b[n] = static_cast<std::int16_t>(v);
  }
}

// Each family's chain of forward kernels and the one-pass form that stands in for it.
struct ForwardFamily {
  const char* name;
  int (*dct)(McuBlocks*);
  int (*reorder)(McuBlocks*);
  int (*quantise)(const FieldParams*, McuBlocks*);
  int (*wide)(const FieldParams*, McuBlocks*);
  bool anyInput;  // beyond +-1024 too (the plain DCT wraps where the SIMD one saturates)
};
const ForwardFamily kForwardFamilies[] = {
    {"SSE2 row", FdctMcu_MMX, ZigZagReorder_SSE, Quantise_SSE2, FdctReorderQuantise_AVX2, true},
    {"plain", FdctMcu, ZigZagReorder, Quantise, FdctReorderQuantisePlain_AVX2, false}};

TEST(KvmjWideKernels, ForwardPassesGiveTheirFamilysResults) {
  SKIP_WITHOUT_WIDE_FORMS();
  for (const ForwardFamily& family : kForwardFamilies) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> step(1, 255);
  const std::uint8_t s422[6] = {2, 1, 1, 1, 1, 1}, s420[6] = {2, 2, 1, 1, 1, 1}, s444[6] = {1, 1, 1, 1, 1, 1};
  const std::uint8_t* samplings[] = {s422, s420, s444};
  for (int round = 0; round < 3000; ++round) {
    alignas(16) std::int16_t reciprocals[128];
    for (int k = 0; k < 128; ++k) {
      const int q = round % 5 == 0 ? (round / 5) % 2 + 1 : (round % 5 == 1 ? 255 : step(rng));
      reciprocals[k] = static_cast<std::int16_t>(32767 / q);
    }
    const std::uint8_t (&sampling)[6] = *reinterpret_cast<const std::uint8_t(*)[6]>(samplings[round % 3]);
    const FieldParams p = Field(sampling, round % 11 == 0 ? 1 : 2, reciprocals);
    const int blocks = 1 + round % 8;  // odd counts leave a lone block; 5 .. 8 pass the MCU's own
    Record want(blocks), got(blocks);
    for (int b = 0; b < blocks; ++b) {
      const int kind = round + b;
      FillBlock(rng, family.anyInput || kind % 7 != 5 ? kind : 0, want.rec.coefficients + 64 * b);
    }
    std::memcpy(got.rec.coefficients, want.rec.coefficients, 64 * blocks * sizeof(std::int16_t));
    family.dct(&want.rec);
    family.reorder(&want.rec);
    family.quantise(&p, &want.rec);
    NoMcuStage(&got.rec);
    family.wide(&p, &got.rec);
    ASSERT_EQ(0, std::memcmp(want.rec.coefficients, got.rec.coefficients, 64 * blocks * sizeof(std::int16_t)))
        << family.name << ", round " << round << ", " << blocks << " blocks";
  }
  }
}

struct InverseFamily {
  const char* name;
  int (*dequantise)(const FieldParams*, McuBlocks*);
  int (*reorder)(McuBlocks*);
  int (*inverse)(McuBlocks*);
  int (*wide)(const FieldParams*, McuBlocks*);
};
const InverseFamily kInverseFamilies[] = {
    {"SSE2 row", Dequantise_SSE2, ZigZagToNatural_SSE, InverseDctMcu_SSE2, DequantiseReorderInverse_AVX2},
    {"plain", Dequantise, ZigZagToNatural, InverseDctMcu, DequantiseReorderInversePlain_AVX2}};

TEST(KvmjWideKernels, InversePassesGiveTheirFamilysResults) {
  SKIP_WITHOUT_WIDE_FORMS();
  for (const InverseFamily& family : kInverseFamilies) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> step(1, 255), any(-32768, 32767);
  const std::uint8_t s422[6] = {2, 1, 1, 1, 1, 1}, s420[6] = {2, 2, 1, 1, 1, 1}, s444[6] = {1, 1, 1, 1, 1, 1};
  const std::uint8_t* samplings[] = {s422, s420, s444};
  alignas(16) std::int16_t quant[256];
  for (int round = 0; round < 3000; ++round) {
    // Tables hold 8 x the quantiser; a few rounds take any 16-bit entries.
    for (int k = 0; k < 256; ++k)
      quant[k] = static_cast<std::int16_t>(round % 9 == 0 ? any(rng) : 8 * (round % 7 == 0 ? 1 : step(rng)));
    const std::uint8_t (&sampling)[6] = *reinterpret_cast<const std::uint8_t(*)[6]>(samplings[round % 3]);
    FieldParams p = Field(sampling, 2, nullptr);
    p.quant = quant;
    const int blocks = 1 + round % 8;
    Record want(blocks), got(blocks);
    // Zig-zag ordered coefficients: DC only, the first few (the short transform),
    // sparse across the block, dense, the extremes, and any 16-bit values.
    for (int b = 0; b < blocks; ++b) {
      std::int16_t* c = want.rec.coefficients + 64 * b;
      const int kind = (round + 3 * b) % 6, range = kind == 5 ? 32767 : (round % 2 ? 40 : 1023);
      std::uniform_int_distribution<int> value(-range, range);
      for (int k = 0; k < 64; ++k) {
        int v = 0;
        switch (kind) {
          case 0: v = k == 0 ? value(rng) : 0; break;
          case 1: v = k < 10 ? value(rng) : 0; break;
          case 2: v = rng() % 6 == 0 ? value(rng) : 0; break;
          case 3: v = (k + round) % 2 ? 1023 : -1023; break;
          default: v = value(rng); break;
        }
        c[k] = static_cast<std::int16_t>(v);
      }
    }
    std::memcpy(got.rec.coefficients, want.rec.coefficients, 64 * blocks * sizeof(std::int16_t));
    family.dequantise(&p, &want.rec);
    family.reorder(&want.rec);
    family.inverse(&want.rec);
    family.wide(&p, &got.rec);
    ASSERT_EQ(0, std::memcmp(want.rec.coefficients, got.rec.coefficients, 64 * blocks * sizeof(std::int16_t)))
        << family.name << ", round " << round << ", " << blocks << " blocks";
  }
  }
}

std::vector<std::uint8_t> Code(HuffmanEncoder& coder, const FieldParams& p, std::vector<std::int16_t>& blocks,
                               std::size_t room, bool* overflowed) {
  std::vector<std::uint8_t> out(room);
  coder.SetOutput(out.data(), out.data() + out.size());
  coder.BeginField(&p);
  for (std::size_t at = 0; at < blocks.size(); at += 256) {
    McuBlocks m{blocks.data() + at, 4, nullptr};
    coder.CodeMcu(&m);
  }
  coder.FinishField();
  *overflowed = coder.Overflowed();
  out.resize(coder.BytesWritten());
  return out;
}

TEST(KvmjWideKernels, HuffmanCoderGivesTheMmxCodersBytes) {
  SKIP_WITHOUT_WIDE_FORMS();
  static std::uint32_t luma[256], chroma[256];
  BuildAcCodeTable(false, luma);
  BuildAcCodeTable(true, chroma);
  const std::uint8_t s422[6] = {2, 1, 1, 1, 1, 1};
  FieldParams p = Field(s422, 2, nullptr);
  p.acCodes[0] = luma;
  p.acCodes[1] = chroma;
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    // Quantised coefficients: sparse or dense, small or past the tables' range
    // (clamped by both), runs of zeros long enough for ZRL codes, and DC steps
    // past 2047; the whole 16-bit range in some rounds.
    const int mcus = 1 + round % 40;
    std::vector<std::int16_t> blocks(static_cast<std::size_t>(mcus) * 256);
    const int range = round % 4 == 0 ? 32767 : (round % 4 == 1 ? 1100 : (round % 4 == 2 ? 60 : 3));
    const int density = 1 + round % 13;
    std::uniform_int_distribution<int> value(-range, range);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const int k = static_cast<int>(i % 64);
      if (k == 0)
        blocks[i] = static_cast<std::int16_t>(round % 5 == 0 ? (i / 64 % 2 ? 2040 : -2040) : value(rng));
      else if (round % 17 == 3)
        blocks[i] = static_cast<std::int16_t>(k == 63 ? value(rng) | 1 : 0);
      else
        blocks[i] = static_cast<std::int16_t>(rng() % density == 0 ? value(rng) : 0);
    }
    // Plenty of room, and (every third round) too little, where both stop alike.
    const std::size_t room = round % 3 == 2 ? 16 + rng() % (blocks.size() / 4 + 1) : blocks.size() * 8 + 64;
    HuffmanEncoderMmx mmx;
    HuffmanEncoderAvx2 wide;
    bool o1 = false, o2 = false;
    const auto want = Code(mmx, p, blocks, room, &o1);
    const auto got = Code(wide, p, blocks, room, &o2);
    ASSERT_EQ(o1, o2) << "round " << round;
    ASSERT_EQ(want, got) << "round " << round;
    // The coder starts the next field afresh: a second field gives the same bytes.
    const auto again = Code(wide, p, blocks, room, &o2);
    ASSERT_EQ(want, again) << "round " << round;
  }
}

// `want` and `got` decode the same streams: garbage, coded fields, coded fields
// cut short. Every MCU gives the same answer and coefficients; after the first
// failure (the plain family's forms report damage) the field is over.
template <typename Want, typename Got>
void DecodersAgree(bool sameReadPosition) {
  static std::uint32_t luma[256], chroma[256];
  BuildAcCodeTable(false, luma);
  BuildAcCodeTable(true, chroma);
  const std::uint8_t s422[6] = {2, 1, 1, 1, 1, 1};
  FieldParams p = Field(s422, 2, nullptr);
  p.acCodes[0] = luma;
  p.acCodes[1] = chroma;
  const DecoderTables& tables = SharedDecoderTables();
  p.acLookup[0] = tables.lumaAc;
  p.acLookup[2] = tables.chromaAc;
  std::mt19937 rng(13);
  for (int round = 0; round < 600; ++round) {
    constexpr int kMcus = 30;
    std::vector<std::uint8_t> stream;
    if (round % 3 == 0) {
      // Garbage: random bytes, some runs of 0xFF, markers and 1-bits.
      stream.resize(rng() % 3000);
      for (auto& b : stream) b = static_cast<std::uint8_t>(rng() % 5 == 0 ? 0xFF : rng());
    } else {
      // A coded field (values within and past the tables' range), cut short in some rounds.
      std::vector<std::int16_t> blocks(kMcus * 256);
      const int range = round % 2 ? 40 : 1023, density = 1 + round % 9;
      std::uniform_int_distribution<int> value(-range, range);
      for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<std::int16_t>(i % 64 == 0 || rng() % density == 0 ? value(rng) : 0);
      HuffmanEncoderMmx coder;
      bool overflowed = false;
      stream = Code(coder, p, blocks, blocks.size() * 8 + 64, &overflowed);
      if (round % 5 == 1) stream.resize(rng() % (stream.size() + 1));
    }
    Want want;
    Got got;
    for (EntropyDecoderStage* d : {static_cast<EntropyDecoderStage*>(&want), static_cast<EntropyDecoderStage*>(&got)}) {
      d->SetInput(stream.data(), stream.data() + stream.size());
      d->ResetForField(&p);
    }
    Record a(4), b(4);
    bool failed = false;
    for (int m = 0; m < kMcus && !failed; ++m) {
      const int r = want.DecodeMcu(&a.rec);
      ASSERT_EQ(r, got.DecodeMcu(&b.rec)) << "round " << round << ", MCU " << m;
      ASSERT_EQ(0, std::memcmp(a.rec.coefficients, b.rec.coefficients, 4 * 64 * sizeof(std::int16_t)))
          << "round " << round << ", MCU " << m;
      failed = r != 0;
    }
    if (failed) continue;
    EXPECT_EQ(want.Truncated(), got.Truncated()) << "round " << round;
    if (sameReadPosition) {
      EXPECT_EQ(want.FieldEndOffset(), got.FieldEndOffset()) << "round " << round;
    }
  }
}

TEST(KvmjWideKernels, EntropyDecoderGivesTheSse2StagesCoefficients) {
  SKIP_WITHOUT_WIDE_FORMS();
  DecodersAgree<EntropyDecoderSse2, EntropyDecoderAvx2>(true);
}

// The plain stage reads 16 bits at a time, the wide one 32: only where they stop reading differs.
TEST(KvmjWideKernels, PlainFamilysEntropyDecoderGivesThePlainStagesCoefficientsAndFailures) {
  SKIP_WITHOUT_WIDE_FORMS();
  DecodersAgree<EntropyDecoderStage, EntropyDecoderPlainAvx2>(false);
}

}  // namespace
}  // namespace kvmj
