// The Qt host's widgets: one per window of a shown top-level window, made from
// the window's class and style, kept up to date from the model, and passing a
// person's actions back to the model as the headless driver would.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QToolButton>

#include "platform/gui/qt/qt_views.h"

namespace vantor::gui::qt {

using namespace detail;

int g_syncing = 0;

int GroupView::FrameTop() const { return fontMetrics().height() / 2; }

void GroupView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFontMetrics fm = fontMetrics();
  const int top = FrameTop();
  // An etched frame: a dark line with a light one inside it, below and right of it.
  const QRect frame(0, top, width() - 2, height() - top - 2);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(frame);
  p.setPen(palette().color(QPalette::Light));
  p.drawRect(frame.translated(1, 1));
  if (title.isEmpty()) return;
  // The title starts a few pixels in; in a narrow box it moves left rather than be cut.
  const int advance = fm.horizontalAdvance(title);
  const int left = std::clamp(width() - advance - 6, 2, 8);
  const QRect text(left, 0, std::min(advance + 4, std::max(width() - left - 2, 0)), fm.height());
  p.fillRect(text, palette().window());
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(text.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

namespace {

struct Syncing {
  Syncing() { ++g_syncing; }
  ~Syncing() { --g_syncing; }
};

HWND HandleOf(const QWidget* v) { return reinterpret_cast<HWND>(v->property("vantorHwnd").toULongLong()); }

QImage SurfaceImage(const Window* w) {
  return QImage(reinterpret_cast<const uchar*>(w->surface.argb.data()), w->surface.width, w->surface.height,
                w->surface.width * 4, QImage::Format_ARGB32);
}

int VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_F1: return VK_F1;
    default: return 0;
  }
}

// A top-level window: its close box and the keys its children leave go to the model.
class TopView : public QWidget {
 public:
  explicit TopView(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The close box is the window's procedure's to handle; a program that quits closes us.
    if (!e->spontaneous()) return e->accept();
    e->ignore();
    if (Window* w = Find(HandleOf(this))) UserClose(w);
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    // Moved by the window manager or by a person dragging its title bar: the model's rectangle follows,
    // so that what opens over the window later opens over it where it is now.
    Window* w = Find(HandleOf(this));
    if (g_syncing || !w || !isVisible()) return;
    const QPoint at = pos();
    if (at.x() != w->rect.left || at.y() != w->rect.top)
      SetWindowPos(H(w), nullptr, at.x(), at.y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void keyPressEvent(QKeyEvent* e) override {
    Window* w = Find(HandleOf(this));
    const int vk = VirtualKey(e->key());
    if (!w || !vk) return QWidget::keyPressEvent(e);
    UserKey(w, static_cast<UINT>(vk));
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    Window* w = Find(HandleOf(this));
    if (!w) return;
    // The window under the pointer (or the top-level one) asks first; a keyboard request has no point.
    QWidget* under = childAt(e->pos());
    while (under && !Find(HandleOf(under))) under = under->parentWidget();
    Window* target = under ? Find(HandleOf(under)) : w;
    const bool keyboard = e->reason() == QContextMenuEvent::Keyboard;
    const QPoint p = e->globalPos();
    Send(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(H(target)),
         keyboard ? -1 : static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()))));
  }
  void paintEvent(QPaintEvent*) override {
    Window* w = Find(HandleOf(this));
    if (w && w->kind == Kind::Plain && w->surface.width > 0) QPainter(this).drawImage(0, 0, SurfaceImage(w));
  }
};

// A window whose pixels the model draws (owner-drawn buttons, plain child windows); mouse buttons go
// to its procedure.
class SurfaceView : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (Window* w = Find(HandleOf(this)); w && w->surface.width > 0) QPainter(this).drawImage(0, 0, SurfaceImage(w));
  }
  void mousePressEvent(QMouseEvent* e) override { Mouse(e, WM_LBUTTONDOWN); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, WM_LBUTTONUP); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, WM_LBUTTONDBLCLK); }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, WM_MOUSEMOVE); }

 private:
  void Mouse(QMouseEvent* e, UINT msg) {
    Window* w = Find(HandleOf(this));
    if (!w || (e->button() != Qt::LeftButton && msg != WM_MOUSEMOVE)) return;
    const QPoint p = e->position().toPoint();
    Send(w, msg, (e->buttons() & Qt::LeftButton) ? 1 : 0,
         static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()))));
  }
};

