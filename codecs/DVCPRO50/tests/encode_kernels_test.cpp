// The encoder's faster forms against the plain forms they replace, bit for
// bit, and whole frames against the bytes the encoder wrote before them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/DVCPRO50/engine/dct_classifier.h"
#include "codecs/DVCPRO50/engine/dv_compressor.h"
#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/DVCPRO50/engine/segment_encoder.h"
#include "dv_test_support.h"

namespace kvdv {
namespace {

bool SameAmplitudes(const QuantisedBlock& a, const QuantisedBlock& b) {
  return a.coded == b.coded && std::memcmp(a.amplitude, b.amplitude, sizeof a.amplitude) == 0;
}

// Every 16-bit value in every lane (and so in every area) under every class
// and number, then random blocks of the shapes the transform leaves: the
// amplitude forms, and the AVX2 block quantiser (also in place).
TEST(EncodeKernels, QuantiserFormsGiveThePlainBytesOverTheWholeDomain) {
  InitDvTables();
  const bool avx2 = __builtin_cpu_supports("avx2");
  alignas(16) std::int16_t values[64], plainValues[64], wideValues[64];
  QuantisedBlock plain, wide, wider;
  for (int cls = 0; cls < 4; ++cls)
    for (int qno = 0; qno < 16; ++qno) {
      BlockRecord block{values, static_cast<std::uint32_t>(cls) << 8, nullptr, nullptr};
      for (int base = 0; base < 65536; ++base) {
        // Lane i holds base + 1021 i (wrapping): over all bases each lane takes every value.
        for (int i = 0; i < 64; ++i) values[i] = static_cast<std::int16_t>(base + 1021 * i);
        QuantiseAmplitudes(plain, block, qno);
        QuantiseAmplitudesSse2(wide, block, qno);
        ASSERT_TRUE(SameAmplitudes(plain, wide)) << "class " << cls << " number " << qno << " from " << base;
        if (!avx2) continue;
        QuantiseAmplitudesAvx2(wider, block, qno);
        ASSERT_TRUE(SameAmplitudes(plain, wider)) << "AVX2 class " << cls << " number " << qno << " from " << base;
        QuantiseBlock(plainValues, block, qno);
        QuantiseBlockAvx2(wideValues, block, qno);
        ASSERT_EQ(std::memcmp(plainValues, wideValues, sizeof values), 0) << "class " << cls << " number " << qno;
      }
    }
  std::mt19937 rng(2718);
  std::uniform_int_distribution<int> small(0, 300), any(0, 65535);
  for (int n = 0; n < 20000; ++n) {
    const int cls = n & 3, qno = (n >> 2) & 15;
    BlockRecord block{values, static_cast<std::uint32_t>(cls) << 8, nullptr, nullptr};
    for (int i = 0; i < 64; ++i) {
      const int pick = static_cast<int>(rng() % 8);
      values[i] = static_cast<std::int16_t>(pick < 5 ? 0 : pick < 7 ? small(rng) : any(rng));
    }
    QuantiseAmplitudes(plain, block, qno);
    QuantiseAmplitudesSse2(wide, block, qno);
    ASSERT_TRUE(SameAmplitudes(plain, wide)) << n;
    if (!avx2) continue;
    QuantiseAmplitudesAvx2(wider, block, qno);
    ASSERT_TRUE(SameAmplitudes(plain, wider)) << "AVX2 " << n;
    QuantiseBlock(plainValues, block, qno);
    QuantiseBlockAvx2(values, block, qno);  // in place, as the segment quantiser runs it
    ASSERT_EQ(std::memcmp(plainValues, values, sizeof values), 0) << "AVX2 in place " << n;
  }
}

// The count from the amplitudes (escapes folded into one table) against the
// plain block count, over sparse, dense, long-run and escape-heavy blocks.
TEST(EncodeKernels, AmplitudeCountsAgreeWithThePlainBlockCount) {
  testing::EnsureCodecHeap();
  InitDvTables();
  SegmentEncoder encoder;
  ASSERT_TRUE(encoder.Init(0));
  std::mt19937 rng(99);
  alignas(16) std::int16_t values[64];
  QuantisedBlock q;
  for (int n = 0; n < 40000; ++n) {
    const int cls = n & 3, qno = (n >> 2) & 15, density = 1 + (n >> 6) % 16;
    std::memset(values, 0, sizeof values);
    values[0] = static_cast<std::int16_t>(rng());
    for (int i = 1; i < 64; ++i) {
      if (static_cast<int>(rng() % 16) >= density) continue;
      // Amplitudes past each run's own codes, and past 255.
      values[i] = static_cast<std::int16_t>(rng() % (n % 3 == 0 ? 40 : n % 3 == 1 ? 600 : 32768));
    }
    BlockRecord block{values, static_cast<std::uint32_t>(cls) << 8, nullptr, nullptr};
    QuantiseAmplitudes(q, block, qno);
    ASSERT_EQ(CodedBits(q), encoder.CountBlockBits(block, qno)) << n;
  }
}

// The paired AVX2 transform against the plain 8-8 and 2-4-8 transforms: the
// readers' range, small values, the extremes (saturating every stage) and
// lone values at every position.
TEST(EncodeKernels, Avx2PairedTransformGivesThePlainValues) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(248);
  alignas(16) std::int16_t in[64], plain88[64], plain248[64], wide88[64], wide248[64];
  for (int n = 0; n < 100000; ++n) {
    const int kind = n % 5;
    for (int i = 0; i < 64; ++i) {
      const unsigned v = rng();
      in[i] = static_cast<std::int16_t>(kind == 0   ? static_cast<int>(v % 3601) - 1800
                                        : kind == 1 ? static_cast<int>(v % 41) - 20
                                        : kind == 2 ? ((v & 1) ? 32767 : -32768)
                                        : kind == 3 ? (i == (n / 5) % 64 ? static_cast<int>(v & 0xFFFF) - 32768 : 0)
                                                    : static_cast<int>(v & 0xFFFF) - 32768);
    }
    std::memcpy(plain88, in, sizeof in);
    std::memcpy(plain248, in, sizeof in);
    std::memcpy(wide88, in, sizeof in);
    std::memset(wide248, 0x55, sizeof wide248);
    ForwardDct88(plain88);
    ForwardDct248(plain248);
    ForwardDctBothAvx2(wide88, wide248);
    ASSERT_EQ(std::memcmp(plain88, wide88, sizeof in), 0) << "8-8, block " << n;
    ASSERT_EQ(std::memcmp(plain248, wide248, sizeof in), 0) << "2-4-8, block " << n;
  }
}

// The AVX2 scan order and split against the plain ones in both modes, with
// and without signs, into a separate buffer and in place: distinct values at
// every position show where each lands; the extremes saturate.
TEST(EncodeKernels, Avx2ScanSplitGivesThePlainValues) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  InitDvTables();
  std::mt19937 rng(64);
  alignas(16) std::int16_t block[64], plain[64], wide[64];
  alignas(16) std::uint16_t plainSigns[64], wideSigns[64];
  for (int n = 0; n < 20000; ++n) {
    for (int i = 0; i < 64; ++i) {
      const unsigned v = rng();
      block[i] = static_cast<std::int16_t>(n == 0   ? i * 1021 - 32768
                                           : n % 4 == 1 ? ((v & 1) ? 32767 : -32768)
                                           : n % 4 == 2 ? static_cast<int>(v % 41) - 20
                                                        : static_cast<int>(v));
    }
    for (int mode = 0; mode < 2; ++mode) {
      const bool withSigns = (n & 2) != 0;
      const int a = ScanSplit(block, mode, plain, withSigns ? plainSigns : nullptr);
      std::memcpy(wide, block, sizeof block);  // in place
      const int b = ScanSplitAvx2(wide, mode, wide, withSigns ? wideSigns : nullptr);
      ASSERT_EQ(a, b) << "largest AC, mode " << mode << " block " << n;
      ASSERT_EQ(std::memcmp(plain, wide, sizeof plain), 0) << "mode " << mode << " block " << n;
      if (withSigns) {
        ASSERT_EQ(std::memcmp(plainSigns, wideSigns, sizeof plainSigns), 0) << mode << " " << n;
      }
    }
  }
}

