/*
 * Places child widgets along the edges of their parent, with the alignment stored as a dynamic
 * property so that any QWidget can take part. SetAlign, the parent's resize or show,
 * ResumeAlignment and a splitter drag lead to RealignChildren, which hands the parent's rectangle
 * to AlignControls to be used up strip by strip. A parent of class TAPanel runs its own Realign
 * instead. A suspend count and a busy flag on the parent hold passes back. TSplitter resizes its
 * neighbour and asks for the same pass; THeaderControl separately reports section widths changed
 * by the user.
 */
#include "framework/gui/align.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

#include <algorithm>

namespace {
const char kAlignProperty[] = "vantorAlign";
const char kSuspendProperty[] = "vantorAlignSuspended";
const char kBusyProperty[] = "vantorAligning";

// Realigns a plain parent on resize, and when an aligned child comes, goes or changes size.
class ChildAligner : public QObject {
 public:
  explicit ChildAligner(QWidget* parent) : QObject(parent) { parent->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Returning false below lets the parent still handle the event itself.
    if (watched == parent() && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
      RealignChildren(static_cast<QWidget*>(watched));
    return false;
  }
};

// Tested by class name, so this code needs no TAPanel definition; Realign must therefore be
// callable by name through Qt's meta-object.
bool IsTAPanel(const QWidget* w) { return w && w->inherits("TAPanel"); }
}  // namespace

TAlign AlignOf(const QWidget* w) {
  if (!w) return alNone;
  QVariant v = w->property(kAlignProperty);
  return v.isValid() ? static_cast<TAlign>(v.toInt()) : alNone;
}

void SetAlign(QWidget* w, TAlign align) {
  if (!w || AlignOf(w) == align) return;
  w->setProperty(kAlignProperty, static_cast<int>(align));
  if (QWidget* p = w->parentWidget()) {
    if (IsTAPanel(p))
      QMetaObject::invokeMethod(p, "Realign", Qt::DirectConnection);
    else
      RealignChildren(p);
  }
}

bool ChildCounts(const QWidget* child) {
  // A dialog or other top-level child has its own place on the screen and takes no room in the
  // parent.
  if (child->isWindow()) return false;
  const QWidget* p = child->parentWidget();
  // Before the parent is shown, what was not hidden explicitly counts.
  if (p && !p->isVisible()) return !child->isHidden();
  return child->isVisible();
}

// Each group takes its strips from what earlier groups left. In a 200 x 100 area without spacing,
// a top child 20 high gets the full width, a left child 50 wide then gets 80 of height, and a
// client child gets the remaining 150 x 80.
void AlignControls(QWidget* parent, const aAlignParams& params) {
  std::vector<QWidget*> children;
  for (QObject* o : parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && ChildCounts(w)) children.push_back(w);
  auto effective = [&](QWidget* w) {
    TAlign a = AlignOf(w);
    // The forced alignment applies only to children that have none of their own.
    return a == alNone ? params.force : a;
  };
  QRect area = params.area;
  TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient, alNone};
  for (TAlign group : order) {
    if (group == alNone && !params.center) break;
    std::vector<QWidget*> list;
    for (QWidget* w : children) {
      if (effective(w) != group || w == params.aligning) continue;
      // Inserted before the first one already collected whose key is greater or equal.
      auto key = [group](QWidget* c) {
        // The child nearest the edge must come first. Bottom and right keys are negated for that:
        // lower edges at 80 and 100 give -80 and -100, so the child at 100 is placed first and
        // stays outermost.
        switch (group) {
          case alTop: return c->y();
          case alBottom: return -(c->y() + c->height());
          case alLeft: return c->x();
          case alRight: return -(c->x() + c->width());
          default: return 0;
        }
      };
      auto at = list.end();
      if (group != alClient && group != alNone)
        at = std::find_if(list.begin(), list.end(), [&](QWidget* c) { return key(c) >= key(w); });
      list.insert(at, w);
    }
    // The widget being aligned was left out of the sorting and goes to the front, so it gets the
    // outermost place of its group.
    if (params.aligning && effective(params.aligning) == group && ChildCounts(params.aligning))
      list.insert(list.begin(), params.aligning);
    for (QWidget* w : list) {
      // Once the strips have used more than there was, the extent is negative and the child keeps
      // its own size.
      int aw = area.width() < 0 ? w->width() : area.width();
      int ah = area.height() < 0 ? w->height() : area.height();
      switch (group) {
        case alTop:
          w->setGeometry(area.left(), area.top(), aw, w->height());
          area.setTop(area.top() + w->height() + params.spacing);
          break;
        case alBottom:
          // QRect::bottom() is the last row inside, hence the + 1: with rows 0 to 99 and a height
          // of 20 the child starts at 80, and the area then ends at 79.
          w->setGeometry(area.left(), area.bottom() + 1 - w->height(), aw, w->height());
          area.setBottom(area.bottom() - w->height() - params.spacing);
          break;
        case alLeft:
          w->setGeometry(area.left(), area.top(), w->width(), ah);
          area.setLeft(area.left() + w->width() + params.spacing);
          break;
        case alRight:
          w->setGeometry(area.right() + 1 - w->width(), area.top(), w->width(), ah);
          area.setRight(area.right() - w->width() - params.spacing);
          break;
        case alClient:
          // Client children take nothing from the area, so several of them lie on top of each
          // other.
          if (area.width() > 0 && area.height() > 0) w->setGeometry(area);
          break;
        case alNone:
          // Centres in the area left over: columns 0 to 199 and a width of 50 give x = (0 + 199 +
          // 1 - 50) / 2 = 75.
          w->move((area.left() + area.right() + 1 - w->width()) / 2, (area.top() + area.bottom() + 1 - w->height()) / 2);
          break;
      }
    }
  }
}

