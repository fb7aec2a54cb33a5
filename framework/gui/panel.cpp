/*
 * Sizes, arranges and paints nested panels whose size can follow their content. A layout change
 * reaches RealignFor, which first climbs through TightPass to the outermost panel, where the
 * surrounding window or container may be resized, and then places the children inside the frame.
 * Resizing a widget can re-enter the same panel through resizeEvent, so the counters tightDepth_
 * and aligning_ keep each phase from nesting. ComputeNaturalSize stores its result in the panel,
 * and must run before the natural sizes are read. Painting takes the background from the nearest
 * panel that has its own colour.
 */
#include "framework/gui/panel.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>
#include <vector>

#include "framework/gui/form.h"

namespace {
TAPanel* AsPanel(QObject* o) { return qobject_cast<TAPanel*>(o); }

// Labels and buttons derive from aGraphicControl, so ComputeNaturalSize counts them at their
// present size instead of asking for their content.
bool Windowed(const QWidget* w) { return dynamic_cast<const aGraphicControl*>(w) == nullptr; }

// setFixedSize makes both limits equal, so a form that TightPass has sized that way keeps counting
// as fixed.
bool SizeableForm(const QWidget* f) {
  return f->minimumSize() != f->maximumSize() && !f->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

// The tab widget whose page this is, or null.
QTabWidget* PageControlOf(QWidget* page) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
  // grandparent.
  QWidget* stack = page ? page->parentWidget() : nullptr;
  if (!qobject_cast<QStackedWidget*>(stack)) return nullptr;
  return qobject_cast<QTabWidget*>(stack->parentWidget());
}
}  // namespace

// An unknown content size comes back as an empty QSize, which is -1 by -1; ComputeNaturalSize
// drops it by taking maxima that start at 0.
QSize ContentSize(QWidget* w) {
  if (TAPanel* p = AsPanel(w)) {
    p->ComputeNaturalSize();
    return QSize(p->NaturalWidth(), p->NaturalHeight());
  }
  if (auto* tabs = qobject_cast<QTabWidget*>(w)) return tabs->currentWidget() ? ContentSize(tabs->currentWidget()) : QSize();
  TAPanel* only = nullptr;
  int children = 0;
  for (QObject* o : w->children())
    if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow()) {
      ++children;
      only = AsPanel(c);
    }
  if (children != 1 || !only) return QSize();
  only->ComputeNaturalSize();
  TAlign a = AlignOf(only);
  int pw = only->width(), ph = only->height();
  // Only the axis that the docking stretches is replaced by the natural size; the other keeps the
  // panel's present extent. The room w has around the panel is then added: a natural width of 200,
  // with w 210 and the panel 190 wide, gives 220.
  if (a == alTop || a == alBottom || a == alClient) pw = only->NaturalWidth();
  if (a == alLeft || a == alRight || a == alClient) ph = only->NaturalHeight();
  if (pw > 0) pw += w->width() - only->width();
  if (ph > 0) ph += w->height() - only->height();
  return QSize(pw, ph);
}

// A width or height of 0 leaves that axis alone. A docked widget changes only on the axis its
// docking leaves free, and a client-aligned one not at all, because the alignment sets the rest.
void ApplySize(QWidget* w, TAlign a, int width, int height) {
  int nw = w->width(), nh = w->height();
  switch (a) {
    case alNone:
      if (width) nw = width;
      if (height) nh = height;
      break;
    case alTop:
    case alBottom:
      if (height) nh = height;
      break;
    case alLeft:
    case alRight:
      if (width) nw = width;
      break;
    case alClient: break;
  }
  if (nw != w->width() || nh != w->height()) w->resize(nw, nh);
}

TAPanel::TAPanel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

// An unchanged value returns early and so costs no layout pass. The last argument is true for
// values that affect the layout; the others only need a repaint.
#define PANEL_SETTER(Name, field, Type, realign)    \
  void TAPanel::Set##Name(Type v) {                 \
    if (field == v) return;                         \
    field = v;                                      \
    if (realign) Realign();                         \
    update();                                       \
  }
