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
    SeekByte(0);
  }

  // The next n bits (1 <= n <= 32) without consuming them.
  std::uint32_t Peek(int n) {
    Refill();
    return static_cast<std::uint32_t>(cache_ >> (64 - n));
  }
  void Skip(int n) {
    // Callers peeked first, so at least 32 bits are cached; longer skips go in steps.
    while (n > 32) {
      Refill();
      cache_ <<= 32;
      bits_ -= 32;
      n -= 32;
    }
    Refill();
    cache_ <<= n;
    bits_ -= n;
  }
  // Consumes n bits (n <= 32) just peeked: the cache already holds them.
  void Consume(int n) {
    cache_ <<= n;
    bits_ -= n;
  }
  std::uint32_t Get(int n) {
    const std::uint32_t v = Peek(n);
    cache_ <<= n;
    bits_ -= n;
    return v;
  }
  bool Exhausted() const { return BitPosition() > size_ * 8; }

  // Moves to the next byte boundary and from there to the next 00 00 01 prefix;
  // leaves the position on the prefix. False (position at the end) when none
  // follows.
  bool NextStartCode() {
    std::size_t byte = (BitPosition() + 7) / 8;
    while (byte + 3 <= size_) {
      if (data_[byte + 2] > 1) {
        byte += 3;
      } else if (data_[byte] == 0 && data_[byte + 1] == 0 && data_[byte + 2] == 1) {
        SeekByte(byte);
        return true;
      } else {
        ++byte;
      }
    }
    SeekByte(size_);
    return false;
  }

  // The 32-bit start code at the position (only after NextStartCode()).
  std::uint32_t PeekStartCode() { return Peek(32); }
  // The four bits after the start code at the position (an extension's
  // identifier), or -1 past the end.
  int NibbleAfterStartCode() const {
    const std::size_t byte = BitPosition() / 8 + 4;
    return byte < size_ ? data_[byte] >> 4 : -1;
  }

  std::size_t BytePosition() const { return BitPosition() / 8; }
  std::size_t BitPosition() const { return next_ * 8 - static_cast<std::size_t>(bits_); }
  void SeekByte(std::size_t byte) {
    next_ = byte < size_ ? byte : size_;
    cache_ = 0;
    bits_ = 0;
  }
  std::size_t Size() const { return size_; }

 private:
  // Keeps at least 33 bits in the cache. Away from the end one unaligned
  // eight-byte load fills it to 56 or more; bits below the counted ones may
  // already hold the stream's next bits (a later load ORs the same bits in).
  // Near the end, four bytes at a time with zeros past the end of the data.
  void Refill() {
    if (bits_ > 32) return;
    if (next_ + 8 <= size_) [[likely]] {
      std::uint64_t w;
      std::memcpy(&w, data_ + next_, 8);
      cache_ |= __builtin_bswap64(w) >> bits_;
      const int bytes = (63 - bits_) >> 3;
      next_ += static_cast<std::size_t>(bytes);
      bits_ += 8 * bytes;
      return;
    }
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i) w = (w << 8) | (next_ + i < size_ ? data_[next_ + i] : 0u);
    cache_ |= static_cast<std::uint64_t>(w) << (32 - bits_);
    bits_ += 32;
    next_ += 4;
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t next_ = 0;  // the next byte to load (may run past size_: zeros)
  std::uint64_t cache_ = 0;
  int bits_ = 0;  // valid bits at the top of cache_
};

}  // namespace kvif
