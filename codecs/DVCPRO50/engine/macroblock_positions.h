// Where the DV video-segment shuffle puts a macroblock of a segment in the
// 720-pixel picture: macroblock j (0-4) of segment k (0-26) of DIF sequence s.
#pragma once

#include <cstdint>

namespace kvdv {

enum class Sampling : std::uint8_t { k411, k420, k422 };

struct MacroblockPlace {
  int x, y;
  bool edge;  // a 16 x 16 right-edge macroblock of 4:1:1
};

// Offsets of macroblock k inside its superblock, one table per superblock order.
struct SuperblockOffset {
  std::uint16_t dx, dy;
};
extern const SuperblockOffset kOffsets411Even[27];   // 4:1:1 columns 0 and 2
extern const SuperblockOffset kOffsets411Odd[27];    // 4:1:1 columns 1 and 3
extern const SuperblockOffset kOffsets411Right[27];  // 4:1:1 column 4
extern const SuperblockOffset kOffsets420[27];
extern const SuperblockOffset kOffsets422[27];

// sequences: 10 (525/60) or 12 (625/50) per channel; for 4:2:2 `sequence` runs
// over both channels (channel x sequences + s).
MacroblockPlace MacroblockPositions(Sampling sampling, int sequences, int sequence, int segment, int j);

}  // namespace kvdv
