// The coefficient blocks of one video segment: five macroblock records of
// block records, then the 8 x 8 blocks of 16-bit values (and, when asked, a
// second set for the sign flags), all in one block of the codec's heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvdv {

// One block of a macroblock.
struct BlockRecord {
  std::int16_t* values;  // 64 values, row-major (or scan order inside the encoder)
  std::uint32_t state;   // bits 0-7: DCT mode (1 = 2-4-8); bits 8-15: class
  std::uint16_t* signs;  // 64 sign flags, or null
  void* link;            // working word of the encoder and decoder
};

inline int BlockMode(const BlockRecord& b) { return static_cast<int>(b.state & 0xFF); }
inline int BlockClass(const BlockRecord& b) { return static_cast<int>((b.state >> 8) & 0xFF); }

// Fill one macroblock record of a pool whose five macroblocks' values lie one
// after another: block i's values at first + 64 i; with sign buffers, its sign
// flags past all the values (3840 bytes on for six blocks, 2560 for four),
// otherwise none.
void InitMacroblockRecord6(BlockRecord* record, std::int16_t* first, bool withSigns);
void InitMacroblockRecord4(BlockRecord* record, std::int16_t* first, bool withSigns);

class SegmentBufferPool {
 public:
  static constexpr int kMacroblocks = 5;

  SegmentBufferPool() = default;
  ~SegmentBufferPool() { Free(); }
  SegmentBufferPool(const SegmentBufferPool&) = delete;
  SegmentBufferPool& operator=(const SegmentBufferPool&) = delete;

  // blocksPerMacroblock: 6 (DV, DVCPRO) or 4 (DVCPRO50). Frees what is held
  // first; false, with the pool empty, when the heap has no room.
  bool Allocate(int blocksPerMacroblock, bool withSigns);
  void Free();
  bool Init(int blocksPerMacroblock, bool withSigns) { return Allocate(blocksPerMacroblock, withSigns); }
  void Release() { Free(); }

  bool Empty() const { return base_ == nullptr; }
  int BlocksPerMacroblock() const { return blocks_; }
  BlockRecord* Records() const { return reinterpret_cast<BlockRecord*>(base_); }
  BlockRecord* Macroblock(int m) const { return Records() + m * blocks_; }
  std::int16_t* FirstBlock(int m) const { return Macroblock(m)->values; }
  // Bytes asked of the heap for a layout.
  static std::size_t AllocationSize(int blocksPerMacroblock, bool withSigns);

 private:
  std::uint8_t* base_ = nullptr;
  void* block_ = nullptr;
  int blocks_ = 0;
};

}  // namespace kvdv
