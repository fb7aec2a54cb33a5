// The live inputs' test pattern, pixel by pixel and as whole lines.
#include <algorithm>
#include <cstring>
#include <string>

#include "emu/board/server/line_kernels.h"

namespace vantor::emu::server {

namespace {

using Line = std::vector<std::uint8_t>;

// 5 x 7 glyphs for the input captions.
struct Glyph {
  // A character's rows run from top to bottom, and bit 4 of a row is its leftmost column: '1'
  // begins with 0x04, binary 00100, which lights only the middle column.
  char c;
  std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
};
// A glyph covers 20 x 28 pixels on screen. Cells are 6 columns wide, 24 pixels, so column 5 stays
// blank between characters.
constexpr int kGlyphScale = 4;
constexpr int kCaptionX = 48, kCaptionY = 48;

// Characters without a glyph, such as the caption's space, give false throughout and so show as
// background.
bool GlyphPixel(char c, int col, int row) {
  for (const auto& g : kGlyphs)
    if (g.c == c) return col >= 0 && col < 5 && row >= 0 && row < 7 && ((g.rows[row] >> (4 - col)) & 1);
  return false;
}

// Colour bars at 75%: Y, Cb, Cr.
constexpr std::uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                      {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

// What one line of the pattern needs besides the bars.
struct PatternLine {
  std::string caption;
  int stripe, cell, captionRow, captionEnd, y;
  bool inCaptionLines;
  // Members are initialised in declaration order, so caption and cell must stay declared ahead of
  // captionEnd, which reads both. The width must not be zero.
  PatternLine(int input, std::int64_t frame, int width, int line)
      : caption("IN" + std::to_string(input) + " " + std::to_string(frame)),
        stripe(static_cast<int>((frame * 8) % width)),
        cell(6 * kGlyphScale),
        captionRow((line - kCaptionY) / kGlyphScale),
        captionEnd(kCaptionX + static_cast<int>(caption.size()) * cell + 8),
        y(line),
        inCaptionLines(line >= kCaptionY - 8 && line < kCaptionY + 7 * kGlyphScale + 8) {}

  void Pixel(int x, int width, Line& line) const {
    // Scaling before dividing keeps the index within 0 to 7: at width 720 a bar is 90 pixels wide,
    // and x = 719 gives 5752 / 720 = 7.
    const auto* bar = kBars[x * 8 / width];
    int Y = bar[0], Cb = bar[1], Cr = bar[2];
    if (x >= stripe && x < stripe + 8) Y = 235, Cb = 128, Cr = 128;
    // The caption box is tested last, so it covers the stripe where they meet. It reaches 8 pixels
    // beyond the text on each side.
    if (inCaptionLines && x >= kCaptionX - 8 && x < captionEnd) {
      Y = 16, Cb = 128, Cr = 128;
      const int cx = x - kCaptionX;
      if (cx >= 0 && y >= kCaptionY && cx / cell < static_cast<int>(caption.size()) &&
          GlyphPixel(caption[static_cast<std::size_t>(cx / cell)], (cx % cell) / kGlyphScale, captionRow))
        Y = 235;
    }
    line[static_cast<std::size_t>(x) * 2 + 1] = static_cast<std::uint8_t>(Y);
    // An even pixel writes its pair's Cb, an odd one its Cr: x = 4 writes bytes 8 and 9, x = 5
    // writes 10 and 11.
    line[static_cast<std::size_t>(x & ~1) * 2 + ((x & 1) ? 2 : 0)] = static_cast<std::uint8_t>(x & 1 ? Cr : Cb);
  }
};

}  // namespace

// The line must already hold width * 2 bytes; nothing here resizes it.
void LiveInputLine(int input, std::int64_t frame, int width, int y, Line& line) {
  const PatternLine p(input, frame, width, y);
  for (int x = 0; x < width; ++x) p.Pixel(x, width, line);
}

void LivePattern::Line(int input, std::int64_t frame, int width, int y, std::vector<std::uint8_t>& line) {
  if (width != width_) {
    bars_.assign(static_cast<std::size_t>(width) * 2, 0);
    ColourBarsLine(width, bars_);
    width_ = width;
  }
  // Copying the bars first wipes whatever the buffer held, so callers may reuse it.
  std::memcpy(line.data(), bars_.data(), bars_.size());
  const PatternLine p(input, frame, width, y);
  // The stripe is cut off at the right edge, not wrapped. Pixel works out the final value for its
  // x, so pixels in both stripe and caption can be drawn twice without harm.
  for (int x = p.stripe; x < std::min(width, p.stripe + 8); ++x) p.Pixel(x, width, line);
  if (p.inCaptionLines)
    for (int x = std::max(0, kCaptionX - 8); x < std::min(width, p.captionEnd); ++x) p.Pixel(x, width, line);
}

void ColourBarsLine(int width, std::vector<std::uint8_t>& line) {
  // Pixel by pixel as the pattern does, so that an odd bar edge splits a pair
  // the same way.
  for (int x = 0; x < width; ++x) {
    // At width 712 a bar is 89 pixels wide, so pair 88/89 takes Cb from bar 0 and Cr from bar 1.
    const auto* bar = kBars[x * 8 / width];
    line[static_cast<std::size_t>(x) * 2 + 1] = bar[0];
    line[static_cast<std::size_t>(x & ~1) * 2 + ((x & 1) ? 2 : 0)] = x & 1 ? bar[2] : bar[1];
  }
}

}  // namespace vantor::emu::server