// The values a track bar shows tick marks at: none with TBS_NOTICKS; else both ends, the ticks set
// with TBM_SETTIC and, with TBS_AUTOTICKS, one every TBM_SETTICFREQ.
std::vector<int> TickValues(const Window* w) {
  std::vector<int> out;
  if (w->style & TBS_NOTICKS) return out;
  const int lo = std::min(w->min, w->max), hi = std::max(w->min, w->max);
  out.push_back(lo);
  if (w->style & TBS_AUTOTICKS) {
    const int step = std::max(w->tickFreq, 1);
    for (int v = lo + step; v < hi; v += step) out.push_back(v);
  }
  for (int t : w->ticks)
    if (t > lo && t < hi) out.push_back(t);
  if (hi != lo) out.push_back(hi);
  return out;
}

// A track bar drawn as the platform draws it: a thin channel (a vertical one filled from its bottom, the
// loud end of a fader, up to the thumb), tick marks where the model has them, and a thumb the parent
// may draw itself.
class SliderView : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  void paintEvent(QPaintEvent*) override {
    Window* w = Find(HandleOf(this));
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QPainter p(this);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const bool vertical = orientation() == Qt::Vertical;
    // The channel runs through the thumb's middle.
    const int mid = vertical ? handle.center().x() : handle.center().y();
    QRect channel = vertical ? QRect(mid - 2, groove.top() + handle.height() / 2 - 2, 4, groove.height() - handle.height() + 4)
                             : QRect(groove.left() + handle.width() / 2 - 2, mid - 2, groove.width() - handle.width() + 4, 4);
    p.setPen(palette().color(QPalette::Dark));
    p.setBrush(palette().color(isEnabled() ? QPalette::Base : QPalette::Window));
    p.drawRect(channel.adjusted(0, 0, -1, -1));
    if (vertical && isEnabled()) {
      QRect fill(channel.left() + 1, handle.center().y(), channel.width() - 2, channel.bottom() - handle.center().y());
      p.fillRect(fill, palette().color(QPalette::Highlight));
    }
    if (w) {
      p.setPen(palette().color(QPalette::WindowText));
      const int span = (vertical ? groove.height() - handle.height() : groove.width() - handle.width());
      const bool before = tickPosition() == QSlider::TicksAbove || tickPosition() == QSlider::TicksBothSides;
      const bool after = tickPosition() == QSlider::TicksBelow || tickPosition() == QSlider::TicksBothSides;
      for (int v : TickValues(w)) {
        const int at = QStyle::sliderPositionFromValue(minimum(), maximum(), v, std::max(span, 0), opt.upsideDown) +
                       (vertical ? groove.top() + handle.height() / 2 : groove.left() + handle.width() / 2);
        const bool end = v == minimum() || v == maximum();
        const int len = end ? 4 : 3;
        if (vertical) {
          if (before) p.drawLine(handle.left() - 2 - len, at, handle.left() - 2, at);
          if (after) p.drawLine(handle.right() + 2, at, handle.right() + 2 + len, at);
        } else {
          if (before) p.drawLine(at, handle.top() - 2 - len, at, handle.top() - 2);
          if (after) p.drawLine(at, handle.bottom() + 2, at, handle.bottom() + 2 + len);
        }
      }
    }
    opt.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
    if (!w || !w->thumbDrawn) return;
    const RECT t = ThumbRect(w);
    p.fillRect(handle, palette().window());
    p.drawImage(handle, SurfaceImage(w).copy(QRect(t.left, t.top, t.right - t.left, t.bottom - t.top)));
  }
};

class StatusView : public QFrame {
 public:
  using QFrame::QFrame;
  std::vector<QLabel*> labels;
};

