// Small helpers the picture classes share: allocation that answers
// E_OUTOFMEMORY instead of throwing, and sizes checked in 64 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/win/types.h"

namespace vnt::pictures {

// Largest buffer a picture may have: sizes travel as LONG.
inline constexpr std::uint64_t kMaxBuffer = 0x7FFFFFFFu;

// Makes new bytes default-initialised, which for bytes is no work at all.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A picture's bytes: Allocate zeroes them, AllocateUnfilled leaves them for a
// caller that writes every one before any is read (a picture read whole from
// its file, which zeroing first would only slow).
using Bytes = std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>>;

template <class Vector>
HRESULT Allocate(Vector& v, std::uint64_t size) {
  if (size > kMaxBuffer) return E_OUTOFMEMORY;
  try {
    v.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

inline HRESULT AllocateUnfilled(Bytes& v, std::uint64_t size) {
  if (size > kMaxBuffer) return E_OUTOFMEMORY;
  try {
    v.clear();
    v.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Releases an interface pointer at the end of a scope.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(other.Detach()) {}
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** out() {
    Reset();
    return &p_;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace vnt::pictures
