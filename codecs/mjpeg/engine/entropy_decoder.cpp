/*
 * Turns the coded bits of a field into zig-zag coefficient blocks, one MCU per DecodeMcu call,
 * with either a 32-bit reader that searches for codes or a 64-bit reader that takes code and value
 * together. SetInput gives the byte range, then ResetForField clears the bit buffers and DC
 * predictors and picks the AC tables; both come before the first MCU. DecodeMcu zeroes the blocks
 * and walks luma, Cb and Cr, decoding one DC difference and then the AC codes of each block.
 * Unused bits and predictors carry over between calls, so MCUs must be decoded in stream order.
 */
#include "codecs/mjpeg/engine/entropy_decoder.h"

#include <emmintrin.h>

#include <cstring>

#include "codecs/mjpeg/engine/huffman_tables.h"

namespace kvmj {

// Leaves the read position and the past-end count alone, as SetInput sets those. Both bit buffers
// are cleared because the plain and the 64-bit stages share this reset.
void EntropyDecoderStage::ResetForField(const FieldParams* p) {
  bits_ = 0;
  valid_ = 0;
  buf_ = 0;
  count_ = 0;
  pred_[0] = pred_[1] = pred_[2] = 0;
  blocks_[0] = LumaBlocks(*p);
  blocks_[1] = CbBlocks(*p);
  blocks_[2] = CrBlocks(*p);
  // Only the primary tables are kept: the second level is read from entry 512 onwards of the same
  // pointer, so it must follow the primary in memory.
  ac_[0] = p->acLookup[0];
  ac_[1] = p->acLookup[2];
}

void EntropyDecoderStage::ClearBlocks(std::int16_t* first, int count) {
  auto* v = reinterpret_cast<__m128i*>(first);
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 8 * count; ++i) _mm_storeu_si128(v + i, zero);
}

// Called with fewer than 16 valid bits, so at most 31 are held afterwards and 32 bits suffice. The
// two reads stay separate statements because operands within one expression have no fixed order.
void EntropyDecoderStage::FillBits() {
  const unsigned a = ReadCodedByte();
  const unsigned b = ReadCodedByte();
  bits_ = (bits_ << 16) | (a << 8) | b;
  valid_ += 16;
}

bool EntropyDecoderStage::DecodeDc(std::int16_t* block, int component) {
  if (valid_ < 16) FillBits();
  const DcCode* table = component == 0 ? kLumaDcCodes : kChromaDcCodes;
  // The index of the matching code is also the number of value bits after it; 12 means that no
  // code matched.
  int s = 0;
  while (s < 12 && PeekBits(table[s].length) != table[s].code) ++s;
  if (s == 12) return false;
  valid_ -= table[s].length;
  if (valid_ < s) FillBits();
  const int diff = ExtendValue(static_cast<int>(PeekBits(s)), s);
  valid_ -= s;
  pred_[component] = static_cast<std::int16_t>(pred_[component] + diff);
  block[0] = pred_[component];
  return true;
}

bool EntropyDecoderStage::DecodeAc(std::int16_t* block, const std::uint32_t* table) {
  for (int k = 1; k <= 63;) {
    if (valid_ < 16) FillBits();
    const unsigned i = PeekBits(9);
    std::uint32_t e;
    int consumed = 0;
    if (i <= static_cast<unsigned>(kAcPrimaryLimit)) {
      e = table[i];
    } else {
      // Dropping six bits lets the next ten index the second level: 6 + 10 covers the longest JPEG
      // code, 16 bits. L counts from the start of the code, hence L - consumed below.
      valid_ -= 6;
      consumed = 6;
      e = table[512 + PeekBits(10)];
    }
    if (e == 0) return false;  // no code (sixteen 1-bits)
    const int L = 16 - static_cast<int>((e >> 16) & 0xFF), S = 16 - static_cast<int>(e >> 24);
    const int R = static_cast<int>((e >> 8) & 0xFF);
    valid_ -= L - consumed;
    if (R == kEndOfBlockRun) return true;
    k += R;
    // A run landing exactly on 64 ends the block with its S value bits left unread; a longer one
    // fails the MCU.
    if (k == 64) return true;
    if (k > 64) return false;
    if (valid_ < S) FillBits();
    block[k] = static_cast<std::int16_t>(ExtendValue(static_cast<int>(PeekBits(S)), S));
    valid_ -= S;
    ++k;
  }
  return true;
}

