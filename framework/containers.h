// The framework's own containers: the growable array, the 256-bucket hash
// table the translation table builds on, the case matcher and a 32-bit bit set.
// Elements are plain data moved byte by byte; nothing here throws or locks.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace vantor_detail {
// 64-bit, so that a shortfall near the 32-bit limit cannot wrap into a small block.
inline std::int64_t RoundUpSteps(std::int64_t n, std::int32_t step) { return (n + step - 1) / step * step; }
}  // namespace vantor_detail

// Array header: block, count, capacity and growth step (0 = never grows).
template <typename T>
struct tArrayInfo {
  T* items = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::int32_t growth = 0;
};

template <typename T>
class tArray : public tArrayInfo<T> {
  static_assert(std::is_trivially_copyable_v<T>, "tArray moves its elements byte by byte");

 public:
  explicit tArray(std::int32_t growth = 20) { this->growth = growth < 0 ? 0 : growth; }
  tArray(std::int32_t capacity, std::int32_t growth) {
    this->growth = growth < 0 ? 0 : growth;
    if (capacity > 0) {
      this->items = NewBlock(capacity);
      if (this->items) this->capacity = capacity;
    }
  }
  ~tArray() { delete[] this->items; }
  tArray(const tArray&) = delete;
  tArray& operator=(const tArray&) = delete;

  // Opens n places at pos (pos outside 0..count appends); returns the places opened,
  // which is less than n only for a fixed block (growth step 0) that is full.
  std::int32_t Insert(std::int32_t pos, std::int32_t n) {
    if (n <= 0) return 0;
    if (pos < 0 || pos > this->count) pos = this->count;
    if (static_cast<std::int64_t>(this->count) + n > this->capacity) {
      if (this->growth != 0) {
        std::int64_t grown = static_cast<std::int64_t>(this->capacity) +
                             vantor_detail::RoundUpSteps(static_cast<std::int64_t>(this->count) + n - this->capacity,
                                                         this->growth);
        if (grown > INT32_MAX / static_cast<std::int64_t>(sizeof(T))) return 0;
        T* block = NewBlock(static_cast<std::int32_t>(grown));
        if (!block) return 0;
        if (pos > 0) std::memcpy(static_cast<void*>(block), this->items, sizeof(T) * pos);
        if (this->count > pos)
          std::memcpy(static_cast<void*>(block + pos + n), this->items + pos, sizeof(T) * (this->count - pos));
        delete[] this->items;
        this->items = block;
        this->capacity = static_cast<std::int32_t>(grown);
        this->count += n;
        return n;
      }
      n = this->capacity - this->count;
      if (n <= 0) return 0;
    }
    if (this->count > pos)
      std::memmove(static_cast<void*>(this->items + pos + n), this->items + pos, sizeof(T) * (this->count - pos));
    this->count += n;
    return n;
  }

  // Appends one element; a full fixed block drops it (returns false).
  bool Add(const T& v) {
    if (this->count < this->capacity) {
      this->items[this->count++] = v;
      return true;
    }
    T copy = v;  // v may live in the block that is about to move
    if (Insert(this->count, 1) != 1) return false;
    this->items[this->count - 1] = copy;
    return true;
  }

  // Removes n elements at pos; the block never shrinks.
  void Delete(std::int32_t pos, std::int32_t n = 1) {
    if (pos < 0 || pos >= this->count || n <= 0) return;
    if (n > this->count - pos) n = this->count - pos;
    std::memmove(static_cast<void*>(this->items + pos), this->items + pos + n,
                 sizeof(T) * (this->count - pos - n));
    this->count -= n;
  }

  void SetCountLower(std::int32_t n) {
    if (n >= 0 && n < this->count) this->count = n;
  }
  std::int32_t Count() const { return this->count; }
  std::int32_t Capacity() const { return this->capacity; }
  T& operator[](std::int32_t i) { return this->items[i]; }
  const T& operator[](std::int32_t i) const { return this->items[i]; }

 private:
  static T* NewBlock(std::int32_t n) { return new (std::nothrow) T[n](); }
};

// A tArray followed by 256 bucket words; bucket value 0 is an empty chain, so
// element 0 never takes part in a chain. The owner does hashing and chaining.
template <typename T>
class tHashTable {
 public:
  tHashTable() : entries(20) {}
  tArray<T> entries;
  std::int32_t buckets[256] = {};
};

// Chooses a value by matching one key against a series of cases; the first
// matching Case wins, and a Match without value falls through to the next Case.
template <typename K, typename V>
class tMap {
 public:
  explicit tMap(const K& key) : key_(key) {}
  tMap& Match(const K& k) {
    if (state_ == 0 && Equal(k, key_)) state_ = 1;
    return *this;
  }
  tMap& Case(const K& k, const V& v) {
    Match(k);
    if (state_ == 1) {
      value_ = v;
      state_ = 2;
    }
    return *this;
  }
  V Result(const V& fallback) const { return state_ == 2 ? value_ : fallback; }
  int State() const { return state_; }

 private:
  template <typename X>
  static bool Equal(const X& a, const X& b) {
    if constexpr (requires { a.EqualBytes(b); })
      return a.EqualBytes(b);
    else
      return a == b;
  }
  K key_;
  V value_{};
  int state_ = 0;
};

// 32 flag bits; a bit number is taken modulo 32.
class aFlags {
 public:
  aFlags() = default;
  explicit aFlags(std::uint32_t w) : bits_(w) {}
  aFlags& Set(int n) {
    bits_ |= Bit(n);
    return *this;
  }
  aFlags& Clear(int n) {
    bits_ &= ~Bit(n);
    return *this;
  }
  aFlags& SetTo(int n, bool on) { return on ? Set(n) : Clear(n); }
  bool Test(int n) const { return (bits_ & Bit(n)) != 0; }
  std::uint32_t Word() const { return bits_; }
  void SetWord(std::uint32_t w) { bits_ = w; }

 private:
  static std::uint32_t Bit(int n) { return 1u << (static_cast<unsigned>(n) & 31u); }
  std::uint32_t bits_ = 0;
};
