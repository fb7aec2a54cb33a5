#include "playout/ui/window_places.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "framework/gui/application.h"
#include "framework/gui/label.h"
#include "framework/gui/window_stacking.h"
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

bool DesignedOnTop(const QWidget* w) { return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// The parts of `w` a person must reach, from its outer top-left corner: its title bar, its page
// tabs, and its buttons outside its pages (Help, Close).
// The buttons come first: where not everything can be kept in reach, they are.
std::vector<QRect> ReachOf(QWidget* w, const QMargins& frame) {
  std::vector<QRect> reach{QRect()}, tabs;
  QRect buttons;
  for (QWidget* c : w->findChildren<QWidget*>()) {
    if (!c->isVisibleTo(w)) continue;
    if (auto* pages = qobject_cast<QTabWidget*>(c)) {
      QTabBar* bar = pages->tabBar();
      tabs.push_back(QRect(bar->mapTo(w, QPoint(0, 0)), bar->size()).translated(frame.left(), frame.top()));
      continue;
    }
    if (!qobject_cast<QAbstractButton*>(c) && !dynamic_cast<TAStateButton*>(c)) continue;
    bool onPage = false;
    for (QWidget* p = c->parentWidget(); p && p != w && !onPage; p = p->parentWidget())
      onPage = qobject_cast<QTabWidget*>(p) != nullptr;
    if (!onPage) buttons |= QRect(c->mapTo(w, QPoint(0, 0)), c->size());
  }
  reach.front() = buttons.translated(frame.left(), frame.top());
  reach.insert(reach.end(), tabs.begin(), tabs.end());
  if (frame.top() > 0) reach.emplace_back(0, 0, w->width() + frame.left() + frame.right(), frame.top());
  return reach;
}

class ClearOfClock : public QObject {
 public:
  ClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows)
      : QObject(&main), main_(main), windows_(windows.begin(), windows.end()) {
    aClApp::Instance()->Scale.node->changes.Append(ScaleChanged, this);
  }
  ~ClearOfClock() override {
    if (aClApp* app = aClApp::Instance(); app && app->Scale.node) app->Scale.node->changes.Remove(ScaleChanged, this);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow()) return false;
    if (e->type() == QEvent::Show) {
      std::erase(opened_, w);
      opened_.push_back(w);
      // A window shown back with the main window (MinimiseAlone) stays where it was.
      if (!w->property("vantorShownBack").toBool()) Place(w, {});
    } else if (e->type() == QEvent::Hide) {
      std::erase(opened_, w);
    }
    return false;
  }

 private:
  // The windows shown are placed again as a start places them: each in the order it was opened,
  // those after it still to come. Once every window has its new size.
  static int ScaleChanged(void* user, aClNode*) {
    auto* self = static_cast<ClearOfClock*>(user);
    QTimer::singleShot(0, self, [self] {
      std::vector<QPointer<QWidget>> order = self->opened_;
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (!order[i] || !order[i]->isVisible() || order[i]->isMinimized()) continue;
        std::vector<QWidget*> later;
        for (std::size_t j = i + 1; j < order.size(); ++j)
          if (order[j]) later.push_back(order[j]);
        self->Place(order[i], later);
      }
    });
    return 0;
  }

  // Places `w` against the others shown, those of `notYet` (shown, to be placed again after it)
  // counted with those still to come.
  void Place(QWidget* w, const std::vector<QWidget*>& notYet) {
    const QMargins frame = FrameFor(w);
    const QRect outer = FramedRect(w);
    // The clock, Start and the buttons that open these windows: the whole top bar.
    QRect clear(main_.TimeBox->mapToGlobal(QPoint(0, 0)), main_.TimeBox->size());
    clear |= QRect(main_.BigTake->mapToGlobal(QPoint(0, 0)), main_.BigTake->size());
    clear |= QRect(main_.TopPanel->mapToGlobal(QPoint(0, 0)), main_.TopPanel->size());
    QScreen* screen = main_.screen() ? main_.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    // The others shown keep their places; those not shown yet are to find room too. A window
    // shown a moment ago may not be framed yet: its frame is the one it is about to get, or a
    // place found beside it would lie under that frame.
    std::vector<WindowShape> others, toCome;
    for (const QPointer<QWidget>& other : windows_) {
      if (!other || other == w || other->isMinimized()) continue;
      const QMargins itsFrame = FrameFor(other);
      const bool shown = other->isVisible() && std::find(notYet.begin(), notYet.end(), other) == notYet.end();
      const WindowShape shape{shown ? FramedRect(other) : QRect(QPoint(0, 0), other->size().grownBy(itsFrame)),
                              ReachOf(other, itsFrame), DesignedOnTop(other)};
      (shown ? others : toCome).push_back(shape);
    }
    // The main window's list buttons (Open list, the items to insert) stay in reach.
    std::vector<QRect> mainReach;
    QRect listButtons;
    for (TAStateButton* b : main_.ListColumn->findChildren<TAStateButton*>())
      if (b->isVisibleTo(&main_)) listButtons |= QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
    if (!listButtons.isEmpty()) mainReach.push_back(listButtons);
    const QRect placed = PlaceClearOf({outer, ReachOf(w, frame), DesignedOnTop(w)}, FramedRect(&main_), clear, room,
                                      others, toCome, mainReach);
    if (placed.topLeft() != outer.topLeft()) PlaceFramed(w, placed.topLeft());
    if (placed.size() != outer.size()) w->resize(placed.size().shrunkBy(frame));
  }

  TRynMainForm& main_;
  std::vector<QPointer<QWidget>> windows_;
  std::vector<QPointer<QWidget>> opened_;  // those shown, in the order they were opened
};

}  // namespace

