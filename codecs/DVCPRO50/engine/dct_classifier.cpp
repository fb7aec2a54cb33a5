/*
 * Turns 8x8 blocks into weighted fixed-point DCT coefficients, reorders them into scan order as
 * magnitudes and signs, and grades each block by its largest AC magnitude. The constructor chooses
 * function pointers for the processor, and ClassifySegment runs the virtual Transform on the
 * pool's 30 blocks, then stores each class above the mode in the block's state. The adaptive
 * classifier computes both transforms and keeps one by counting zeros. The vector versions repeat
 * this arithmetic exactly, so a change to rounding, saturation or order here has to be made there
 * too.
 */
#include "codecs/DVCPRO50/engine/dct_classifier.h"

#include <immintrin.h>

#include <cstring>

#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/common/cpu_features.h"

namespace kvdv {

const std::int16_t DctConstants[12] = {9041, 18205, -22725, 25746, 6393, 19266, 23170, 17734, 12540, -21407, 23170, 4};

namespace {

using S = std::int16_t;

// Saturates as the vector adds do: 30000 + 10000 gives 32767 and does not wrap.
inline S Add(int a, int b) {
  const int v = a + b;
  return static_cast<S>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}
// The negation happens in int, so b = -32768 becomes 32768 without overflow.
inline S Sub(int a, int b) { return Add(a, -b); }
// Keeps the high half of the product, which rounds down: 100 * 23170 gives 35, but -100 * 23170
// gives -36.
inline S Mul(S x, int c) { return static_cast<S>((x * c) >> 16); }
// Wraps instead of saturating, so 20000 becomes -25536. The unsigned step avoids shifting a
// negative number.
inline S Dbl(S x) { return static_cast<S>(static_cast<std::uint16_t>(x) << 1); }

enum { c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 };
constexpr const std::int16_t* k = DctConstants;

// The 8-point transform of x[0], x[s], ..., x[7s] in place.
void Dct8(S* x, int s) {
  // All eight inputs are copied first because the results overwrite the same slots.
  const S x0 = x[0], x1 = x[s], x2 = x[2 * s], x3 = x[3 * s], x4 = x[4 * s], x5 = x[5 * s], x6 = x[6 * s],
          x7 = x[7 * s];
  const S d = Sub(x0, x7), e3 = Sub(x4, x3), e2 = Sub(x5, x2), e1 = Sub(x6, x1);
  const S t = Add(d, e3);
  const S P = Add(Mul(d, k[c0]), Mul(t, k[c1]));
  // Doubling the operand reaches factors beyond a signed 16-bit constant: -22725 acts as -45450 /
  // 65536, about -0.69.
  const S Q = Add(Mul(Dbl(e3), k[c2]), Mul(t, k[c1]));
  const S u = Add(e2, e1);
  const S R = Add(Mul(e2, k[c3]), Mul(u, k[c4]));
  const S Sv = Sub(Mul(Dbl(e1), k[c5]), Mul(u, k[c4]));
  const S pr = Sub(P, R), qs = Sub(Q, Sv);
  x[3 * s] = Add(P, R);
  x[5 * s] = Add(Q, Sv);
  // With the doubling, 23170 acts as 23170 / 32768, about 0.707.
  x[1 * s] = Mul(Dbl(Add(pr, qs)), k[c6]);
  x[7 * s] = Mul(Dbl(Sub(pr, qs)), k[c6]);
  const S s07 = Add(x0, x7), s16 = Add(x1, x6), s25 = Add(x2, x5), s34 = Add(x3, x4);
  const S a = Sub(s07, s34), b = Sub(s16, s25);
  // The order of these saturating adds matters once a partial sum clips. Eight inputs of 100 add
  // up to 800, and the product gives 282.
  x[0] = Mul(Add(Add(Add(s07, s16), s34), s25), k[c10]);
  x[4 * s] = Mul(Sub(Add(Sub(s07, s16), s34), s25), k[c10]);
  const S ab = Add(a, b);
  x[2 * s] = Add(Mul(a, k[c7]), Mul(ab, k[c8]));
  x[6 * s] = Add(Mul(Dbl(b), k[c9]), Mul(ab, k[c8]));
}

// The 4-point transform of f[0], f[s], f[2s], f[3s] in place.
void Dct4(S* f, int s) {
  const S f0 = f[0], f1 = f[s], f2 = f[2 * s], f3 = f[3 * s];
  const S a = Sub(f0, f3), b = Sub(f1, f2), ab = Add(a, b);
  f[s] = Add(Mul(a, k[c7]), Mul(ab, k[c8]));
  f[3 * s] = Add(Mul(Dbl(b), k[c9]), Mul(ab, k[c8]));
  // Each sum is scaled before the two are combined, so each is truncated separately: sums of 1 and
  // 2 both give 0, while their total of 3 would give 1.
  const S g = Mul(Add(f0, f3), k[c10]), h = Mul(Add(f1, f2), k[c10]);
  f[0] = Add(g, h);
  f[2 * s] = Sub(g, h);
}

void Weight(S* block, const std::array<std::int16_t, 64>& w) {
  // Adding 4 before the shift rounds the division by 8 to nearest: a product of 11 gives 1 and 12
  // gives 2.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<S>(Add(Mul(block[i], w[i]), 4) >> 3);
}

// Scan order, magnitudes and signs; returns the largest AC magnitude. A
// magnitude saturates (-32768 gives 32767); the DC keeps its sign.
int Split(const S* scanOrdered, S* values, std::uint16_t* signs) {
  const __m128i one = _mm_set1_epi16(1);
  __m128i largest = _mm_setzero_si128();
  for (int g = 0; g < 8; ++g) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanOrdered + 8 * g));
    const __m128i sign = _mm_srai_epi16(v, 15);
    // The sign mask is 0 or -1, so this negates only negative lanes: -5 becomes 4 after the
    // exclusive or, and 4 - (-1) is 5.
    __m128i m = _mm_subs_epi16(_mm_xor_si128(v, sign), sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 8 * g), m);
    if (signs) _mm_storeu_si128(reinterpret_cast<__m128i*>(signs + 8 * g), _mm_and_si128(sign, one));
    // Shifting one lane out and back puts a zero in lane 0. It comes after the store, so it
    // affects only the maximum.
    if (g == 0) m = _mm_slli_si128(_mm_srli_si128(m, 2), 2);  // the DC is no AC
    largest = _mm_max_epi16(largest, m);
  }
  // Each fold halves the number of lanes that matter, until lane 0 holds the largest of all eight.
  largest = _mm_max_epi16(largest, _mm_srli_si128(largest, 8));
  largest = _mm_max_epi16(largest, _mm_srli_si128(largest, 4));
  largest = _mm_max_epi16(largest, _mm_srli_si128(largest, 2));
  // Puts the signed DC back over the magnitude stored by the loop.
  values[0] = scanOrdered[0];
  return _mm_extract_epi16(largest, 0);
}

