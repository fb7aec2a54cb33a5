/*
 * Allocates, clears and frees the aligned quantisation and coefficient areas, keeping each raw
 * heap pointer beside the aligned one because the raw one is what CodecFree needs.
 */
#include "codecs/mjpeg/engine/field_records.h"

#include <cstring>

#include "codecs/common/codec_heap.h"

namespace kvmj {

void* AllocAligned(std::size_t bytes, void** allocation) {
  *allocation = CodecAlloc(bytes + 4096);
  if (!*allocation) return nullptr;
  auto a = reinterpret_cast<std::uintptr_t>(*allocation);
  // Rounding up adds at most 4095 bytes, within the 4096 extra: 0x12345 becomes 0x13000.
  auto* start = reinterpret_cast<std::uint8_t*>((a + 4095) & ~static_cast<std::uintptr_t>(4095));
  std::memset(start, 0, bytes);
  return start;
}

void FreeAligned(void** allocation) {
  if (*allocation) CodecFree(*allocation);
  *allocation = nullptr;
}

bool PrepareFieldRecords(FieldParams* p, McuBlocks* m) {
  // This reads the old allocation pointers, so both records must be initialised beforehand, and
  // the memset must come after it.
  ReleaseFieldRecords(p, m);
  std::memset(p, 0, sizeof *p);
  p->quant = static_cast<std::int16_t*>(AllocAligned(512, &p->quantAllocation));
  m->coefficients = static_cast<std::int16_t*>(AllocAligned(1024, &m->allocation));
  m->blockCount = 4;
  if (p->quant && m->coefficients) return true;
  ReleaseFieldRecords(p, m);
  return false;
}

void ReleaseFieldRecords(FieldParams* p, McuBlocks* m) {
  FreeAligned(&p->quantAllocation);
  p->quant = nullptr;
  FreeAligned(&m->allocation);
  m->coefficients = nullptr;
}

}  // namespace kvmj
