// The wide entropy decoder: EntropyDecoderSse2's reading and results, built with
// -mavx2 -mbmi -mbmi2 (variable shifts and bit-field extraction in one
// instruction each) and with one-lookup tables for both components: every
// symbol whose code and value bits fit in the next kFastBits bits is decoded
// by one lookup. The tables are made by running the two-level lookup's own
// step on each prefix, so they give its results by construction. Run only where the processor has them; it calls
// no inline function of a header, so no wide instruction leaks into portable code.
#include <immintrin.h>

#include <cstring>

#include "codecs/mjpeg/engine/entropy_decoder.h"
#include "codecs/mjpeg/engine/huffman_tables.h"

namespace kvmj {
namespace {

inline int extend(unsigned bits, int size) {
  const int negative = static_cast<int>((bits >> (size - 1)) & 1) - 1;
  return static_cast<int>(bits) + (negative & (1 - (1 << size)));
}

// One step of the two-level lookup on a buffer that starts with `prefix`
// (kFastBits bits, zeros after): the one-lookup entry (bits used, run, 0x80
// at the end of the block, the coefficient above), or all ones where the step
// needs more bits than the prefix or fails.
std::uint32_t fastEntry(const std::uint32_t* table, unsigned prefix) {
  const std::uint64_t buf = static_cast<std::uint64_t>(prefix) << (64 - EntropyDecoderAvx2::kFastBits);
  const unsigned i = static_cast<unsigned>(buf >> 55);
  if (i > static_cast<unsigned>(kAcPrimaryLimit)) return 0xFFFFFFFFu;
  const std::uint32_t e = table[i];
  if (e == 0) return 0xFFFFFFFFu;
  const int total = 32 - static_cast<int>(e & 0xFF);
  if (total > EntropyDecoderAvx2::kFastBits) return 0xFFFFFFFFu;
  const int S = 16 - static_cast<int>(e >> 24);
  const int R = static_cast<int>((e >> 8) & 0xFF);
  const unsigned bits = static_cast<unsigned>(buf >> (64 - total));
  if (R == kEndOfBlockRun) return static_cast<std::uint32_t>(total) | (0x80u << 8);
  const int value = S ? extend(bits & ((1u << S) - 1), S) : 0;
  return static_cast<std::uint32_t>(total) | (static_cast<std::uint32_t>(R) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)) << 16);
}

}  // namespace

void EntropyDecoderAvx2::MakeFastTables() {
  for (int c = 0; c < 2; ++c) {
    madeFor_[c] = ac_[c];
    for (unsigned p = 0; p < (1u << kFastBits); ++p) fast_[c][p] = ac_[c] ? fastEntry(ac_[c], p) : 0xFFFFFFFFu;
  }
}

// At least 32 valid bits: four bytes at once where none is 0xFF, else byte by
// byte, skipping each 0xFF's stuffed zero (1-bits past the end of the data).
inline void EntropyDecoderAvx2::Refill(std::uint64_t& buf, int& count) {
  if (end_ - pos_ >= 4) {
    std::uint32_t word;
    std::memcpy(&word, pos_, 4);
    const std::uint32_t inverted = ~word;
    if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
      pos_ += 4;
      buf |= static_cast<std::uint64_t>(__builtin_bswap32(word)) << (32 - count);
      count += 32;
      return;
    }
  }
  while (count <= 56) {
    std::uint8_t byte = 0xFF;
    if (pos_ >= end_) {
      ++pastEnd_;
    } else {
      byte = *pos_++;
      if (byte == 0xFF && pos_ < end_) ++pos_;
    }
    buf |= static_cast<std::uint64_t>(byte) << (56 - count);
    count += 8;
  }
}

template <bool Strict>
inline bool EntropyDecoderAvx2::DecodeDcWide(std::int16_t* block, int component, std::uint64_t& buf, int& count) {
  if (count < 32) Refill(buf, count);
  const int ones = buf == ~0ull ? 64 : __builtin_clzll(~buf);
  int length, size;
  if (component == 0) {
    if (ones >= 2) {
      length = ones + 1, size = ones + 3;
    } else {
      const int first3 = static_cast<int>(buf >> 61);
      length = first3 < 2 ? 2 : 3;
      size = first3 < 2 ? 0 : first3 - 1;
    }
  } else if (ones >= 2) {
    length = ones + 1, size = ones + 1;
  } else {
    length = 2, size = static_cast<int>(buf >> 62);
  }
  if (size > 11) {
    // No code: the plain stage's search finds none of the twelve.
    if (Strict) return false;
    length = ones > 16 ? 16 : ones, size = 0;
  }
  const int total = length + size;
  const unsigned bits = size ? _bzhi_u32(static_cast<unsigned>(buf >> (64 - total)), size) : 0;
  buf <<= total;
  count -= total;
  pred_[component] = static_cast<std::int16_t>(pred_[component] + (size ? extend(bits, size) : 0));
  block[0] = pred_[component];
  return true;
}

