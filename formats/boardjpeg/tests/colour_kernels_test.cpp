// The colour coder's MCU kernels: the SSE2 form gives the portable form's
// values bit for bit, on MCUs and coefficient blocks that reach the ends of
// every range its 16-bit lanes hold; and the coder's quantiser multipliers
// divide exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "formats/boardjpeg/colour_kernels.h"
#include "formats/boardjpeg/quantiser.h"

namespace vnt::boardjpeg {
namespace {

TEST(CoderQuantiser, MultipliersDivideExactly) {
  for (std::uint32_t d = 1; d <= 255; ++d) {
    std::uint16_t natural[64];
    std::fill(natural, natural + 64, static_cast<std::uint16_t>(d));
    CoderQuantiser q;
    MakeCoderQuantiser(natural, q);
    // Far beyond the largest coefficient of 8-bit samples (1429).
    for (std::uint64_t n = 0; n < 32768; ++n)
      ASSERT_EQ((n * q.multiplier[0]) >> 31, n / d) << n << " / " << d;
  }
}

#if defined(__SSE2__)

// MCUs of 8 lines of 32 bytes: noise, flat fields at the ends of the range,
// hard edges of 0 and 255 in every phase and size, ramps and lone spikes.
std::vector<std::vector<std::uint8_t>> TestMcus() {
  std::vector<std::vector<std::uint8_t>> mcus;
  std::mt19937 rng(21);
  auto make = [&](auto value) {
    std::vector<std::uint8_t> m(8 * 32);
    for (int l = 0; l < 8; ++l)
      for (int x = 0; x < 32; ++x) m[l * 32 + x] = static_cast<std::uint8_t>(value(l, x));
    mcus.push_back(std::move(m));
  };
  for (int i = 0; i < 400; ++i) make([&](int, int) { return rng(); });
  for (int v : {0, 1, 127, 128, 254, 255}) make([&](int, int) { return v; });
  for (int size = 1; size <= 8; ++size)
    for (int phase = 0; phase < 8; ++phase) {
      make([&](int l, int x) { return ((x / 2 + phase) / size + l / size) % 2 ? 255 : 0; });
      make([&](int, int x) { return ((x + phase) / size) % 2 ? 255 : 0; });
      make([&](int l, int) { return ((l + phase) / size) % 2 ? 0 : 255; });
    }
  for (int i = 0; i < 64; ++i) make([&](int l, int x) { return (l * 32 + x) % 64 == i ? 255 : 0; });
  for (int i = 0; i < 64; ++i) make([&](int l, int x) { return (l * 32 + x) % 64 == i ? 0 : 255; });
  make([](int l, int x) { return (x * 8 + l * 4) % 256; });
  for (int i = 0; i < 200; ++i) make([&](int, int) { return rng() % 2 ? 255 : 0; });
  return mcus;
}

TEST(ColourKernels, Sse2TransformQuantiseGivesThePortableValues) {
  const auto mcus = TestMcus();
  for (int quality : {1, 300, 1000, 5000, 10000}) {
    std::uint16_t natural[2][64];
    QuantiserTables(quality, natural[0], natural[1]);
    CoderQuantiser luminance, chrominance;
    MakeCoderQuantiser(natural[0], luminance);
    MakeCoderQuantiser(natural[1], chrominance);
    for (std::size_t m = 0; m < mcus.size(); ++m) {
      QuantisedMcu want, got;
      kPortableColourKernels.transformQuantise(mcus[m].data(), 32, luminance, chrominance, want);
      kSse2ColourKernels.transformQuantise(mcus[m].data(), 32, luminance, chrominance, got);
      for (int b = 0; b < 4; ++b) {
        ASSERT_EQ(0, std::memcmp(want.zz[b], got.zz[b], sizeof want.zz[b])) << "MCU " << m << " block " << b << " at " << quality;
        ASSERT_EQ(want.nonzero[b], got.nonzero[b]) << "MCU " << m << " block " << b << " at " << quality;
      }
    }
  }
}

// A block of coefficients with its largest magnitude and AC flag as the
// decoder gives them.
void Describe(DequantisedMcu& mcu, int b) {
  mcu.largest[b] = 0;
  mcu.acSeen[b] = false;
  for (int k = 0; k < 64; ++k) {
    mcu.largest[b] = std::max(mcu.largest[b], std::abs(int{mcu.block[b][k]}));
    if (k && mcu.block[b][k]) mcu.acSeen[b] = true;
  }
}

// Both forms give the same lines and leave the blocks cleared.
void ExpectSameLines(const DequantisedMcu& mcu, const char* what, int n) {
  std::uint8_t want[8 * 32], got[8 * 32];
  std::memset(want, 0x33, sizeof want);
  std::memset(got, 0x33, sizeof got);
  DequantisedMcu portable = mcu, sse2 = mcu;
  kPortableColourKernels.inverse(portable, want, 32);
  kSse2ColourKernels.inverse(sse2, got, 32);
  ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << what << " " << n;
  const DequantisedMcu cleared{};
  ASSERT_EQ(0, std::memcmp(portable.block, cleared.block, sizeof cleared.block)) << what << " " << n;
  ASSERT_EQ(0, std::memcmp(sse2.block, cleared.block, sizeof cleared.block)) << what << " " << n;
}

TEST(ColourKernels, Sse2InverseGivesThePortableLines) {
  std::mt19937 rng(5);
  DequantisedMcu mcu{};
  // Sparse coefficients of every size a coder makes, and up to the decoder's limits.
  for (int limit : {64, 1024, kSse2InverseLargest, kSse2InverseLargest + 1, 2048, 4096}) {
    for (int n = 0; n < 500; ++n) {
      for (int b = 0; b < 4; ++b) {
        std::fill(mcu.block[b], mcu.block[b] + 64, std::int16_t{0});
        const int count = 1 + static_cast<int>(rng() % (n % 2 ? 64 : 8));
        for (int c = 0; c < count; ++c)
          mcu.block[b][rng() % 64] = static_cast<std::int16_t>(std::min<int>(rng() % (2 * limit + 1) - limit, 4095));
        Describe(mcu, b);
      }
      ExpectSameLines(mcu, "random block, limit", limit);
    }
  }
  // Every column of full-size coefficients with each of its 256 sign patterns
  // (eight patterns a block, one a column): the first pass's outputs reach
  // their largest, next to the end of a 16-bit lane.
  for (int top : {kSse2InverseLargest, 4095}) {
    for (int pattern = 0; pattern < 256; pattern += 8) {
      for (int b = 0; b < 4; ++b) {
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c)
            mcu.block[b][r * 8 + c] = static_cast<std::int16_t>(((pattern + c + b) >> r) & 1 ? top : -top);
        Describe(mcu, b);
      }
      ExpectSameLines(mcu, "sign pattern", pattern);
    }
  }
  // A DC alone, every value, with and without the AC flag (the flagged block
  // takes the whole transform).
  for (int dc = -4096; dc <= 4095; ++dc) {
    for (int b = 0; b < 4; ++b) {
      std::fill(mcu.block[b], mcu.block[b] + 64, std::int16_t{0});
      mcu.block[b][0] = static_cast<std::int16_t>(dc);
      Describe(mcu, b);
    }
    mcu.acSeen[1] = mcu.acSeen[3] = true;
    ExpectSameLines(mcu, "DC", dc);
  }
}

#endif  // __SSE2__

}  // namespace
}  // namespace vnt::boardjpeg
