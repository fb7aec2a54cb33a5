#include "playout/ui/window_places.h"

#include <QEvent>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <vector>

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
  ClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows)
      : QObject(&main), main_(main), windows_(windows.begin(), windows.end()) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    // A window shown back with the main window (MinimiseAlone) stays where it was.
    if (e->type() == QEvent::Show)
      if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow() && !w->property("vantorShownBack").toBool())
        Place(w);
    return false;
  }

 private:
  void Place(QWidget* w) {
    // A window not framed yet gets the frame the main window has.
    QMargins frame = FrameOf(w);
    if (frame.isNull()) frame = FrameOf(&main_);
    const QRect outer(w->pos(), w->size().grownBy(frame));
    // The clock, Start and the buttons that open these windows: the whole top bar.
    QRect clear(main_.TimeBox->mapToGlobal(QPoint(0, 0)), main_.TimeBox->size());
    clear |= QRect(main_.BigTake->mapToGlobal(QPoint(0, 0)), main_.BigTake->size());
    clear |= QRect(main_.TopPanel->mapToGlobal(QPoint(0, 0)), main_.TopPanel->size());
    QScreen* screen = main_.screen() ? main_.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    std::vector<QRect> others;
    for (const QPointer<QWidget>& other : windows_)
      if (other && other != w && other->isVisible() && !other->isMinimized()) others.push_back(other->frameGeometry());
    const QRect placed = PlaceClearOf(outer, main_.frameGeometry(), clear, room, others);
    // Placed by its inside's corner: a window not framed yet that is moved by
    // its frame's corner comes out a title bar's height off.
    if (placed != outer) w->setGeometry(QRect(placed.topLeft() + QPoint(frame.left(), frame.top()),
                                              placed.size().shrunkBy(frame)));
  }

  TRynMainForm& main_;
  std::vector<QPointer<QWidget>> windows_;
};

}  // namespace

QRect PlaceClearOf(const QRect& window, const QRect& mainWindow, const QRect& keepClear, const QRect& room,
                   const std::vector<QRect>& others) {
  auto clearOfOthers = [&](const QRect& r) {
    return std::none_of(others.begin(), others.end(), [&](const QRect& o) { return r.intersects(o); });
  };
  auto fits = [&](const QRect& r) { return room.contains(r) && !r.intersects(keepClear); };
  auto free = [&](const QRect& r) { return fits(r) && clearOfOthers(r); };
  if (free(window)) return window;
  // Centred over the part of the main window below its clock and Start.
  const int below = std::max(keepClear.bottom() + 1, mainWindow.top());
  QRect centred = window;
  centred.moveCenter(QPoint(mainWindow.center().x(), (below + mainWindow.bottom()) / 2));
  centred.moveTop(std::max(centred.top(), below));
  centred = Into(centred, room);
  // Beside it, right or left.
  std::vector<QRect> tries{centred};
  for (int left : {mainWindow.right() + 1, mainWindow.left() - window.width()})
    tries.push_back(Into(QRect(QPoint(left, mainWindow.top()), window.size()), room));
  for (const QRect& r : tries)
    if (free(r)) return r;
  // The free place nearest to the centred one; where there is none, the one
  // that covers the least of the others. Each lies against an edge of the
  // room or of what it must keep clear of.
  std::vector<int> xs{room.left(), room.right() + 1 - window.width()}, ys{room.top(), room.bottom() + 1 - window.height()};
  std::vector<QRect> edges = others;
  edges.push_back(keepClear);
  edges.push_back(mainWindow);
  for (const QRect& e : edges) {
    xs.insert(xs.end(), {e.right() + 1, e.left() - window.width()});
    ys.insert(ys.end(), {e.bottom() + 1, e.top() - window.height()});
  }
  auto covered = [&](const QRect& r) {
    long long area = 0;
    for (const QRect& o : others) {
      const QRect both = r.intersected(o);
      area += static_cast<long long>(both.width()) * both.height();
    }
    return area;
  };
  std::optional<QRect> best;
  long long bestCovered = 0, bestDistance = 0;
  auto consider = [&](const QRect& r) {
    if (!fits(r)) return;
    const long long dx = r.x() - centred.x(), dy = r.y() - centred.y(), distance = dx * dx + dy * dy;
    const long long area = covered(r);
    if (!best || area < bestCovered || (area == bestCovered && distance < bestDistance)) {
      best = r;
      bestCovered = area;
      bestDistance = distance;
    }
  };
  for (int x : xs)
    for (int y : ys) consider(QRect(QPoint(x, y), window.size()));
  for (const QRect& r : tries) consider(r);
  if (best) return *best;
  // Too large for either: under the clock and Start, cut to the room left there.
  QRect r = window;
  r.moveTopLeft(QPoint(mainWindow.center().x() - window.width() / 2, below));
  QRect under = room;
  under.setTop(std::min(std::max(room.top(), keepClear.bottom() + 1), room.bottom()));
  return Into(r, under);
}

void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows) {
  auto* filter = new ClearOfClock(main, windows);  // the main window's child
  for (QWidget* w : windows)
    if (w) w->installEventFilter(filter);
}
