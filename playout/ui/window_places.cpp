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
    // The others shown keep their places; those not shown yet are to find room too. A window
    // shown a moment ago may not be framed yet: its frame is the one it is about to get, or a
    // place found beside it would lie under that frame.
    std::vector<QRect> others;
    std::vector<QSize> toCome;
    for (const QPointer<QWidget>& other : windows_) {
      if (!other || other == w || other->isMinimized()) continue;
      const QMargins itsFrame = FrameOf(other).isNull() ? frame : FrameOf(other);
      if (other->isVisible()) others.push_back(other->geometry().marginsAdded(itsFrame));
      else toCome.push_back(other->size().grownBy(itsFrame));
    }
    const QRect placed = PlaceClearOf(outer, main_.frameGeometry(), clear, room, others, toCome);
    // Placed by its inside's corner: a window not framed yet that is moved by
    // its frame's corner comes out a title bar's height off.
    if (placed != outer) w->setGeometry(QRect(placed.topLeft() + QPoint(frame.left(), frame.top()),
                                              placed.size().shrunkBy(frame)));
  }

  TRynMainForm& main_;
  std::vector<QPointer<QWidget>> windows_;
};

}  // namespace

namespace {

// The room the windows share: the screen's free part, less what they must leave clear.
struct Room {
  QRect room, keepClear, mainWindow;

  bool Fits(const QRect& r) const { return room.contains(r) && !r.intersects(keepClear); }
  static bool ClearOf(const QRect& r, const std::vector<QRect>& taken) {
    return std::none_of(taken.begin(), taken.end(), [&](const QRect& o) { return r.intersects(o); });
  }
  bool Free(const QRect& r, const std::vector<QRect>& taken) const { return Fits(r) && ClearOf(r, taken); }

  // The places of a window of `size` that lie against an edge of the room, of
  // what it must keep clear of or of a window taken (and at `also`), in the
  // room and clear of the top bar.
  std::vector<QRect> Spots(const QSize& size, const std::vector<QRect>& taken, QPoint also = {-1, -1}) const {
    std::vector<int> xs{room.left(), room.right() + 1 - size.width()}, ys{room.top(), room.bottom() + 1 - size.height()};
    if (also != QPoint(-1, -1)) xs.push_back(also.x()), ys.push_back(also.y());
    std::vector<QRect> edges = taken;
    edges.push_back(keepClear);
    edges.push_back(mainWindow);
    for (const QRect& e : edges) {
      xs.insert(xs.end(), {e.right() + 1, e.left() - size.width()});
      ys.insert(ys.end(), {e.bottom() + 1, e.top() - size.height()});
    }
    for (std::vector<int>* v : {&xs, &ys}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    std::vector<QRect> spots;
    for (int x : xs)
      for (int y : ys)
        if (const QRect r(QPoint(x, y), size); Fits(r)) spots.push_back(r);
    return spots;
  }

  // Whether every window of `sizes` finds a place clear of those taken and of
  // each other (each tried first in turn: a packing may need one of them first).
  bool RoomFor(std::vector<QRect>& taken, const std::vector<QSize>& sizes) const {
    if (sizes.empty()) return true;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::vector<QSize> rest = sizes;
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
      for (const QRect& r : Spots(sizes[i], taken)) {
        if (!ClearOf(r, taken)) continue;
        taken.push_back(r);
        const bool room = RoomFor(taken, rest);
        taken.pop_back();
        if (room) return true;
      }
    }
    return false;
  }
};

}  // namespace

QRect PlaceClearOf(const QRect& window, const QRect& mainWindow, const QRect& keepClear, const QRect& room,
                   const std::vector<QRect>& others, const std::vector<QSize>& toCome) {
  const Room r{room, keepClear, mainWindow};
  // Free, and leaving room for the windows still to come.
  auto leavesRoom = [&](const QRect& place) {
    if (!r.Free(place, others)) return false;
    std::vector<QRect> taken = others;
    taken.push_back(place);
    return r.RoomFor(taken, toCome);
  };
  // Where the screen has no room for them all, the others need none kept.
  std::vector<QRect> all = others;
  const bool roomForAll = !toCome.empty() && [&] {
    std::vector<QSize> sizes = toCome;
    sizes.push_back(window.size());
    return r.RoomFor(all, sizes);
  }();
  if (r.Free(window, others) && (!roomForAll || leavesRoom(window))) return window;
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
  // Then the places against an edge, nearest to the centred one first.
  std::vector<QRect> spots = r.Spots(window.size(), others, centred.topLeft());
  auto distance = [&](const QRect& p) {
    const long long dx = p.x() - centred.x(), dy = p.y() - centred.y();
    return dx * dx + dy * dy;
  };
  std::stable_sort(spots.begin(), spots.end(), [&](const QRect& a, const QRect& b) { return distance(a) < distance(b); });
  if (roomForAll) {
    for (const QRect& p : tries)
      if (leavesRoom(p)) return p;
    for (const QRect& p : spots)
      if (leavesRoom(p)) return p;
  }
  for (const QRect& p : tries)
    if (r.Free(p, others)) return p;
  for (const QRect& p : spots)
    if (r.Free(p, others)) return p;
  // No free place: the one that covers the least of the others, nearest to the centred one.
  auto covered = [&](const QRect& p) {
    long long area = 0;
    for (const QRect& o : others) {
      const QRect both = p.intersected(o);
      area += static_cast<long long>(both.width()) * both.height();
    }
    return area;
  };
  std::optional<QRect> best;
  long long bestCovered = 0;
  for (const std::vector<QRect>* list : {&tries, &spots})
    for (const QRect& p : *list) {
      if (!r.Fits(p)) continue;
      const long long area = covered(p);
      if (!best || area < bestCovered || (area == bestCovered && distance(p) < distance(*best))) {
        best = p;
        bestCovered = area;
      }
    }
  if (best) return *best;
  // Too large for either: under the clock and Start, cut to the room left there.
  QRect cut = window;
  cut.moveTopLeft(QPoint(mainWindow.center().x() - window.width() / 2, below));
  QRect under = room;
  under.setTop(std::min(std::max(room.top(), keepClear.bottom() + 1), room.bottom()));
  return Into(cut, under);
}

void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows) {
  auto* filter = new ClearOfClock(main, windows);  // the main window's child
  for (QWidget* w : windows)
    if (w) w->installEventFilter(filter);
}
