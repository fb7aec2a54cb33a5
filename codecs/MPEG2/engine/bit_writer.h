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

// Packs bits in registers and stores them 64 at a time, with no bounds check:
// the caller first makes sure that Room() holds every byte it may write plus
// eight. It takes over a BitWriter's pending bits and Finish() hands them back,
// fewer than 32 of them as the BitWriter keeps them, so the bytes are those
// the BitWriter alone would have written.
class UncheckedBitWriter {
 public:
  explicit UncheckedBitWriter(BitWriter& w)
      : w_(w), pos_(w.pos_), acc_(w.used_ ? w.acc_ >> (64 - w.used_) : 0), free_(64 - w.used_) {}

  // The low n bits of code (1 <= n <= 32; code < 2^n) behind the bits there.
  void Put(std::uint32_t code, int n) {
    if (n < free_) {
      acc_ = (acc_ << n) | code;
      free_ -= n;
      return;
    }
    // Fill the word, store it; the code's remaining bits start the next one
    // (bits above them are shifted out before that word is stored).
    const int rest = n - free_;
    const std::uint64_t word = __builtin_bswap64((acc_ << free_) | (static_cast<std::uint64_t>(code) >> rest));
    std::memcpy(pos_, &word, 8);
    pos_ += 8;
    acc_ = code;
    free_ = 64 - rest;
  }

  void Finish() {
    int used = 64 - free_;  // at most 63
    std::uint64_t left = used ? acc_ << (64 - used) : 0;
    if (used >= 32) {
      const std::uint32_t word = __builtin_bswap32(static_cast<std::uint32_t>(left >> 32));
      std::memcpy(pos_, &word, 4);
      pos_ += 4;
      left <<= 32;
      used -= 32;
    }
    w_.pos_ = pos_;
    w_.acc_ = left;
    w_.used_ = used;
  }

 private:
  BitWriter& w_;
  std::uint8_t* pos_;
  std::uint64_t acc_;  // the pending bits, right-aligned
  int free_;           // 1 to 64
};

}  // namespace kvif