class SpinView : public QWidget {
 public:
  using QWidget::QWidget;
  QToolButton* up = nullptr;
  QToolButton* down = nullptr;
};

DWORD ButtonType(const Window* w) { return w->style & BS_TYPEMASK; }


// A person's moves of a track bar or scroll bar go to the model (TB_* and SB_* codes are the same
// numbers); the widget then shows the model's position: a track bar's own, and a scroll bar's only
// once its parent has moved it.
void ConnectSlider(QAbstractSlider* s, HWND h) {
  auto showModel = [s, h] {
    if (Window* c = Find(h); c && !s->isSliderDown()) {
      Syncing guard;
      s->setSliderPosition(c->pos);
    }
  };
  QObject::connect(s, &QAbstractSlider::actionTriggered, [h, s, showModel](int action) {
    if (g_syncing) return;
    Window* c = Find(h);
    if (!c) return;
    WORD code;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
      case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
      case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
      case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
      case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
      case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
      case QAbstractSlider::SliderMove: code = s->isSliderDown() ? SB_THUMBTRACK : SB_THUMBPOSITION; break;
      default: return;
    }
    UserScroll(c, code, s->sliderPosition());
    showModel();
  });
  QObject::connect(s, &QAbstractSlider::sliderReleased, [h, s, showModel] {
    if (g_syncing) return;
    if (Window* c = Find(h)) UserScroll(c, SB_THUMBPOSITION, s->sliderPosition());
    showModel();
  });
}

