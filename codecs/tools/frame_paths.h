// The two ways a frame reaches a codec's work: through the driver, as an
// outside client calls it (DriverClient), and straight into the codec's
// engine, as the benchmarks call it. Both sides of one measurement take the
// same input with the same settings, so that what they cost apart is the
// interface's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/tools/pictures.h"
#include "platform/vfw/bitmap.h"

namespace vantor::codecs::tools {

enum class Codec { Kvif, Kvdv, Vntd, Kvmj };
enum class Direction { Compress, Decompress };

const char* CodecName(Codec codec);
bool CodecFromName(const std::string& name, Codec* codec);
// The Windows name of the codec's library and the FourCC its instances are opened for.
const char* LibraryOf(Codec codec);
DWORD FourCCOf(Codec codec);
// Whether the codec takes the layout as compression input / gives it as decompression output.
bool Serves(Codec codec, Direction direction, Layout layout);

class FramePath {
 public:
  virtual ~FramePath() = default;
  // One frame of the path's work; false when the codec refused it.
  virtual bool Frame() = 0;
  // What the last frame wrote (the coded bytes, or the decoded pixels).
  virtual std::vector<std::uint8_t> Output() const = 0;
  // The threads that code a frame: the caller's and those begun with the path.
  int Threads() const { return threads_; }
  // Counts the threads begun since the process had `before` (ThreadsNow).
  void CountThreadsSince(int before);

 private:
  int threads_ = 1;
};


struct PathSetup {
  Codec codec;
  Direction direction;
  Layout layout;  // the pixels in (compression) or out (decompression)
  int width = 720, height = 576;
  // Compression: the pictures; decompression: the coded frames (codedFormat's).
  std::vector<std::vector<std::uint8_t>> inputs;
  BITMAPINFOHEADER codedFormat{};
  // The engine's thread count (1 or 2); the driver chooses its own.
  int engineThreads = 1;
};

// The driver side; its library is loaded by its Windows name (VANTOR_LIBDIR).
std::unique_ptr<FramePath> MakeDriverPath(const PathSetup& setup, std::string* why);
// The engine side, set up as the driver would set it up at its defaults.
std::unique_ptr<FramePath> MakeEnginePath(const PathSetup& setup, std::string* why);

// The coded frames of `pictures` (of `layout`) through the codec's driver, and their format.
bool CodeThroughDriver(Codec codec, Layout layout, int width, int height,
                       const std::vector<std::vector<std::uint8_t>>& pictures,
                       std::vector<std::vector<std::uint8_t>>* frames, BITMAPINFOHEADER* format, std::string* why);

}  // namespace vantor::codecs::tools
