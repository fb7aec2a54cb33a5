// A codec found by FourCC through the codec host, used as any Video-for-Windows
// client uses it: format negotiation, begin, one call a frame, end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vfw/vfw.h"

namespace vantor::demo {

class FrameCompressor {
 public:
  FrameCompressor() = default;
  ~FrameCompressor();
  FrameCompressor(const FrameCompressor&) = delete;
  FrameCompressor& operator=(const FrameCompressor&) = delete;

  // Opens the codec for `fourcc` and prepares it for bottom-up 24-bit frames
  // (or 32-bit, the fourth byte alpha) of the given size; false with `error` set.
  bool Open(FOURCC fourcc, int width, int height, int quality, std::string& error, int bits = 24);
  // Compresses one frame of width x height x 3 (or 4) bytes into `out`.
  bool Compress(const std::uint8_t* bgr, int frameNumber, std::vector<std::uint8_t>& out, bool& key,
                std::string& error);

  // The compressed format the codec proposed (its full block, as stored in
  // the AVI stream format).
  const std::vector<std::uint8_t>& Format() const { return format_; }
  FOURCC Compression() const;
  std::string Description() const { return description_; }

 private:
  HIC hic_ = nullptr;
  bool begun_ = false;
  int quality_ = 0;
  BITMAPINFOHEADER input_{};
  std::vector<std::uint8_t> format_;
  std::vector<std::uint8_t> work_;  // the codec's output area, its own worst-case size
  std::string description_;
};

// Decompresses one frame of a compressed format into a bottom-up 24-bit frame.
bool DecompressFrame(FOURCC fourcc, const std::vector<std::uint8_t>& format, const std::vector<std::uint8_t>& data,
                     int width, int height, std::vector<std::uint8_t>& bgr, std::string& error);

// "0x%08X" of a result code.
std::string Code(long long value);

}  // namespace vantor::demo
