// Small helpers the picture classes share: allocation that answers
// E_OUTOFMEMORY instead of throwing, and sizes checked in 64 bits.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "platform/win/types.h"

namespace vnt::pictures {

// Largest buffer a picture may have: sizes travel as LONG.
inline constexpr std::uint64_t kMaxBuffer = 0x7FFFFFFFu;

inline HRESULT Allocate(std::vector<std::uint8_t>& v, std::uint64_t size) {
  if (size > kMaxBuffer) return E_OUTOFMEMORY;
  try {
    v.assign(static_cast<std::size_t>(size), 0);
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
