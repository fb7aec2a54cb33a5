// Which live input a recorded frame shows, read off the emulated board's
// caption: "IN<n> <frame>" in white 5 x 7 dots, four pixels a dot, on a black
// box from (48, 48). The digit after "IN" is compared dot for dot with 1, 2
// and 3, the board's three inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::testing {

// 1, 2 or 3; 0 when the frame shows no input caption (a picture, black).
inline int LiveInputShown(const std::vector<std::uint8_t>& uyvy, int width) {
  static constexpr std::uint8_t kDigits[3][7] = {{0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
                                                 {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
                                                 {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}};
  constexpr int kLeft = 48 + 2 * 24, kTop = 48, kDot = 4;  // the third glyph's cell
  const auto lit = [&](int col, int row) {
    const std::size_t x = static_cast<std::size_t>(kLeft + col * kDot + kDot / 2);
    const std::size_t y = static_cast<std::size_t>(kTop + row * kDot + kDot / 2);
    const std::size_t at = (y * static_cast<std::size_t>(width) + x) * 2 + 1;
    return at < uyvy.size() && uyvy[at] > 128;
  };
  const auto dark = [&](int col, int row) {
    const std::size_t x = static_cast<std::size_t>(kLeft + col * kDot + kDot / 2);
    const std::size_t y = static_cast<std::size_t>(kTop + row * kDot + kDot / 2);
    const std::size_t at = (y * static_cast<std::size_t>(width) + x) * 2 + 1;
    return at < uyvy.size() && uyvy[at] < 32;
  };
  for (int d = 0; d < 3; ++d) {
    bool same = true;
    for (int row = 0; row < 7 && same; ++row)
      for (int col = 0; col < 5 && same; ++col)
        same = (kDigits[d][row] >> (4 - col)) & 1 ? lit(col, row) : dark(col, row);
    if (same) return d + 1;
  }
  return 0;
}

}  // namespace vantor::testing
