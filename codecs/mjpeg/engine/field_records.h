// The two records every coding stage works on: the field parameters and the
// MCU block record, plus the kernel entry types the encoder and decoder
// install from the processor class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/mcu_kernels.h"  // McuBlocks

namespace kvmj {

// One field's parameters, one record per field in the encoder and the decoder.
struct FieldParams {
  std::uint8_t fieldCount;        // 2: a field's lines are every second line of the picture
  std::uint8_t fieldIndex;        // 0: picture lines 0, 2, ...; 1: lines 1, 3, ...
  const std::uint32_t* acLookup[4];  // decoder: luma primary, luma secondary, chroma primary, chroma secondary
  const std::uint32_t* acCodes[2];   // encoder: luma and chroma AC code tables
  std::uint8_t tableCount;        // quantisation tables defined
  std::int16_t* quant;            // four tables of 64 (512 bytes), 4096-aligned
  const std::int16_t* reciprocals;  // encoder: luma table, chroma table 64 entries further on
  std::uint8_t sampling[6];       // H1 V1 H2 V2 H3 V3
  std::int32_t width;             // encoder: the frame's; decoder: the field's (its SOF0)
  std::int32_t height;
  void* quantAllocation;          // 0 while none
};

// Blocks of each component in one MCU.
inline int LumaBlocks(const FieldParams& p) { return p.sampling[0] * p.sampling[1]; }
inline int CbBlocks(const FieldParams& p) { return p.sampling[2] * p.sampling[3]; }
inline int CrBlocks(const FieldParams& p) { return p.sampling[4] * p.sampling[5]; }
// 4:2:2 fields: luma 2 x 1, both chroma components 1 x 1.
inline bool Is422(const FieldParams& p) {
  return p.sampling[0] == 2 && p.sampling[1] == 1 && p.sampling[2] == 1 && p.sampling[3] == 1 &&
         p.sampling[4] == 1 && p.sampling[5] == 1;
}

// Rewrites every block of the record in place: out[n] = in[from[n]].
inline void GatherBlocks(McuBlocks* mcu, const std::uint8_t (&from)[64]) {
  for (unsigned b = 0; b < mcu->blockCount; ++b) {
    std::int16_t* block = mcu->coefficients + 64 * b;
    std::int16_t in[64];
    for (int n = 0; n < 64; ++n) in[n] = block[n];
    for (int n = 0; n < 64; ++n) block[n] = in[from[n]];
  }
}

// Areas from the codec's private heap, started on a 4096-byte boundary and cleared.
void* AllocAligned(std::size_t bytes, void** allocation);
void FreeAligned(void** allocation);
// Makes (or frees) the field's quantisation area and the MCU's coefficient area
// (eight blocks); false when the heap has no room.
bool PrepareFieldRecords(FieldParams* p, McuBlocks* m);
void ReleaseFieldRecords(FieldParams* p, McuBlocks* m);

// Kernel entries.
using McuKernel = int (*)(McuBlocks* mcu);
using QuantKernel = int (*)(const FieldParams* p, McuBlocks* mcu);
// Pixel converters: (first byte of the MCU's top line, MCU record, line step in bytes).
using InputConverter = int (*)(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step);
using OutputConverter = int (*)(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step);

}  // namespace kvmj
