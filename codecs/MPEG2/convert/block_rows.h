// Shared by the pixel converters: where the lines of a 16 x 16 macroblock lie
// in its eight 4:2:2 blocks, and the frame sizes the converters take.
#pragma once

#include <cstdlib>

#include "codecs/MPEG2/bitmap_header.h"

namespace kvif {

// Where picture row r (0..15) of the macroblock lies: block row k of the upper
// (half 0: blocks 0, 1, 4, 5) or lower (half 1: blocks 2, 3, 6, 7) blocks. Field
// arrangement alternates the halves line by line; frame arrangement gives the
// upper eight lines to half 0.
template <bool Field>
constexpr void RowPlace(int r, int* half, int* k) {
  if (Field) *half = r & 1, *k = r >> 1;
  else *half = r >> 3, *k = r & 7;
}

// Frame dimensions the converters accept: whole macroblocks, and few enough that
// every byte offset stays far inside the address range.
inline bool IsConvertibleSize(LONG w, LONG h) {
  return w > 0 && w <= 16384 && w % 16 == 0 && h != 0 && std::labs(h) <= 16384 && h % 16 == 0;
}

}  // namespace kvif