QWidget* MakeControl(Window* w, QWidget* parent) {
  const HWND h = H(w);
  switch (w->kind) {
    case Kind::Button: {
      switch (ButtonType(w)) {
        case BS_GROUPBOX:
          return new GroupView(parent);
        case BS_OWNERDRAW:
          return new SurfaceView(parent);
        case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE: {
          auto* b = new QCheckBox(parent);
          b->setTristate(ButtonType(w) == BS_3STATE || ButtonType(w) == BS_AUTO3STATE);
          QObject::connect(b, &QAbstractButton::clicked, [h] {
            if (g_syncing) return;
            if (Window* c = Find(h)) {
              UserClick(c);
              if (Find(h)) Sync(c, kState);  // the model decides the check mark
            }
          });
          return b;
        }
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: {
          auto* b = new QRadioButton(parent);
          b->setAutoExclusive(false);
          QObject::connect(b, &QAbstractButton::clicked, [h] {
            if (g_syncing) return;
            if (Window* c = Find(h)) {
              UserClick(c);
              if (Find(h)) Sync(c, kState);
            }
          });
          return b;
        }
        default: {
          auto* b = new QPushButton(parent);
          b->setAutoDefault(false);
          QObject::connect(b, &QAbstractButton::clicked, [h] {
            if (!g_syncing)
              if (Window* c = Find(h)) UserClick(c);
          });
          return b;
        }
      }
    }
    case Kind::Edit: {
      if (w->style & ES_MULTILINE) {
        auto* e = new QPlainTextEdit(parent);
        QObject::connect(e, &QPlainTextEdit::textChanged, [h, e] {
          if (!g_syncing)
            if (Window* c = Find(h)) UserTyped(c, e->toPlainText().toStdString());
        });
        return e;
      }
      auto* e = new QLineEdit(parent);
      if (w->style & ES_NUMBER) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
      QObject::connect(e, &QLineEdit::textEdited, [h](const QString& text) {
        if (!g_syncing)
          if (Window* c = Find(h)) UserTyped(c, text.toStdString());
      });
      return e;
    }
    case Kind::Static: {
      const DWORD type = w->style & SS_TYPEMASK;
      if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT) {
        auto* f = new QFrame(parent);
        f->setFrameShape(type == SS_ETCHEDHORZ ? QFrame::HLine : QFrame::VLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
      }
      auto* l = new QLabel(parent);
      l->setWordWrap(type != SS_ICON && type != SS_BITMAP);
      l->setAlignment((type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                      Qt::AlignTop);
      return l;
    }
    case Kind::ListBox: {
      auto* l = new QListWidget(parent);
      QObject::connect(l, &QListWidget::currentRowChanged, [h](int row) {
        if (!g_syncing)
          if (Window* c = Find(h)) UserSelect(c, row);
      });
      return l;
    }
    case Kind::ComboBox: {
      auto* c = new QComboBox(parent);
      QObject::connect(c, &QComboBox::activated, [h](int index) {
        if (!g_syncing)
          if (Window* w2 = Find(h)) UserSelect(w2, index);
      });
      return c;
    }
    case Kind::TrackBar: {
      auto* s = new SliderView((w->style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
      // The platform's vertical bars have their minimum at the top.
      if (w->style & TBS_VERT) s->setInvertedAppearance(true), s->setInvertedControls(true);
      // The side of the ticks (TBS_TOP and TBS_LEFT are the same bit) sets where the thumb sits.
      if (!(w->style & TBS_NOTICKS))
        s->setTickPosition((w->style & TBS_BOTH) ? QSlider::TicksBothSides
                           : (w->style & kTicksBefore) ? QSlider::TicksAbove : QSlider::TicksBelow);
      ConnectSlider(s, h);
      return s;
    }
    case Kind::ScrollBar: {
      auto* s = new QScrollBar((w->style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
      ConnectSlider(s, h);
      return s;
    }
    case Kind::UpDown: {
      auto* v = new SpinView(parent);
      v->up = new QToolButton(v);
      v->down = new QToolButton(v);
      const bool horizontal = (w->style & UDS_HORZ) != 0;
      v->up->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
      v->down->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
      QObject::connect(v->up, &QToolButton::clicked, [h] {
        if (Window* c = Find(h)) UserSpin(c, +1);
      });
      QObject::connect(v->down, &QToolButton::clicked, [h] {
        if (Window* c = Find(h)) UserSpin(c, -1);
      });
      return v;
    }
    case Kind::StatusBar: {
      auto* s = new StatusView(parent);
      s->setFrameShape(QFrame::StyledPanel);
      return s;
    }
    case Kind::ToolTip:
      return nullptr;  // tools show as their widgets' tooltips
    default:
      return new SurfaceView(parent);
  }
}

void LayOutStatus(Window* w, StatusView* s) {
  const size_t n = w->simple ? 1 : w->parts.size();
  while (s->labels.size() < n) s->labels.push_back(new QLabel(s));
  const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  for (size_t i = 0; i < s->labels.size(); ++i) {
    QLabel* l = s->labels[i];
    if (i >= n) {
      l->hide();
      continue;
    }
    const int left = w->simple || i == 0 ? 0 : w->parts[i - 1];
    const int right = w->simple || w->parts[i] < 0 ? width : w->parts[i];
    l->setGeometry(left + 2, 1, std::max(right - left - 4, 0), height - 2);
    l->setText(QString::fromStdString(w->simple ? w->simpleText : w->partTexts[i]));
    l->show();
  }
}

void LayOutSpin(Window* w, SpinView* v) {
  const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  if (w->style & UDS_HORZ) {
    v->down->setGeometry(0, 0, width / 2, height);
    v->up->setGeometry(width / 2, 0, width - width / 2, height);
  } else {
    v->up->setGeometry(0, 0, width, height / 2);
    v->down->setGeometry(0, height / 2, width, height - height / 2);
  }
}

}  // namespace

QString Visible(const std::string& text) {
  QString out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += QChar(static_cast<unsigned char>(text[i]));
  }
  return QString::fromUtf8(out.toLatin1());
}

QImage IconImage(HICON icon) {
  Icon* i = FindIcon(icon);
  if (!i) return {};
  return QImage(reinterpret_cast<const uchar*>(i->argb.data()), i->width, i->height, i->width * 4,
                QImage::Format_ARGB32)
      .copy();
}

namespace {
// A control a person gives the focus to (a click, Qt's Tab) has it in the model too: the
// dialog's default button and Enter follow it.
class FocusWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::FocusIn && !g_syncing)
      if (auto* v = qobject_cast<QWidget*>(watched))
        if (Window* w = Find(HandleOf(v)); w && GetFocus() != H(w)) UserFocus(w);
    return false;
  }
};
}  // namespace

