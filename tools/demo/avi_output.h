// An AVI file written through the registered WriteAVI class (ProgID
// "Avrix.WriteAVI.1"): one compressed video stream and one PCM audio stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aviwriter/avrix.h"
#include "platform/vfw/vfw.h"

namespace vantor::demo {

struct AviVideoFormat {
  FOURCC handler = 0;                // the codec's FourCC
  std::vector<std::uint8_t> format;  // the codec's format block (stream format)
  int width = 0, height = 0;
  int rate = 25;       // frames a second
  int quality = -1;    // as given to the codec
};

struct AviAudioFormat {
  int sampleRate = 48000;
  int channels = 2;
  int bitsPerSample = 16;
};

class AviOutput {
 public:
  AviOutput() = default;
  ~AviOutput();
  AviOutput(const AviOutput&) = delete;
  AviOutput& operator=(const AviOutput&) = delete;

  // Creates the writer, opens the file and declares both streams; false with
  // `error` set (the file is then not left behind by the writer).
  bool Open(const std::string& path, const AviVideoFormat& video, const AviAudioFormat& audio, std::string& error);
  bool WriteVideo(const std::vector<std::uint8_t>& frame, bool key, std::string& error);
  bool WriteAudio(const void* data, std::size_t size, std::string& error);
  // Finishes the indexes and closes the file.
  bool Close(std::string& error);

 private:
  IWriteAVI2* writer_ = nullptr;
  bool open_ = false;
};

}  // namespace vantor::demo
