// Bit mask over a block of 64 coefficients: bit k set when coefficient k is
// not zero. It lets the coefficient loops jump from one coded level to the next.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace kvif
