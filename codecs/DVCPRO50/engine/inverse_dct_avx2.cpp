// The AVX2 form of the decoder's inverse transform: the SSE2 form's products
// and sums, one whole row of eight lanes a step instead of two halves. Every
// lane sees the same multiplications and additions in the same order (zero
// coefficients and zero rows are skipped in both forms, which adds nothing),
// so the bytes are the same. Rows run over the block's used columns with a
// body fixed for that count, so a block costs few unpredictable branches. Built without FMA: a fused multiply-add rounds
// once where the SSE2 form rounds twice.
#include <immintrin.h>

#include <cstdint>

#include "codecs/DVCPRO50/engine/segment_decoder.h"

namespace kvdv {

#if defined(__x86_64__) || defined(__i386__)

namespace {

#define KVDV_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Row v's weighted coefficients x[0..H-1] spread over the eight pixels: the
// products added in column order. The sum starts from the first product where
// the SSE2 form adds it to 0: the same value, up to the sign of a zero, which
// no later product or sum carries into a non-zero result.
template <int H>
KVDV_AVX2 __m256 RowSum(const float* x, const float (*basis)[8]) {
  __m256 acc = _mm256_mul_ps(_mm256_broadcast_ss(x), _mm256_loadu_ps(basis[0]));
#pragma GCC unroll 8
  for (int h = 1; h < H; ++h) acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(x + h), _mm256_loadu_ps(basis[h])));
  return acc;
}

// Every used row over the first H columns (the block's last non-zero column
// is H - 1: the columns past it add nothing), then the columns.
template <int H>
KVDV_AVX2 void Spread(const std::int16_t* values, const float* w, const float (*rowBasis)[8],
                      const float (*columnBasis)[8], unsigned used, __m256* out) {
  __m256 rows[8];
  alignas(32) float x[8];
  unsigned left = used;
  do {
    const int v = __builtin_ctz(left);
    left &= left - 1;
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * v));
    _mm256_store_ps(x, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(c)), _mm256_loadu_ps(w + 8 * v)));
    rows[v] = RowSum<H>(x, rowBasis);
  } while (left);
  // Columns: each used row spreads over the eight lines by its vertical basis,
  // rows in order (the first one's products start the sums, as above). The
  // eight lines are eight variables, so that they stay in registers.
  int v = __builtin_ctz(used);
  used &= used - 1;
  __m256 r = rows[v];
#define KVDV_FIRST(y) __m256 o##y = _mm256_mul_ps(_mm256_broadcast_ss(&columnBasis[v][y]), r);
#define KVDV_NEXT(y) o##y = _mm256_add_ps(o##y, _mm256_mul_ps(_mm256_broadcast_ss(&columnBasis[v][y]), r));
  KVDV_FIRST(0) KVDV_FIRST(1) KVDV_FIRST(2) KVDV_FIRST(3) KVDV_FIRST(4) KVDV_FIRST(5) KVDV_FIRST(6) KVDV_FIRST(7)
  while (used) {
    v = __builtin_ctz(used);
    used &= used - 1;
    r = rows[v];
    KVDV_NEXT(0) KVDV_NEXT(1) KVDV_NEXT(2) KVDV_NEXT(3) KVDV_NEXT(4) KVDV_NEXT(5) KVDV_NEXT(6) KVDV_NEXT(7)
  }
#undef KVDV_FIRST
#undef KVDV_NEXT
  out[0] = o0, out[1] = o1, out[2] = o2, out[3] = o3, out[4] = o4, out[5] = o5, out[6] = o6, out[7] = o7;
}

#undef KVDV_AVX2

}  // namespace

__attribute__((target("avx2"))) void InverseDct::TransformBlockAvx2(BlockRecord& block) const {
  const int mode = BlockMode(block) ? 1 : 0;
  std::int16_t* values = block.values;
  // Which coefficients are set: bytes by the saturating pack (a non-zero value
  // packs to a non-zero byte), rows 0-3 in one vector, 4-7 in the other.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i* in = reinterpret_cast<const __m256i*>(values);
  const __m256i p0 = _mm256_permute4x64_epi64(
      _mm256_packs_epi16(_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1)), 0xD8);
  const __m256i p1 = _mm256_permute4x64_epi64(
      _mm256_packs_epi16(_mm256_loadu_si256(in + 2), _mm256_loadu_si256(in + 3)), 0xD8);
  const unsigned set0 = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(p0, zero)));
  const unsigned set1 = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(p1, zero)));
  if ((set0 & ~1u) == 0 && set1 == 0) {
    // Only the DC: every sample is its level.
    const float level =
        static_cast<float>(values[0]) * inverseWeights_[mode][0] * rowBasis_[0][0] * columnBasis_[mode][0][0] * 64.0f;
    const __m256i s = _mm256_set1_epi16(static_cast<std::int16_t>(_mm_cvtsi128_si32(
        _mm_packs_epi32(_mm_cvtps_epi32(_mm_set_ss(level)), _mm_setzero_si128()))));
    __m256i* o = reinterpret_cast<__m256i*>(values);
    for (int i = 0; i < 4; ++i) _mm256_storeu_si256(o + i, s);
    return;
  }
  const unsigned used =
      (~static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(p0, zero)))) & 15u) |
      ((~static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(p1, zero)))) & 15u) << 4);
  unsigned columns = set0 | set1;
  columns |= columns >> 16;
  columns |= columns >> 8;
  const int last = 31 - __builtin_clz(columns & 0xFFu);
  const float* w = inverseWeights_[mode];
  const float(*cb)[8] = columnBasis_[mode];
  __m256 out[8];
  switch (last) {
    case 0: Spread<1>(values, w, rowBasis_, cb, used, out); break;
    case 1: Spread<2>(values, w, rowBasis_, cb, used, out); break;
    case 2: Spread<3>(values, w, rowBasis_, cb, used, out); break;
    case 3: Spread<4>(values, w, rowBasis_, cb, used, out); break;
    case 4: Spread<5>(values, w, rowBasis_, cb, used, out); break;
    case 5: Spread<6>(values, w, rowBasis_, cb, used, out); break;
    case 6: Spread<7>(values, w, rowBasis_, cb, used, out); break;
    default: Spread<8>(values, w, rowBasis_, cb, used, out); break;
  }
  // x 64, rounded to nearest, saturated to 16 bits by the pack; two lines a store.
  const __m256 scale = _mm256_set1_ps(64.0f);
#pragma GCC unroll 4
  for (int y = 0; y < 8; y += 2) {
    const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(out[y], scale));
    const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(out[y + 1], scale));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 8 * y),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
  }
}

#else

void InverseDct::TransformBlockAvx2(BlockRecord& block) const { TransformBlockSse2(block); }

#endif

}  // namespace kvdv
