// The wide (AVX2) compressor step against the SSE2 steps it stands in for, bit
// for bit, over the samples' whole range, every quantiser scale and both scans.
// Skipped where the processor has no AVX2.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codecs/MPEG2/engine/dct.h"
#include "codecs/MPEG2/engine/macroblock_record.h"
#include "codecs/MPEG2/engine/scan_orders.h"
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

}  // namespace
}  // namespace kvif
