/*
 * Paints the program's small pictures with QPainter instead of loading them. A table gives each
 * list picture its index, shape, colour and glyph; Draw turns one row into a 16 x 16 image, and
 * FillImageList1 puts the results at those indexes in a freshly blanked list. ProgramIcon stands
 * apart and paints one scalable design at several sizes into a single QIcon.
 */
#include "playout/ui/images.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace {

enum Shape { kBadge, kTriangle, kBars, kSquare, kArrow, kClock, kNone };

struct Picture {
  int index;
  Shape shape;
  QColor colour;
  const char* glyph;  // drawn in white on a badge
};

QImage Draw(const Picture& p) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter g(&image);
  g.setRenderHint(QPainter::Antialiasing);
  // The outline is the fill colour darkened by a factor of 1.5. Badge and clock switch to a white
  // pen only after their body is drawn, so the body keeps this outline.
  g.setPen(p.colour.darker(150));
  g.setBrush(p.colour);
  switch (p.shape) {
    case kBadge: {
      // The half-pixel offsets centre the one-pixel outline on whole pixels, which keeps it sharp
      // under antialiasing: here it covers 0 to 16 across and 1 to 15 down.
      g.drawRoundedRect(QRectF(0.5, 1.5, 15, 13), 3, 3);
      QFont f("DejaVu Sans");
      // strlen counts bytes, so the note sign, three bytes in UTF-8, gets the 8 pixel size just as
      // two letters do.
      f.setPixelSize(std::strlen(p.glyph) > 1 ? 8 : 10);
      f.setBold(true);
      g.setFont(f);
      g.setPen(Qt::white);
      g.drawText(QRect(0, 1, 16, 14), Qt::AlignCenter, QString::fromUtf8(p.glyph));
      break;
    }
    case kTriangle: {
      QPainterPath path;
      path.moveTo(3, 2);
      path.lineTo(14, 8);
      path.lineTo(3, 14);
      path.closeSubpath();
      g.drawPath(path);
      break;
    }
    case kBars:
      g.drawRect(QRectF(3.5, 2.5, 3, 11));
      g.drawRect(QRectF(9.5, 2.5, 3, 11));
      break;
    case kSquare: g.drawRect(QRectF(3.5, 3.5, 9, 9)); break;
    case kArrow: {
      QPainterPath path;
      path.moveTo(8, 2);
      path.lineTo(14, 9);
      path.lineTo(10, 9);
      path.lineTo(10, 14);
      path.lineTo(6, 14);
      path.lineTo(6, 9);
      path.lineTo(2, 9);
      path.closeSubpath();
      g.drawPath(path);
      break;
    }
    case kClock:
      g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      g.setPen(QPen(Qt::white, 1.6));
      g.drawLine(QPointF(8, 8), QPointF(8, 4));
      g.drawLine(QPointF(8, 8), QPointF(11, 9));
      break;
    case kNone: break;
  }
  return image;
}

}  // namespace

void FillImageList1(TImageList& list) {
  const QColor blue(40, 90, 190), green(30, 150, 60), red(200, 50, 40), amber(220, 140, 20), violet(130, 60, 170),
      grey(110, 110, 110), teal(20, 130, 140);
  const Picture pictures[] = {
      {1, kClock, amber, ""},         {2, kBadge, violet, "T"},       {3, kBadge, blue, "M"},
      {16, kArrow, teal, ""},         {19, kBadge, amber, "OP"},      {20, kBadge, green, "\u266A"},
      {21, kBadge, teal, "L"},        {23, kBadge, grey, "\u266A"},   {24, kBadge, grey, "L"},
      {25, kBadge, grey, "T"},        {27, kBadge, blue, "D2"},       {28, kBadge, blue, "D1"},       {29, kBadge, violet, "TL"},
      {33, kBadge, green, "S"},
      {35, kBadge, teal, "AL"},       {36, kTriangle, blue, ""},      {37, kSquare, red, ""},
      {38, kTriangle, green, ""},     {40, kBars, grey, ""},          {41, kBadge, red, "V2"},
      {42, kBadge, red, "V1"},        {48, kBadge, green, "A+"},      {49, kBadge, amber, "!"},
      {50, kBadge, amber, "?"},       {52, kBadge, blue, "P"},        {53, kBadge, grey, "A-"},
      {54, kBadge, grey, "||"},
  };
  list.Clear();
  QImage blank(16, 16, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::transparent);
  // Slots 0 to 54 must exist before Replace addresses them by index. Numbers the table skips, such
  // as 0 or 4, stay transparent, and a new picture above 54 needs this bound raised too.
  for (int i = 0; i <= 54; ++i) list.Add(blank);
  for (const Picture& p : pictures) list.Replace(p.index, Draw(p));
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 96}) {  // 96: the application centre at 200 %
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    // Coordinates below are on a 48 unit grid. At size 96 s is 2, so the screen spans 4 to 92
    // across and 12 to 84 down.
    const double s = size / 48.0;
    // A dark blue screen with a red on-air dot and a white play triangle.
    g.setPen(QPen(QColor(0x10, 0x20, 0x50), 2 * s));
    g.setBrush(QColor(0x20, 0x50, 0xB0));
    g.drawRoundedRect(QRectF(2 * s, 6 * s, 44 * s, 36 * s), 6 * s, 6 * s);
    QPainterPath play;
    play.moveTo(17 * s, 14 * s);
    play.lineTo(35 * s, 24 * s);
    play.lineTo(17 * s, 34 * s);
    play.closeSubpath();
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::white);
    g.drawPath(play);
    g.setBrush(QColor(0xE0, 0x20, 0x20));
    g.drawEllipse(QRectF(36 * s, 9 * s, 8 * s, 8 * s));
    // Painting has to be finished before the image is converted to a pixmap.
    g.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}
