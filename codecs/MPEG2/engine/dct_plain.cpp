// Plain transforms and (de)quantisers: the reference that defines the results.
#include <cstdint>

#include "codecs/MPEG2/engine/dct.h"

namespace kvif {
namespace {

// Takes 64 bits so that the inverse transform's sums can be clamped before they are narrowed; the
// forward transform's 32-bit results widen into it.
inline std::int16_t Saturate16(std::int64_t v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// One 8-point forward pass; bias1/shift1/bias2/shift2 for the rotation of the
// odd part, then every output rounded by (y + round) >> shift.
template <int Bias1, int Shift1, int Bias2, int Shift2, int Round, int Shift>
inline void ForwardPass(const std::int32_t* s, int stride, std::int32_t* y, int ystride) {
  const std::int32_t s0 = s[0], s1 = s[stride], s2 = s[2 * stride], s3 = s[3 * stride];
  const std::int32_t s4 = s[4 * stride], s5 = s[5 * stride], s6 = s[6 * stride], s7 = s[7 * stride];
  const std::int32_t d07 = s0 - s7, d16 = s1 - s6, d25 = s2 - s5, d34 = s3 - s4;
  // Each rotation shares one product: p comes to 8035 x d07 + 1598 x d34 and q to 1598 x d07 -
  // 8035 x d34, since 8035 - 6437 = 1598 = 9633 - 8035.
  const std::int32_t a = (d07 + d34) * 8035;
  const std::int32_t p = a - d34 * 6437;
  const std::int32_t q = d07 * 9633 - a;
  const std::int32_t c = (d16 + d25) * 6811;
  const std::int32_t r = c - d25 * 2260;
  const std::int32_t t = c - d16 * 11362;
  const std::int32_t u = q - t;
  const std::int32_t e0 = s0 + s7 - s3 - s4;
  const std::int32_t e1 = s1 + s6 - s2 - s5;
  const std::int32_t m = (e0 + e1) * 7568;
  const std::int32_t t0 = s0 + s3 + s4 + s7;
  const std::int32_t t1 = s1 + s2 + s5 + s6;
  std::int32_t out[8];
  out[0] = (t0 + t1) * 5793;
  out[4] = (t0 - t1) * 5793;
  out[2] = m - e1 * 4433;
  out[6] = e0 * 10703 - m;
  out[1] = p + r;
  out[7] = q + t;
  // 11585 / 16384 is 1 / sqrt(2), so Shift1 + Shift2 must be 14. Part of the shift comes before
  // the product to keep it in 32 bits; the row pass, with its larger inputs, drops 12 bits first.
  out[3] = (((p + u - r + Bias1) >> Shift1) * 11585 + Bias2) >> Shift2;
  out[5] = (((p - r - u + Bias1) >> Shift1) * 11585 + Bias2) >> Shift2;
  for (int k = 0; k < 8; ++k) y[k * ystride] = (out[k] + Round) >> Shift;
}

// Extra fraction bits kept between the inverse passes: with the row results
// rounded to whole coefficient units the transform misses the standard's
// accuracy for the inverse DCT, so three more bits are carried.
constexpr int kIdctFraction = 3;

// Both passes multiply by 16384 x sqrt(2) x the cosines and differ only in the final shift.
template <bool Column>
inline void InversePass(const std::int64_t* c, int stride, std::int64_t* y, int ystride) {
  const std::int64_t c0 = c[0], c1 = c[stride], c2 = c[2 * stride], c3 = c[3 * stride];
  const std::int64_t c4 = c[4 * stride], c5 = c[5 * stride], c6 = c[6 * stride], c7 = c[7 * stride];
  const std::int64_t m = c2 * 21406 + c6 * 8866;
  const std::int64_t z = c4 * 16384;
  const std::int64_t r = c0 * 16384 + z;
  const std::int64_t o = c0 * 16384 - z;
  const std::int64_t t = c1 * 22725 + c7 * 4520;
  const std::int64_t u = c3 * 19265 + c5 * 12872;
  const std::int64_t v = c1 * 4520 - c7 * 22725;
  const std::int64_t w = c5 * 19265 - c3 * 12872;
  const std::int64_t a = c2 * 8866 - c6 * 21406;
  // The odd parts of outputs 1 and 6 (b1) and 2 and 5 (b2) are combinations of the same four
  // products, scaled by 1 / sqrt(2).
  const std::int64_t b1 = ((t + v - u - w) * 11585 + 8192) >> 14;
  const std::int64_t b2 = ((t + w - u - v) * 11585 + 8192) >> 14;
  std::int64_t out[8];
  out[0] = r + m + t + u;
  out[1] = o + a + b1;
  out[2] = o + b2 - a;
  out[3] = r + v + w - m;
  out[4] = r - m - v - w;
  out[5] = o - a - b2;
  out[6] = o + a - b1;
  out[7] = r + m - t - u;
  // The shifts are 11 for rows and 20 for columns. A lone DC of 800 becomes 6400 across its row,
  // then 100 in every sample.
  constexpr int kShift = Column ? 17 + kIdctFraction : 14 - kIdctFraction;
  constexpr std::int64_t kRound = std::int64_t{1} << (kShift - 1);
  for (int k = 0; k < 8; ++k) y[k * ystride] = (out[k] + kRound) >> kShift;
}

}  // namespace

// Columns must go first, as the shifts differ: a flat block of 100 gives 9052 after the columns
// (16 fraction steps per unit), then a DC of 800. With 8-bit samples the row sums stay near 2^30
// at most, within 32 bits.
void ForwardDctPlain(std::int16_t* block) {
  std::int32_t in[64], mid[64], out[64];
  for (int i = 0; i < 64; ++i) in[i] = block[i];
  for (int col = 0; col < 8; ++col) ForwardPass<64, 7, 64, 7, 256, 9>(in + col, 8, mid + col, 8);
  for (int row = 0; row < 8; ++row) ForwardPass<2048, 12, 2, 2, 262144, 19>(mid + 8 * row, 1, out + 8 * row, 1);
  for (int i = 0; i < 64; ++i) block[i] = Saturate16(out[i]);
}

void InverseDctPlain(std::int16_t* block) {
  std::int64_t in[64], mid[64], out[64];
  for (int i = 0; i < 64; ++i) in[i] = block[i];
  for (int row = 0; row < 8; ++row) InversePass<false>(in + 8 * row, 1, mid + 8 * row, 1);
  for (int col = 0; col < 8; ++col) InversePass<true>(mid + col, 8, out + col, 8);
  for (int i = 0; i < 64; ++i) block[i] = Saturate16(out[i]);
}

void QuantisePlain(std::int16_t* block, int scale, const std::uint8_t* w) {
  for (int j = 1; j < 64; ++j) {
    const int divisor = 2 * scale * w[j];
    // A zero scale or weight clears the coefficient instead of dividing by zero. With scale 8 and
    // weight 16, 100 gives 3200 / 256 = 12 and -100 gives -12.
    block[j] = divisor ? static_cast<std::int16_t>((32 * block[j]) / divisor) : 0;
  }
}

void DequantisePlain(std::int16_t* block, int scale, const std::uint16_t* w) {
  int sum = block[0] = static_cast<std::int16_t>(block[0] < -2048 ? -2048 : (block[0] > 2047 ? 2047 : block[0]));
  for (int j = 1; j < 64; ++j) {
    // Division, not a shift, so negatives also truncate toward zero: level 3, scale 8, weight 19
    // gives 912 / 32 = 28, and -3 gives -28.
    int f = (block[j] * 2 * scale * w[j]) / 32;
    f = f < -2048 ? -2048 : (f > 2047 ? 2047 : f);
    block[j] = static_cast<std::int16_t>(f);
    // Summed after the clamp and with the DC included, so the parity is that of the stored values.
    // The correction cannot leave the range (2047 becomes 2046, -2048 becomes -2047), and an
    // all-zero block ends with 1 in its last place.
    sum += f;
  }
  // Mismatch control: an even sum makes the last coefficient odd.
  if ((sum & 1) == 0) block[63] = static_cast<std::int16_t>((block[63] & 1) ? block[63] - 1 : block[63] + 1);
}

int QuantiserReciprocal(int scale) {
  if (scale <= 0) return 0;
  // With 32768 a reciprocal weight of 16384 would give the multiplier 32768, which the signed
  // 16-bit multiply reads as negative; 32767 gives 32764.
  return scale == 1 ? 32767 : 32768 / scale;
}

void BuildQuantiserMultipliers(std::uint16_t* m, const std::uint16_t* reciprocal, int scale) {
  const int s = QuantiserReciprocal(scale);
  for (int j = 0; j < 64; ++j) {
    const int sj = j == 0 ? 32767 : s;
    // The shift precedes the x 4, so multipliers are multiples of 4. Scale 8 with reciprocal 16384
    // gives 4096; a coefficient of 100, held as 800, then quantises to (50 + 2) >> 2 = 13.
    m[j] = static_cast<std::uint16_t>(((sj * reciprocal[j]) >> 16) * 4);
  }
}

void BuildDequantiserMultipliers(std::uint16_t* m, const std::uint16_t* w, int scale) {
  // The SIMD dequantisers divide by 16, so this passes the DC through whatever the scale and w[0].
  m[0] = 16;
  for (int j = 1; j < 64; ++j) m[j] = static_cast<std::uint16_t>(scale * w[j]);
}

}  // namespace kvif
