// The program output a recorder wrote (Y4M, planar 4:2:2) read back as UYVY
// pictures, one per frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vantor/testing/files.h"

namespace vantor::testing {

inline std::vector<std::vector<std::uint8_t>> ReadY4m(const std::string& path, int width, int height) {
  const auto bytes = ReadBytes(path);
  std::vector<std::vector<std::uint8_t>> frames;
  const std::string tag = "FRAME\n";
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  std::size_t at = std::string(bytes.begin(), bytes.end()).find(tag);
  while (at != std::string::npos && at + tag.size() + 2 * plane <= bytes.size()) {
    const std::uint8_t* y = bytes.data() + at + tag.size();
    const std::uint8_t* cb = y + plane;
    const std::uint8_t* cr = cb + plane / 2;
    std::vector<std::uint8_t> uyvy(2 * plane);
    for (std::size_t p = 0; p < plane; p += 2) {
      uyvy[2 * p] = cb[p / 2], uyvy[2 * p + 1] = y[p], uyvy[2 * p + 2] = cr[p / 2], uyvy[2 * p + 3] = y[p + 1];
    }
    frames.push_back(std::move(uyvy));
    at += tag.size() + 2 * plane;
  }
  return frames;
}

}  // namespace vantor::testing
