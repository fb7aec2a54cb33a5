// The play server's DV decoder: 25 Mbit/s DV frames into the board's 4:2:2
// layout (Cb Y Cr Y, lines of 2 x width bytes, the lines of field 0 in the
// first width x height bytes, those of field 1 in the next), with a helper
// thread on machines with two or more processors.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/vfw/bitmap.h"

namespace kvdv {

class DVDecompressor;

class DVDecoder {
 public:
  DVDecoder() = default;
  ~DVDecoder() { Close(); }
  DVDecoder(const DVDecoder&) = delete;
  DVDecoder& operator=(const DVDecoder&) = delete;

  // Makes the codec heap when the library holding the decoder has none.
  // output: width (720 or wider), height (480: 10 DIF sequences a frame; any
  // other: 12, 576 lines), 1 plane, 24 bits. False when a part cannot be had
  // or the size is not one the decoder writes. threads: 0 asks the machine.
  bool Open(const BITMAPINFOHEADER* output, int threads = 0);
  // Decodes the frame (its DIF sequences in order, 120000 or 144000 bytes) into
  // destination (width x height x 2 bytes; nothing after it is touched). A
  // fault is written to the debugger only. Always 0.
  int DecodeFrame(const std::uint8_t* source, std::uint8_t* destination);
  // Decodes a frame of `size` bytes by what its own headers say (DV25,
  // DVCPRO or DVCPRO50), whatever the file calls it. False, with why in
  // words, when its header names no kind the decoder has or another system
  // than the output's (nothing is written then).
  bool DecodeFrame(const std::uint8_t* source, std::size_t size, std::uint8_t* destination, std::string* why);
  void Close();
  bool IsOpen() const { return decompressor_ != nullptr; }
  bool HasHelperThread() const;

 private:
  bool Start(DWORD kind, int threads);

  std::mutex lock_;
  DVDecompressor* decompressor_ = nullptr;
  BITMAPINFOHEADER output_{};
  int threads_ = 0;
};

}  // namespace kvdv
