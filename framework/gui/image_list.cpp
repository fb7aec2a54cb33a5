/*
 * Stores pictures at one size and format, tells its users when they change, and makes the grayed
 * look of a picture. The cache keeps one pair of connections per list, however many widgets show
 * it, and Move is what adds, shifts or drops a widget. It holds plain widget pointers, so a widget
 * has to be moved to no list before it is destroyed.
 */
#include "framework/gui/image_list.h"

#include <QPainter>
#include <QWidget>

TImageList::TImageList(int width, int height, QObject* parent) : QObject(parent), width_(width), height_(height) {}

int TImageList::Add(const QImage& image) {
  images_.push_back(image.scaled(width_, height_).convertToFormat(QImage::Format_ARGB32));
  emit Changed();
  return Count() - 1;
}

void TImageList::Replace(int index, const QImage& image) {
  if (index < 0 || index >= Count()) return;
  images_[index] = image.scaled(width_, height_).convertToFormat(QImage::Format_ARGB32);
  emit Changed();
}

void TImageList::Clear() {
  images_.clear();
  emit Changed();
}

QImage TImageList::Image(int index) const { return index >= 0 && index < Count() ? images_[index] : QImage(); }

void TImageList::Draw(QPainter& painter, int x, int y, int index) const {
  if (index >= 0 && index < Count()) painter.drawImage(x, y, images_[index]);
}

TListCashe& TListCashe::Instance() {
  static TListCashe* cache = new TListCashe();  // lives as long as the program
  return *cache;
}

void TListCashe::Move(QWidget* widget, TImageList* from, TImageList* to) {
  if (from == to) return;
  if (auto it = links_.find(from); from && it != links_.end()) {
    it->second.widgets.erase(widget);
    // With the last widget gone the link goes too, and its connections first, since their lambdas
    // look up or erase this entry.
    if (it->second.widgets.empty()) {
      QObject::disconnect(it->second.changed);
      QObject::disconnect(it->second.destroyed);
      links_.erase(it);
    }
  }
  if (!to) return;
  auto [it, made] = links_.try_emplace(to);
  if (made) {
    it->second.changed = QObject::connect(to, &TImageList::Changed, [this, to] {
      if (auto l = links_.find(to); l != links_.end())
        for (QWidget* w : l->second.widgets) w->update();
    });
    it->second.destroyed = QObject::connect(to, &QObject::destroyed, [this, to] { links_.erase(to); });
  }
  it->second.widgets.insert(widget);
}

void MakeGrayedBitmap(const QImage& source, QImage& target, TColor colour) {
  target = QImage(source.size(), QImage::Format_RGB32);
  target.fill(ToQColor(colour));
  if (source.isNull()) return;
  QImage src = source.convertToFormat(QImage::Format_ARGB32);
  const bool alpha = source.hasAlphaChannel();
  const QRgb background = src.pixel(0, src.height() - 1);
  const QRgb light = ToQColor(MixColors(colour, clWhite)).rgb();
  const QRgb dark = ToQColor(MixColors(colour, clBlack)).rgb();
  auto inShape = [&](int x, int y) {
    QRgb p = src.pixel(x, y);
    // Without alpha, both pixels get full opacity before comparing, so just their colours count;
    // with alpha, 128 of 255 is the least that belongs to the shape.
    return alpha ? qAlpha(p) >= 128 : (p | 0xFF000000u) != (background | 0xFF000000u);
  };
  // The light stamp goes first and the dark one over it, so light stays visible just where the
  // shifted shape sticks out. The bounds test clips what the shift would put outside the target.
  for (int pass = 0; pass < 2; ++pass) {
    int d = pass == 0 ? 1 : 0;
    QRgb ink = pass == 0 ? light : dark;
    for (int y = 0; y < src.height(); ++y)
      for (int x = 0; x < src.width(); ++x)
        if (inShape(x, y) && x + d < target.width() && y + d < target.height()) target.setPixel(x + d, y + d, ink);
  }
}
