// The codec library's private heap: every instance, engine and work buffer of a
// codec comes from it. Created at library attach, destroyed at detach.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

// Creates the heap (serialised, growable) with this initial size; true when it exists.
bool CodecHeapCreate(SIZE_T initialSize);
void CodecHeapDestroy();
HANDLE CodecHeap();

// A block of `bytes` from the private heap, not cleared; null when there is none.
void* CodecAlloc(SIZE_T bytes);
// Returns a block to the private heap; the platform's success flag (TRUE for null).
BOOL CodecFree(void* block);
