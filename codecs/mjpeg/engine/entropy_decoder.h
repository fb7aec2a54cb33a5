// Entropy decoding of one field, MCU by MCU, with the Annex K tables: each MCU's
// blocks are filled with coefficients in zig-zag order. Reading never passes
// the end of the data given; bits asked for beyond it come as 1-bits and mark
// the field as truncated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/mjpeg/engine/field_records.h"

namespace kvmj {

inline constexpr int kDecodeFailed = static_cast<int>(0x80004005);  // E_FAIL

// The plain stage: a 32-bit buffer filled 16 bits at a time, DC codes by search,
// AC codes by the two-level lookup; reports undecodable MCUs.
class EntropyDecoderStage {
 public:
  EntropyDecoderStage() = default;
  virtual ~EntropyDecoderStage() = default;
  EntropyDecoderStage(const EntropyDecoderStage&) = delete;
  EntropyDecoderStage& operator=(const EntropyDecoderStage&) = delete;

  // 0, or non-zero when the MCU cannot be decoded.
  virtual int DecodeMcu(McuBlocks* mcu);

  void SetInput(const std::uint8_t* position, const std::uint8_t* end) {
    start_ = pos_ = position;
    end_ = end;
    pastEnd_ = 0;
  }
  void ResetForField(const FieldParams* p);
  // How far the reader got, plus 16.
  std::size_t FieldEndOffset() const { return static_cast<std::size_t>(pos_ - start_) + 16; }
  // True when decoding used bits the data do not have.
  virtual bool Truncated() const { return pastEnd_ * 8 > static_cast<std::size_t>(valid_); }

 protected:
  std::uint8_t ReadCodedByte() {
    if (pos_ >= end_) {
      ++pastEnd_;
      return 0xFF;
    }
    const std::uint8_t b = *pos_++;
    if (b == 0xFF && pos_ < end_) ++pos_;  // the stuffed zero (or a marker's second byte)
    return b;
  }
  void ClearBlocks(std::int16_t* first, int count);

  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* start_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::size_t pastEnd_ = 0;
  std::uint32_t bits_ = 0;  // plain: valid bits are the low ones
  int valid_ = 0;
  std::uint64_t buf_ = 0;   // SIMD classes: next bit at the top
  int count_ = 0;
  int blocks_[3] = {0, 0, 0};
  std::int16_t pred_[3] = {0, 0, 0};
  const std::uint32_t* ac_[2] = {nullptr, nullptr};  // luma and chroma lookup tables (primary, then secondary)

 private:
  void FillBits();
  unsigned PeekBits(int n) const { return n ? (bits_ >> (valid_ - n)) & ((1u << n) - 1) : 0; }
  bool DecodeDc(std::int16_t* block, int component);
  bool DecodeAc(std::int16_t* block, const std::uint32_t* table);
};

// The SIMD-class stages: a 64-bit buffer filled 32 bits at a time, DC codes by
// their leading 1-bits, code and value consumed together. They report no
// failure: damaged data give wrong coefficients, never a write outside the
// MCU's blocks. The SSE stage also decodes short luma coefficients in one lookup.
class EntropyDecoderFast : public EntropyDecoderStage {
 public:
  int DecodeMcu(McuBlocks* mcu) override;
  bool Truncated() const override { return pastEnd_ * 8 > static_cast<std::size_t>(count_); }

 protected:
  bool useFastTable_ = false;

 private:
  // The reader's bits, next bit at the top, held in registers through a block.
  struct Bits {
    std::uint64_t buf;
    int count;
  };
  // Makes at least 32 bits valid (1-bits past the end of the data); the common
  // case, four coded bytes without a 0xFF, inline.
  Bits Refill(Bits b) {
    if (end_ - pos_ >= 4) {
      std::uint32_t word;
      std::memcpy(&word, pos_, 4);
      const std::uint32_t inverted = ~word;
      if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
        pos_ += 4;
        return {b.buf | (static_cast<std::uint64_t>(__builtin_bswap32(word)) << (32 - b.count)), b.count + 32};
      }
    }
    return RefillBytes(b);
  }
  Bits RefillBytes(Bits b);
  void DecodeDc(std::int16_t* block, int component);
  void DecodeAc(std::int16_t* block, const std::uint32_t* table, const std::uint32_t* fast);
};

class EntropyDecoderMmx : public EntropyDecoderFast {};
class EntropyDecoderSse : public EntropyDecoderFast {
 public:
  EntropyDecoderSse() { useFastTable_ = true; }
};
class EntropyDecoderSse2 : public EntropyDecoderFast {};
class EntropyDecoderAmd : public EntropyDecoderFast {};

// EntropyDecoderSse2's results from wider instructions (AVX2, BMI1, BMI2) and
// one-lookup tables for both components: made only where the processor has
// them (see kernel_select).
class EntropyDecoderAvx2 : public EntropyDecoderFast {
 public:
  static constexpr int kFastBits = 10;
  // Defined in portable code, so the class's table of virtual functions (and
  // the inline functions it names) is made there, not in the wide file.
  ~EntropyDecoderAvx2() override;
  int DecodeMcu(McuBlocks* mcu) override;

 protected:
  bool strict_ = false;  // the plain stage's failures, for the plain family

 private:
  // Made again whenever the field's lookup tables are others than last time.
  void MakeFastTables();
  void Refill(std::uint64_t& buf, int& count);
  template <bool Strict>
  int DecodeMcuWide(McuBlocks* mcu);
  template <bool Strict>
  bool DecodeDcWide(std::int16_t* block, int component, std::uint64_t& buf, int& count);
  template <bool Strict>
  bool DecodeAcWide(std::int16_t* block, const std::uint32_t* table, const std::uint32_t* fast, std::uint64_t& buf,
                    int& count);
  const std::uint32_t* madeFor_[2] = {nullptr, nullptr};
  std::uint32_t fast_[2][1u << kFastBits] = {};
};

// The plain stage's coefficients and failures (an MCU it cannot decode fails
// here too) from the wide decoder: the plain family's form where the processor
// has AVX2, BMI1 and BMI2.
class EntropyDecoderPlainAvx2 : public EntropyDecoderAvx2 {
 public:
  EntropyDecoderPlainAvx2() { strict_ = true; }
  ~EntropyDecoderPlainAvx2() override;
};

inline int ExtendValue(int v, int s) { return s == 0 ? 0 : (v & (1 << (s - 1))) ? v : v - (1 << s) + 1; }

}  // namespace kvmj
