#include "codecs/common/codec_artwork.h"

#include "platform/gui/artwork.h"

namespace vantor::codecs {

void RegisterCodecBand(HINSTANCE module, int id, const char* name, const char* line, std::uint32_t colour) {
  // 135 x 30 dialog units at the common 6 x 13 base units; a host with a larger font centres it.
  constexpr int kWidth = 202, kHeight = 48;
  const std::uint32_t base = 0xFF000000u | colour;
  gui::Canvas c(kWidth, kHeight, 0xFF000000u);
  c.Gradient(0, 0, kWidth, kHeight, gui::Shade(base, 1.25), gui::Shade(base, 0.45));
  // A strip of film along the left edge.
  c.Rect(4, 0, 18, kHeight, 0xFF1A1A1Au);
  for (int y = 3; y < kHeight - 4; y += 8) {
    c.Rect(6, y, 4, 4, 0xFFE8E8E8u);
    c.Rect(16, y, 4, 4, 0xFFE8E8E8u);
  }
  c.Text(31, 7, name, 3, 0x60000000u);  // a soft shadow under the name
  c.Text(30, 6, name, 3, 0xFFFFFFFFu);
  c.Text(30, 34, line, 1, 0xFFF0F0F0u);
  c.Rect(0, kHeight - 1, kWidth, 1, gui::Shade(base, 0.3));
  VantorRegisterBitmap(module, id, c.width(), c.height(), c.data());
}

}  // namespace vantor::codecs
