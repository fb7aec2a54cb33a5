#include "codecs/VNTD/engine/dct_quantiser.h"

#include <algorithm>
#include <cmath>

#include "VntPlayServer/pictures/boardjpeg/annex_k_tables.h"

namespace vntd {

namespace {

// cos((2x + 1) u pi / 16) * C(u) / 2 in 1/2^14, rows u.
struct DctMatrix {
  std::int32_t m[8][8];
  DctMatrix() {
    for (int u = 0; u < 8; ++u) {
      for (int x = 0; x < 8; ++x) {
        const double c = (u == 0 ? std::sqrt(0.5) : 1.0) * 0.5 * std::cos((2 * x + 1) * u * M_PI / 16.0);
        m[u][x] = static_cast<std::int32_t>(std::lround(c * 16384.0));
      }
    }
  }
};

const DctMatrix& Matrix() {
  static const DctMatrix matrix;
  return matrix;
}

void BuildTable(const std::uint8_t base[64], std::int32_t scale, std::int16_t table[64], std::int16_t recip[64]) {
  for (int i = 0; i < 64; ++i) {
    std::uint32_t q = (static_cast<std::uint32_t>(scale) * base[i] + 5000u) / 10000u;
    if (q == 0) q = 1;
    if (q > 255) q = 255;
    table[i] = static_cast<std::int16_t>(q);
    recip[i] = static_cast<std::int16_t>(std::floor(32767.0 / q + 0.5));
  }
}

}  // namespace

void VntdDctQuantiser::SetQuality(std::uint32_t quality) {
  const std::uint32_t q = quality < 400u ? 400u : (quality > 10000u ? 10000u : quality);
  if (static_cast<std::int32_t>(q) == quality_) return;
  const std::int32_t scale = q < 5000u ? static_cast<std::int32_t>(10000000u / q) : 4000 - static_cast<std::int32_t>(4 * q / 10);
  BuildTable(vnt::boardjpeg::kTableK1, scale, luma_, reciprocals_);
  BuildTable(vnt::boardjpeg::kTableK2, scale, chroma_, reciprocals_ + 64);
  quality_ = static_cast<std::int32_t>(q);
}

// Columns, then rows; each 1-D pass folds the eight samples into their four
// sums and differences (the cosines are even or odd about the centre), and one
// rounding per pass keeps the result well within a unit of the exact transform.
void ForwardDct8x8(std::int16_t block[64]) {
  const auto& m = Matrix().m;
  std::int64_t columns[64];
  for (int x = 0; x < 8; ++x) {
    std::int32_t sum[4], diff[4];
    for (int y = 0; y < 4; ++y) {
      sum[y] = block[y * 8 + x] + block[(7 - y) * 8 + x];
      diff[y] = block[y * 8 + x] - block[(7 - y) * 8 + x];
    }
    for (int v = 0; v < 8; ++v) {
      const std::int32_t* half = (v & 1) ? diff : sum;
      std::int32_t acc = 0;
      for (int y = 0; y < 4; ++y) acc += m[v][y] * half[y];
      columns[v * 8 + x] = (acc + (1 << 7)) >> 8;  // 6 fractional bits kept
    }
  }
  for (int v = 0; v < 8; ++v) {
    const std::int64_t* row = columns + v * 8;
    std::int64_t sum[4], diff[4];
    for (int x = 0; x < 4; ++x) sum[x] = row[x] + row[7 - x], diff[x] = row[x] - row[7 - x];
    for (int u = 0; u < 8; ++u) {
      const std::int64_t* half = (u & 1) ? diff : sum;
      std::int64_t acc = 0;
      for (int x = 0; x < 4; ++x) acc += m[u][x] * half[x];
      block[v * 8 + u] = Sat16(static_cast<std::int32_t>(std::clamp<std::int64_t>((acc + (1 << 19)) >> 20, -32768, 32767)));
    }
  }
}

void VntdDctQuantiser::TransformAndQuantise(BlockSet& blocks) {
  for (int b = 0; b < 4; ++b) {
    std::int16_t* block = blocks.block[b];
    ForwardDct8x8(block);
    const std::int16_t* recip = reciprocals_ + (b < 2 ? 0 : 64);
    for (int i = 0; i < 64; ++i) block[i] = QuantiseCoefficient(block[i], recip[i]);
  }
}

}  // namespace vntd
