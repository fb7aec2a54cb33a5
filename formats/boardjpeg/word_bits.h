// The board's entropy stream: 16-bit little-endian words whose bits are taken
// most significant first, word after word, with no byte stuffing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnt::boardjpeg {

// Writes the words 32 bits at a time, so that a code and the value bits after
// it go in together; a word is kept only while the bytes written stay below
// the room.
class WordBitWriter {
 public:
  WordBitWriter(std::uint8_t* out, std::size_t room) : out_(out), room_(room) {}
  // Appends the low `length` bits of `bits` (length at most 32; the bits
  // above it must be 0).
  void Put(std::uint32_t bits, int length) {
    acc_ = (acc_ << length) | bits;
    count_ += length;
    if (count_ >= 32) {
      count_ -= 32;
      const auto pair = static_cast<std::uint32_t>(acc_ >> count_);
      Store(static_cast<std::uint16_t>(pair >> 16));
      Store(static_cast<std::uint16_t>(pair));
    }
  }
  // Pads with 1-bits to a whole word and to a multiple of 4 bytes.
  void Finish() {
    if (count_ >= 16) {
      count_ -= 16;
      Store(static_cast<std::uint16_t>(acc_ >> count_));
    }
    if (count_ > 0) Store(static_cast<std::uint16_t>((acc_ << (16 - count_)) | (0xFFFFu >> count_)));
    count_ = 0;
    if (pos_ % 4 != 0) Store(0xFFFF);
  }
  bool Overflowed() const { return overflow_; }
  std::size_t Size() const { return pos_; }

 private:
  void Store(std::uint16_t word) {
    // A word is kept only while the bytes written stay below the room.
    if (overflow_ || pos_ + 2 >= room_) {
      overflow_ = true;
      return;
    }
    out_[pos_] = static_cast<std::uint8_t>(word);
    out_[pos_ + 1] = static_cast<std::uint8_t>(word >> 8);
    pos_ += 2;
  }

  std::uint8_t* out_;
  std::size_t room_;
  std::size_t pos_ = 0;
  std::uint64_t acc_ = 0;
  int count_ = 0;
  bool overflow_ = false;
};

class WordBitReader {
 public:
  WordBitReader(const std::uint8_t* data, std::size_t size) : data_(data), words_(size / 2) {}
  // The next n bits (n at most 16) without taking them; past the end of the
  // data the stream reads as 1-bits.
  std::uint32_t Peek(int n) {
    Fill();
    return static_cast<std::uint32_t>(acc_ >> (count_ - n)) & ((1u << n) - 1u);
  }
  void Skip(int n) { count_ -= n; }
  std::uint32_t Take(int n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // True once bits beyond the data were taken.
  bool Exhausted() const { return next_ >= words_ && count_ < pad_; }

 private:
  void Fill() {
    while (count_ <= 32) {
      std::uint32_t w = 0xFFFF;
      if (next_ < words_) {
        w = static_cast<std::uint32_t>(data_[2 * next_]) | (static_cast<std::uint32_t>(data_[2 * next_ + 1]) << 8);
        ++next_;
      } else {
        pad_ += 16;
      }
      acc_ = (acc_ << 16) | w;
      count_ += 16;
    }
  }

  const std::uint8_t* data_;
  std::size_t words_;
  std::size_t next_ = 0;
  std::uint64_t acc_ = 0;
  int count_ = 0;
  int pad_ = 0;  // padding bits still in the accumulator
};

}  // namespace vnt::boardjpeg