PANEL_SETTER(Margins, margins_, int, true)
PANEL_SETTER(ForceAlign, forceAlign_, TAlign, true)
PANEL_SETTER(Spacing, spacing_, int, true)
PANEL_SETTER(Tight, tight_, bool, true)
PANEL_SETTER(Center, center_, bool, true)
PANEL_SETTER(FreeCenter, freeCenter_, bool, true)
PANEL_SETTER(WidthMinLimit, widthMinLimit_, int, true)
PANEL_SETTER(HeightMinLimit, heightMinLimit_, int, true)
PANEL_SETTER(BevelInner, bevelInner_, TBevelCut, true)
PANEL_SETTER(BevelOuter, bevelOuter_, TBevelCut, true)
PANEL_SETTER(BevelWidth, bevelWidth_, int, true)
PANEL_SETTER(BorderWidth, borderWidth_, int, true)
PANEL_SETTER(BorderColor, borderColor_, TColor, false)
PANEL_SETTER(BorderRound, borderRound_, int, false)
PANEL_SETTER(Color, color_, TColor, false)
PANEL_SETTER(ParentColor, parentColor_, bool, false)
PANEL_SETTER(BorderStyle, borderStyle_, TBorderStyle, true)
#undef PANEL_SETTER

void TAPanel::SetImageList(TImageList* list) {
  // Without this the former list would go on triggering rebuilds of the tile.
  if (imageList_) disconnect(imageList_, nullptr, this, nullptr);
  imageList_ = list;
  if (list) connect(list, &TImageList::Changed, this, [this] { RebuildTile(); });
  RebuildTile();
}

void TAPanel::SetImageIndex(int index) {
  imageIndex_ = index;
  RebuildTile();
}

// The picture is copied once into an image that paintEvent repeats as a brush. With no list or an
// index out of range the tile stays null, and the plain colour is painted instead.
void TAPanel::RebuildTile() {
  tile_ = QImage();
  if (imageList_ && imageIndex_ >= 0 && imageIndex_ < imageList_->Count()) {
    tile_ = QImage(imageList_->Width(), imageList_->Height(), QImage::Format_ARGB32);
    tile_.fill(Qt::transparent);
    QPainter p(&tile_);
    imageList_->Draw(p, 0, 0, imageIndex_);
  }
  update();
}

// With static contents Qt repaints only the newly exposed part on a resize, so a full repaint
// means clearing the attribute.
void TAPanel::SetFullRepaint(bool v) { setAttribute(Qt::WA_StaticContents, !v); }

void TAPanel::SetTabStop(bool v) { setFocusPolicy(v ? Qt::TabFocus : Qt::NoFocus); }

namespace {
// The controls of a parent in the order Tab visits them (Qt keeps one chain a window).
std::vector<QWidget*> TabSequence(QWidget* parent) {
  std::vector<QWidget*> order;
  if (!parent) return order;
  QWidget* w = parent;
  // The chain also runs through nested controls and the rest of the window, so only direct
  // children are collected until the walk is back at the parent.
  do {
    if (w->parentWidget() == parent && !w->isWindow()) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w && w != parent);
  return order;
}
}  // namespace

int TAPanel::TabOrder() const {
  const std::vector<QWidget*> order = TabSequence(parentWidget());
  const auto at = std::find(order.begin(), order.end(), this);
  return at == order.end() ? -1 : static_cast<int>(at - order.begin());
}

void TAPanel::SetTabOrder(int order) {
  std::vector<QWidget*> sequence = TabSequence(parentWidget());
  const auto at = std::find(sequence.begin(), sequence.end(), this);
  if (at == sequence.end()) return;
  sequence.erase(at);
  // The panel is already taken out, so the size is the last valid insert position.
  order = std::clamp(order, 0, static_cast<int>(sequence.size()));
  sequence.insert(sequence.begin() + order, this);
  // Qt's chain is a ring through the window: putting a control after the last
  // one changes nothing where it already follows it round the ring. So the new
  // first control is brought to the front first, by moving those before it
  // to after it.
  for (std::size_t moves = 0; moves < sequence.size(); ++moves) {
    // With A, B, C and C wanted first, A is moved behind C, giving B, C, A, then B, giving C, B,
    // A. The loop below then sets the final order C, A, B. The bound on moves ends the loop even
    // if a call changes nothing.
    const std::vector<QWidget*> now = TabSequence(parentWidget());
    if (now.empty() || now.front() == sequence.front()) break;
    QWidget::setTabOrder(sequence.front(), now.front());
  }
  for (std::size_t i = 1; i < sequence.size(); ++i) QWidget::setTabOrder(sequence[i - 1], sequence[i]);
}

