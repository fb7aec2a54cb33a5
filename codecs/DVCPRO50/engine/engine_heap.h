// Objects of the DV engines live on the codec's private heap.
#pragma once

#include <new>
#include <utility>

#include "codecs/common/codec_heap.h"

namespace kvdv {

// A T made on the codec's heap; null when the heap has no room.
template <typename T, typename... Args>
T* HeapNew(Args&&... args) {
  void* memory = CodecAlloc(sizeof(T));
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void HeapDelete(T* object) {
  if (!object) return;
  object->~T();
  CodecFree(object);
}

}  // namespace kvdv
