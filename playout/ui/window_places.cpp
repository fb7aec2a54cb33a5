#include "playout/ui/window_places.h"

#include <QAbstractButton>
#include <QAbstractSlider>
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
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

#include "framework/gui/application.h"
#include "framework/gui/label.h"
#include "framework/gui/window_stacking.h"
#include "playout/ui/file_pane.h"
#include "playout/ui/main_form.h"

// ---- choosing a place ------------------------------------------------------------------------------
namespace {

long long Area(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

// How much of what is to be reached on `lower` (standing at `at`) lies under `upper`.
long long Hidden(const QRect& upper, const WindowShape& lower, QPoint at) {
  long long area = 0;
  for (const QRect& part : lower.reach) area += Area(upper, part.translated(at));
  return area;
}

// What a set of places costs, compared in this order: what is to be reached on the windows placed,
// hidden under another (their title bars, tabs and buttons); what is to be reached on the main
// window, under them; how much they cover each other; and how far they lie from where they are
// wanted (centred over the main window below its top bar).
struct Cost {
  long long owned = 0, main = 0, overlap = 0, distance = 0;
  Cost& operator+=(const Cost& o) {
    owned += o.owned, main += o.main, overlap += o.overlap, distance += o.distance;
    return *this;
  }
  auto Key() const { return std::tie(owned, main, overlap, distance); }
  bool operator<(const Cost& o) const { return Key() < o.Key(); }
  // As good a place, wherever it lies.
  bool NoWorseThan(const Cost& o) const { return std::tie(owned, main, overlap) <= std::tie(o.owned, o.main, o.overlap); }
};

// Moved (and, when larger, cut) into the room.
QRect Into(QRect r, const QRect& room) {
  r.setWidth(std::min(r.width(), room.width()));
  r.setHeight(std::min(r.height(), room.height()));
  r.moveLeft(std::clamp(r.left(), room.left(), room.right() + 1 - r.width()));
  r.moveTop(std::clamp(r.top(), room.top(), room.bottom() + 1 - r.height()));
  return r;
}

// The windows still to be placed (the one opened now first, then those to come) over the main window
// and the windows shown, which stand where they are.
class Planner {
 public:
  Planner(const MainShape& main, const std::vector<WindowShape>& shown, std::vector<WindowShape> planned)
      : main_(main), shown_(shown), planned_(std::move(planned)), placed_(planned_.size(), true) {}

  const std::vector<WindowShape>& Planned() const { return planned_; }

  // Whether a window of `size` has any place in the room clear of the top bar.
  bool Fits(QSize size) const {
    return size.width() <= main_.room.width() && size.height() <= main_.room.height() && !Spots(0, size).empty();
  }

  // The best set of places found: from where the windows stand now, and placed one after another
  // in every order, each then moved to its best place while that lowers the cost.
  void Plan() {
    std::vector<WindowShape> best;
    Cost bestCost;
    auto consider = [&] {
      Improve();
      const Cost c = Total();
      if (best.empty() || c < bestCost) best = planned_, bestCost = c;
    };
    const std::vector<WindowShape> start = planned_;
    std::fill(placed_.begin(), placed_.end(), true);
    for (std::size_t i = 0; i < planned_.size(); ++i)
      if (!Valid(planned_[i].outer)) placed_[i] = false, PlaceBest(i);
    consider();
    std::vector<std::size_t> order(planned_.size());
    std::iota(order.begin(), order.end(), 0);
    do {
      planned_ = start;
      std::fill(placed_.begin(), placed_.end(), false);
      for (std::size_t i : order) PlaceBest(i);
      consider();
    } while (std::next_permutation(order.begin(), order.end()));
    planned_ = best;
  }

  // With the first window where it stands, the best places found for the others.
  Cost PlanAround() {
    std::fill(placed_.begin(), placed_.end(), true);
    for (std::size_t i = 1; i < planned_.size(); ++i)
      if (!Valid(planned_[i].outer)) placed_[i] = false, PlaceBest(i);
    Improve(1);
    return Total();
  }

  bool Valid(const QRect& r) const { return main_.room.contains(r) && !r.intersects(main_.keepClear); }

  Cost Total() const {
    Cost total;
    for (std::size_t i = 0; i < planned_.size(); ++i) total += CostOf(i, planned_[i].outer.topLeft(), true);
    return total;
  }

 private:
  // Each window (from `first` on) moved to its best place while that lowers the cost.
  void Improve(std::size_t first = 0) {
    for (int round = 0; round < 8; ++round) {
      bool moved = false;
      for (std::size_t i = first; i < planned_.size(); ++i) {
        const QPoint was = planned_[i].outer.topLeft();
        const Cost before = CostOf(i, was);
        PlaceBest(i);
        moved |= CostOf(i, planned_[i].outer.topLeft()) < before;
      }
      if (!moved) return;
    }
  }

  // Window i at its best place, against the windows shown and those placed (its own place kept
  // where it is as good).
  void PlaceBest(std::size_t i) {
    const QSize size = planned_[i].outer.size();
    std::optional<QPoint> best;
    Cost bestCost;
    if (placed_[i] && Valid(planned_[i].outer)) best = planned_[i].outer.topLeft(), bestCost = CostOf(i, *best);
    for (const QPoint& at : Spots(i, size)) {
      const Cost c = CostOf(i, at);
      if (!best || c < bestCost) best = at, bestCost = c;
    }
    if (best) planned_[i].outer.moveTopLeft(*best);
    placed_[i] = true;
  }

  // What window i standing at `at` costs with the main window, the windows shown and the other
  // windows placed (only those before it when `once`: each pair counted once in a total).
  Cost CostOf(std::size_t i, QPoint at, bool once = false) const {
    const WindowShape& w = planned_[i];
    const QRect r(at, w.outer.size());
    Cost c;
    for (const QRect& part : main_.reach) c.main += Area(r, part);
    auto with = [&](const WindowShape& o) {
      c.owned += Between(r, w, o);
      c.overlap += Area(r, o.outer);
    };
    for (const WindowShape& s : shown_) with(s);
    for (std::size_t j = 0; j < planned_.size(); ++j)
      if (j != i && placed_[j] && !(once && j > i)) with(planned_[j]);
    const QPoint off = at - Wanted(w.outer.size());
    c.distance = static_cast<long long>(off.x()) * off.x() + static_cast<long long>(off.y()) * off.y();
    return c;
  }

  // What is to be reached on either of two windows (`w` at `r`) under the other: the always-on-top one
  // covers the other; between two others, what either covers counts (the window manager stacks them
  // as it will: the one opened last is not always on top).
  static long long Between(const QRect& r, const WindowShape& w, const WindowShape& o) {
    const long long over = Hidden(r, o, o.outer.topLeft()), under = Hidden(o.outer, w, r.topLeft());
    if (w.onTop != o.onTop) return w.onTop ? over : under;
    return over + under;
  }

  // Centred over the part of the main window below its top bar.
  QPoint Wanted(QSize size) const {
    const int below = std::max(main_.keepClear.bottom() + 1, main_.outer.top());
    QRect centred(QPoint(0, 0), size);
    centred.moveCenter(QPoint(main_.outer.center().x(), (below + main_.outer.bottom()) / 2));
    centred.moveTop(std::max(centred.top(), below));
    return Into(centred, main_.room).topLeft();
  }

  // The places of a window of `size` in the room, clear of the top bar, that lie against an edge of
  // the room, of the main window, of what is to be reached on it, or of another window or what is to
  // be reached on that; and the wanted one.
  std::vector<QPoint> Spots(std::size_t i, QSize size) const {
    std::vector<int> xs, ys;
    auto against = [&](const QRect& e) {
      xs.insert(xs.end(), {e.left() - size.width(), e.right() + 1});
      ys.insert(ys.end(), {e.top() - size.height(), e.bottom() + 1});
    };
    auto along = [&](const QRect& e) {
      xs.insert(xs.end(), {e.left(), e.right() + 1 - size.width()});
      ys.insert(ys.end(), {e.top(), e.bottom() + 1 - size.height()});
    };
    along(main_.room);
    along(main_.outer);
    against(main_.outer);
    against(main_.keepClear);
    for (const QRect& part : main_.reach) against(part);
    auto window = [&](const WindowShape& o) {
      along(o.outer);
      against(o.outer);
      for (const QRect& part : o.reach) against(part.translated(o.outer.topLeft()));
    };
    for (const WindowShape& s : shown_) window(s);
    for (std::size_t j = 0; j < planned_.size(); ++j)
      if (j != i && placed_[j]) window(planned_[j]);
    const QPoint wanted = Wanted(size);
    xs.push_back(wanted.x());
    ys.push_back(wanted.y());
    for (std::vector<int>* v : {&xs, &ys}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    std::vector<QPoint> spots;
    for (int x : xs)
      for (int y : ys)
        if (Valid(QRect(QPoint(x, y), size))) spots.emplace_back(x, y);
    return spots;
  }

  const MainShape& main_;
  const std::vector<WindowShape>& shown_;
  std::vector<WindowShape> planned_;
  std::vector<bool> placed_;
};

}  // namespace

QRect PlaceClearOf(const WindowShape& window, const MainShape& main, const std::vector<WindowShape>& shown,
                   const std::vector<WindowShape>& toCome) {
  std::vector<WindowShape> planned{window};
  planned.insert(planned.end(), toCome.begin(), toCome.end());
  Planner planner(main, shown, planned);
  if (!planner.Fits(window.outer.size())) {
    // Too large: under the clock and Start, cut to the room left there.
    QRect under = main.room;
    under.setTop(std::min(std::max(main.room.top(), main.keepClear.bottom() + 1), main.room.bottom()));
    QRect cut = window.outer;
    cut.moveTopLeft(QPoint(main.outer.center().x() - window.outer.width() / 2, under.top()));
    return Into(cut, under);
  }
  planner.Plan();
  const QRect best = planner.Planned().front().outer;
  // Its own place, where it is as good, for it and for those to come.
  if (planner.Valid(window.outer)) {
    Planner kept(main, shown, planned);
    if (kept.PlanAround().NoWorseThan(planner.Total())) return window.outer;
  }
  return best;
}

// ---- the program's windows ------------------------------------------------------------------------
namespace {

bool DesignedOnTop(const QWidget* w) { return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// A control's rectangle in `w`'s coordinates.
QRect In(const QWidget* w, const QWidget* c, QSize size) { return QRect(c->mapTo(w, QPoint(0, 0)), size); }

// The parts of `w` a person must reach, from its outer top-left corner: its title bar, its page
// tabs (as wide as they need, wherever it has been laid out yet), and its buttons outside its pages.
std::vector<QRect> ReachOf(QWidget* w, const QMargins& frame) {
  std::vector<QRect> reach;
  QRect buttons;
  for (QWidget* c : w->findChildren<QWidget*>()) {
    if (!c->isVisibleTo(w) || c->window() != w) continue;
    if (auto* pages = qobject_cast<QTabWidget*>(c)) {
      QTabBar* bar = pages->tabBar();
      reach.push_back(In(w, bar, bar->sizeHint().boundedTo(QSize(pages->width(), bar->sizeHint().height()))));
      continue;
    }
    if (!qobject_cast<QAbstractButton*>(c) && !dynamic_cast<TAStateButton*>(c)) continue;
    bool onPage = false;
    for (QWidget* p = c->parentWidget(); p && p != w && !onPage; p = p->parentWidget())
      onPage = qobject_cast<QTabWidget*>(p) != nullptr;
    if (!onPage) buttons |= In(w, c, c->size());
  }
  if (!buttons.isEmpty()) reach.push_back(buttons);
  for (QRect& r : reach) r.translate(frame.left(), frame.top());
  if (frame.top() > 0) reach.emplace_back(0, 0, w->width() + frame.left() + frame.right(), frame.top());
  return reach;
}

// What a person must reach on the main window, on the screen: its buttons, its tab strips and its
// faders.
std::vector<QRect> MainReach(TRynMainForm& main) {
  std::vector<QRect> reach;
  for (QWidget* c : main.findChildren<QWidget*>()) {
    if (c->window() != &main || !c->isVisibleTo(&main)) continue;
    if (qobject_cast<QAbstractButton*>(c) || dynamic_cast<TAStateButton*>(c) || qobject_cast<QAbstractSlider*>(c) ||
        qobject_cast<QTabBar*>(c) || dynamic_cast<TFileTabs*>(c))
      reach.emplace_back(c->mapToGlobal(QPoint(0, 0)), c->size());
  }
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

  // Places `w` against the others shown (in the order they were opened), those of `notYet` (shown,
  // to be placed again after it) counted with those still to come.
  void Place(QWidget* w, const std::vector<QWidget*>& notYet) {
    const QMargins frame = FrameFor(w);
    const QRect outer = FramedRect(w);
    QScreen* screen = main_.screen() ? main_.screen() : QGuiApplication::primaryScreen();
    // The top bar: the clock, Start and the buttons that open these windows.
    const MainShape main{screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024), FramedRect(&main_),
                         QRect(main_.TopPanel->mapToGlobal(QPoint(0, 0)), main_.TopPanel->size()), MainReach(main_)};
    // The others shown keep their places; those not shown yet are to find room too. A window
    // shown a moment ago may not be framed yet: its frame is the one it is about to get, or a
    // place found beside it would lie under that frame.
    std::vector<WindowShape> shown, toCome;
    auto shapeOf = [](QWidget* o) {
      return WindowShape{FramedRect(o), ReachOf(o, FrameFor(o)), DesignedOnTop(o)};
    };
    for (const QPointer<QWidget>& o : opened_)
      if (o && o != w && o->isVisible() && !o->isMinimized() && std::find(notYet.begin(), notYet.end(), o) == notYet.end())
        shown.push_back(shapeOf(o));
    for (const QPointer<QWidget>& o : windows_)
      if (o && o != w && !o->isMinimized() &&
          (!o->isVisible() || std::find(notYet.begin(), notYet.end(), o) != notYet.end()))
        toCome.push_back(shapeOf(o));
    const QRect placed = PlaceClearOf({outer, ReachOf(w, frame), DesignedOnTop(w)}, main, shown, toCome);
    if (placed.topLeft() != outer.topLeft()) PlaceFramed(w, placed.topLeft());
    if (placed.size() != outer.size()) w->resize(placed.size().shrunkBy(frame));
  }

  TRynMainForm& main_;
  std::vector<QPointer<QWidget>> windows_;
  std::vector<QPointer<QWidget>> opened_;  // those shown, in the order they were opened
};

}  // namespace

void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows) {
  auto* filter = new ClearOfClock(main, windows);  // the main window's child
  for (QWidget* w : windows)
    if (w) w->installEventFilter(filter);
}
