// Whole-line pieces of the program output: the live inputs' test pattern and
// the keyed blend of two channel lines. Lines are 2 bytes a pixel, Cb Y Cr Y.
// Each has its plain form, which the faster one must match byte for byte.
#pragma once

#include <cstdint>
#include <vector>

namespace vantor::emu::server {

// One line of live input `input` (1-based) at board frame `frame`: colour
// bars, a white stripe moving 8 pixels a frame and the caption
// "IN<input> <frame>" at the top left; the test pattern the program output
// and the capture side both show. Drawn pixel by pixel.
void LiveInputLine(int input, std::int64_t frame, int width, int y, std::vector<std::uint8_t>& line);

// The same lines, the bars drawn once for a width and copied; only the
// stripe and the caption are drawn per line.
class LivePattern {
 public:
  void Line(int input, std::int64_t frame, int width, int y, std::vector<std::uint8_t>& line);

 private:
  int width_ = 0;
  std::vector<std::uint8_t> bars_;
};

// Colour bars over the whole line, without stripe or caption.
void ColourBarsLine(int width, std::vector<std::uint8_t>& line);

// out = under + (over - under) * weight / 255, rounded to the nearest, for
// `width` pixels; a pixel pair's chroma takes its even pixel's weight.
using BlendLineFn = void (*)(const std::uint8_t* under, const std::uint8_t* over, const std::uint8_t* weight,
                             std::uint8_t* out, int width);
void BlendLinePlain(const std::uint8_t* under, const std::uint8_t* over, const std::uint8_t* weight,
                    std::uint8_t* out, int width);
#if defined(__SSE2__)
void BlendLineSse2(const std::uint8_t* under, const std::uint8_t* over, const std::uint8_t* weight,
                   std::uint8_t* out, int width);
#endif
// The fastest form this processor runs, chosen once.
BlendLineFn BlendLineKernel();

}  // namespace vantor::emu::server
