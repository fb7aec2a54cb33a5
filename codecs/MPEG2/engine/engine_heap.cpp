#include "codecs/MPEG2/engine/engine_heap.h"

#include "codecs/MPEG2/engine/engine_trace.h"
#include "codecs/common/codec_heap.h"
#include "platform/win/debug.h"

namespace kvif {

// Everything the engines hold comes from the library's private heap.
void* EngineAlloc(std::size_t bytes) { return CodecAlloc(bytes ? bytes : 1); }
void EngineFree(void* block) {
  if (block) CodecFree(block);
}

void EngineTrace(const char* text) { OutputDebugStringA(text); }

}  // namespace kvif