QWidget* MakeView(Window* w) {
  if (ViewOf(w)) return ViewOf(w);
  QWidget* v = nullptr;
  if (!w->parent) {
    Window* owner = Find(w->owner);
    QWidget* ownerView = owner ? ViewOf(owner) : nullptr;
    v = new TopView(ownerView, ownerView ? Qt::Dialog : Qt::Window);
  } else {
    QWidget* parentView = ViewOf(w->parent);
    if (!parentView) return nullptr;
    v = MakeControl(w, parentView);
    static FocusWatch* focusWatch = new FocusWatch;  // for the process's life
    if (v) v->installEventFilter(focusWatch);
  }
  if (!v) return nullptr;
  v->setProperty("vantorHwnd", QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<std::uintptr_t>(H(w)))));
  w->view = v;
  for (Window* c : w->children) MakeView(c);
  Sync(w, ~0u);
  // Group boxes lie under the controls they frame.
  if (w->kind == Kind::Button && ButtonType(w) == BS_GROUPBOX) v->lower();
  // A picture set before the view was made has its size now.
  if (w->image) Sync(w, kImage);
  return v;
}

namespace {
void ForgetViews(Window* w) {
  for (Window* c : w->children) ForgetViews(c);
  if (QWidget* v = ViewOf(w)) v->setProperty("vantorHwnd", QVariant());
  w->view = nullptr;
}
}  // namespace

void DropViews(Window* w) {
  QWidget* v = ViewOf(w);
  ForgetViews(w);
  if (!v) return;
  // Deleted later: the widget may be inside one of its own signals (a button whose click destroys it).
  v->hide();
  v->deleteLater();
}

