// The entropy coder of one field: codes each MCU's quantised, zig-zag ordered
// blocks with the Annex K tables and appends the bits with 0xFF stuffing.
// Both variants give the same bytes. The output is bounded: once a byte would
// pass the end, nothing more is written and Overflowed() says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/mjpeg/engine/field_records.h"

namespace kvmj {

class HuffmanEncoder {
 public:
  HuffmanEncoder() = default;
  virtual ~HuffmanEncoder() = default;
  HuffmanEncoder(const HuffmanEncoder&) = delete;
  HuffmanEncoder& operator=(const HuffmanEncoder&) = delete;

  virtual void BeginField(const FieldParams* p);
  virtual int CodeMcu(const McuBlocks* mcu);
  virtual int FinishField();

  void SetOutput(std::uint8_t* position, std::uint8_t* end) {
    start_ = pos_ = position;
    end_ = end;
    overflow_ = false;
  }
  std::size_t BytesWritten() const { return static_cast<std::size_t>(pos_ - start_); }
  bool Overflowed() const { return overflow_; }

 protected:
  void Emit(std::uint8_t byte) {
    if (end_ - pos_ < 2) {
      overflow_ = true;
      return;
    }
    *pos_++ = byte;
    if (byte == 0xFF) *pos_++ = 0;
  }
  void ResetField();
  // Runs code(block, component) for the MCU's blocks: Y, then Cb, then Cr.
  template <typename Code>
  void ForEachBlock(const McuBlocks* mcu, Code code) const {
    const std::int16_t* block = mcu->coefficients;
    for (int component = 0; component < 3; ++component)
      for (int i = 0; i < blocks_[component]; ++i, block += 64) code(block, component);
  }

  std::uint8_t* start_ = nullptr;
  std::uint8_t* pos_ = nullptr;
  std::uint8_t* end_ = nullptr;
  const std::uint32_t* acLuma_ = nullptr;
  const std::uint32_t* acChroma_ = nullptr;
  std::uint32_t acc_ = 0;
  int pending_ = 0;
  int blocks_[3] = {0, 0, 0};
  std::int16_t pred_[3] = {0, 0, 0};
  bool overflow_ = false;

 private:
  void Put(std::uint32_t bits, int n);
  void CodeBlock(const std::int16_t* block, int component);
};

// Gathers bits in a 64-bit word and writes it out whole when it is full, and
// finds zero runs from a bit mask of the block's non-zero coefficients.
class HuffmanEncoderMmx : public HuffmanEncoder {
 public:
  void BeginField(const FieldParams* p) override;
  int CodeMcu(const McuBlocks* mcu) override;
  int FinishField() override;

 private:
  // n <= 32 bits at a time.
  void Put(std::uint64_t bits, int n) {
    if (n < free_) {
      acc64_ = (acc64_ << n) | bits;
      free_ -= n;
      return;
    }
    const int over = n - free_;
    EmitWord((acc64_ << free_) | (bits >> over));
    acc64_ = bits;  // the low `over` bits count
    free_ = 64 - over;
  }
  void EmitWord(std::uint64_t word);
  void CodeBlock(const std::int16_t* block, int component);
  std::uint64_t acc64_ = 0;
  int free_ = 64;
};

// HuffmanEncoderMmx's bytes from wider instructions (AVX2, BMI1, BMI2): made
// only where the processor has them (see kernel_select).
class HuffmanEncoderAvx2 : public HuffmanEncoder {
 public:
  // Defined in portable code, so the class's table of virtual functions (and
  // the inline functions it names) is made there, not in the wide file.
  ~HuffmanEncoderAvx2() override;
  void BeginField(const FieldParams* p) override;
  int CodeMcu(const McuBlocks* mcu) override;
  int FinishField() override;

 private:
  void Put(std::uint64_t bits, int n);
  void EmitByte(std::uint8_t byte);
  void EmitWord(std::uint64_t word);
  void CodeBlock(const std::int16_t* block, int component);
  std::uint64_t acc64_ = 0;
  int free_ = 64;
};

// The size of a coefficient (bits of its magnitude) and its value bits.
inline int CoefficientSize(int v) {
  const unsigned m = static_cast<unsigned>(v < 0 ? -v : v);
  return m ? 32 - __builtin_clz(m) : 0;
}
inline std::uint32_t ValueBits(int v, int size) {
  return static_cast<std::uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1);
}

}  // namespace kvmj
