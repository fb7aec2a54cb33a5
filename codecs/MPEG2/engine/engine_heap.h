// Where the engine's records, objects and work buffers come from. Kept in one
// place so that the library can route it to its private heap.
#pragma once

#include <cstddef>

namespace kvif {

void* EngineAlloc(std::size_t bytes);
void EngineFree(void* block);

// Constructs a T in engine memory; null when the memory is not there.
template <typename T, typename... A>
T* EngineNew(A&&... args) {
  void* p = EngineAlloc(sizeof(T));
  return p ? new (p) T(static_cast<A&&>(args)...) : nullptr;
}

template <typename T>
void EngineDelete(T* object) {
  if (!object) return;
  object->~T();
  EngineFree(object);
}

}  // namespace kvif
