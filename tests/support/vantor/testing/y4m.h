// The program output a recorder wrote (Y4M, planar 4:2:2) read back as UYVY
// pictures, one per frame, or its frames counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "vantor/testing/files.h"

namespace vantor::testing {

// Frames [first, first + count) of the recording (fewer where it ends; none
// when it cannot be read). Frames before `first` are skipped without being
// read, so a test looks at a few seconds of a long recording cheaply.
inline std::vector<std::vector<std::uint8_t>> ReadY4m(const std::string& path, int width, int height,
                                                      std::size_t first = 0,
                                                      std::size_t count = std::numeric_limits<std::size_t>::max()) {
  std::vector<std::vector<std::uint8_t>> frames;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line.rfind("YUV4MPEG2", 0) != 0) return frames;
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> planar(2 * plane);
  for (std::size_t index = 0; frames.size() < count && std::getline(in, line) && line.rfind("FRAME", 0) == 0;
       ++index) {
    if (index < first) {
      in.seekg(static_cast<std::streamoff>(2 * plane), std::ios::cur);
      continue;
    }
    if (!in.read(reinterpret_cast<char*>(planar.data()), static_cast<std::streamsize>(planar.size()))) break;
    const std::uint8_t* y = planar.data();
    const std::uint8_t* cb = y + plane;
    const std::uint8_t* cr = cb + plane / 2;
    std::vector<std::uint8_t> uyvy(2 * plane);
    std::uint8_t* out = uyvy.data();
    for (std::size_t p = 0; p < plane; p += 2, out += 4, y += 2) {
      out[0] = *cb++, out[1] = y[0], out[2] = *cr++, out[3] = y[1];
    }
    frames.push_back(std::move(uyvy));
  }
  return frames;
}

// How many whole frames the recording holds (-1 when it cannot be read),
// counted without reading them.
inline long CountY4mFrames(const std::string& path, int width, int height) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  std::string line;
  if (!std::getline(in, line) || line.rfind("YUV4MPEG2", 0) != 0) return -1;
  const std::streamoff frame = std::streamoff{2} * width * height;
  long frames = 0;
  while (std::getline(in, line) && line.rfind("FRAME", 0) == 0 && size - in.tellg() >= frame) {
    in.seekg(frame, std::ios::cur);
    ++frames;
  }
  return frames;
}

}  // namespace vantor::testing