// Thickness of one side, from the panel's edge to its children; it applies to both sides of each
// axis.
int TAPanel::Frame() const {
  return (borderStyle_ == bsSingle ? 1 : 0) + borderWidth_ + margins_ + (bevelInner_ != bvNone ? bevelWidth_ : 0) +
         (bevelOuter_ != bvNone ? bevelWidth_ : 0);
}

// Docked children add up along their docking axis and compete for the maximum across it. Undocked
// ones count by their far edge, or by their size when centred; with freeCenter_ they do not count
// at all.
QSize TAPanel::ComputeNaturalSize() {
  int width = 0, height = 0, widest = 0, tallest = 0, rightMost = 0, bottomMost = 0;
  for (QObject* o : children()) {
    auto* c = qobject_cast<QWidget*>(o);
    if (!c || !ChildCounts(c)) continue;
    TAlign own = AlignOf(c);
    TAlign a = own == alNone ? forceAlign_ : own;
    int cw = c->width(), ch = c->height();
    if (a != alNone && Windowed(c)) {
      QSize content = ContentSize(c);
      if (a == alTop || a == alBottom || a == alClient) cw = content.width();
      if (a == alLeft || a == alRight || a == alClient) ch = content.height();
    }
    switch (a) {
      case alTop:
      case alBottom:
        widest = std::max(widest, cw);
        height += c->height() + spacing_;
        break;
      case alLeft:
      case alRight:
        width += cw + spacing_;
        tallest = std::max(tallest, ch);
        break;
      case alClient:
        widest = std::max(widest, cw);
        tallest = std::max(tallest, ch);
        break;
      case alNone:
        if (!center_) {
          rightMost = std::max(rightMost, c->x() + c->width());
          bottomMost = std::max(bottomMost, c->y() + c->height());
        } else if (!freeCenter_) {
          widest = std::max(widest, c->width());
          tallest = std::max(tallest, c->height());
        }
        break;
    }
  }
  const int frame = Frame();
  // Two left-docked children of 50 and 30 with spacing 4 and frame 3 sum to 88; the last gap goes,
  // leaving 84, and the two frames make 90. The edge is compared after the first frame because a
  // child's position already includes the near side.
  auto finish = [&](int sum, int most, int edge) {
    if (most > 0) sum += most + spacing_;
    if (sum > 0) sum -= spacing_;
    if (sum > 0) sum += frame;
    sum = std::max(sum, edge);
    if (sum > 0) sum += frame;
    return sum;
  };
  width = std::max(finish(width, widest, rightMost), widthMinLimit_);
  height = std::max(finish(height, tallest, bottomMost), heightMinLimit_);
  naturalWidth_ = width;
  naturalHeight_ = height;
  if (tight_) ApplySize(this, AlignOf(this), width, height);
  return QSize(width, height);
}

void TAPanel::Realign() { RealignFor(nullptr); }

void TAPanel::RealignFor(QWidget* aligning) {
  // Sizing comes first, so that the children are placed in the final area. A nested call during
  // sizing skips this part but may still align.
  if (tightDepth_ == 0) {
    ++tightDepth_;
    TightPass(aligning);
    --tightDepth_;
  }
  if (aligning_ > 0) return;
  ++aligning_;
  AlignTheChildren(aligning);
  --aligning_;
}

