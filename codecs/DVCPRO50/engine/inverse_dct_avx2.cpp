// The AVX2 form of the decoder's inverse transform: the SSE2 form's products
// and sums, one whole row of eight lanes a step instead of two halves. Every
// lane sees the same multiplications and additions in the same order (zero
// coefficients and zero rows are skipped in both forms, which adds nothing),
// so the bytes are the same. Built without FMA: a fused multiply-add rounds
// once where the SSE2 form rounds twice.
#include <immintrin.h>

#include "codecs/DVCPRO50/engine/segment_decoder.h"

namespace kvdv {

#if defined(__x86_64__) || defined(__i386__)

__attribute__((target("avx2"))) void InverseDct::TransformBlockAvx2(BlockRecord& block) const {
  if (TransformFlat(block)) return;
  const int mode = BlockMode(block) ? 1 : 0;
  std::int16_t* values = block.values;
  const float* w = inverseWeights_[mode];
  const __m128i zero = _mm_setzero_si128();
  // Rows: each non-zero coefficient adds its weighted basis row.
  __m256 rows[8];
  unsigned used = 0;
  alignas(32) float x[8];
  for (int v = 0; v < 8; ++v) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * v));
    // Two mask bits a coefficient; keep one.
    unsigned nonzero = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(c, zero))) & 0x5555u;
    if (!nonzero) continue;
    used |= 1u << v;
    _mm256_store_ps(x, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(c)), _mm256_loadu_ps(w + 8 * v)));
    __m256 acc = _mm256_setzero_ps();
    do {
      const int h = __builtin_ctz(nonzero) >> 1;
      nonzero &= nonzero - 1;
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(x + h), _mm256_loadu_ps(rowBasis_[h])));
    } while (nonzero);
    rows[v] = acc;
  }
  // Columns: each used row spreads over the eight lines by its vertical basis.
  __m256 out[8];
  for (auto& line : out) line = _mm256_setzero_ps();
  const float(*basis)[8] = columnBasis_[mode];
  while (used) {
    const int v = __builtin_ctz(used);
    used &= used - 1;
    const __m256 r = rows[v];
    for (int y = 0; y < 8; ++y) out[y] = _mm256_add_ps(out[y], _mm256_mul_ps(_mm256_broadcast_ss(&basis[v][y]), r));
  }
  // x 64, rounded to nearest, saturated to 16 bits by the pack.
  const __m256 scale = _mm256_set1_ps(64.0f);
  for (int y = 0; y < 8; ++y) {
    const __m256i s = _mm256_cvtps_epi32(_mm256_mul_ps(out[y], scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 8 * y),
                     _mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1)));
  }
}

#else

void InverseDct::TransformBlockAvx2(BlockRecord& block) const { TransformBlockSse2(block); }

#endif

}  // namespace kvdv
