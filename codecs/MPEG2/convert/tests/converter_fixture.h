// Shared pieces of the converter tests: a record with its block buffer, formats
// (bitmap_format.h) and the reference equations.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/MPEG2/convert/converters.h"
#include "codecs/MPEG2/raw_format.h"
#include "codecs/MPEG2/tests/bitmap_format.h"

namespace kvif::test {

struct Record {
  alignas(4096) std::int16_t blocks[12 * 64] = {};
  MacroBlockRecord rec{};
  Record() {
    rec.blocks = blocks;
    rec.blockCount = 8;
    rec.picture.chromaFormat = 2;
  }
  std::int16_t* Block(int n) { return blocks + 64 * n; }
  std::int16_t At(int n, int row, int col) const { return blocks[64 * n + 8 * row + col]; }
};

// The classes that select each kernel family.
inline constexpr DWORD kPlainClass = 0, kMmxClass = 3, kSseClass = 15, kSse2Class = 31;

// Real-valued BT.601 studio-range equations.
inline double RealY(double r, double g, double b) { return 16 + (16843 * r + 33030 * g + 6423 * b) / 65535.0; }
inline double RealCb(double r, double g, double b) { return 128 + (-9699 * r - 19071 * g + 28770 * b) / 65535.0; }
inline double RealCr(double r, double g, double b) { return 128 + (28770 * r - 24117 * g - 4653 * b) / 65535.0; }
inline double RealB(double y, double cb) { return 1.164383 * (y - 16) + 2.017232 * (cb - 128); }
inline double RealG(double y, double cb, double cr) {
  return 1.164383 * (y - 16) - 0.391762 * (cb - 128) - 0.812968 * (cr - 128);
}
inline double RealR(double y, double cr) { return 1.164383 * (y - 16) + 1.596027 * (cr - 128); }
inline double Clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace kvif::test