void Sync(Window* w, unsigned what) {
  QWidget* v = ViewOf(w);
  if (!v) {
    if (w->parent && ViewOf(w->parent)) MakeView(w);  // a window made after its top-level was shown
    return;
  }
  Syncing guard;
  const QString text = Visible(w->text);
  if (what & kGeometry) {
    const QRect r(w->rect.left, w->rect.top, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    if (w->parent) {
      v->setGeometry(r);
    } else {
      v->move(r.topLeft());
      v->setFixedSize(r.size());
    }
    if (auto* s = dynamic_cast<StatusView*>(v)) LayOutStatus(w, s);
    if (auto* s = dynamic_cast<SpinView*>(v)) LayOutSpin(w, s);
  }
  if (what & (kText | kStyle)) {
    if (!w->parent) v->setWindowTitle(QString::fromStdString(w->text));
    else if (auto* b = dynamic_cast<QAbstractButton*>(v)) {
      b->setText(QString::fromStdString(w->text));
      // The default push button is drawn as such; Enter reaches it through the model.
      if (auto* push = dynamic_cast<QPushButton*>(b)) push->setDefault(ButtonType(w) == BS_DEFPUSHBUTTON);
    }
    else if (auto* g = dynamic_cast<GroupView*>(v)) g->title = text, g->setAccessibleName(text), g->update();
    else if (auto* l = dynamic_cast<QLabel*>(v); l && !w->image) {
      const DWORD type = w->style & SS_TYPEMASK;
      l->setText(type == SS_ICON || type == SS_BITMAP ? QString() : text);  // the text names the picture
    }
    else if (auto* e = dynamic_cast<QLineEdit*>(v)) {
      e->setMaxLength(std::max<int>(e->maxLength(), static_cast<int>(w->text.size())));
      if (e->text().toStdString() != w->text) e->setText(QString::fromStdString(w->text));
      e->setReadOnly(w->style & ES_READONLY);
      // The limit holds typing only: text set by code may be longer.
      e->setMaxLength(std::max<int>(w->limit ? static_cast<int>(w->limit) : 32767, static_cast<int>(w->text.size())));
      e->setAlignment((w->style & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
    } else if (auto* p = dynamic_cast<QPlainTextEdit*>(v)) {
      if (p->toPlainText().toStdString() != w->text) p->setPlainText(QString::fromStdString(w->text));
      p->setReadOnly(w->style & ES_READONLY);
    } else if (auto* s = dynamic_cast<StatusView*>(v)) {
      LayOutStatus(w, s);
    }
  }
  if (what & (kItems | kState)) {
    if (auto* l = dynamic_cast<QListWidget*>(v)) {
      if (what & kItems) {
        l->clear();
        const bool checks = w->kind == Kind::ListBox && (w->style & LBS_CHECKLIST) == LBS_CHECKLIST;
        for (size_t i = 0; i < w->items.size(); ++i) {
          auto* item = new QListWidgetItem(QString::fromStdString(w->items[i]), l);
          // A check list's boxes show the model's checks; a click on the row is the dialog's to handle.
          if (checks) item->setCheckState(w->itemChecks[i] == BST_CHECKED ? Qt::Checked : Qt::Unchecked);
        }
      }
      l->setCurrentRow(w->cursel);
      if (w->cursel < 0) l->clearSelection();
    } else if (auto* c = dynamic_cast<QComboBox*>(v)) {
      if (what & kItems) {
        c->clear();
        for (auto& s : w->items) c->addItem(QString::fromStdString(s));
      }
      c->setCurrentIndex(w->cursel);
    }
  }
  if (what & kState) {
    if (auto* cb = dynamic_cast<QCheckBox*>(v))
      cb->setCheckState(w->check == BST_CHECKED ? Qt::Checked : w->check == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
    else if (auto* rb = dynamic_cast<QRadioButton*>(v)) rb->setChecked(w->check == BST_CHECKED);
  }
  if (what & (kRange | kState)) {
    if (auto* s = dynamic_cast<QAbstractSlider*>(v)) {
      s->setRange(std::min(w->min, w->max), std::max(w->min, w->max));
      if (auto* slider = dynamic_cast<QSlider*>(v)) {
        slider->setTickInterval(w->tickFreq);
        slider->setPageStep(w->page > 0 ? w->page : std::max(1, (w->max - w->min) / 5));
        slider->setSingleStep(w->line);
      } else {
        s->setPageStep(std::max(w->page, 1));
      }
      s->setSliderPosition(w->pos);
      s->setValue(w->pos);
    }
  }
  if (what & kEnabled) v->setEnabled(!(w->style & WS_DISABLED));
  if ((what & kVisible) && w->parent) v->setVisible((w->style & WS_VISIBLE) != 0);
  if (what & kImage) {
    if (auto* l = dynamic_cast<QLabel*>(v); l && w->image) {
      QImage picture = IconImage(w->image);
      // A bitmap larger than its control is shrunk to it, keeping its shape; nothing is cut.
      const QSize room(w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
      if ((w->style & SS_TYPEMASK) == SS_BITMAP && (picture.width() > room.width() || picture.height() > room.height()) &&
          !room.isEmpty())
        picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      l->setAlignment(Qt::AlignCenter);
      l->setPixmap(QPixmap::fromImage(picture));
    }
    if (!w->parent && w->icons[1]) v->setWindowIcon(QIcon(QPixmap::fromImage(IconImage(w->icons[1]))));
  }
  if (what & (kSurface | kState)) v->update();
  if (what & kTools) v->setToolTip(QString::fromStdString(ToolTipTextFor(H(w))));
  if ((what & kFocus) && GetFocus() == H(w)) {
    // As SetFocus does on Windows, the focus makes its top-level window the active one.
    if (QWidget* top = v->window(); top->isVisible() && QApplication::activeWindow() != top) top->activateWindow();
    v->setFocus(Qt::OtherFocusReason);
  }
  if ((what & kStyle) && !w->parent) {
    const bool top = (w->exStyle & WS_EX_TOPMOST) != 0;
    if (v->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
      const bool shown = v->isVisible();
      v->setWindowFlag(Qt::WindowStaysOnTopHint, top);  // hides the window
      if (shown) v->show();
    }
  }
}

}  // namespace vantor::gui::qt
