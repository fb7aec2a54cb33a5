/*
 * Draws test pictures onto 32-bit ARGB canvases and converts canvases to and from packed byte
 * layouts. The drawing functions size and centre their boxes from the measured text width, then
 * return a new canvas. The converters read a canvas pixel by pixel and reorder its lines as they
 * write: by field for the board, bottom line first for codecs. Nothing is kept between calls, so
 * the same arguments give the same picture.
 */
#include "tools/playout/demo_pictures.h"

#include <algorithm>
#include <cmath>

namespace demo_pictures {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::uint32_t kBars[8] = {0xFFBFBFBFu, 0xFFBFBF00u, 0xFF00BFBFu, 0xFF00BF00u,
                                    0xFFBF00BFu, 0xFFBF0000u, 0xFF0000BFu, 0xFF101010u};

struct Ycc {
  std::uint8_t y, cb, cr;
};

// Takes full-range RGB, ignoring alpha, to studio range: the luma weights sum to 219, so white
// gives 16 + 219 = 235 and a 0xBF grey gives 180. Adding 0.5 before the cast rounds to nearest.
Ycc ToYcc(std::uint32_t argb) {
  const double r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  auto clamp = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
  return {clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
          clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
          clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

}  // namespace

void Caption(Canvas& c, int x, int y, int w, int h, const std::string& text, int scale, std::uint32_t argb) {
  c.Rect(x, y, w, h, argb);
  const int tw = Canvas::TextWidth(text, scale);
  c.Text(x + (w - tw) / 2, y + (h - 7 * scale) / 2, text, scale, kWhite);
}

Canvas NamedBars(int width, int height, int seed, const std::string& name) {
  Canvas c(width, height, 0xFF000000u);
  for (int band = 0; band < 8; ++band) {
    // Both edges come from the same formula, so neighbouring bands meet without a gap when the
    // width is no multiple of 8: at width 100 the first edges are 0, 12, 25 and 37.
    const int x0 = band * width / 8, x1 = (band + 1) * width / 8;
    // The seed must not be negative, or the index could be too. Seed 1 starts with yellow and
    // wraps round to white in the last band.
    c.Rect(x0, 0, x1 - x0, height, kBars[(band + seed) % 8]);
  }
  const int scale = 6;
  const int w = std::min(width - 40, Canvas::TextWidth(name, scale) + 48);
  Caption(c, (width - w) / 2, 60, w, 7 * scale + 32, name, scale, 0xFF000000u);
  return c;
}

std::vector<std::uint8_t> BoardPicture(const Canvas& c, bool alpha) {
  const int w = c.width(), h = c.height();
  const std::size_t plane = static_cast<std::size_t>(w) * h * 2;
  std::vector<std::uint8_t> bytes(plane + (alpha ? static_cast<std::size_t>(w) * h : 0));
  for (int line = 0; line < h; ++line) {
    const int stored = (line % 2 == 0) ? line / 2 : (h + 1) / 2 + line / 2;
    std::uint8_t* row = bytes.data() + static_cast<std::size_t>(stored) * w * 2;
    for (int x = 0; x + 1 < w; x += 2) {
      const Ycc a = ToYcc(c.at(x, line)), b = ToYcc(c.at(x + 1, line));
      std::uint8_t* p = row + static_cast<std::size_t>(x) * 2;
      // Two neighbouring pixels share one chroma pair, their rounded average, while each keeps its
      // own luma.
      p[0] = static_cast<std::uint8_t>((a.cb + b.cb + 1) / 2);
      p[1] = a.y;
      p[2] = static_cast<std::uint8_t>((a.cr + b.cr + 1) / 2);
      p[3] = b.y;
    }
    if (alpha) {
      std::uint8_t* a = bytes.data() + plane + static_cast<std::size_t>(stored) * w;
      for (int x = 0; x < w; ++x) a[x] = static_cast<std::uint8_t>(c.at(x, line) >> 24);
    }
  }
  return bytes;
}

// Rows are packed without padding, w * bytes apart, the spacing PutBottomUpBgr expects when it
// reads three-byte pixels back.
std::vector<std::uint8_t> BottomUpFrame(const Canvas& c, int bytes) {
  const int w = c.width(), h = c.height();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * bytes);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = out.data() + static_cast<std::size_t>(h - 1 - y) * w * bytes;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = c.at(x, y);
      std::uint8_t* d = row + static_cast<std::size_t>(x) * bytes;
      d[0] = static_cast<std::uint8_t>(p), d[1] = static_cast<std::uint8_t>(p >> 8),
      d[2] = static_cast<std::uint8_t>(p >> 16);
      if (bytes == 4) d[3] = static_cast<std::uint8_t>(p >> 24);
    }
  }
  return out;
}

// The buffer must hold width * height * 3 bytes for this canvas; no size is passed to check it
// against.
void PutBottomUpBgr(Canvas& c, const std::uint8_t* bgr) {
  const int w = c.width(), h = c.height();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = bgr + static_cast<std::size_t>(h - 1 - y) * w * 3;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* s = row + static_cast<std::size_t>(x) * 3;
      c.Put(x, y, 0xFF000000u | static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[1]) << 8 | s[0]);
    }
  }
}

Canvas CrawlStrip(const std::string& text) {
  const int scale = 4;
  // Leaves 32 pixels on either side and rounds the width up to a multiple of 4: a text 101 wide
  // needs 165 and gets 168.
  const int w = (Canvas::TextWidth(text, scale) + 64 + 3) / 4 * 4;
  Canvas c(w, 48, 0xFF102060u);
  c.Text(32, (48 - 7 * scale) / 2, text, scale, kWhite);
  return c;
}

Canvas RollPage(const std::vector<std::string>& lines) {
  const int scale = 4, pitch = 7 * scale + 16;
  int w = 0;
  for (const auto& l : lines) w = std::max(w, Canvas::TextWidth(l, scale));
  w = (w + 48 + 3) / 4 * 4;
  // Each line takes 28 pixels of text and 16 of gap, plus a last gap below: three lines make 3 *
  // 44 + 16 = 148.
  const int h = static_cast<int>(lines.size()) * pitch + 16;
  Canvas c(w, h, 0xFF401040u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int tw = Canvas::TextWidth(lines[i], scale);
    c.Text((w - tw) / 2, 16 + static_cast<int>(i) * pitch, lines[i], scale, kWhite);
  }
  return c;
}

Box AnimatedLogoBadge() { return {40, 40, 280, 120}; }

Canvas AnimatedLogoFrame(int width, int height, int frame) {
  Canvas c(width, height, 0);  // transparent
  const Box b = AnimatedLogoBadge();
  c.Rect(b.x, b.y, b.w, b.h, 0xFF206020u);
  c.Text(b.x + 12, b.y + 12, "ANIMATED LOGO", 3, kWhite);
  c.Text(b.x + 12, b.y + 44, "FRAME " + std::to_string(frame), 3, kWhite);
  // A disc going round once every 2 s in the badge's right part.
  const double a = frame * 2 * 3.14159265358979 / 50;
  // The centre stays within x 224 to 296 and y 96 to 144, inside the badge's 40 to 320 and 40 to
  // 160. Moving the badge moves the orbit, but resizing it does not.
  c.Disc(b.x + 220 + 36 * std::cos(a), b.y + 80 + 24 * std::sin(a), 12, 0xFFFFD000u);
  return c;
}

}  // namespace demo_pictures