// A picture that needs every number, both transforms, escapes and the
// placement passes: gradients, hard edges, flat areas and noise, stored bottom-up.
std::vector<std::uint8_t> Picture(int lines) {
  std::vector<std::uint8_t> rgb(720u * lines * 3);
  std::mt19937 rng(lines);
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < 720; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * 720 + x) * 3];
      const int band = x / 90;
      for (int c = 0; c < 3; ++c) {
        int v;
        switch (band) {
          case 0: v = (x * 3 + y * (c + 1)) & 255; break;                 // gradients
          case 1: v = ((x / 3 + y / 5) & 1) ? 235 : 16; break;            // a fine checker
          case 2: v = 128; break;                                         // flat
          case 3: v = static_cast<int>(rng() & 255); break;               // noise
          case 4: v = (y & 1) ? 250 : 5; break;                           // the fields differ
          case 5: v = (x * y + c * 77) & 255; break;
          case 6: v = static_cast<int>(rng() % 24) + 100 + c * 10; break;  // mild noise
          default: v = ((x ^ y) & 16) ? 200 : 40;
        }
        p[c] = static_cast<std::uint8_t>(v);
      }
    }
  return rgb;
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Whatever forms this processor picks, the frames are the bytes the plain
// encoder wrote before the faster forms came (hashes recorded then); so are
// those of two threads sharing the frames, however the segments fall between
// them, frame after frame (each thread's encoder keeps its last number).
TEST(EncodeKernels, FramesKeepThePlainEncodersBytes) {
  testing::EnsureCodecHeap();
  struct Case {
    DWORD kind;
    int lines;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {kFourCC_KVDV, 480, 8194987742568281034ull},
      {kFourCC_KVDV, 576, 1276193325358081191ull},
      {kFourCC_KV25, 576, 781177798035777072ull},
  };
  for (const Case& c : cases)
    for (int threads : {1, 2}) {
      DVCompressor* compressor = CreateDVCompressor(c.kind, c.lines);
      ASSERT_NE(compressor, nullptr);
      BITMAPINFOHEADER in{40, 720, c.lines, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, out = in;
      out.biCompression = c.kind;
      ASSERT_TRUE(compressor->Begin(&in, 0, threads == 2, threads));
      ASSERT_EQ(compressor->HasSecondThread(), threads == 2);
      const std::vector<std::uint8_t> picture = Picture(c.lines);
      for (int n = 0; n < (threads == 2 ? 4 : 1); ++n) {
        std::vector<std::uint8_t> frame(compressor->FrameBytes());
        ASSERT_TRUE(compressor->Compress(&in, picture.data(), &out, frame.data(), nullptr, nullptr));
        EXPECT_EQ(Fnv1a(frame), c.hash) << std::hex << "kind " << c.kind << std::dec << " lines " << c.lines
                                        << " threads " << threads << " frame " << n;
      }
      DeleteDVCompressor(compressor);
    }
}

}  // namespace
}  // namespace kvdv
