// Frames for the kvmj tests: formats, synthetic pictures and a coder that runs
// the encoder or decoder engine on them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/mjpeg/engine/jpeg_decoder.h"
#include "codecs/mjpeg/engine/jpeg_encoder.h"
#include "codecs/mjpeg/pixel_formats.h"

namespace kvmj::test {

// A negative height, for lines stored top down, still gives a positive size. Lines count as packed
// with no padding, as Picture assumes: 720 x 576 at 16 bits is 829440 bytes.
inline BITMAPINFOHEADER Format(DWORD compression, int bits, LONG w, LONG h) {
  BITMAPINFOHEADER f{};
  f.biSize = 40;
  f.biWidth = w;
  f.biHeight = h;
  f.biPlanes = 1;
  f.biBitCount = static_cast<WORD>(bits);
  f.biCompression = compression;
  f.biSizeImage = static_cast<DWORD>(static_cast<long long>(w) * std::llabs(h) * bits / 8);
  return f;
}

// A smooth colourful picture in the given format (lines in memory order).
inline std::vector<std::uint8_t> Picture(const BITMAPINFOHEADER& f, int seed = 0) {
  std::vector<std::uint8_t> p(f.biSizeImage);
  const int w = f.biWidth, h = std::abs(f.biHeight), bpp = f.biBitCount / 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With a seed of 0 or more, Y stays in 40 to 209, U in 90 to 169 and V in 100 to 159, so no
      // sample reaches the ends of the 8-bit range.
      const int Y = 40 + (x * 3 + y * 2 + seed) % 170, U = 90 + (x + seed) % 80, V = 100 + (y * 2) % 60;
      std::uint8_t* px = p.data() + (static_cast<std::size_t>(y) * w + x) * bpp;
      if (f.biCompression == 0) {
        px[0] = static_cast<std::uint8_t>((x * 5 + seed) % 256);
        px[1] = static_cast<std::uint8_t>((y * 3 + x) % 256);
        px[2] = static_cast<std::uint8_t>(200 - (x + y) % 150);
        // A constant fourth byte carries no picture; Psnr can leave it out with stride 4 and skip
        // 3.
        if (bpp == 4) px[3] = 0x5A;
      } else {
        // Both pixels of a pair write the shared chroma, so the odd pixel's U remains. Pixel 5
        // belongs to the pair at byte 8 of its line, and in UYVY its luma goes to byte 11. The
        // width must be even.
        const std::size_t pair = (static_cast<std::size_t>(y) * w + (x & ~1)) * 2;
        std::uint8_t* g = p.data() + pair;
        const bool second = x & 1;
        switch (f.biCompression) {
          case kFourCC_UYVY: g[second ? 3 : 1] = Y, g[0] = U, g[2] = V; break;
          case kFourCC_YUY2: g[second ? 2 : 0] = Y, g[1] = U, g[3] = V; break;
          case kFourCC_YVYU: g[second ? 2 : 0] = Y, g[3] = U, g[1] = V; break;
          default: {  // Y16: per 16 pixels, 16 luma, 8 Cb, 8 Cr
            // A group takes 32 bytes. Pixel 21 falls in the group at byte 32 of its line, with
            // luma at 5, Cb at 18 and Cr at 26 within it. The width must be a multiple of 16, or
            // the last group runs past its line.
            std::uint8_t* group = p.data() + (static_cast<std::size_t>(y) * w + (x & ~15)) * 2;
            group[x & 15] = Y;
            group[16 + (x & 15) / 2] = U;
            group[24 + (x & 15) / 2] = V;
          }
        }
      }
    }
  return p;
}

// Compares the common length only. A stride and skip drop one byte position from every pixel. A
// mean squared error of 1 gives about 48.1 dB.
inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int stride = 1, int skip = -1) {
  double se = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (skip >= 0 && static_cast<int>(i % stride) == skip) continue;
    const double d = double(a[i]) - double(b[i]);
    se += d * d;
    ++n;
  }
  // The fixed 99 avoids dividing by zero for equal data. It is also the result when nothing was
  // compared, so callers must test for an empty vector separately.
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (se / static_cast<double>(n)));
}

// Encodes one frame with the given class and processor count; empty on failure.
inline std::vector<std::uint8_t> Encode(const BITMAPINFOHEADER& in, const std::vector<std::uint8_t>& pixels,
                                        int cpuClass, int processors, DWORD quality = 7000) {
  JpegEncoder e;
  e.SetOptions({cpuClass, processors});
  BITMAPINFOHEADER out = Format(kFourCC_KVMJ, 24, in.biWidth, in.biHeight);
  if (e.Begin(&in, &out) != 0) return {};
  // Four bytes per pixel is twice the raw size of a 16-bit picture; the constant leaves room for
  // headers when the picture is tiny.
  const std::size_t capacity = static_cast<std::size_t>(in.biWidth) * 4 * std::abs(in.biHeight) + 1024;
  std::vector<std::uint8_t> frame(capacity);
  if (e.EncodeFrame(&out, frame.data(), capacity, &in, pixels.data(), quality) != 0) return {};
  // EncodeFrame reports the coded length in out.biSizeImage, which held the raw size from Format
  // until then.
  frame.resize(out.biSizeImage);
  return frame;
}

// Decodes a frame into the output format; the result code goes to *result.
inline std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& frame, const BITMAPINFOHEADER& outFormat,
                                        int cpuClass, int processors, long* result = nullptr) {
  JpegDecoder d;
  d.SetOptions({cpuClass, processors});
  BITMAPINFOHEADER in = Format(kFourCC_KVMJ, 24, outFormat.biWidth, outFormat.biHeight);
  // DecodeFrame gets a bare pointer, so the frame's length reaches it only through this field.
  in.biSizeImage = static_cast<DWORD>(frame.size());
  // The 0xCD fill makes pixels the decoder never wrote recognisable. The picture is returned at
  // full size even on failure, so the result code has to be checked.
  std::vector<std::uint8_t> picture(outFormat.biSizeImage, 0xCD);
  long r = d.Begin(&in, &outFormat);
  if (r == 0) r = d.DecodeFrame(&outFormat, picture.data(), &in, frame.data());
  if (result) *result = r;
  return picture;
}

}  // namespace kvmj::test
