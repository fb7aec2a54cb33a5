// Plain input converters.
#include "codecs/mjpeg/convert/converters.h"

namespace kvmj {

// Converts 16 x 8 pixels into the four 64-sample blocks of an MCU, stored one after another at
// offsets 0, 64, 128 and 192. Two templates hold the loops, and the public functions merely choose
// pixel size or byte offsets. Y16 has its own loop because its bytes are not interleaved.
std::uint8_t ClampToByte(int value) { return static_cast<std::uint8_t>(value <= 0 ? 0 : value >= 255 ? 255 : value); }

namespace {

template <int BytesPerPixel>
int rgbToBlocks(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step) {
  std::int16_t* blocks = mcu->coefficients;
  for (int i = 0; i < 8; ++i) {
    // Widening before the multiplication keeps the offset in pointer width.
    const std::uint8_t* line = source - static_cast<std::intptr_t>(i) * step;
    for (int x = 0; x < 16; ++x) {
      const int B = line[BytesPerPixel * x], G = line[BytesPerPixel * x + 1], R = line[BytesPerPixel * x + 2];
      // Weights are scaled by 65536 and 32768 rounds to nearest. Subtracting 896, or 8 x (128 -
      // 16), adds the studio black offset and shifts the level: black gives -896, white 219 x 8 -
      // 896 = 856. The index sends x = 9 to column 1 of the right block.
      blocks[(x >> 3) * 64 + 8 * i + (x & 7)] =
          static_cast<std::int16_t>(((16843 * R + 33030 * G + 6423 * B + 32768) >> 16) * 8 - 896);
      if (x & 1) continue;
      // The weights of each chroma sum to zero, so greys give 0; pure blue gives 112 x 8 = 896.
      blocks[128 + 8 * i + x / 2] = static_cast<std::int16_t>(((28770 * B - 9699 * R - 19071 * G + 32768) >> 16) * 8);
      blocks[192 + 8 * i + x / 2] = static_cast<std::int16_t>(((28770 * R - 24117 * G - 4653 * B + 32768) >> 16) * 8);
    }
  }
  return 0;
}

// Equals 8 x (b - 128): 0 gives -1024, 128 gives 0, 255 gives 1016.
inline std::int16_t sample(std::uint8_t b) { return static_cast<std::int16_t>(b * 8 - 1024); }

// Packed pairs: luma at lumaAt, lumaAt + 2 of each 4-byte group, Cb and Cr at their offsets.
template <int LumaAt, int CbAt, int CrAt>
int packedToBlocks(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step) {
  std::int16_t* blocks = mcu->coefficients;
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* line = source + static_cast<std::intptr_t>(r) * step;
    for (int k = 0; k < 8; ++k) {
      const std::uint8_t* g = line + 4 * k;
      const int x = 2 * k;
      // Group k = 4 has x = 8 and starts the right luma block. As x is even, x + 1 stays in the
      // same block.
      blocks[(x >> 3) * 64 + 8 * r + (x & 7)] = sample(g[LumaAt]);
      blocks[(x >> 3) * 64 + 8 * r + (x & 7) + 1] = sample(g[LumaAt + 2]);
      blocks[128 + 8 * r + k] = sample(g[CbAt]);
      blocks[192 + 8 * r + k] = sample(g[CrAt]);
    }
  }
  return 0;
}

}  // namespace

int RGB24ToBlocks(const std::uint8_t* s, McuBlocks* m, std::int32_t step) { return rgbToBlocks<3>(s, m, step); }
int RGB32ToBlocks(const std::uint8_t* s, McuBlocks* m, std::int32_t step) { return rgbToBlocks<4>(s, m, step); }
// Template arguments are the offsets of luma, Cb and Cr, in that order; YVYU differs from YUY2
// only in the last two.
int UYVYToBlocks(const std::uint8_t* s, McuBlocks* m, std::int32_t step) { return packedToBlocks<1, 0, 2>(s, m, step); }
int YUY2ToBlocks(const std::uint8_t* s, McuBlocks* m, std::int32_t step) { return packedToBlocks<0, 1, 3>(s, m, step); }
int YVYUToBlocks(const std::uint8_t* s, McuBlocks* m, std::int32_t step) { return packedToBlocks<0, 3, 1>(s, m, step); }

int Y16ToBlocks(const std::uint8_t* source, McuBlocks* mcu, std::int32_t step) {
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* line = source + static_cast<std::intptr_t>(r) * step;
    // Each line is 32 bytes, and every run of eight goes to the next block.
    for (int b = 0; b < 4; ++b)
      for (int i = 0; i < 8; ++i) mcu->coefficients[64 * b + 8 * r + i] = sample(line[8 * b + i]);
  }
  return 0;
}

}  // namespace kvmj
