// Bitmap headers for the vntd tests.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/VNTD/engine/vntt_engines.h"
#include "codecs/common/cpu_class.h"
#include "codecs/common/cpu_features.h"
#include "platform/vfw/bitmap.h"

namespace vntd::test {

inline BITMAPINFOHEADER Header(int w, int h, DWORD compression, WORD bits) {
  BITMAPINFOHEADER b{};
  b.biSize = sizeof b;
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = bits;
  b.biCompression = compression;
  b.biSizeImage = static_cast<DWORD>(static_cast<long long>(w) * (h < 0 ? -h : h) * bits / 8);
  return b;
}

// One RGB32 picture (bottom-up, alpha in the fourth byte) as a VNTT frame at
// quality 8000 with the SSE2 kernels on one thread; empty when it fails.
inline std::vector<std::uint8_t> CompressRgb32(int w, int h, const std::vector<std::uint8_t>& bits,
                                               VntdEngineParameters parameters = {}) {
  BITMAPINFOHEADER in = Header(w, h, BI_RGB, 32);
  VntdCompressorRGBT compressor({kCpuSse2, kFeaturesSse2, 1});
  if (!compressor.Begin(in, parameters)) return {};
  std::vector<std::uint8_t> frame(bits.size() * 2);
  BITMAPINFOHEADER out = Header(w, h, kFourCCVntt, 32);
  out.biSizeImage = static_cast<DWORD>(frame.size());
  DWORD ckid = 0, flags = 0;
  ICCOMPRESS ic{};
  ic.lpbiInput = &in;
  ic.lpInput = const_cast<std::uint8_t*>(bits.data());
  ic.lpbiOutput = &out;
  ic.lpOutput = frame.data();
  ic.lpckid = &ckid;
  ic.lpdwFlags = &flags;
  ic.dwQuality = 8000;
  if (compressor.Compress(&ic) != ICERR_OK) return {};
  frame.resize(out.biSizeImage);
  return frame;
}

}  // namespace vntd::test
