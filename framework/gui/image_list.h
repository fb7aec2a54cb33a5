// A list of same-sized pictures drawn by index, the cache that repaints the
// labels using a list when it changes, and the disabled-look maker.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <map>
#include <set>

#include "framework/gui/colors.h"

class QPainter;
class QWidget;

class TImageList : public QObject {
  Q_OBJECT

 public:
  TImageList(int width, int height, QObject* parent = nullptr);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // Adds a picture (scaled to the list's size); its index.
  int Add(const QImage& image);
  void Replace(int index, const QImage& image);
  void Clear();
  // The picture, or a null image for an index outside the list.
  QImage Image(int index) const;
  void Draw(QPainter& painter, int x, int y, int index) const;

 signals:
  void Changed();

 private:
  int width_, height_;
  std::vector<QImage> images_;
};

// One link per image list with the widgets that show its pictures.
class TListCashe {
 public:
  static TListCashe& Instance();
  // Moves the widget from the old list's link to the new one's.
  void Move(QWidget* widget, TImageList* from, TImageList* to);
  std::size_t Links() const { return links_.size(); }

 private:
  struct TListControl {
    QMetaObject::Connection changed, destroyed;
    std::set<QWidget*> widgets;
  };
  std::map<TImageList*, TListControl> links_;
};

// The disabled look of a picture on `colour`: the shape stamped twice, at (1, 1)
// in mix(colour, white) and at (0, 0) in mix(colour, black). The shape is the
// opaque part of the picture, or for a picture without alpha every pixel that
// differs from its bottom-left pixel.
void MakeGrayedBitmap(const QImage& source, QImage& target, TColor colour);
