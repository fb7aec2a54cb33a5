/*
 * Lays out one heap allocation as a segment's block records, then their 16-bit values and, on
 * request, as many sign flags. Allocate drops the old layout, takes the memory, aligns the base,
 * clears the records and points each at its 64 values. The records own nothing, so Free gives it
 * all back in one call, and record pointers handed out earlier must not be used after it.
 */
#include "codecs/DVCPRO50/engine/segment_pool.h"

#include <cstring>

#include "codecs/common/codec_heap.h"

namespace kvdv {
namespace {

template <int kBlocks>
void InitMacroblockRecord(BlockRecord* record, std::int16_t* first, bool withSigns) {
  // The signs begin after the values of all five macroblocks; `first` already moves on by
  // macroblock, so one fixed distance serves each of them.
  constexpr int kValuesOfSegment = 64 * kBlocks * SegmentBufferPool::kMacroblocks;
  auto* signs = reinterpret_cast<std::uint16_t*>(first + kValuesOfSegment);
  for (int i = 0; i < kBlocks; ++i) {
    record[i].values = first + 64 * i;
    record[i].signs = withSigns ? signs + 64 * i : nullptr;
  }
}

}  // namespace

void InitMacroblockRecord6(BlockRecord* record, std::int16_t* first, bool withSigns) {
  InitMacroblockRecord<6>(record, first, withSigns);
}

void InitMacroblockRecord4(BlockRecord* record, std::int16_t* first, bool withSigns) {
  InitMacroblockRecord<4>(record, first, withSigns);
}

std::size_t SegmentBufferPool::AllocationSize(int blocks, bool withSigns) {
  const std::size_t records = sizeof(BlockRecord) * kMacroblocks * blocks;
  const std::size_t values = 128u * kMacroblocks * blocks;
  return 128 + records + values * (withSigns ? 2 : 1);
}

bool SegmentBufferPool::Allocate(int blocks, bool withSigns) {
  Free();
  if (blocks != 4 && blocks != 6) return false;
  void* memory = CodecAlloc(AllocationSize(blocks, withSigns));
  if (!memory) return false;
  // The heap gets this pointer back, not base_, which the rounding may put up to 127 bytes further
  // on.
  block_ = memory;
  blocks_ = blocks;
  base_ = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(memory) + 127) & ~std::uintptr_t{127});
  const int count = kMacroblocks * blocks;
  std::memset(base_, 0, sizeof(BlockRecord) * count);
  auto* first = reinterpret_cast<std::int16_t*>(base_ + sizeof(BlockRecord) * count);
  for (int m = 0; m < kMacroblocks; ++m) {
    if (blocks == 6)
      InitMacroblockRecord6(Macroblock(m), first + 64 * 6 * m, withSigns);
    else
      InitMacroblockRecord4(Macroblock(m), first + 64 * 4 * m, withSigns);
  }
  return true;
}

void SegmentBufferPool::Free() {
  if (block_) CodecFree(block_);
  block_ = nullptr;
  base_ = nullptr;
  blocks_ = 0;
}

}  // namespace kvdv
