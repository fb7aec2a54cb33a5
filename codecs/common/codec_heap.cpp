/*
 * Keeps one process-heap handle in an atomic and routes allocation and release through it,
 * answering null or FALSE while no heap exists.
 */
#include "codecs/common/codec_heap.h"

#include <atomic>

#include "platform/win/heap.h"

namespace {
std::atomic<HANDLE> gHeap{nullptr};
}

bool CodecHeapCreate(SIZE_T initialSize) {
  if (!gHeap.load()) gHeap = HeapCreate(0, initialSize, 0);
  return gHeap.load() != nullptr;
}

void CodecHeapDestroy() {
  // Swapping in null first means a repeated call finds nothing to destroy.
  if (HANDLE h = gHeap.exchange(nullptr)) HeapDestroy(h);
}

HANDLE CodecHeap() { return gHeap.load(); }

void* CodecAlloc(SIZE_T bytes) {
  HANDLE h = gHeap.load();
  return h ? HeapAlloc(h, 0, bytes) : nullptr;
}

BOOL CodecFree(void* block) {
  if (!block) return TRUE;
  HANDLE h = gHeap.load();
  return h ? HeapFree(h, 0, block) : FALSE;
}
