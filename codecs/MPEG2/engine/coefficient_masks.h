// Bit mask over a block of 64 coefficients: bit k set when coefficient k is
// not zero. It lets the coefficient loops jump from one coded level to the next.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kvif {

#if defined(__SSE2__)
namespace detail {
template <typename Test>
inline std::uint64_t Mask(const std::int16_t* block, Test test) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
    const __m128i t = _mm_packs_epi16(test(a), test(b));
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(t))) << (16 * i);
  }
  return mask;
}
}  // namespace detail

inline std::uint64_t NonZeroMask(const std::int16_t* block) {
  const __m128i zero = _mm_setzero_si128();
  return ~detail::Mask(block, [&](__m128i v) { return _mm_cmpeq_epi16(v, zero); });
}
#else
inline std::uint64_t NonZeroMask(const std::int16_t* block) {
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k)
    if (block[k]) mask |= std::uint64_t{1} << k;
  return mask;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// The same mask with AVX2, for code built for it (callers check the processor).
__attribute__((target("avx2"))) inline std::uint64_t NonZeroMaskAvx2(const std::int16_t* block) {
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t zeros = 0;
  for (int i = 0; i < 2; ++i) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i + 16));
    // packs works per 128-bit lane: a0-7 b0-7 a8-15 b8-15, put back in order.
    const __m256i t = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero)), 0xD8);
    zeros |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(t))) << (32 * i);
  }
  return ~zeros;
}
#endif

}  // namespace kvif
