#include "playout/ui/window_places.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "playout/ui/main_form.h"

namespace {

// Moved (and, when larger, cut) into the room.
QRect Into(QRect r, const QRect& room) {
  r.setWidth(std::min(r.width(), room.width()));
  r.setHeight(std::min(r.height(), room.height()));
  r.moveLeft(std::clamp(r.left(), room.left(), room.right() + 1 - r.width()));
  r.moveTop(std::clamp(r.top(), room.top(), room.bottom() + 1 - r.height()));
  return r;
}

QMargins FrameOf(const QWidget* w) {
  const QRect inner = w->geometry(), outer = w->frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

class ClearOfClock : public QObject {
 public:
  ClearOfClock(TRynMainForm& main) : QObject(&main), main_(main) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) Place(w);
    return false;
  }

 private:
  void Place(QWidget* w) {
    // A window not framed yet gets the frame the main window has.
    QMargins frame = FrameOf(w);
    if (frame.isNull()) frame = FrameOf(&main_);
    const QRect outer(w->pos(), w->size().grownBy(frame));
    QRect clear(main_.TimeBox->mapToGlobal(QPoint(0, 0)), main_.TimeBox->size());
    clear |= QRect(main_.BigTake->mapToGlobal(QPoint(0, 0)), main_.BigTake->size());
    QScreen* screen = main_.screen() ? main_.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    const QRect placed = PlaceClearOf(outer, main_.frameGeometry(), clear, room);
    if (placed.size() != outer.size()) w->resize(placed.size().shrunkBy(frame));
    if (placed.topLeft() != outer.topLeft()) w->move(placed.topLeft());
  }

  TRynMainForm& main_;
};

}  // namespace

QRect PlaceClearOf(const QRect& window, const QRect& mainWindow, const QRect& keepClear, const QRect& room) {
  auto fits = [&](const QRect& r) { return room.contains(r) && !r.intersects(keepClear); };
  if (fits(window)) return window;
  QRect r = window;
  // Centred over the part of the main window below its clock and Start.
  const int below = std::max(keepClear.bottom() + 1, mainWindow.top());
  r.moveCenter(QPoint(mainWindow.center().x(), (below + mainWindow.bottom()) / 2));
  r.moveTop(std::max(r.top(), below));
  if (fits(Into(r, room))) return Into(r, room);
  // Beside it, right or left.
  for (int left : {mainWindow.right() + 1, mainWindow.left() - window.width()}) {
    r.moveTopLeft(QPoint(left, mainWindow.top()));
    if (fits(Into(r, room))) return Into(r, room);
  }
  // Too large for either: under the clock and Start, cut to the room left there.
  r = window;
  r.moveTopLeft(QPoint(mainWindow.center().x() - window.width() / 2, below));
  QRect under = room;
  under.setTop(std::min(std::max(room.top(), keepClear.bottom() + 1), room.bottom()));
  return Into(r, under);
}

void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows) {
  auto* filter = new ClearOfClock(main);  // the main window's child
  for (QWidget* w : windows)
    if (w) w->installEventFilter(filter);
}