// Strict: the plain stage's reading of damaged data as well: no code, or a run
// past position 64, fails the block; a run that ends exactly at 64 ends it
// without reading the value bits.
template <bool Strict>
inline bool EntropyDecoderAvx2::DecodeAcWide(std::int16_t* block, const std::uint32_t* table,
                                             const std::uint32_t* fast, std::uint64_t& bufRef, int& countRef) {
  std::uint64_t buf = bufRef;
  int count = countRef;
  bool ok = true;
  for (int k = 1; k <= 63;) {
    if (count < 32) Refill(buf, count);
    {
      const std::uint32_t f = fast[buf >> (64 - kFastBits)];
      const int run = static_cast<int>((f >> 8) & 0xFF);
      if (f != 0xFFFFFFFFu && (!Strict || run == 0x80 || k + run <= 63)) {
        const int used = static_cast<int>(f & 0xFF);
        buf <<= used;
        count -= used;
        k += static_cast<int>((f >> 8) & 0xFF);
        if (k > 63) break;
        block[k++] = static_cast<std::int16_t>(f >> 16);
        continue;
      }
    }
    const unsigned i = static_cast<unsigned>(buf >> 55);
    std::uint32_t e;
    int consumed = 0;
    if (i <= static_cast<unsigned>(kAcPrimaryLimit)) {
      e = table[i];
    } else {
      buf <<= 6;
      count -= 6;
      consumed = 6;
      e = table[512 + static_cast<unsigned>(buf >> 54)];
    }
    if (e == 0) {
      ok = false;
      break;
    }
    const int total = 32 - static_cast<int>(e & 0xFF) - consumed;
    const int S = 16 - static_cast<int>(e >> 24);
    const int R = static_cast<int>((e >> 8) & 0xFF);
    if (Strict && R != kEndOfBlockRun && k + R >= 64) {
      ok = k + R == 64;
      if (ok) {
        const int code = total - S;
        buf <<= code;
        count -= code;
      }
      break;
    }
    const unsigned bits = static_cast<unsigned>(buf >> (64 - total));
    buf <<= total;
    count -= total;
    if (R == kEndOfBlockRun) break;
    k += R;
    if (k > 63) break;
    block[k++] = static_cast<std::int16_t>(S ? extend(_bzhi_u32(bits, S), S) : 0);
  }
  bufRef = buf;
  countRef = count;
  return ok;
}

template <bool Strict>
int EntropyDecoderAvx2::DecodeMcuWide(McuBlocks* mcu) {
  auto* v = reinterpret_cast<__m256i*>(mcu->coefficients);
  for (int i = 0; i < 4 * mcu->blockCount; ++i) _mm256_storeu_si256(v + i, _mm256_setzero_si256());
  std::int16_t* block = mcu->coefficients;
  std::int16_t* const end = mcu->coefficients + 64 * mcu->blockCount;
  if (ac_[0] != madeFor_[0] || ac_[1] != madeFor_[1]) MakeFastTables();
  std::uint64_t buf = buf_;
  int count = count_;
  for (int component = 0; component < 3; ++component) {
    const std::uint32_t* table = ac_[component == 0 ? 0 : 1];
    const std::uint32_t* fast = fast_[component == 0 ? 0 : 1];
    for (int i = 0; i < blocks_[component]; ++i, block += 64) {
      if (block + 64 > end) {
        buf_ = buf, count_ = count;
        return Strict ? kDecodeFailed : 0;
      }
      const bool dc = DecodeDcWide<Strict>(block, component, buf, count);
      if (!dc || (!DecodeAcWide<Strict>(block, table, fast, buf, count) && Strict)) {
        buf_ = buf, count_ = count;
        return kDecodeFailed;
      }
    }
  }
  buf_ = buf, count_ = count;
  return 0;
}

int EntropyDecoderAvx2::DecodeMcu(McuBlocks* mcu) { return strict_ ? DecodeMcuWide<true>(mcu) : DecodeMcuWide<false>(mcu); }

}  // namespace kvmj