void EnableChildAlignment(QWidget* parent) {
  // The mark keeps repeated calls from installing a second filter; the aligner belongs to the
  // parent and goes with it.
  if (parent->property("vantorAligned").toBool()) return;
  parent->setProperty("vantorAligned", true);
  new ChildAligner(parent);
}

void RealignChildren(QWidget* parent) {
  // Moving children can lead back here, and the busy flag stops that nested pass. A call during
  // suspension is dropped, not queued; the last ResumeAlignment makes up for it with one pass.
  if (!parent || parent->property(kSuspendProperty).toInt() > 0 || parent->property(kBusyProperty).toBool()) return;
  if (IsTAPanel(parent)) {
    QMetaObject::invokeMethod(parent, "Realign", Qt::DirectConnection);
    return;
  }
  parent->setProperty(kBusyProperty, true);
  aAlignParams p;
  p.area = parent->rect();
  AlignControls(parent, p);
  parent->setProperty(kBusyProperty, false);
}

void SuspendAlignment(QWidget* parent) {
  // A count, so suspensions nest: two calls need two resumes before a pass runs.
  parent->setProperty(kSuspendProperty, parent->property(kSuspendProperty).toInt() + 1);
}

void ResumeAlignment(QWidget* parent) {
  int n = parent->property(kSuspendProperty).toInt() - 1;
  parent->setProperty(kSuspendProperty, n < 0 ? 0 : n);
  if (n <= 0) RealignChildren(parent);
}

// ---- splitter ------------------------------------------------------------------------------------
TSplitter::TSplitter(QWidget* parent, TAlign align, int thickness) : QWidget(parent) {
  bool horizontal = align == alTop || align == alBottom;
  // The 100 is only a starting length, as AlignControls stretches the splitter across the area.
  resize(horizontal ? 100 : thickness, horizontal ? thickness : 100);
  setCursor(horizontal ? Qt::SplitVCursor : Qt::SplitHCursor);
  SetAlign(this, align);
}

QWidget* TSplitter::Partner() const {
  QWidget* p = parentWidget();
  if (!p) return nullptr;
  TAlign a = AlignOf(this);
  for (QObject* o : p->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w == this || w->isWindow()) continue;
    const QRect g = w->geometry();
    // The edges must meet exactly: a left splitter at x = 120 finds a sibling with x 0 and width
    // 120.
    bool touches = (a == alTop && g.y() + g.height() == y()) || (a == alBottom && g.y() == y() + height()) ||
                   (a == alLeft && g.x() + g.width() == x()) || (a == alRight && g.x() == x() + width());
    if (touches) return w;
  }
  return nullptr;
}

void TSplitter::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragPartner_ = Partner();
  // Kept in the parent's coordinates, because the splitter itself moves during the drag and its
  // own would shift with it.
  dragStart_ = mapToParent(e->position().toPoint());
  TAlign a = AlignOf(this);
  startSize_ = dragPartner_ ? ((a == alLeft || a == alRight) ? dragPartner_->width() : dragPartner_->height()) : 0;
}

void TSplitter::mouseMoveEvent(QMouseEvent* e) {
  if (!dragPartner_ || !(e->buttons() & Qt::LeftButton)) return;
  QPoint d = mapToParent(e->position().toPoint()) - dragStart_;
  TAlign a = AlignOf(this);
  // Worked out from the size at the press, not the last move, so rounding or clamping never adds
  // up. Right and bottom partners grow against the axis: 200 wide and dragged 30 to the left gives
  // 200 + 30 = 230.
  int size = startSize_;
  switch (a) {
    case alLeft: size += d.x(); break;
    case alRight: size -= d.x(); break;
    case alTop: size += d.y(); break;
    case alBottom: size -= d.y(); break;
    default: return;
  }
  size = std::max(0, size);
  if (a == alLeft || a == alRight)
    dragPartner_->resize(size, dragPartner_->height());
  else
    dragPartner_->resize(dragPartner_->width(), size);
  // The pass moves the splitter to the partner's new edge and fits the other children around them.
  RealignChildren(parentWidget());
}

void TSplitter::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !dragPartner_) return;
  // Cleared before OnMoved, so the handler finds the drag already over.
  dragPartner_ = nullptr;
  if (OnMoved) OnMoved(this);
}

void TSplitter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
}

// ---- header control --------------------------------------------------------------------------------
THeaderControl::THeaderControl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // QHeaderView takes its sections from a model, so the control owns one with columns and no rows.
  setModel(new QStandardItemModel(0, 0, this));
  setSectionResizeMode(QHeaderView::Interactive);
  setStretchLastSection(false);
  connect(this, &QHeaderView::sectionResized, this, [this](int section, int, int) {
    // Qt sends this signal for resizes by code as well as by mouse; the flag lets only the latter
    // through.
    if (!settingByCode_ && OnSectionResize) OnSectionResize(this, section);
  });
}

void THeaderControl::SetSections(const QStringList& titles, const std::vector<int>& widths) {
  // Valid only while the model from the constructor stays in place. If fewer widths than titles
  // are given, the remaining sections get no width here.
  auto* m = static_cast<QStandardItemModel*>(model());
  m->setColumnCount(static_cast<int>(titles.size()));
  m->setHorizontalHeaderLabels(titles);
  for (int i = 0; i < titles.size() && i < static_cast<int>(widths.size()); ++i) SetSectionWidth(i, widths[i]);
}

void THeaderControl::SetSectionWidth(int i, int width) {
  // The signal is sent from within resizeSection, so the flag need only be up for that one call.
  settingByCode_ = true;
  resizeSection(i, width);
  settingByCode_ = false;
}