int EntropyDecoderStage::DecodeMcu(McuBlocks* mcu) {
  ClearBlocks(mcu->coefficients, mcu->blockCount);
  std::int16_t* block = mcu->coefficients;
  for (int component = 0; component < 3; ++component) {
    const std::uint32_t* table = ac_[component == 0 ? 0 : 1];
    for (int i = 0; i < blocks_[component]; ++i, block += 64) {
      if (block + 64 > mcu->coefficients + 64 * mcu->blockCount) return kDecodeFailed;
      if (!DecodeDc(block, component) || !DecodeAc(block, table)) return kDecodeFailed;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------

EntropyDecoderFast::Bits EntropyDecoderFast::RefillBytes(Bits b) {
  // Each byte lands just below the valid bits: with count 20 it is shifted by 36, into bits 43 to
  // 36. The loop ends with 57 to 64 valid bits.
  while (b.count <= 56) {
    b.buf |= static_cast<std::uint64_t>(ReadCodedByte()) << (56 - b.count);
    b.count += 8;
  }
  return b;
}

namespace {

// ExtendValue without a branch on the sign; size 1 .. 16.
inline int extend(unsigned bits, int size) {
  // For bits 010 and size 3 the top bit is clear, so 1 - 8 is added and the result is -5; 101
  // stays 5.
  const int negative = static_cast<int>((bits >> (size - 1)) & 1) - 1;  // -1 when the top bit is clear
  return static_cast<int>(bits) + (negative & (1 - (1 << size)));
}

}  // namespace

void EntropyDecoderFast::DecodeDc(std::int16_t* block, int component) {
  Bits b{buf_, count_};
  if (b.count < 32) b = Refill(b);
  const std::uint64_t buf = b.buf;
  const int count = b.count;
  // The number of leading 1-bits identifies the longer codes: 1110 has three, giving length 4 and
  // size 6 for luma, size 4 for chroma. All ones is handled apart because __builtin_clzll(0) is
  // undefined.
  const int ones = buf == ~0ull ? 64 : __builtin_clzll(~buf);
  int length, size;
  if (component == 0) {
    if (ones >= 2) {
      length = ones + 1, size = ones + 3;
    } else {
      // Here the luma code is 00 for size 0, or one of 010 to 101 for sizes 1 to 4.
      const int first3 = static_cast<int>(buf >> 61);
      length = first3 < 2 ? 2 : 3;
      size = first3 < 2 ? 0 : first3 - 1;
    }
  } else if (ones >= 2) {
    length = ones + 1, size = ones + 1;
  } else {
    length = 2, size = static_cast<int>(buf >> 62);
  }
  if (size > 11) {  // no code: skip its 1-bits and take a difference of 0
    length = ones > 16 ? 16 : ones, size = 0;
  }
  const int total = length + size;
  const unsigned bits = size ? static_cast<unsigned>(buf >> (64 - total)) & ((1u << size) - 1) : 0;
  buf_ = buf << total;
  count_ = count - total;
  pred_[component] = static_cast<std::int16_t>(pred_[component] + (size ? extend(bits, size) : 0));
  block[0] = pred_[component];
}

void EntropyDecoderFast::DecodeAc(std::int16_t* block, const std::uint32_t* table, const std::uint32_t* fast) {
  std::uint64_t buf = buf_;
  int count = count_;
  for (int k = 1; k <= 63;) {
    if (count < 32) {
      const Bits b = Refill({buf, count});
      buf = b.buf;
      count = b.count;
    }
    const unsigned i = static_cast<unsigned>(buf >> 55);
    if (fast) {
      const std::uint32_t f = fast[i];
      if (f != 0xFFFFFFFFu) {
        const int used = static_cast<int>(f & 0xFF);
        buf <<= used;
        count -= used;
        k += static_cast<int>((f >> 8) & 0xFF);
        if (k > 63) break;
        block[k++] = static_cast<std::int16_t>(f >> 16);
        continue;
      }
    }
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
    if (e == 0) break;
    // The low byte holds 32 minus the length of code and value together: 15 means 17 bits, of
    // which 11 remain once six have been dropped.
    const int total = 32 - static_cast<int>(e & 0xFF) - consumed;
    const int S = 16 - static_cast<int>(e >> 24);
    const int R = static_cast<int>((e >> 8) & 0xFF);
    const unsigned bits = static_cast<unsigned>(buf >> (64 - total));
    buf <<= total;
    count -= total;
    if (R == kEndOfBlockRun) break;
    k += R;
    // The value bits are already consumed at this point, unlike in the plain stage when a run ends
    // at 64.
    if (k > 63) break;
    block[k++] = static_cast<std::int16_t>(S ? extend(bits & ((1u << S) - 1), S) : 0);
  }
  buf_ = buf;
  count_ = count;
}

EntropyDecoderAvx2::~EntropyDecoderAvx2() = default;
EntropyDecoderPlainAvx2::~EntropyDecoderPlainAvx2() = default;

int EntropyDecoderFast::DecodeMcu(McuBlocks* mcu) {
  ClearBlocks(mcu->coefficients, mcu->blockCount);
  std::int16_t* block = mcu->coefficients;
  for (int component = 0; component < 3; ++component) {
    const std::uint32_t* table = ac_[component == 0 ? 0 : 1];
    const std::uint32_t* fast = component == 0 && useFastTable_ ? SharedDecoderTables().lumaFast : nullptr;
    for (int i = 0; i < blocks_[component]; ++i, block += 64) {
      if (block + 64 > mcu->coefficients + 64 * mcu->blockCount) return 0;
      DecodeDc(block, component);
      DecodeAc(block, table, fast);
    }
  }
  return 0;
}

}  // namespace kvmj
