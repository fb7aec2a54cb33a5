#include "playout/ui/window_places.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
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

// How much of the controls of `lower` (standing at `at`) lie under `upper`.
long long Hidden(const QRect& upper, const WindowShape& lower, QPoint at) {
  long long area = 0;
  for (const QRect& part : lower.reach) area += Area(upper, part.translated(at));
  return area;
}

// Moved (and, when larger, cut) into the room.
QRect Into(QRect r, const QRect& room) {
  r.setWidth(std::min(r.width(), room.width()));
  r.setHeight(std::min(r.height(), room.height()));
  r.moveLeft(std::clamp(r.left(), room.left(), room.right() + 1 - r.width()));
  r.moveTop(std::clamp(r.top(), room.top(), room.bottom() + 1 - r.height()));
  return r;
}

// What of the main window's parts a rectangle covers (a part over another counted twice), read from
// sums over the grid their edges make: the places tried are many, the parts some sixty.
class CoverMap {
 public:
  explicit CoverMap(const std::vector<QRect>& parts) {
    for (const QRect& p : parts) {
      if (p.isEmpty()) continue;
      xs_.insert(xs_.end(), {p.left(), p.right() + 1});
      ys_.insert(ys_.end(), {p.top(), p.bottom() + 1});
    }
    for (std::vector<int>* v : {&xs_, &ys_}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    if (xs_.empty()) return;
    nx_ = xs_.size() - 1, ny_ = ys_.size() - 1;
    count_.assign(nx_ * ny_, 0);
    for (const QRect& p : parts) {
      if (p.isEmpty()) continue;
      const std::size_t i0 = Index(xs_, p.left()), i1 = Index(xs_, p.right() + 1);
      const std::size_t j0 = Index(ys_, p.top()), j1 = Index(ys_, p.bottom() + 1);
      for (std::size_t i = i0; i < i1; ++i)
        for (std::size_t j = j0; j < j1; ++j) ++count_[i * ny_ + j];
    }
    // below_: covered area left of xs[i] and above ys[j]; down_: in cell column i, above ys[j];
    // across_: in cell row j, left of xs[i].
    below_.assign((nx_ + 1) * (ny_ + 1), 0);
    down_.assign(nx_ * (ny_ + 1), 0);
    across_.assign((nx_ + 1) * ny_, 0);
    for (std::size_t i = 0; i < nx_; ++i)
      for (std::size_t j = 0; j < ny_; ++j) {
        const long long w = xs_[i + 1] - xs_[i], h = ys_[j + 1] - ys_[j], c = count_[i * ny_ + j];
        down_[i * (ny_ + 1) + j + 1] = down_[i * (ny_ + 1) + j] + c * h;
        across_[(i + 1) * ny_ + j] = across_[i * ny_ + j] + c * w;
        below_[(i + 1) * (ny_ + 1) + j + 1] =
            below_[i * (ny_ + 1) + j + 1] + below_[(i + 1) * (ny_ + 1) + j] - below_[i * (ny_ + 1) + j] + c * w * h;
      }
  }

  long long Covered(const QRect& r) const {
    if (xs_.empty() || r.isEmpty()) return 0;
    const int x0 = r.left(), x1 = r.right() + 1, y0 = r.top(), y1 = r.bottom() + 1;
    return Before(x1, y1) - Before(x0, y1) - Before(x1, y0) + Before(x0, y0);
  }

 private:
  // The cell (column or row) a coordinate lies in: the last edge at or before it.
  static std::size_t Index(const std::vector<int>& edges, int v) {
    return static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), v) - edges.begin()) - 1;
  }

  // Covered area left of x and above y.
  long long Before(int x, int y) const {
    if (x <= xs_.front() || y <= ys_.front()) return 0;
    const std::size_t i = std::min(Index(xs_, x), nx_), j = std::min(Index(ys_, y), ny_);
    const long long dx = i < nx_ ? x - xs_[i] : 0, dy = j < ny_ ? y - ys_[j] : 0;
    long long area = below_[i * (ny_ + 1) + j];
    if (i < nx_) area += dx * down_[i * (ny_ + 1) + j];
    if (j < ny_) area += dy * across_[i * ny_ + j];
    if (i < nx_ && j < ny_) area += dx * dy * count_[i * ny_ + j];
    return area;
  }

  std::vector<int> xs_, ys_;
  std::size_t nx_ = 0, ny_ = 0;
  std::vector<long long> count_, below_, down_, across_;
};

