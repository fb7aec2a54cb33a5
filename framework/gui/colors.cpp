/*
 * Resolves 0x00BBGGRR values, clNone and system colours to plain RGB in ColorToRGB, which
 * ToQColor, MixColors and ShiftColor call first, so their results follow the application palette
 * at the moment of the call.
 */
#include "framework/gui/colors.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace {
QPalette::ColorRole RoleOf(int index) {
  switch (index) {
    case 5: return QPalette::Base;         // window background
    case 6: return QPalette::Shadow;       // window frame
    case 8: return QPalette::Text;         // window text
    case 15: return QPalette::Button;      // button face
    case 18: return QPalette::ButtonText;  // button text
    case 16: return QPalette::Dark;        // button shadow
    case 20: return QPalette::Light;       // button highlight
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    default: return QPalette::Window;
  }
}
}  // namespace

TColor ColorToRGB(TColor c) {
  // Tested first, since masking 0x1FFFFFFF like a plain value would give white.
  if (c == clNone) return clBlack;
  // The top bit makes the signed value negative; clBtnFace, 0x8000000F, gives index 15 and so the
  // Button role.
  if (c < 0) return FromQColor(QApplication::palette().color(RoleOf(c & 0xFF)));
  return c & 0xFFFFFF;
}

QColor ToQColor(TColor c) {
  TColor rgb = ColorToRGB(c);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& q) { return q.red() | (q.green() << 8) | (q.blue() << 16); }

TColor MixColors(TColor a, TColor b) {
  a = ColorToRGB(a);
  b = ColorToRGB(b);
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
  return out;
}

TColor ShiftColor(TColor c, int d) {
  c = ColorToRGB(c);
  TColor out = 0;
  // Clamped before it is shifted into place, so 250 + 10 becomes 255 and does not carry into the
  // next channel.
  for (int shift = 0; shift < 24; shift += 8) out |= std::clamp(((c >> shift) & 0xFF) + d, 0, 255) << shift;
  return out;
}

void Frame3D(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  const int l = r.x(), t = r.y(), rt = r.x() + r.width() - 1, b = r.y() + r.height() - 1;
  p.setPen(topLeft);
  p.drawLine(l, t, rt, t);
  p.drawLine(l, t, l, b);
  // Drawn second, so the top-right and bottom-left corner pixels take this colour.
  p.setPen(bottomRight);
  p.drawLine(rt, t, rt, b);
  p.drawLine(l, b, rt, b);
  r.adjust(1, 1, -1, -1);
}
