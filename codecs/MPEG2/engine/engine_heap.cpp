#include "codecs/MPEG2/engine/engine_heap.h"

#include <cstdlib>
#include <new>

namespace kvif {

void* EngineAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void EngineFree(void* block) { std::free(block); }

}  // namespace kvif

#include "codecs/MPEG2/engine/engine_trace.h"

namespace kvif {

void EngineTrace(const char*) {}

}  // namespace kvif
