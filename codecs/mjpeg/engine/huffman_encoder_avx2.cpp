// The wide coder: HuffmanEncoderMmx's bits, with the block's clamped values and
// their value bits made for all 64 coefficients at once, and variable shifts,
// bit-field extraction and masks from BMI1/BMI2. Built with -mavx2 -mbmi -mbmi2
// and run only where the processor has them; nothing here calls an inline
// function of a header, so no wide instruction leaks into the portable code.
#include <immintrin.h>

#include <cstring>

#include "codecs/mjpeg/engine/huffman_encoder.h"
#include "codecs/mjpeg/engine/huffman_tables.h"

namespace kvmj {
namespace {

inline int sizeOf(unsigned magnitude) { return magnitude ? 32 - __builtin_clz(magnitude) : 0; }

}  // namespace

void HuffmanEncoderAvx2::BeginField(const FieldParams* p) {
  acLuma_ = p->acCodes[0];
  acChroma_ = p->acCodes[1];
  blocks_[0] = p->sampling[0] * p->sampling[1];
  blocks_[1] = p->sampling[2] * p->sampling[3];
  blocks_[2] = p->sampling[4] * p->sampling[5];
  acc64_ = 0;
  free_ = 64;
}

void HuffmanEncoderAvx2::EmitByte(std::uint8_t byte) {
  if (end_ - pos_ < 2) {
    overflow_ = true;
    return;
  }
  *pos_++ = byte;
  if (byte == 0xFF) *pos_++ = 0;
}

void HuffmanEncoderAvx2::EmitWord(std::uint64_t word) {
  const std::uint64_t inverted = ~word;
  const bool hasFF = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
  if (!hasFF && end_ - pos_ >= 8) {
    const std::uint64_t big = __builtin_bswap64(word);
    std::memcpy(pos_, &big, 8);
    pos_ += 8;
    return;
  }
  for (int i = 0; i < 8; ++i) EmitByte(static_cast<std::uint8_t>(word >> (56 - 8 * i)));
}

inline void HuffmanEncoderAvx2::Put(std::uint64_t bits, int n) {
  if (n < free_) {
    acc64_ = (acc64_ << n) | bits;
    free_ -= n;
    return;
  }
  const int over = n - free_;
  EmitWord((acc64_ << free_) | (bits >> over));
  acc64_ = bits;
  free_ = 64 - over;
}

inline void HuffmanEncoderAvx2::CodeBlock(const std::int16_t* block, int component) {
  const std::uint32_t* ac = component == 0 ? acLuma_ : acChroma_;
  // DC: the difference held to the tables' range, as the other coders do.
  int d = static_cast<std::int16_t>(block[0] - pred_[component]);
  d = d > 2047 ? 2047 : d < -2047 ? -2047 : d;
  pred_[component] = static_cast<std::int16_t>(pred_[component] + d);
  const int ds = sizeOf(static_cast<unsigned>(d < 0 ? -d : d));
  const DcCode dc = (component == 0 ? kLumaDcCodes : kChromaDcCodes)[ds];
  Put((static_cast<std::uint64_t>(dc.code) << ds) | _bzhi_u32(static_cast<std::uint32_t>(d < 0 ? d - 1 : d), ds),
      dc.length + ds);

  // AC values held to +-1023, their magnitudes and their value bits (v - 1
  // below zero; the size's low bits are taken at the symbol).
  alignas(32) std::uint16_t magnitude[64], valueBits[64];
  std::uint64_t mask = 0;
  const __m256i zero = _mm256_setzero_si256(), hi = _mm256_set1_epi16(1023), lo = _mm256_set1_epi16(-1023);
  for (int i = 0; i < 4; ++i) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block) + i);
    const __m256i c = _mm256_max_epi16(_mm256_min_epi16(v, hi), lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(magnitude) + i, _mm256_abs_epi16(c));
    _mm256_store_si256(reinterpret_cast<__m256i*>(valueBits) + i, _mm256_add_epi16(c, _mm256_srai_epi16(c, 15)));
    const __m256i z = _mm256_cmpeq_epi16(v, zero);
    // Packing works within 128-bit lanes (quarters 0-7, 0-7, 8-15, 8-15); the
    // permute brings 0-7 and 8-15 together.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(z, z), 0xD8);
    mask |= static_cast<std::uint64_t>(~static_cast<std::uint32_t>(_mm256_movemask_epi8(packed)) & 0xFFFF) << (16 * i);
  }
  mask &= ~1ull;
  const std::uint32_t zrl = ac[15];
  int k = 1;
  while (mask) {
    const int at = static_cast<int>(_tzcnt_u64(mask));
    mask = _blsr_u64(mask);
    int r = at - k;
    for (; r >= 16; r -= 16) Put(zrl & 0xFFFF, static_cast<int>(zrl >> 16));
    const int s = sizeOf(magnitude[at]);
    const std::uint32_t code = ac[s * 16 + r];
    Put((static_cast<std::uint64_t>(code & 0xFFFF) << s) | _bzhi_u32(valueBits[at], s),
        static_cast<int>(code >> 16) + s);
    k = at + 1;
  }
  if (k <= 63) Put(ac[0] & 0xFFFF, static_cast<int>(ac[0] >> 16));
}

int HuffmanEncoderAvx2::CodeMcu(const McuBlocks* mcu) {
  const std::int16_t* block = mcu->coefficients;
  for (int component = 0; component < 3; ++component)
    for (int i = 0; i < blocks_[component]; ++i, block += 64) CodeBlock(block, component);
  return 0;
}

int HuffmanEncoderAvx2::FinishField() {
  int pending = 64 - free_;
  while (pending >= 8) {
    EmitByte(static_cast<std::uint8_t>(acc64_ >> (pending - 8)));
    pending -= 8;
  }
  if (pending > 0) EmitByte(static_cast<std::uint8_t>((acc64_ << (8 - pending)) | ((1u << (8 - pending)) - 1)));
  acc64_ = 0;
  free_ = 64;
  acc_ = 0;
  pending_ = 0;
  pred_[0] = pred_[1] = pred_[2] = 0;
  return 0;
}

}  // namespace kvmj
