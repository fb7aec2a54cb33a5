// The demo's pictures, drawn in code: each names itself on screen in a 5x7
// pixel font, so that a viewer of the recording sees what is on air.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/artwork.h"

namespace demo_pictures {

using vantor::gui::Canvas;

// Colour bars (shifted by `seed` bands) with `name` in a black box at the top.
Canvas NamedBars(int width, int height, int seed, const std::string& name);
// `text` in white, each font pixel `scale` pixels, centred in a box of
// `argb` at (x, y, w, h) of the canvas.
void Caption(Canvas& c, int x, int y, int w, int h, const std::string& text, int scale, std::uint32_t argb);

// The board's picture layout: the lines of field 1, then those of field 2,
// each Cb Y Cr Y (BT.601, studio range); with `alpha`, the alpha plane in the
// same line order after it. The width must be even.
std::vector<std::uint8_t> BoardPicture(const Canvas& c, bool alpha);
// A bottom-up BGR (`bytes` 3) or BGRA (4) frame, as codecs take it.
std::vector<std::uint8_t> BottomUpFrame(const Canvas& c, int bytes);
// Draws a bottom-up BGR frame's pixels onto a canvas (opaque).
void PutBottomUpBgr(Canvas& c, const std::uint8_t* bgr);

// The crawl's strip: one line of text on a dark band.
Canvas CrawlStrip(const std::string& text);
// The roll's page: lines of text on a dark panel.
Canvas RollPage(const std::vector<std::string>& lines);
// Frame `frame` of the animated logo: a transparent picture with a keyed
// badge in the top-left corner ("ANIMATED LOGO" and the frame number) and a
// disc going round in it.
Canvas AnimatedLogoFrame(int width, int height, int frame);

// Where the animated logo's badge is (top-down), for those who check it.
struct Box {
  int x, y, w, h;
};
Box AnimatedLogoBadge();

}  // namespace demo_pictures
