// The colour fields' entropy coding: baseline JPEG codes of the standard
// tables in 16-bit little-endian words, no markers, no stuffing; and the
// decoder's dequantise-and-inverse-transform object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/boardjpeg/word_bits.h"
#include "codecs/VNTD/engine/block_set.h"

namespace vntd {

class BoardJpegEncoder {
 public:
  // The block coder: the plain form walks all 63 coefficients; the SSE2 form
  // finds the non-zero ones by a mask and codes the same symbols in the same
  // order, each code with its value bits in one step, so the words are the
  // same; the AVX2 form (with the bit instructions that come with it) finds
  // every value's size and bits eight at a time first. Chosen once by the
  // processor class and features.
  enum class Form { kPlain, kSse2, kAvx2 };
  static Form BestForm();
  BoardJpegEncoder();
  explicit BoardJpegEncoder(Form form) : form_(form) {}
  bool BuildTables();
  // Output of `capacity` bytes; words that would pass it are dropped and the
  // field marked overflowed, so a field never runs past its room.
  void BeginField(std::uint8_t* output, std::size_t capacity);
  // Codes Y0, Y1, Cb, Cr (quantised, natural order).
  void EncodeMcu(const BlockSet& blocks);
  void Flush();
  std::size_t BytesWritten() const { return static_cast<std::size_t>(position_ - output_); }
  bool Overflowed() const { return overflowed_; }

 private:
  void Put(std::uint32_t code, int length);
  void StoreUpper();
  void EncodeBlock(const std::int16_t* block, int table, int& predictor);
  void EncodeMcuSse2(const BlockSet& blocks);
  void EncodeMcuAvx2(const BlockSet& blocks);

  Form form_ = Form::kPlain;
  bool built_ = false;
  std::uint64_t accumulator_ = 0;
  int free_ = 64;
  std::uint8_t* output_ = nullptr;
  std::uint8_t* position_ = nullptr;
  std::size_t capacity_ = 0;
  bool overflowed_ = false;
  int predictor_[3] = {0, 0, 0};
};

class BoardJpegDecoder {
 public:
  // The plain form reads a symbol's code through the 8-bit look-ahead and its
  // value bits apart; the table form looks up 11 bits at once in tables that
  // give the run, the extended value and the bits of both, from a 64-bit
  // buffer refilled without a branch. Codes the tables cannot finish (long
  // codes, wide values, damaged codes) take the plain steps, so both forms
  // give the same coefficients and stop at the same bit on any input. The
  // AVX2 form is the table form built for processors with AVX2 and its bit
  // instructions (shifts by a register in one step). Chosen once by the
  // processor class and features.
  enum class Form { kPlain, kTable, kTableAvx2 };
  BoardJpegDecoder();
  static Form BestForm();
  explicit BoardJpegDecoder(Form form) : form_(form) {}
  bool BuildTables();
  // Never reads past `size` bytes; past them the stream reads as 1-bits.
  void BeginField(const std::uint8_t* data, std::size_t size);
  // Clears the blocks and decodes Y0, Y1, Cb, Cr (natural order); a damaged
  // code ends the block it is in.
  void DecodeMcu(BlockSet& blocks);
  // Whether the field's data ended before the MCUs decoded so far.
  bool Exhausted() const;

 private:
  bool DecodeBlock(std::int16_t* block, int table, int& predictor);
  void DecodeMcuTable(BlockSet& blocks);
  void DecodeMcuTableAvx2(BlockSet& blocks);
  inline void DecodeMcuTableSteps(BlockSet& blocks);
  int Symbol(int table, bool ac);

  Form form_ = Form::kPlain;
  bool built_ = false;
  vnt::boardjpeg::WordBitReader reader_{nullptr, 0};
  int predictor_[3] = {0, 0, 0};
  // The table form reads the field's words turned to big-endian order, 1-bits
  // after them, into a 64-bit buffer (the next bit is bit 63, `bits_` are
  // valid) filled a byte at a time without a branch; `skipped_` counts the
  // 1-bit bytes passed over past the copy's end.
  bool tableField_ = false;  // the field is read by a table form
  std::vector<std::uint8_t> stream_;
  std::size_t words_ = 0, position_ = 0, skipped_ = 0;
  std::uint64_t buffer_ = 0;
  int bits_ = 0;
};

// Two forms give the same samples: the plain one in 64-bit integers and an
// AVX2 one in 16-bit products summed in 32 bits, two blocks a register, that
// splits the first pass's sums into two 16-bit parts so that every sum stays
// exact (the bounds are at the kernel). The AVX2 form is chosen once where the
// processor has it.
class BoardIdct {
 public:
  enum class Form { kPlain, kAvx2 };
  BoardIdct();  // the best form for this processor
  explicit BoardIdct(Form form) : form_(form) {}
  static Form BestForm();
  virtual ~BoardIdct() = default;
  // The two tables of a colour field header, in zigzag order.
  virtual void LoadTables(const std::uint16_t luminance[64], const std::uint16_t chrominance[64]);
  // Coefficients to samples at 32 x (level - 128).
  virtual void Transform(BlockSet& blocks);

 private:
  void TransformAvx2(BlockSet& blocks);
  Form form_ = Form::kPlain;
  std::uint16_t table_[2][64] = {};
};

}  // namespace vntd
