#include "codecs/mjpeg/engine/entropy_decoder.h"

#include <cstring>

#include "codecs/mjpeg/engine/huffman_tables.h"

namespace kvmj {

void EntropyDecoderStage::ResetForField(const FieldParams* p) {
  bits_ = 0;
  valid_ = 0;
  buf_ = 0;
  count_ = 0;
  pred_[0] = pred_[1] = pred_[2] = 0;
  blocks_[0] = LumaBlocks(*p);
  blocks_[1] = CbBlocks(*p);
  blocks_[2] = CrBlocks(*p);
  ac_[0] = p->acLookup[0];
  ac_[1] = p->acLookup[2];
}

void EntropyDecoderStage::ClearBlocks(std::int16_t* first, int count) {
  std::memset(first, 0, sizeof(std::int16_t) * 64 * static_cast<std::size_t>(count));
}

void EntropyDecoderStage::FillBits() {
  const unsigned a = ReadCodedByte();
  const unsigned b = ReadCodedByte();
  bits_ = (bits_ << 16) | (a << 8) | b;
  valid_ += 16;
}

bool EntropyDecoderStage::DecodeDc(std::int16_t* block, int component) {
  if (valid_ < 16) FillBits();
  const DcCode* table = component == 0 ? kLumaDcCodes : kChromaDcCodes;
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

void EntropyDecoderFast::Fill() {
  if (count_ >= 32) return;
  if (end_ - pos_ >= 4) {
    std::uint32_t word;
    std::memcpy(&word, pos_, 4);
    const std::uint32_t inverted = ~word;
    if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {  // no 0xFF among the four
      buf_ |= static_cast<std::uint64_t>(__builtin_bswap32(word)) << (32 - count_);
      count_ += 32;
      pos_ += 4;
      return;
    }
  }
  while (count_ <= 56) {
    buf_ |= static_cast<std::uint64_t>(ReadCodedByte()) << (56 - count_);
    count_ += 8;
  }
}

void EntropyDecoderFast::DecodeDc(std::int16_t* block, int component) {
  Fill();
  const int ones = buf_ == ~0ull ? 64 : __builtin_clzll(~buf_);
  int length, size;
  if (component == 0) {
    if (ones >= 2) {
      length = ones + 1, size = ones + 3;
    } else {
      const int first3 = static_cast<int>(buf_ >> 61);
      length = first3 < 2 ? 2 : 3;
      size = first3 < 2 ? 0 : first3 - 1;
    }
  } else if (ones >= 2) {
    length = ones + 1, size = ones + 1;
  } else {
    length = 2, size = static_cast<int>(buf_ >> 62);
  }
  if (size > 11) {  // no code: skip its 1-bits and take a difference of 0
    length = ones > 16 ? 16 : ones, size = 0;
  }
  const int total = length + size;
  const int bits = size ? static_cast<int>((buf_ >> (64 - total)) & ((1u << size) - 1)) : 0;
  buf_ <<= total;
  count_ -= total;
  pred_[component] = static_cast<std::int16_t>(pred_[component] + ExtendValue(bits, size));
  block[0] = pred_[component];
}

void EntropyDecoderFast::DecodeAc(std::int16_t* block, const std::uint32_t* table, const std::uint32_t* fast) {
  for (int k = 1; k <= 63;) {
    Fill();
    const unsigned i = static_cast<unsigned>(buf_ >> 55);
    if (fast) {
      const std::uint32_t f = fast[i];
      if (f != 0xFFFFFFFFu) {
        const int used = static_cast<int>(f & 0xFF);
        buf_ <<= used;
        count_ -= used;
        k += static_cast<int>((f >> 8) & 0xFF);
        if (k > 63) return;
        block[k++] = static_cast<std::int16_t>(f >> 16);
        continue;
      }
    }
    std::uint32_t e;
    int consumed = 0;
    if (i <= static_cast<unsigned>(kAcPrimaryLimit)) {
      e = table[i];
    } else {
      buf_ <<= 6;
      count_ -= 6;
      consumed = 6;
      e = table[512 + static_cast<unsigned>(buf_ >> 54)];
    }
    if (e == 0) return;
    const int total = 32 - static_cast<int>(e & 0xFF) - consumed;
    const int S = 16 - static_cast<int>(e >> 24);
    const int R = static_cast<int>((e >> 8) & 0xFF);
    const int bits = S ? static_cast<int>((buf_ >> (64 - total)) & ((1u << S) - 1)) : 0;
    buf_ <<= total;
    count_ -= total;
    if (R == kEndOfBlockRun) return;
    k += R;
    if (k > 63) return;
    block[k++] = static_cast<std::int16_t>(ExtendValue(bits, S));
  }
}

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
