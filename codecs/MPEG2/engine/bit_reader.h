// Big-endian bit reader over one compressed frame. Every load is bounded by the
// frame's size: bits past the end read as zero, and Exhausted() tells when any
// of them was consumed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvif {

class BitReader {
 public:
  void Reset(const std::uint8_t* data, std::size_t size) {
    data_ = data;
    size_ = size;
    bit_ = 0;
  }

  // The next n bits (1 <= n <= 32) without consuming them.
  std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(Window() >> (64 - n)); }
  void Skip(int n) { bit_ += static_cast<std::size_t>(n); }
  std::uint32_t Get(int n) {
    std::uint32_t v = Peek(n);
    bit_ += static_cast<std::size_t>(n);
    return v;
  }
  bool Exhausted() const { return bit_ > size_ * 8; }

  // Moves to the next byte boundary and from there to the next 00 00 01 prefix;
  // leaves the position on the prefix. False (position at the end) when none
  // follows.
  bool NextStartCode() {
    std::size_t byte = (bit_ + 7) / 8;
    while (byte + 3 <= size_) {
      if (data_[byte + 2] > 1) {
        byte += 3;
      } else if (data_[byte] == 0 && data_[byte + 1] == 0 && data_[byte + 2] == 1) {
        bit_ = byte * 8;
        return true;
      } else {
        ++byte;
      }
    }
    bit_ = size_ * 8;
    return false;
  }

  // The 32-bit start code at the position (only after NextStartCode()).
  std::uint32_t PeekStartCode() const { return Peek(32); }

  std::size_t BytePosition() const { return bit_ / 8; }
  std::size_t BitPosition() const { return bit_; }
  void SeekByte(std::size_t byte) { bit_ = (byte < size_ ? byte : size_) * 8; }
  std::size_t Size() const { return size_; }
  const std::uint8_t* Data() const { return data_; }

 private:
  // 64 bits from the position on (the top 57 are always valid).
  std::uint64_t Window() const {
    std::size_t byte = bit_ >> 3;
    std::uint64_t w = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&w, data_ + byte, 8);
      w = __builtin_bswap64(w);
    } else {
      for (int i = 0; i < 8; ++i) {
        w <<= 8;
        if (byte + static_cast<std::size_t>(i) < size_) w |= data_[byte + static_cast<std::size_t>(i)];
      }
    }
    return w << (bit_ & 7);
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t bit_ = 0;
};

}  // namespace kvif
