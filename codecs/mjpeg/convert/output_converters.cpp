// Plain output converters (samples at 8 x their level-shifted value).
#include "codecs/mjpeg/convert/converters.h"

namespace kvmj {
namespace {

// Divides by 8, rounding to the nearest integer with halves going up: 4 gives 1, -4 gives 0 and -5
// gives -1.
inline int descale(int s) { return (s + 4) >> 3; }

// The arithmetic is 16.16 fixed point. Lines are written towards lower addresses, so destination
// is the macroblock's top line in a bottom-up bitmap.
template <int BytesPerPixel>
int blocksToRgb(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step) {
  const std::int16_t* blocks = mcu->coefficients;
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* line = destination - static_cast<std::intptr_t>(r) * step;
    for (int x = 0; x < 16; ++x) {
      // x >> 3 picks luma block 0 or 1 and x & 7 the column: x = 11 in row 2 reads word 64 + 16 +
      // 3 = 83.
      const int y = descale(blocks[(x >> 3) * 64 + 8 * r + (x & 7)]);
      // Two neighbouring pixels share one chroma sample; nothing is interpolated between pairs.
      const int cb = descale(blocks[128 + 8 * r + x / 2]), cr = descale(blocks[192 + 8 * r + x / 2]);
      // Adding 112 undoes the level shift and removes the luma offset of 16; 32768 is the half
      // that rounds all three channels. y = 107 gives 219 * 76283 + 32768, which shifts down to
      // 255.
      const int luma = (y + 112) * 76283 + 32768;
      std::uint8_t* px = line + BytesPerPixel * x;
      // Strong chroma can push a channel below 0 or above 255, so each one is clamped after the
      // shift.
      px[0] = ClampToByte((luma + cb * 132251) >> 16);
      px[1] = ClampToByte((luma - cb * 25674 - cr * 53278) >> 16);
      px[2] = ClampToByte((luma + cr * 104595) >> 16);
      if (BytesPerPixel == 4) px[3] = 0;
    }
  }
  return 0;
}

// Restores the level shift: -1024 gives 0 and 1016 gives 255. From 1020 up the rounding reaches
// 256, which the clamp brings back to 255.
inline std::uint8_t level(std::int16_t s) { return ClampToByte(descale(s) + 128); }

// The parameters are byte offsets within a four-byte group of two pixels; the second luma sits two
// bytes after the first.
template <int LumaAt, int CbAt, int CrAt>
int blocksToPacked(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step) {
  const std::int16_t* blocks = mcu->coefficients;
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* line = destination + static_cast<std::intptr_t>(r) * step;
    for (int k = 0; k < 8; ++k) {
      const int x = 2 * k;
      std::uint8_t* g = line + 4 * k;
      g[LumaAt] = level(blocks[(x >> 3) * 64 + 8 * r + (x & 7)]);
      // x is even, so the extra 1 cannot leave the block's row: k = 5 reads columns 2 and 3 of
      // block 1.
      g[LumaAt + 2] = level(blocks[(x >> 3) * 64 + 8 * r + (x & 7) + 1]);
      g[CbAt] = level(blocks[128 + 8 * r + k]);
      g[CrAt] = level(blocks[192 + 8 * r + k]);
    }
  }
  return 0;
}

}  // namespace

int BlocksToRGB24(std::uint8_t* d, const McuBlocks* m, std::int32_t step) { return blocksToRgb<3>(d, m, step); }
int BlocksToRGB32(std::uint8_t* d, const McuBlocks* m, std::int32_t step) { return blocksToRgb<4>(d, m, step); }
int BlocksToUYVY(std::uint8_t* d, const McuBlocks* m, std::int32_t step) { return blocksToPacked<1, 0, 2>(d, m, step); }
int BlocksToYUY2(std::uint8_t* d, const McuBlocks* m, std::int32_t step) { return blocksToPacked<0, 1, 3>(d, m, step); }
int BlocksToYVYU(std::uint8_t* d, const McuBlocks* m, std::int32_t step) { return blocksToPacked<0, 3, 1>(d, m, step); }

// Sets the four blocks side by side, eight bytes each, with no luma or chroma roles; block 2 fills
// bytes 16 to 23 of a line.
int BlocksToY16(std::uint8_t* destination, const McuBlocks* mcu, std::int32_t step) {
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* line = destination + static_cast<std::intptr_t>(r) * step;
    for (int b = 0; b < 4; ++b)
      for (int i = 0; i < 8; ++i) line[8 * b + i] = level(mcu->coefficients[64 * b + 8 * r + i]);
  }
  return 0;
}

}  // namespace kvmj