// Counted in the lanes (a zero lane's compare is -1) and summed once at the
// end: no bit count, which without a popcount instruction is a library call.
int CountZeros56(const S* block) {
  const __m128i zero = _mm_setzero_si128();
  __m128i count = zero;
  // Seven rows are counted; the last row of eight takes no part in the choice of mode.
  for (int g = 0; g < 7; ++g) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * g));
    count = _mm_sub_epi16(count, _mm_cmpeq_epi16(v, zero));
  }
  // Eight lane counts of at most 7: their bytes' sum.
  const __m128i sums = _mm_sad_epu8(count, zero);
  // The byte sums arrive in two halves, in lanes 0 and 4, and total at most 56.
  return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}

// For each pair of groups of eight scan indices (the 16 values of one
// 256-bit store) and each row of the block: the byte shuffle that moves the
// row's values into place, the first group in the low half and the second in
// the high half (the row is in both halves); -128 picks nothing.
struct ScanShuffles {
  alignas(32) std::int8_t pick[4][8][32];
  explicit ScanShuffles(const std::uint8_t* order) {
    for (int p = 0; p < 4; ++p)
      for (int row = 0; row < 8; ++row)
        for (int b = 0; b < 32; ++b) {
          // Two bytes make one value. If the scan order names index 10, that is row 1, column 2,
          // so row 1 picks bytes 4 and 5 and the other rows pick nothing.
          const int from = order[16 * p + b / 2];
          pick[p][row][b] = static_cast<std::int8_t>(from / 8 == row ? 2 * (from % 8) + (b & 1) : -128);
        }
  }
};

__attribute__((always_inline)) inline const ScanShuffles& ShufflesOf(int mode) {
  // InitDvTables runs before either scan order is read, as s88 is initialised ahead of s248. The
  // tables are built once, on the first call.
  static const ScanShuffles s88 = (InitDvTables(), ScanShuffles(ScanOrder88)), s248(ScanOrder248);
  return mode ? s248 : s88;
}

}  // namespace

int ScanSplit(const std::int16_t* block, int mode, std::int16_t* values, std::uint16_t* signs) {
  const std::uint8_t* order = mode ? ScanOrder248 : ScanOrder88;
  alignas(16) S scan[64];
  // Reordering into a separate array lets values be the block itself.
  for (int i = 0; i < 64; ++i) scan[i] = block[order[i]];
  return Split(scan, values, signs);
}

__attribute__((target("avx2"))) int ScanSplitAvx2(const std::int16_t* block, int mode, std::int16_t* values,
                                                  std::uint16_t* signs) {
  const ScanShuffles& t = ShufflesOf(mode);
  __m256i rows[8];
  for (int r = 0; r < 8; ++r)
    rows[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
  const std::int16_t dc = block[0];  // both orders start at the DC
  // The block may be the destination: every row is read before the first store.
  const __m256i one = _mm256_set1_epi16(1);
  __m256i largest = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    // Exactly one row supplies each output byte and the others give zero there, so the eight
    // shuffles can simply be merged with or.
    __m256i v = _mm256_shuffle_epi8(rows[0], _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pick[p][0])));