namespace {

// Whether each of two windows keeps what is to be reached on it within reach of the other (the
// first `parts` of it): none of it under the other where that one stays above it.
bool InReach(const WindowShape& a, const WindowShape& b, std::size_t parts) {
  if (a.onTop == b.onTop) return true;
  const WindowShape& above = a.onTop ? a : b;
  const WindowShape& below = a.onTop ? b : a;
  const auto end = below.reach.begin() + static_cast<std::ptrdiff_t>(std::min(parts, below.reach.size()));
  return std::none_of(below.reach.begin(), end,
                      [&](const QRect& r) { return above.outer.intersects(r.translated(below.outer.topLeft())); });
}

// The room the windows share: the screen's free part, less what they must leave clear.
struct Room {
  QRect room, keepClear, mainWindow;
  std::vector<QRect> mainReach;  // what stays in reach on the main window, under every other
  // How much of each window is kept in reach where they cannot stand clear of each other: its
  // first parts (its buttons first).
  std::size_t parts = SIZE_MAX;

  bool Fits(const QRect& r) const { return room.contains(r) && !r.intersects(keepClear); }
  static bool ClearOf(const QRect& r, const std::vector<WindowShape>& taken) {
    return std::none_of(taken.begin(), taken.end(), [&](const WindowShape& o) { return r.intersects(o.outer); });
  }
  bool Reachable(const WindowShape& w, const std::vector<WindowShape>& taken) const {
    if (w.onTop && std::any_of(mainReach.begin(), mainReach.end(), [&](const QRect& r) { return w.outer.intersects(r); }))
      return false;
    return std::all_of(taken.begin(), taken.end(), [&](const WindowShape& o) { return InReach(w, o, parts); });
  }
  bool Free(const QRect& r, const std::vector<WindowShape>& taken) const { return Fits(r) && ClearOf(r, taken); }
  // Free or, not `clear`, in the room with every window's buttons in reach.
  bool Takes(const WindowShape& w, const std::vector<WindowShape>& taken, bool clear) const {
    return clear ? Free(w.outer, taken) : Fits(w.outer) && Reachable(w, taken);
  }

