// Big-endian bit packer for the stream writer, bounded by the output buffer's
// end: once a word would not fit, nothing more is written and Overflowed()
// reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvif {

class BitWriter {
 public:
  void Reset(std::uint8_t* start, std::size_t capacity) {
    start_ = pos_ = start;
    end_ = start + capacity;
    acc_ = 0;
    used_ = 0;
    overflow_ = false;
  }

  // Places the low n bits of value (n <= 32) below the bits already there.
  void Put(std::uint32_t value, int n) {
    if (n == 0) return;
    value &= n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1);
    acc_ |= static_cast<std::uint64_t>(value) << (64 - used_ - n);
    used_ += n;
    if (used_ >= 32) EmitWord();
  }

  // Writes out every pending bit, the last word padded with zero bits, so the
  // position lands on a 4-byte boundary from the start.
  void Flush() {
    while (used_ > 0) {
      EmitWord();
    }
  }

  // A start code: zero bits up to the next word, then the 32-bit code.
  void StartCode(std::uint32_t code) {
    Flush();
    Put(code, 32);
  }

  void PutByte(std::uint8_t byte) {  // only when flushed
    if (pos_ >= end_) {
      overflow_ = true;
      return;
    }
    *pos_++ = byte;
  }

  std::size_t Size() const { return static_cast<std::size_t>(pos_ - start_); }
  std::size_t Capacity() const { return static_cast<std::size_t>(end_ - start_); }
  std::uint8_t* Position() const { return pos_; }
  std::uint8_t* Start() const { return start_; }
  void Advance(std::size_t bytes) { pos_ += bytes; }
  bool Overflowed() const { return overflow_; }
  int PendingBits() const { return used_; }
  std::size_t Room() const { return static_cast<std::size_t>(end_ - pos_); }

 private:
  friend class UncheckedBitWriter;

  void EmitWord() {
    if (end_ - pos_ < 4) {
      overflow_ = true;
    } else {
      const std::uint32_t word = __builtin_bswap32(static_cast<std::uint32_t>(acc_ >> 32));
      std::memcpy(pos_, &word, 4);
      pos_ += 4;
    }
    acc_ <<= 32;
    used_ = used_ > 32 ? used_ - 32 : 0;
  }

  std::uint8_t* start_ = nullptr;
  std::uint8_t* pos_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::uint64_t acc_ = 0;
  int used_ = 0;
  bool overflow_ = false;
};

// Packs bits in a register with no branch: after each code it stores eight
// bytes and moves on by the whole bytes filled, no bounds check. The caller
// first makes sure that Room() holds every byte it may write plus eight; bytes
// past the last whole one are scratch until later codes overwrite them. It
// takes over a BitWriter's pending bits and Finish() hands them back as the
// BitWriter keeps them (its position a whole number of words on, fewer than 32
// bits pending), so the bytes are those the BitWriter alone would have written.
class UncheckedBitWriter {
 public:
  explicit UncheckedBitWriter(BitWriter& w) : w_(w), pos_(w.pos_), acc_(w.acc_), used_(w.used_) {}

  // The low n bits of code (1 <= n <= 28; code < 2^n) behind the bits there.
  void Put(std::uint32_t code, int n) {
    used_ += n;  // at most 31 + 28 at the first code, 7 + 28 after
    acc_ |= static_cast<std::uint64_t>(code) << (64 - used_);
    const std::uint64_t word = __builtin_bswap64(acc_);
    std::memcpy(pos_, &word, 8);
    pos_ += used_ >> 3;
    acc_ <<= used_ & ~7;
    used_ &= 7;
  }

  void Finish() {
    // Step back to the word boundary the BitWriter keeps; the bytes stepped
    // over (already stored) become pending bits again.
    const int back = static_cast<int>((pos_ - w_.pos_) & 3);
    pos_ -= back;
    std::uint64_t stored = 0;
    for (int i = 0; i < back; ++i) stored |= static_cast<std::uint64_t>(pos_[i]) << (56 - 8 * i);
    w_.pos_ = pos_;
    w_.acc_ = back ? stored | (acc_ >> (8 * back)) : acc_;
    w_.used_ = 8 * back + used_;
  }

 private:
  BitWriter& w_;
  std::uint8_t* pos_;
  std::uint64_t acc_;  // the pending bits, left-aligned
  int used_;
};

}  // namespace kvif