void TAPanel::TightPass(QWidget* aligning) {
  // The child's size is refreshed before the parent measures, or the parent would work with stale
  // numbers.
  if (TAPanel* child = AsPanel(aligning)) child->ComputeNaturalSize();
  QWidget* parent = parentWidget();
  if (TAPanel* p = AsPanel(parent)) {
    p->RealignFor(this);
    return;
  }
  ComputeNaturalSize();
  if (!tight_ || !parent) return;
  const int nw = naturalWidth_, nh = naturalHeight_;
  if (parent->isWindow()) {
    // A sizeable form only grows: at 400 wide it becomes 450 for a natural width of 450 but stays
    // at 400 for 300. A fixed form takes the natural size exactly.
    if (SizeableForm(parent)) {
      QSize client = parent->size();
      if (nw > 0 && client.width() < nw) client.setWidth(nw);
      if (nh > 0 && client.height() < nh) client.setHeight(nh);
      if (client != parent->size()) parent->resize(client);
      if (nw > 0 && width() < nw) resize(nw, height());
      if (nh > 0 && height() < nh) resize(width(), nh);
    } else {
      QSize client = parent->size();
      if (nw > 0) client.setWidth(nw);
      if (nh > 0) client.setHeight(nh);
      if (client != parent->size()) parent->setFixedSize(client);
    }
    return;
  }
  QWidget* target = parent;
  if (QTabWidget* tabs = PageControlOf(parent)) {
    // A page that is not showing must not resize the tab widget that the pages share.
    if (!parent->isVisible() || tabs->currentWidget() != parent) return;
    target = tabs;
  }
  if (TAPanel* grand = AsPanel(target->parentWidget())) {
    grand->RealignFor(target);
    return;
  }
  TAlign a = AlignOf(target) == alNone ? forceAlign_ : AlignOf(target);
  // The target gets the natural size plus what it has around this panel: 240 wanted, with the
  // target 210 and the panel 200 wide, gives 250. The second pass measures again, as the first
  // resize may have changed that difference.
  for (int pass = 0; pass < 2; ++pass) {
    int w = nw ? nw + target->width() - width() : 0;
    int h = nh ? nh + target->height() - height() : 0;
    ApplySize(target, a, w, h);
  }
}

void TAPanel::AlignTheChildren(QWidget* aligning) {
  // With nothing docked, forced or centred the children stay where they were put.
  bool any = forceAlign_ != alNone || center_;
  for (QObject* o : children())
    if (auto* c = qobject_cast<QWidget*>(o); c && AlignOf(c) != alNone) any = true;
  if (!any) return;
  const int frame = Frame();
  aAlignParams p;
  p.area = rect().adjusted(frame, frame, -frame, -frame);
  p.spacing = spacing_;
  p.center = center_;
  p.force = forceAlign_;
  p.aligning = aligning;
  AlignControls(this, p);
}

void TAPanel::ScaleChanged() { ComputeNaturalSize(); }

void TAPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Realign();
}

void TAPanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  Realign();
}

void TAPanel::childEvent(QChildEvent* e) {
  QWidget::childEvent(e);
  // Only a removal closes up the gap here, and not while a sizing pass is running.
  if ((e->type() == QEvent::ChildRemoved) && !tightDepth_) Realign();
}

void TAPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The nearest panel with a colour of its own decides the background.
  TAPanel* decides = this;
  for (QWidget* w = this; w; w = w->parentWidget())
    if (TAPanel* panel = AsPanel(w); panel && !panel->parentColor_) {
      decides = panel;
      break;
    }
  if (!decides->tile_.isNull()) {
    QBrush brush(decides->tile_);
    // Tiles line up across every panel of the window.
    p.setBrushOrigin(-mapTo(window(), QPoint(0, 0)));
    p.fillRect(rect(), brush);
  } else {
    p.fillRect(rect(), ToQColor(decides->color_));
  }

  const QColor light = ToQColor(MixColors(color_, clWhite)), dark = ToQColor(MixColors(color_, clBlack));
  QRect r = rect();
  if (borderStyle_ == bsSingle) {
    p.setPen(ToQColor(clWindowFrame));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  const QRect inside = r;
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvRaised) Frame3D(p, r, light, dark);
    if (cut == bvLowered) Frame3D(p, r, dark, light);
  };
  bevel(bevelOuter_);
  bevel(bevelInner_);
  if (borderWidth_ > 0) {
    const int w = borderWidth_;
    QPen pen(ToQColor(borderColor_), w);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the box is inset by half its width. For width 4 inside 0
    // to 99 the path runs from 2 to 98, and the stroke covers 0 to 100.
    QRectF box(QPointF(inside.left() + w / 2, inside.top() + w / 2),
               QPointF(inside.right() + 1 - (w - 1) / 2, inside.bottom() + 1 - (w - 1) / 2));
    box.adjust(0, 0, -1, -1);
    p.setRenderHint(QPainter::Antialiasing, borderRound_ > 0);
    p.drawRoundedRect(box, borderRound_ / 2.0, borderRound_ / 2.0);
  }
}