  // The places of a window of `size` that lie against an edge of the room, of
  // what it must keep clear of or of a window taken (and at `also`), in the
  // room and clear of the top bar.
  std::vector<QRect> Spots(const QSize& size, const std::vector<WindowShape>& taken, QPoint also = {-1, -1}) const {
    std::vector<int> xs{room.left(), room.right() + 1 - size.width()}, ys{room.top(), room.bottom() + 1 - size.height()};
    if (also != QPoint(-1, -1)) xs.push_back(also.x()), ys.push_back(also.y());
    std::vector<QRect> edges{keepClear, mainWindow};
    for (const WindowShape& t : taken) edges.push_back(t.outer);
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

  // Whether every window of `comers` finds a place clear of those taken and of
  // each other or, not `clear`, one where every window keeps its buttons in
  // reach (each tried first in turn: a packing may need one of them first).
  bool RoomFor(std::vector<WindowShape>& taken, const std::vector<WindowShape>& comers, bool clear) const {
    if (comers.empty()) return true;
    for (std::size_t i = 0; i < comers.size(); ++i) {
      std::vector<WindowShape> rest = comers;
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
      for (const QRect& r : Spots(comers[i].outer.size(), taken)) {
        const WindowShape placed{r, comers[i].reach, comers[i].onTop};
        if (!Takes(placed, taken, clear)) continue;
        taken.push_back(placed);
        const bool room = RoomFor(taken, rest, clear);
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
  std::vector<WindowShape> shown, coming;
  for (const QRect& o : others) shown.push_back({o, {}, false});
  for (const QSize& c : toCome) coming.push_back({QRect(QPoint(0, 0), c), {}, false});
  return PlaceClearOf(WindowShape{window, {}, false}, mainWindow, keepClear, room, shown, coming);
}

QRect PlaceClearOf(const WindowShape& window, const QRect& mainWindow, const QRect& keepClear, const QRect& room,
                   const std::vector<WindowShape>& others, const std::vector<WindowShape>& toCome,
                   const std::vector<QRect>& mainReach) {
  const Room r{room, keepClear, mainWindow, mainReach};
  const QSize size = window.outer.size();
  std::vector<WindowShape> all = others, comers = toCome;
  comers.push_back({QRect(QPoint(0, 0), size), window.reach, window.onTop});
  // Where the screen has no room for them all to stand clear of each other, the others need none
  // kept; what is to be reached on every one (the main window's list buttons, each window's
  // buttons, tabs and title bar) is kept in reach where the screen has room for that, else at
  // least every window's buttons.
  const bool roomForAll = !toCome.empty() && r.RoomFor(all, comers, true);
  Room reach = r;
  bool reachForAll = false;
  if (!roomForAll) {
    reachForAll = r.RoomFor(all, comers, false);
    if (!reachForAll) {
      reach.mainReach.clear();
      reach.parts = 1;
      reachForAll = reach.RoomFor(all, comers, false);
    }
  }
  // At a place, taken as `clear` asks, and leaving such room for the windows still to come.
  auto leaves = [&](const QRect& place, bool clear) {
    const Room& in = clear ? r : reach;
    const WindowShape here{place, window.reach, window.onTop};
    if (!in.Takes(here, others, clear)) return false;
    std::vector<WindowShape> taken = others;
    taken.push_back(here);
    return in.RoomFor(taken, toCome, clear);
  };
  if (r.Free(window.outer, others) &&
      (roomForAll ? leaves(window.outer, true) : !reachForAll || leaves(window.outer, false)))
    return window.outer;
  // Centred over the part of the main window below its clock and Start.
  const int below = std::max(keepClear.bottom() + 1, mainWindow.top());
  QRect centred = window.outer;
  centred.moveCenter(QPoint(mainWindow.center().x(), (below + mainWindow.bottom()) / 2));
  centred.moveTop(std::max(centred.top(), below));
  centred = Into(centred, room);
  // Beside it, right or left.
  std::vector<QRect> tries{centred};
  for (int left : {mainWindow.right() + 1, mainWindow.left() - size.width()})
    tries.push_back(Into(QRect(QPoint(left, mainWindow.top()), size), room));
  // Then the places against an edge, nearest to the centred one first.
  std::vector<QRect> spots = r.Spots(size, others, centred.topLeft());
  auto distance = [&](const QRect& p) {
    const long long dx = p.x() - centred.x(), dy = p.y() - centred.y();
    return dx * dx + dy * dy;
  };
  std::stable_sort(spots.begin(), spots.end(), [&](const QRect& a, const QRect& b) { return distance(a) < distance(b); });
  if (roomForAll) {
    for (const std::vector<QRect>* list : {&tries, &spots})
      for (const QRect& p : *list)
        if (leaves(p, true)) return p;
  }
  // The one that covers the least of the others, nearest to the centred one, of the places `fit`.
  auto coveringLeast = [&](const std::function<bool(const QRect&)>& fit) {
    auto covered = [&](const QRect& p) {
      long long area = 0;
      for (const WindowShape& o : others) {
        const QRect both = p.intersected(o.outer);
        area += static_cast<long long>(both.width()) * both.height();
      }
      return area;
    };
    std::optional<QRect> best;
    long long bestCovered = 0;
    for (const std::vector<QRect>* list : {&tries, &spots})
      for (const QRect& p : *list) {
        if (!fit(p)) continue;
        const long long area = covered(p);
        if (!best || area < bestCovered || (area == bestCovered && distance(p) < distance(*best))) {
          best = p;
          bestCovered = area;
        }
      }
    return best;
  };
  if (reachForAll) {
    for (const std::vector<QRect>* list : {&tries, &spots})
      for (const QRect& p : *list)
        if (r.Free(p, others) && leaves(p, false)) return p;
    if (auto best = coveringLeast([&](const QRect& p) { return leaves(p, false); })) return *best;
  }
  for (const std::vector<QRect>* list : {&tries, &spots})
    for (const QRect& p : *list)
      if (r.Free(p, others)) return p;
  // No free place: the one that covers the least of the others.
  if (auto best = coveringLeast([&](const QRect& p) { return r.Fits(p); })) return *best;
  // Too large for either: under the clock and Start, cut to the room left there.
  QRect cut = window.outer;
  cut.moveTopLeft(QPoint(mainWindow.center().x() - size.width() / 2, below));
  QRect under = room;
  under.setTop(std::min(std::max(room.top(), keepClear.bottom() + 1), room.bottom()));
  return Into(cut, under);
}

void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows) {
  auto* filter = new ClearOfClock(main, windows);  // the main window's child
  for (QWidget* w : windows)
    if (w) w->installEventFilter(filter);
}