#pragma GCC unroll 7
    for (int r = 1; r < 8; ++r)
      v = _mm256_or_si256(v, _mm256_shuffle_epi8(rows[r], _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pick[p][r]))));
    const __m256i sign = _mm256_srai_epi16(v, 15);
    __m256i m = _mm256_subs_epi16(_mm256_xor_si256(v, sign), sign);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 16 * p), m);
    if (signs) _mm256_storeu_si256(reinterpret_cast<__m256i*>(signs + 16 * p), _mm256_and_si256(sign, one));
    if (p == 0) m = _mm256_and_si256(m, _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));  // the DC is no AC
    largest = _mm256_max_epi16(largest, m);
  }
  __m128i l = _mm_max_epi16(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
  l = _mm_max_epi16(l, _mm_srli_si128(l, 8));
  l = _mm_max_epi16(l, _mm_srli_si128(l, 4));
  l = _mm_max_epi16(l, _mm_srli_si128(l, 2));
  values[0] = dc;
  return _mm_extract_epi16(l, 0);
}

// Columns are transformed first (stride 8), then rows (stride 1). Swapping the passes would change
// the truncated results.
void ForwardDct88(std::int16_t* block) {
  for (int c = 0; c < 8; ++c) Dct8(block + c, 8);
  for (int r = 0; r < 8; ++r) Dct8(block + 8 * r, 1);
  Weight(block, EncodeWeights88);
}

void ForwardDct248(std::int16_t* block) {
  S lines[64];
  // The sums and differences overwrite rows that are still needed as input, so they are formed
  // from a copy.
  std::memcpy(lines, block, sizeof lines);
  for (int z = 0; z < 4; ++z)
    for (int c = 0; c < 8; ++c) {
      block[z * 8 + c] = Add(lines[2 * z * 8 + c], lines[(2 * z + 1) * 8 + c]);
      block[(z + 4) * 8 + c] = Sub(lines[2 * z * 8 + c], lines[(2 * z + 1) * 8 + c]);
    }
  for (int c = 0; c < 8; ++c) {
    Dct4(block + c, 8);
    Dct4(block + 32 + c, 8);
  }
  for (int r = 0; r < 8; ++r) Dct8(block + 8 * r, 1);
  Weight(block, EncodeWeights248);
}

// The same magnitude ranks higher in later blocks: 20 gives class 1 for blocks 0 to 3, class 2 for
// block 4 and class 3 for block 5.
int ClassOfBlock(int blockIndex, int m) {
  if (blockIndex < 4) return m <= 11 ? 0 : m <= 23 ? 1 : m <= 35 ? 2 : 3;
  if (blockIndex == 4) return m <= 11 ? 1 : m <= 23 ? 2 : 3;
  return m <= 11 ? 2 : 3;
}

DctClassifier::DctClassifier() {
  if (GetCpuFeatures() == kFeaturesSse2) {
    dct88_ = ForwardDct88Sse2;
    dct248_ = ForwardDct248Sse2;
    // If either test fails, both_ stays null, which tells the adaptive classifier to run the two
    // transforms separately. Calling ShufflesOf here builds the tables at construction, not during
    // the first block.
    if (KernelFamilyOf(GetCpuClass()) == KernelFamily::Sse2 && __builtin_cpu_supports("avx2")) {
      both_ = ForwardDctBothAvx2;
      (void)ShufflesOf(0);
      scanSplit_ = ScanSplitAvx2;
    }
  }
}

void DctClassifier::ClassifySegment(SegmentBufferPool& pool) {
  BlockRecord* r = pool.Records();
  for (int m = 0; m < 5; ++m)
    for (int b = 0; b < 6; ++b) {
      BlockRecord& block = r[m * 6 + b];
      const int largest = Transform(block);
      // Transform has just put the mode in the low byte, so it must run before the class is added
      // from bit 8 up.
      block.state = (block.state & 0xFF) | (static_cast<std::uint32_t>(ClassOfBlock(b, largest)) << 8);
    }
}

int DctClassifier::Transform(BlockRecord& block) {
  dct88_(block.values);
  block.state = 0;
  return scanSplit_(block.values, 0, block.values, block.signs);
}

int AdaptiveDctClassifier::Transform(BlockRecord& block) {
  if (both_) {
    both_(block.values, work_);
  } else {
    // The copy must come first, because dct88_ overwrites the samples that dct248_ also needs.
    std::memcpy(work_, block.values, sizeof work_);
    dct88_(block.values);
    dct248_(work_);
  }
  // The 2-4-8 form wins only with strictly more zeros, and a tie keeps 8-8. The count has to
  // precede the scan split, which overwrites block.values.
  if (CountZeros56(block.values) < CountZeros56(work_)) {
    block.state = 1;
    return scanSplit_(work_, 1, block.values, block.signs);
  }
  block.state = 0;
  return scanSplit_(block.values, 0, block.values, block.signs);
}

}  // namespace kvdv