// The largest rectangles of `area` free of the obstacles (each one no part of another), as large as
// `least` at least: where a window of that size or larger can stand clear of them.
std::vector<QRect> Split(std::vector<QRect> free, const QRect& obstacle, QSize least) {
  std::vector<QRect> out;
  for (const QRect& f : free) {
    if (!f.intersects(obstacle)) {
      out.push_back(f);
      continue;
    }
    const QRect parts[] = {QRect(QPoint(f.left(), f.top()), QPoint(obstacle.left() - 1, f.bottom())),
                           QRect(QPoint(obstacle.right() + 1, f.top()), QPoint(f.right(), f.bottom())),
                           QRect(QPoint(f.left(), f.top()), QPoint(f.right(), obstacle.top() - 1)),
                           QRect(QPoint(f.left(), obstacle.bottom() + 1), QPoint(f.right(), f.bottom()))};
    for (const QRect& p : parts)
      if (p.width() >= least.width() && p.height() >= least.height()) out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const QRect& a, const QRect& b) {
    return std::tuple(a.top(), a.left(), a.bottom(), a.right()) < std::tuple(b.top(), b.left(), b.bottom(), b.right());
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  std::vector<QRect> kept;
  for (std::size_t i = 0; i < out.size(); ++i) {
    bool inside = false;
    for (std::size_t j = 0; j < out.size() && !inside; ++j) inside = j != i && out[j].contains(out[i]);
    if (!inside) kept.push_back(out[i]);
  }
  return kept;
}

std::vector<QRect> FreeRects(const QRect& area, const std::vector<QRect>& obstacles, QSize least) {
  std::vector<QRect> free{area};
  if (area.width() < least.width() || area.height() < least.height()) return {};
  for (const QRect& o : obstacles)
    if (!o.isEmpty()) free = Split(std::move(free), o, least);
  return free;
}

// What a set of places costs, compared in this order: for each window in the order they choose,
// whether any of it lies under another (a bit each, the first window's the highest); how much of the
// windows' controls (title bars, page tabs, buttons) lies under another; how much of them overlaps; for
// each window in that order, whether it covers any of the main window's buttons, tab strips and faders,
// and how much of them all cover; and how far they lie from where they are wanted (centred over the
// main window below its top bar).
struct Key {
  unsigned hidden = 0;
  long long controls = 0, page = 0;
  unsigned overMain = 0;
  long long main = 0, distance = 0;
  auto Tie() const { return std::tie(hidden, controls, page, overMain, main); }
  bool operator<(const Key& o) const {
    return std::tie(hidden, controls, page, overMain, main, distance) <
           std::tie(o.hidden, o.controls, o.page, o.overMain, o.main, o.distance);
  }
  // As good a set of places, wherever they lie.
  bool NoWorseThan(const Key& o) const { return Tie() <= o.Tie(); }
};

class Planner {
 public:
  Planner(const MainShape& main, const std::vector<WindowShape>& windows, std::vector<bool> standing)
      : main_(main), windows_(windows), standing_(std::move(standing)), cover_(main.reach) {
    const std::size_t n = windows_.size();
    standing_.resize(n, false);
    // The always-on-top first, then the larger: they have the fewest places.
    for (std::size_t i = 0; i < n; ++i) order_.push_back(i);
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
      const QSize sa = windows_[a].outer.size(), sb = windows_[b].outer.size();
      return std::tuple(!windows_[a].onTop, -static_cast<long long>(sa.width()) * sa.height()) <
             std::tuple(!windows_[b].onTop, -static_cast<long long>(sb.width()) * sb.height());
    });
    rank_.resize(n);
    for (std::size_t r = 0; r < n; ++r) rank_[order_[r]] = r;
    under_ = main_.room;
    under_.setTop(std::min(std::max(main_.room.top(), main_.keepClear.bottom() + 1), main_.room.bottom()));
    // One too large for the room clear of the top bar: under the clock and Start, cut to the room there.
    for (std::size_t i = 0; i < n; ++i) {
      if (standing_[i] || !FreeRects(main_.room, {main_.keepClear}, windows_[i].outer.size()).empty()) continue;
      QRect cut = windows_[i].outer;
      cut.moveTopLeft(QPoint(main_.outer.center().x() - cut.width() / 2, under_.top()));
      windows_[i].outer = Into(cut, under_);
      standing_[i] = true;
    }
  }

  bool Valid(const QRect& r) const { return main_.room.contains(r) && !r.intersects(main_.keepClear); }

  std::vector<QRect> Places() const {
    std::vector<QRect> at;
    for (const WindowShape& w : windows_) at.push_back(w.outer);
    return at;
  }

  // Every window in the order they choose, then each in every other order: each to every corner of
  // the room left free of the main window's parts and of the windows placed before it, or free of
  // those windows only (or where nothing is free, beside them); the best sets found then moved
  // window by window while that lowers the cost.
  std::vector<QRect> Plan() {
    std::vector<QRect> at = Places();
    std::vector<std::size_t> free;
    for (std::size_t i : order_)
      if (!standing_[i]) free.push_back(i);
    if (free.empty()) return at;
    least_ = at[free.front()].size();
    for (std::size_t i : free) least_ = least_.boundedTo(at[i].size());
    std::vector<QRect> clearOfAll{main_.keepClear}, clearOfWindows{main_.keepClear};
    clearOfAll.insert(clearOfAll.end(), main_.reach.begin(), main_.reach.end());
    for (std::size_t i = 0; i < at.size(); ++i)
      if (standing_[i]) clearOfAll.push_back(at[i]), clearOfWindows.push_back(at[i]);
    const std::vector<QRect> all = FreeRects(main_.room, clearOfAll, least_),
                             windows = FreeRects(main_.room, clearOfWindows, least_);
    best_.clear();
    std::vector<std::size_t> turn = free;
    do Descend(turn, 0, at, all, windows);
    while (std::next_permutation(turn.begin(), turn.end(), [&](std::size_t a, std::size_t b) { return rank_[a] < rank_[b]; }));
    std::optional<std::pair<Key, std::vector<QRect>>> chosen;
    for (auto& [key, places] : best_) {
      Improve(places);
      const Key improved = KeyOf(places);
      if (!chosen || improved < chosen->first) chosen.emplace(improved, places);
    }
    return chosen->second;
  }

  Key KeyOf(const std::vector<QRect>& at) const {
    Key k;
    for (std::size_t i = 0; i < at.size(); ++i) {
      AddAlone(k, i, at[i]);
      for (std::size_t j = i + 1; j < at.size(); ++j) AddPair(k, i, at[i], j, at[j]);
    }
    return k;
  }

 private:
  static constexpr std::size_t kKept = 2;  // sets of places moved on

  unsigned Bit(std::size_t i) const { return 1u << (windows_.size() - 1 - rank_[i]); }

  // What window i standing at `r` costs alone: the main window's parts it covers, and its distance.
  void AddAlone(Key& k, std::size_t i, const QRect& r) const {
    const long long main = cover_.Covered(r);
    k.main += main;
    if (main > 0) k.overMain |= Bit(i);
    const QPoint off = r.topLeft() - Wanted(r.size());
    k.distance += static_cast<long long>(off.x()) * off.x() + static_cast<long long>(off.y()) * off.y();
  }

  // What windows i and j standing at `ri` and `rj` cost together.
  void AddPair(Key& k, std::size_t i, const QRect& ri, std::size_t j, const QRect& rj) const {
    if (!ri.intersects(rj)) return;
    k.page += Area(ri, rj);
    const WindowShape &a = windows_[i], &b = windows_[j];
    // The always-on-top one covers the other; of two others either may be above, as the window
    // manager stacks them.
    if (!b.onTop || a.onTop) k.hidden |= Bit(j), k.controls += Hidden(ri, b, rj.topLeft());
    if (!a.onTop || b.onTop) k.hidden |= Bit(i), k.controls += Hidden(rj, a, ri.topLeft());
  }

  // Places the windows of `turn` from `n` on, each against the free room the ones before it leave.
  void Descend(const std::vector<std::size_t>& turn, std::size_t n, std::vector<QRect>& at,
               const std::vector<QRect>& clearOfAll, const std::vector<QRect>& clearOfWindows) {
    if (n == turn.size()) return Offer(at);
    const std::size_t i = turn[n];
    const QSize size = at[i].size();
    std::vector<QPoint> spots;
    for (const std::vector<QRect>* free : {&clearOfAll, &clearOfWindows})
      for (const QRect& f : *free)
        if (f.width() >= size.width() && f.height() >= size.height())
          spots.insert(spots.end(), {f.topLeft(), QPoint(f.right() + 1 - size.width(), f.top()),
                                     QPoint(f.left(), f.bottom() + 1 - size.height()),
                                     QPoint(f.right() + 1 - size.width(), f.bottom() + 1 - size.height())});
    if (spots.empty()) {
      // Nowhere clear of the windows before it: its best place beside them or against the room's edges.
      std::vector<bool> placed(at.size(), false);
      for (std::size_t k = 0; k < n; ++k) placed[turn[k]] = true;
      for (std::size_t k = 0; k < at.size(); ++k) placed[k] = placed[k] || standing_[k];
      std::optional<std::pair<Key, QPoint>> best;
      for (QPoint s : Spots(i, at, placed, false)) {
        Key k;
        const QRect r(s, size);
        AddAlone(k, i, r);
        for (std::size_t j = 0; j < at.size(); ++j)
          if (placed[j]) AddPair(k, i, r, j, at[j]);
        if (!best || k < best->first) best.emplace(k, s);
      }
      if (best) spots.push_back(best->second);
    }
    std::sort(spots.begin(), spots.end(), [](QPoint a, QPoint b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
    spots.erase(std::unique(spots.begin(), spots.end()), spots.end());
    const QRect was = at[i];
    for (QPoint s : spots) {
      at[i] = QRect(s, size);
      if (n + 1 == turn.size()) Offer(at);
      else Descend(turn, n + 1, at, Split(clearOfAll, at[i], least_), Split(clearOfWindows, at[i], least_));
    }
    at[i] = was;
  }

  // Keeps the best sets of places found (the first found of equal ones).
  void Offer(const std::vector<QRect>& at) {
    Key k = KeyOf(at);
    if (best_.size() == kKept && !(k < best_.back().first)) return;
    for (const auto& b : best_)
      if (b.second == at) return;
    const auto pos = std::upper_bound(best_.begin(), best_.end(), k, [](const Key& key, const auto& b) { return key < b.first; });
    best_.insert(pos, {std::move(k), at});
    if (best_.size() > kKept) best_.pop_back();
  }

  // Each window not standing moved to its best place while that lowers the cost.
  void Improve(std::vector<QRect>& at) const {
    const std::vector<bool> placed(at.size(), true);
    for (int round = 0; round < 8; ++round) {
      bool moved = false;
      for (std::size_t i : order_) {
        if (standing_[i]) continue;
        // What the others cost without it; each place tried adds what it costs with them.
        Key rest;
        for (std::size_t j = 0; j < at.size(); ++j) {
          if (j == i) continue;
          AddAlone(rest, j, at[j]);
          for (std::size_t m = j + 1; m < at.size(); ++m)
            if (m != i) AddPair(rest, j, at[j], m, at[m]);
        }
        auto with = [&](const QRect& r) {
          Key k = rest;
          for (std::size_t j = 0; j < at.size(); ++j)
            if (j != i) AddPair(k, i, r, j, at[j]);
          return k;
        };
        const QRect was = at[i];
        Key best = with(was);
        AddAlone(best, i, was);
        QRect chosen = was;
        for (QPoint s : Spots(i, at, placed, true)) {
          const QRect r(s, was.size());
          Key k = with(r);
          if (best.hidden < k.hidden) continue;  // (the main window's parts need not be measured)
          AddAlone(k, i, r);
          if (k < best) best = k, chosen = r;
        }
        at[i] = chosen;
        moved |= chosen != was;
      }
      if (!moved) return;
    }
  }

  // Centred over the part of the main window below its top bar.
  QPoint Wanted(QSize size) const {
    const int below = std::max(main_.keepClear.bottom() + 1, main_.outer.top());
    QRect centred(QPoint(0, 0), size);
    centred.moveCenter(QPoint(main_.outer.center().x(), (below + main_.outer.bottom()) / 2));
    centred.moveTop(std::max(centred.top(), below));
    return Into(centred, main_.room).topLeft();
  }

  // The places of window i in the room, clear of the top bar, that lie against an edge of the room,
  // of the main window, of another window placed (or what is to be reached on it), with `parts` of
  // what is to be reached on the main window too; and the wanted one.
  std::vector<QPoint> Spots(std::size_t i, const std::vector<QRect>& at, const std::vector<bool>& placed, bool parts) const {
    const QSize size = at[i].size();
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
    if (parts)
      for (const QRect& part : main_.reach) against(part);
    for (std::size_t j = 0; j < at.size(); ++j) {
      if (j == i || !placed[j]) continue;
      along(at[j]);
      against(at[j]);
      for (const QRect& part : windows_[j].reach) against(part.translated(at[j].topLeft()));
    }
    const QPoint wanted = Wanted(size);
    xs.push_back(wanted.x());
    ys.push_back(wanted.y());
    for (std::vector<int>* v : {&xs, &ys}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    std::vector<QPoint> spots;
    for (int y : ys)
      for (int x : xs)
        if (Valid(QRect(QPoint(x, y), size))) spots.emplace_back(x, y);
    return spots;
  }

  const MainShape& main_;
  std::vector<WindowShape> windows_;
  std::vector<bool> standing_;
  CoverMap cover_;
  QRect under_;
  QSize least_;  // the smallest window to place
  std::vector<std::size_t> order_, rank_;
  std::vector<std::pair<Key, std::vector<QRect>>> best_;
};

}  // namespace

// (In the shapes' own namespace, where the standard containers' comparisons find them.)
static bool operator==(const WindowShape& a, const WindowShape& b) {
  return a.outer == b.outer && a.reach == b.reach && a.onTop == b.onTop;
}
static bool operator==(const MainShape& a, const MainShape& b) {
  return a.room == b.room && a.outer == b.outer && a.keepClear == b.keepClear && a.reach == b.reach;
}

std::vector<QRect> PlanPlaces(const MainShape& main, const std::vector<WindowShape>& windows,
                              const std::vector<bool>& standing) {
  // The same shapes give the same places: the last few plans are kept (each window shown asks again).
  struct Asked {
    MainShape main;
    std::vector<WindowShape> windows;
    std::vector<bool> standing;
    std::vector<QRect> places;
  };
  static std::vector<Asked> plans;
  std::vector<WindowShape> shapes = windows;
  std::vector<bool> stays = standing;
  stays.resize(windows.size(), false);
  for (std::size_t i = 0; i < shapes.size(); ++i)
    if (!stays[i]) shapes[i].outer.moveTopLeft(QPoint(0, 0));  // where it stands does not count
  for (const Asked& a : plans)
    if (a.main == main && a.windows == shapes && a.standing == stays) return a.places;
  std::vector<QRect> places = Planner(main, shapes, stays).Plan();
  if (plans.size() == 4) plans.erase(plans.begin());
  plans.push_back({main, std::move(shapes), std::move(stays), places});
  return places;
}

QRect PlaceClearOf(std::size_t which, const MainShape& main, const std::vector<WindowShape>& windows,
                   const std::vector<bool>& shown) {
  // The windows shown stand where they are: where the plan puts them, or elsewhere (the person moved
  // them), and the others are planned around them.
  const std::vector<QRect> planned = PlanPlaces(main, windows);
  std::vector<bool> standing(windows.size(), false);
  bool moved = false;
  for (std::size_t j = 0; j < windows.size(); ++j) {
    if (j == which || j >= shown.size() || !shown[j]) continue;
    standing[j] = true;
    moved |= windows[j].outer != planned[j];
  }
  const std::vector<QRect> plan = moved ? PlanPlaces(main, windows, standing) : planned;
  // Its own place, where it is as good, for it and for the others.
  const QRect at = windows[which].outer;
  const Planner judge(main, windows, standing);
  if (at != plan[which] && judge.Valid(at)) {
    standing[which] = true;
    if (judge.KeyOf(PlanPlaces(main, windows, standing)).NoWorseThan(judge.KeyOf(plan))) return at;
  }
  return plan[which];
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

// What a person must reach on the main window, its inside standing at `inside` on the screen: its
// buttons, its tab strips and its faders.
std::vector<QRect> MainReach(TRynMainForm& main, QPoint inside) {
  std::vector<QRect> reach;
  for (QWidget* c : main.findChildren<QWidget*>()) {
    if (c->window() != &main || !c->isVisibleTo(&main)) continue;
    if (qobject_cast<QAbstractButton*>(c) || dynamic_cast<TAStateButton*>(c) || qobject_cast<QAbstractSlider*>(c) ||
        qobject_cast<QTabBar*>(c) || dynamic_cast<TFileTabs*>(c))
      reach.emplace_back(inside + c->mapTo(&main, QPoint(0, 0)), c->size());
  }
  return reach;
}

// A window not shown since it was sized lays its controls out when it is shown: laid out now, so that
// what is to be reached on it is where it will be, whichever windows were shown before.
void LayOut(QWidget* w) {
  if (!w->testAttribute(Qt::WA_PendingResizeEvent)) return;
  w->setAttribute(Qt::WA_PendingResizeEvent, false);
  QResizeEvent e(w->size(), QSize());
  QApplication::sendEvent(w, &e);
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
    // A window shown back with the main window (MinimiseAlone) stays where it was.
    if (w && w->isWindow() && e->type() == QEvent::Show && !w->property("vantorShownBack").toBool()) Place(w);
    return false;
  }

 private:
  // The windows shown are placed again as a start places them, once every window has its new size.
  static int ScaleChanged(void* user, aClNode*) {
    auto* self = static_cast<ClearOfClock*>(user);
    QTimer::singleShot(0, self, [self] { self->PlaceAgain(); });
    return 0;
  }

  static bool Standing(const QWidget* w) { return w->isVisible() && !w->isMinimized(); }

  std::vector<QWidget*> Windows() const {
    std::vector<QWidget*> live;
    for (const QPointer<QWidget>& w : windows_)
      if (w) live.push_back(w);
    return live;
  }

  // The main window where the window manager shows it (Qt may learn its place and frame late, and the
  // places planned would differ with what it knew).
  MainShape MainNow() const {
    QScreen* screen = main_.screen() ? main_.screen() : QGuiApplication::primaryScreen();
    const QRect outer = FramedRect(&main_);
    const QMargins frame = FrameFor(&main_);
    const QPoint inside = outer.topLeft() + QPoint(frame.left(), frame.top());
    // The top bar: the clock, Start and the buttons that open these windows.
    return {screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024), outer,
            QRect(inside + main_.TopPanel->mapTo(&main_, QPoint(0, 0)), main_.TopPanel->size()),
            MainReach(main_, inside)};
  }

  // Where each stands, with its frame: a window shown a moment ago may not be framed yet; its frame is
  // the one it is about to get, or a place found beside it would lie under that frame.
  static std::vector<WindowShape> Shapes(const std::vector<QWidget*>& windows) {
    std::vector<WindowShape> shapes;
    for (QWidget* o : windows) {
      LayOut(o);
      shapes.push_back({FramedRect(o), ReachOf(o, FrameFor(o)), DesignedOnTop(o)});
    }
    return shapes;
  }

  // Places `w` with the others shown standing where they are.
  void Place(QWidget* w) {
    const std::vector<QWidget*> windows = Windows();
    const auto it = std::find(windows.begin(), windows.end(), w);
    if (it == windows.end()) return;
    const std::vector<WindowShape> shapes = Shapes(windows);
    std::vector<bool> shown;
    for (QWidget* o : windows) shown.push_back(o != w && Standing(o));
    const std::size_t which = static_cast<std::size_t>(it - windows.begin());
    Put(w, shapes[which].outer, PlaceClearOf(which, MainNow(), shapes, shown));
  }

  void PlaceAgain() {
    const std::vector<QWidget*> windows = Windows();
    const std::vector<WindowShape> shapes = Shapes(windows);
    const std::vector<QRect> plan = PlanPlaces(MainNow(), shapes);
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (Standing(windows[i])) Put(windows[i], shapes[i].outer, plan[i]);
  }

  static void Put(QWidget* w, const QRect& outer, const QRect& placed) {
    if (placed.topLeft() != outer.topLeft()) PlaceFramed(w, placed.topLeft());
    if (placed.size() != outer.size()) w->resize(placed.size().shrunkBy(FrameFor(w)));
  }

  TRynMainForm& main_;
  std::vector<QPointer<QWidget>> windows_;
};

}  // namespace

void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows) {
  auto* filter = new ClearOfClock(main, windows);  // the main window's child
  for (QWidget* w : windows)
    if (w) w->installEventFilter(filter);
}
