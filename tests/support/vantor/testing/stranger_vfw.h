// The Video-for-Windows records and messages as a stranger's codec client
// defines them for itself: the 64-bit Windows layouts, written from the
// platform's documented shapes and deliberately free of any project header, so
// that a client built on them proves a codec library works for a program that
// knows nothing of this project.
#pragma once

#include <cstdint>

namespace vantor::testing::stranger {

// DriverProc(driverId, driver, message, param1, param2).
using Proc = std::intptr_t (*)(std::uintptr_t, void*, unsigned, std::intptr_t, std::intptr_t);

struct Bih {  // BITMAPINFOHEADER
  std::uint32_t size;
  std::int32_t width, height;
  std::uint16_t planes, bits;
  std::uint32_t compression, imageSize;
  std::int32_t xppm, yppm;
  std::uint32_t used, important;
};
struct Open {  // ICOPEN
  std::uint32_t size, type, handler, version, flags;
  std::intptr_t error;
  void *reserved1, *reserved2;
  std::uint32_t devNode;
};
struct Compress {  // ICCOMPRESS
  std::uint32_t flags;
  Bih* outFormat;
  void* out;
  Bih* inFormat;
  void* in;
  std::uint32_t* ckid;
  std::uint32_t* aviFlags;
  std::int32_t frame;
  std::uint32_t frameSize, quality;
  Bih* prevFormat;
  void* prev;
};
struct Decompress {  // ICDECOMPRESS
  std::uint32_t flags;
  Bih* inFormat;
  void* in;
  Bih* outFormat;
  void* out;
  std::uint32_t ckid;
};
struct DrawBegin {  // ICDRAWBEGIN
  std::uint32_t flags;
  void *palette, *window, *dc;
  std::int32_t xDst, yDst, dxDst, dyDst;
  Bih* format;
  std::int32_t xSrc, ySrc, dxSrc, dySrc;
  std::uint32_t rate, scale;
};
struct Draw {  // ICDRAW
  std::uint32_t flags;
  void* format;
  void* data;
  std::uint32_t bytes;
  std::int32_t time;
};
static_assert(sizeof(Bih) == 40 && sizeof(Open) == 56);
static_assert(sizeof(Compress) == 88 && sizeof(Decompress) == 48);
static_assert(sizeof(DrawBegin) == 80 && sizeof(Draw) == 32);

inline constexpr unsigned kDrvLoad = 1, kDrvOpen = 3, kDrvClose = 4, kUser = 0x4000;
inline constexpr unsigned kCompressGetFormat = kUser + 4, kGetSize = kUser + 5, kCompressBegin = kUser + 7,
                          kCompress = kUser + 8, kCompressEnd = kUser + 9, kDecompressBegin = kUser + 12,
                          kDecompress = kUser + 13, kDecompressEnd = kUser + 14;
inline constexpr unsigned kDrawBegin = kUser + 15, kDrawStart = kUser + 18, kDrawEnd = kUser + 21,
                          kDrawQuery = kUser + 31, kDraw = kUser + 33;
inline constexpr unsigned kGetState = kUser + 0x1000, kSetState = kUser + 0x1001, kGetInfo = kUser + 0x1002,
                          kConfigure = kUser + 0x100A;

constexpr std::uint32_t fourCC(const char* s) {
  return static_cast<std::uint8_t>(s[0]) | static_cast<std::uint8_t>(s[1]) << 8 |
         static_cast<std::uint8_t>(s[2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24;
}

}  // namespace vantor::testing::stranger
