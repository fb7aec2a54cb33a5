/*
 * Keeps the picture in an RGB32 image, so the drawing calls work at any time and paintEvent only
 * copies the image out. They end in update(), which asks Qt for a later repaint. A resize throws
 * the picture away and runs OnResized, then the paint handler, to have it drawn again.
 */
#include "playout/ui/paint_box.h"

#include <QPainter>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  image_ = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  image_.fill(Qt(colour_));
}

// Red sits in the low byte: 0x0000FF is red, not blue. kNoColor stands for the box's own
// background.
QColor TPaintBox::Qt(std::uint32_t colour) const {
  if (colour == kNoColor) colour = colour_;
  return QColor(colour & 255, (colour >> 8) & 255, (colour >> 16) & 255);
}

void TPaintBox::FillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) {
  if (x1 <= x0 || y1 <= y0) return;
  QPainter p(&image_);
  p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), Qt(colour));
  update();
}

void TPaintBox::FillRoundRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                              std::int32_t radius, std::uint32_t colour) {
  if (x1 <= x0 || y1 <= y0) return;
  QPainter p(&image_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(::Qt::NoPen);
  p.setBrush(Qt(colour));
  p.drawRoundedRect(QRectF(x0, y0, x1 - x0, y1 - y0), radius, radius);
  update();
}

void TPaintBox::Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) {
  QPainter p(&image_);
  p.setPen(Qt(colour));
  p.drawLine(x0, y0, x1, y1);
  update();
}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void TPaintBox::resizeEvent(QResizeEvent*) {
  // An empty size keeps the old image, since QPainter cannot draw on a null one.
  if (image_.size() == size() || width() < 1 || height() < 1) return;
  image_ = QImage(width(), height(), QImage::Format_RGB32);
  image_.fill(Qt(colour_));
  if (OnResized) OnResized();
  if (handler_) handler_();
}
