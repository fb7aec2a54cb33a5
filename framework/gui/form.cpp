#include "framework/gui/form.h"

#include <QAbstractButton>
#include <QTabWidget>
#include <QTabBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyle>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QGroupBox>
#include <QCheckBox>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScreen>
#include <QVariant>

#include <algorithm>
#include <cctype>

#include "framework/app_services.h"
#include "framework/gui/draw_grid.h"
#include "framework/gui/label.h"
#include "framework/gui/window_stacking.h"
#include "framework/process_utils.h"
#include "platform/gui/qt/file_dialog_fit.h"
#include "platform/win/message.h"
#include "platform/win/system.h"

namespace {
std::int32_t gLiving = 0;
std::vector<const aForm*> gHelpers;  // the living ones
QFont* gDefaultFont = nullptr;

QString Q(aStrd s) { return QString::fromLocal8Bit(s.p, s.Length()); }
std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }

// ---- texts of plain Qt components ---------------------------------------------------------------
class TitleText : public aFormTextTarget {
 public:
  explicit TitleText(QWidget* w) : w_(w) {}
  Kind FormTextKind() const override { return kControl; }
  std::string GetFormText() const override { return w_ ? S(w_->windowTitle()) : std::string(); }
  void SetFormText(aStrd t) override {
    if (w_) w_->setWindowTitle(Q(t));
  }

 private:
  QPointer<QWidget> w_;
};

template <typename W>
class ControlText : public aFormTextTarget {
 public:
  explicit ControlText(W* w) : w_(w) {}
  Kind FormTextKind() const override { return kControl; }
  std::string GetFormText() const override { return w_ ? S(w_->text()) : std::string(); }
  void SetFormText(aStrd t) override {
    if (w_) w_->setText(Q(t));
  }
  std::string GetHint() const override { return w_ ? S(w_->toolTip()) : std::string(); }
  void SetHint(aStrd t) override {
    if (w_) w_->setToolTip(Q(t));
  }
  void SetEnabled(bool e) override {
    if (w_) w_->setEnabled(e);
  }

 private:
  QPointer<W> w_;
};

class MenuItemText : public aFormTextTarget {
 public:
  explicit MenuItemText(QAction* a) : a_(a) {}
  Kind FormTextKind() const override { return kMenuItem; }
  std::string GetFormText() const override { return a_ ? S(a_->text()) : std::string(); }
  void SetFormText(aStrd t) override {
    if (a_) a_->setText(Q(t));
  }
  std::string GetHint() const override { return a_ ? S(a_->statusTip()) : std::string(); }
  void SetHint(aStrd t) override {
    if (a_) a_->setStatusTip(Q(t));
  }
  void SetEnabled(bool e) override {
    if (a_) a_->setEnabled(e);
  }

 private:
  QPointer<QAction> a_;
};

// The filter in the program's form: description|masks pairs joined by "|".
void SetDialogFilter(QFileDialog* d, const std::string& filter) {
  d->setProperty("vantorFilter", QString::fromStdString(filter));
  QStringList parts = QString::fromLocal8Bit(filter.c_str()).split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList masks = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& m : masks)
      if (m.trimmed() == "*.*") m = "*";  // every file, with or without an extension
    filters << parts[i] + " (" + masks.join(' ') + ")";
  }
  d->setNameFilters(filters);
}

class DialogText : public aFormTextTarget {
 public:
  explicit DialogText(QFileDialog* d) : d_(d) {}
  Kind FormTextKind() const override { return kOpenDialog; }
  std::string GetFormText() const override {
    return d_ ? d_->property("vantorFilter").toString().toLocal8Bit().toStdString() : std::string();
  }
  void SetFormText(aStrd t) override {
    if (d_) SetDialogFilter(d_, t.Str());
  }

 private:
  QPointer<QFileDialog> d_;
};

// Components of a form in creation order, not looking inside other windows.
void Components(QObject* parent, std::vector<QObject*>& out) {
  for (QObject* o : parent->children()) {
    out.push_back(o);
    auto* w = qobject_cast<QWidget*>(o);
    if (w && w->isWindow()) continue;
    Components(o, out);
  }
}

bool Sizeable(const QWidget* f) {
  return f->minimumSize() != f->maximumSize() && !f->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

bool HasBorderIcon(const QWidget* f, Qt::WindowType hint) {
  Qt::WindowFlags flags = f->windowFlags();
  if (flags.testFlag(Qt::CustomizeWindowHint)) return flags.testFlag(hint);
  return f->windowType() == Qt::Window || flags.testFlag(hint);
}

QSize ScreenSize() {
  if (QScreen* s = QGuiApplication::primaryScreen()) return s->size();
  return QSize(1024, 768);
}

std::int32_t SideOf(TAlign a) {
  switch (a) {
    case alLeft: return 1;
    case alTop: return 2;
    case alRight: return 3;
    case alBottom: return 4;
    default: return 0;
  }
}

TAlign AlignOfSide(std::int32_t side) {
  switch (side) {
    case 1: return alLeft;
    case 2: return alTop;
    case 3: return alRight;
    case 4: return alBottom;
    default: return alNone;
  }
}
}  // namespace

// ---- helpers ------------------------------------------------------------------------------------------
std::int32_t PercentOf(std::int32_t a, std::int32_t b) {
  if (b < 1) b = 1;
  return (std::min(a, b) * 100 + b / 2) / b;
}

std::int32_t FromPercent(std::int32_t p, std::int32_t a) { return (p * a + 50) / 100; }

aFontSpec ParseFontText(aStrd text) {
  aFontSpec spec;
  std::string t = text.Str();
  std::size_t i = 0, n = t.size();
  auto blanks = [&] {
    while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
  };
  auto comma = [&] {
    blanks();
    if (i < n && t[i] == ',') {
      ++i;
      blanks();
      return true;
    }
    return false;
  };
  auto word = [&](const char* w) {
    std::size_t len = std::char_traits<char>::length(w);
    if (i + len > n) return false;
    for (std::size_t k = 0; k < len; ++k)
      if (std::tolower(static_cast<unsigned char>(t[i + k])) != std::tolower(static_cast<unsigned char>(w[k])))
        return false;
    i += len;
    return true;
  };
  auto number = [&](std::int32_t def) {
    std::size_t start = i;
    std::int64_t v = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) {
      if (v < 100000) v = v * 10 + (t[i] - '0');
      ++i;
    }
    return i == start ? def : static_cast<std::int32_t>(v);
  };
  blanks();
  if (i < n && t[i] == '"') {
    ++i;
    while (i < n) {
      if (t[i] == '"') {
        if (i + 1 < n && t[i + 1] == '"') {
          spec.name += '"';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      spec.name += t[i++];
    }
  } else {
    while (i < n && t[i] != ',') ++i;  // an unquoted name reads as empty
  }
  if (!comma()) return spec;
  spec.size = Limit(number(8), 4, 100);
  if (!comma()) return spec;
  if (word("ch")) {
    spec.charset = Limit(number(1), 0, 255);
    if (!comma()) return spec;
  }
  if (word("Bold")) {
    spec.bold = true;
    blanks();
  }
  if (word("Italic")) spec.italic = true;
  return spec;
}

std::string FontText(const aFontSpec& spec) {
  std::string out = "\"";
  for (char c : spec.name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  out += "\", " + std::to_string(spec.size) + ", ch" + std::to_string(spec.charset);
  if (spec.bold) out += spec.italic ? ", Bold Italic" : ", Bold";
  else if (spec.italic) out += ", Italic";
  return out;
}

void RedockParent(QWidget* parent, TAlign align) {
  if (!parent || align == alNone || align == alClient) return;
  std::vector<QWidget*> children;
  for (QObject* o : parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) children.push_back(w);
  TAlign current = alNone;
  for (QWidget* w : children) {
    TAlign a = AlignOf(w);
    if (a == alTop || a == alBottom || a == alLeft || a == alRight) {
      current = a;
      break;
    }
  }
  if (current == align || current == alNone) return;
  auto key = [current](QWidget* w) {
    switch (current) {
      case alTop: return w->y();
      case alBottom: return -w->y();
      case alLeft: return w->x();
      default: return -w->x();
    }
  };
  std::vector<QWidget*> list;
  int splitters = 0;
  const bool oldAcross = current == alLeft || current == alRight;
  for (QWidget* w : children) {
    if (AlignOf(w) != current) continue;
    auto at = std::find_if(list.begin(), list.end(), [&](QWidget* c) { return key(c) >= key(w); });
    list.insert(at, w);
    if (dynamic_cast<TSplitter*>(w)) splitters += oldAcross ? w->width() : w->height();
  }
  if (list.empty()) return;
  SuspendAlignment(parent);
  const bool newAcross = align == alLeft || align == alRight;
  const QRect client = parent->rect();
  int oldExtent = std::max(1, (oldAcross ? client.width() : client.height()) - splitters);
  int newExtent = (newAcross ? client.width() : client.height()) - splitters;
  int left = client.left(), top = client.top(), right = client.left() + client.width(),
      bottom = client.top() + client.height();
  for (QWidget* w : list) {
    int size = oldAcross ? w->width() : w->height();
    if (!dynamic_cast<TSplitter*>(w)) size = (size * newExtent + oldExtent / 2) / oldExtent;
    switch (align) {
      case alTop:
        w->setGeometry(left, top, right - left, size);
        top += size;
        break;
      case alBottom:
        w->setGeometry(left, bottom - size, right - left, size);
        bottom -= size;
        break;
      case alLeft:
        w->setGeometry(left, top, size, bottom - top);
        left += size;
        break;
      default:
        w->setGeometry(right - size, top, size, bottom - top);
        right -= size;
        break;
    }
    SetAlign(w, alNone);
    SetAlign(w, align);
    if (auto* s = dynamic_cast<TSplitter*>(w))
      s->setCursor(newAcross ? Qt::SplitHCursor : Qt::SplitVCursor);
  }
  ResumeAlignment(parent);
}

namespace {
// A size that the scale moves is derived, at every change, from its base: the
// size it had when the scale last found it changed by someone else, and the
// scale of that moment. Rescaling the rounded result of the last change
// instead would drift: 80 % and back would not give the designed size.
// A widget keeps its bases in properties: triples of base, base scale and the
// size the last change gave.
class ScaledSizes {
 public:
  ScaledSizes(QObject* owner, const char* name) : owner_(owner), name_(name) {
    values_ = owner->property(name).value<QList<int>>();
  }
  ~ScaledSizes() { owner_->setProperty(name_, QVariant::fromValue(values_)); }
  ScaledSizes(const ScaledSizes&) = delete;
  ScaledSizes& operator=(const ScaledSizes&) = delete;

  // Size number `index`, now `current`, at the new scale num of the old den.
  int Follow(int index, int current, int num, int den) {
    const qsizetype at = static_cast<qsizetype>(index) * 3;
    if (values_.size() < at + 3) values_.resize(at + 3, -1);
    if (values_[at + 1] <= 0 || current != values_[at + 2]) {
      values_[at] = current;
      values_[at + 1] = den;
    }
    values_[at + 2] = MulDiv(values_[at], num, values_[at + 1]);
    return values_[at + 2];
  }

 private:
  QObject* owner_;
  const char* name_;
  QList<int> values_;
};
}  // namespace

namespace {
// One widget's position, size, own font and grid columns and rows.
void ScaleWidget(QWidget* w, int num, int den) {
  ScaledSizes own(w, "vantorScaledSizes");
  QRect g = w->geometry();
  w->setGeometry(own.Follow(0, g.x(), num, den), own.Follow(1, g.y(), num, den),
                 own.Follow(2, g.width(), num, den), own.Follow(3, g.height(), num, den));
  if (w->testAttribute(Qt::WA_SetFont) && w->font().pointSize() > 0) {
    QFont f = w->font();
    f.setPointSize(std::max(1, own.Follow(4, f.pointSize(), num, den)));
    w->setFont(f);
  }
  if (auto* grid = qobject_cast<TADrawGrid*>(w)) {
    // A grid's columns and rows scale with it (the defaults first: setting them resets every size).
    std::vector<int> widths, heights;
    for (int c = 0; c < grid->ColCount(); ++c) widths.push_back(grid->ColWidth(c));
    for (int r = 0; r < grid->RowCount(); ++r) heights.push_back(grid->RowHeight(r));
    grid->SetDefaultColWidth(own.Follow(5, grid->horizontalHeader()->defaultSectionSize(), num, den));
    grid->SetDefaultRowHeight(own.Follow(6, grid->verticalHeader()->defaultSectionSize(), num, den));
    ScaledSizes columns(grid, "vantorScaledColumns"), rows(grid, "vantorScaledRows");
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
      grid->SetColWidth(c, columns.Follow(c, widths[c], num, den));
    for (int r = 0; r < static_cast<int>(heights.size()); ++r)
      grid->SetRowHeight(r, rows.Follow(r, heights[r], num, den));
  }
  if (w->metaObject()->indexOfMethod("ScaleChanged()") >= 0)
    QMetaObject::invokeMethod(w, "ScaleChanged", Qt::DirectConnection);
}
}  // namespace

void ScaleChildren(QWidget* widget, int num, int den) {
  for (QObject* o : widget->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow()) continue;
    // Inside out: a parent that realigns when it is resized then places children already scaled.
    ScaleChildren(w, num, den);
    ScaleWidget(w, num, den);
  }
}

namespace {
// Whether a caption shows whole at the font its control has from its window (a small scale gives the
// controls less room than their font): Qt's own captioned controls, where the style lays the caption
// out, a group box's title as far as its controls lie inside its frame, and the framework's labels.
QString Caption(QString text) { return text.remove('&'); }

bool CaptionFits(QWidget* w) {
  const QFontMetrics fm = w->fontMetrics();
  if (auto* label = qobject_cast<TALabel*>(w)) return label->CaptionFits();
  if (auto* box = qobject_cast<QGroupBox*>(w)) {
    int top = box->height();
    for (QWidget* c : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (c->isVisibleTo(box)) top = std::min(top, c->y());
    return box->contentsRect().top() <= top && fm.horizontalAdvance(box->title()) + fm.height() <= box->width();
  }
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
    return static_cast<QAbstractButton*>(w)->text().isEmpty() || w->sizeHint().width() <= w->width();
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                       b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    return b->text().isEmpty() || fm.horizontalAdvance(Caption(b->text())) + 2 * margin <= b->width();
  }
  if (auto* l = qobject_cast<QLabel*>(w))
    return l->wordWrap() || l->text().isEmpty() || l->textFormat() == Qt::RichText ||
           fm.horizontalAdvance(Caption(l->text())) <= l->contentsRect().width();
  return true;
}

// Shown with its window, now or once its page is chosen: nothing between it and the form is hidden
// but a page of a tab strip.
bool ShownWith(const QWidget* w, const QWidget* form) {
  for (; w && w != form; w = w->parentWidget())
    if (w->isHidden() && !qobject_cast<const QStackedWidget*>(w->parentWidget())) return false;
  return w == form;
}

// A group box's frame runs through the middle of its title, as the window library's group boxes
// do: its controls, placed for a frame below the title at 100 %, keep clear of the line at every
// scale (the title's font is larger beside them below 100 %).
class TitleInTheFrame : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox))
      return QProxyStyle::subControlRect(control, option, part, widget);
    const QFontMetrics& fm = box->fontMetrics;
    const int line = box->text.isEmpty() ? 0 : fm.height() / 2;
    const QRect frame = box->rect.adjusted(0, line, 0, 0);
    switch (part) {
      case SC_GroupBoxFrame: return frame;
      case SC_GroupBoxContents: return frame.adjusted(3, box->text.isEmpty() ? 3 : fm.height() - line + 1, -3, -3);
      case SC_GroupBoxLabel:
        return box->text.isEmpty() ? QRect()
                                   : QRect(8, 0, std::min(fm.horizontalAdvance(box->text) + 4, std::max(0, box->rect.width() - 10)),
                                           fm.height());
      default: return QProxyStyle::subControlRect(control, option, part, widget);
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
                          const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox))
      return QProxyStyle::drawComplexControl(control, option, p, widget);
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    // An etched line (the style's own frame keeps a check box's height below the title, whatever the font).
    const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget).adjusted(0, 0, -2, -2);
    p->save();
    p->setClipRegion(QRegion(box->rect) - label);
    p->setPen(box->palette.color(QPalette::Mid));
    p->drawRect(frame);
    p->setPen(box->palette.color(QPalette::Light));
    p->drawRect(frame.translated(1, 1));
    p->restore();
    if (!label.isEmpty())
      proxy()->drawItemText(p, label.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                            box->palette, box->state & State_Enabled, box->text, QPalette::WindowText);
  }
};

// The form's captions drawn in its font: group boxes with their title in their frame, tab strips that
// scroll where the pages' names have no room at that font. Every caption at the window's font (its page
// text), which is `nominal`, or the largest smaller one (down to two thirds) at which every caption of
// the form shows whole: no caption is drawn smaller than the rest. A font the program set itself on a
// control is left as it is.
void FitFontOf(QWidget* form, const QFont& nominal) {
  // Laid out as it will be shown (a window not shown yet lays its aligned controls out when it is),
  // the form first, each control before those inside it.
  QList<QWidget*> laidOut = form->findChildren<QWidget*>();
  laidOut.prepend(form);
  for (QWidget* w : laidOut)
    if (w->window() == form && w->testAttribute(Qt::WA_PendingResizeEvent)) {
      w->setAttribute(Qt::WA_PendingResizeEvent, false);
      QResizeEvent e(w->size(), QSize());
      QApplication::sendEvent(w, &e);
    }
  std::vector<QWidget*> captions;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (w->window() != form) continue;
    if (qobject_cast<QGroupBox*>(w)) {
      static QPointer<QStyle> titled;
      if (!titled) {
        titled = new TitleInTheFrame();
        titled->setParent(qApp);
      }
      if (w->style() != titled) w->setStyle(titled);
    }
    if (auto* pages = qobject_cast<QTabWidget*>(w)) {
      pages->tabBar()->setUsesScrollButtons(true);
      pages->tabBar()->setElideMode(Qt::ElideNone);
      continue;
    }
    if (w->testAttribute(Qt::WA_SetFont) || !ShownWith(w, form)) continue;
    if (qobject_cast<QGroupBox*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ||
        qobject_cast<QPushButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<TALabel*>(w))
      captions.push_back(w);
  }
  form->setFont(nominal);
  if (nominal.pointSizeF() <= 0) return;
  const auto fit = [&] { return std::all_of(captions.begin(), captions.end(), CaptionFits); };
  const qreal least = nominal.pointSizeF() * 2 / 3;
  QFont f = nominal;
  while (!fit() && f.pointSizeF() > least + 0.01) {
    f.setPointSizeF(std::max(least, f.pointSizeF() - 0.5));
    form->setFont(f);
  }
}
}  // namespace

// ---- the helper ------------------------------------------------------------------------------------------
class aForm::Filter : public QObject {
 public:
  explicit Filter(aForm* helper) : helper_(helper) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != helper_->form_) return false;
    // The form's own show and resize handling still runs: the event goes on.
    if (e->type() == QEvent::Show) helper_->OnShow();
    if (e->type() == QEvent::Resize) helper_->OnResize();
    if (e->type() == QEvent::WindowStateChange) helper_->OnStateChange();
    if (e->type() == QEvent::Move || e->type() == QEvent::Show || e->type() == QEvent::Resize) helper_->NoteStanding();
    return false;
  }

 private:
  aForm* helper_;
};

std::int32_t aForm::LivingHelpers() { return gLiving; }
const QFont* aForm::DefaultFont() { return gDefaultFont; }

aForm::aForm(QWidget* form) : form_(form) {
  aClApp* app = aClApp::Instance();
  ++gLiving;
  filter_ = std::make_unique<Filter>(this);
  form->installEventFilter(filter_.get());
  EnableChildAlignment(form);
  if (!gDefaultFont) gDefaultFont = new QFont(form->font());  // kept for the program's life

  aClRoot::Instance().stopObservers.Add(StopObserver, this);
  app->Language.node->changes.Append(LanguageChanged, this);
  app->Scale.node->changes.Append(ScaleChanged, this);
  app->Font.node->changes.Append(FontChanged, this);
  gHelpers.push_back(this);
  // A screen whose size or panels change may change the scale the form fits at.
  for (QScreen* screen : QGuiApplication::screens()) {
    QObject::connect(screen, &QScreen::availableGeometryChanged, filter_.get(), [this] { ApplyScale(); });
  }

  scale_ = 100;
  design_ = given_ = form->size();
  ApplyScale();
  ApplyFont();
  if (!app->MainForm()) app->SetMainForm(form);

  std::string name = S(form->objectName());
  formKey_.Create(app->SettingsRoot, aStrd(name), nullptr, clKey);
  QRect g = form->geometry();
  std::int32_t state = form->isMinimized() ? 1 : form->isMaximized() ? 2 : 0;
  position_.Create(formKey_, "Position",
                   new aClArray(g.x(), g.y(), g.x() + g.width(), g.y() + g.height(), state, form->isVisible() ? 1 : 0),
                   clSaveUser);

  BindText(std::make_unique<TitleText>(form));
  std::vector<QObject*> components;
  Components(form, components);
  for (QObject* o : components) BindComponent(o);

  app->LoadKey(formKey_.node);
  RestorePlacement();
  for (const aHeaderEntry& h : headers_) RestoreHeader(h);
  Retranslate();
}

aForm::~aForm() {
  StoreAndDetach();
  if (aClApp* app = aClApp::Instance()) {
    app->RemoveMessageHooks(this);
    if (app->MainForm() == form_.data() || !app->MainForm()) app->SetMainForm(nullptr);
  }
  for (const aSplitEntry& s : splitters_)
    if (s.splitter) s.splitter->OnMoved = nullptr;
  if (form_) form_->removeEventFilter(filter_.get());
  gHelpers.erase(std::remove(gHelpers.begin(), gHelpers.end(), this), gHelpers.end());
  --gLiving;
  if (gLiving == 0 && aClRoot::Instance().Started()) ShutdownSettings();
}

void aForm::BindText(std::unique_ptr<aFormTextTarget> adapter) {
  adapters_.push_back(std::move(adapter));
  BindText(adapters_.back().get());
}

void aForm::BindText(aFormTextTarget* target) {
  aCtlEntry e;
  if (BindFormText(e, target)) texts_.push_back(e);
}

void aForm::BindComponent(QObject* o) {
  if (auto* own = dynamic_cast<aFormTextTarget*>(o)) {
    BindText(own);
  } else if (auto* label = qobject_cast<QLabel*>(o)) {
    BindText(std::make_unique<ControlText<QLabel>>(label));
  } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
    BindText(std::make_unique<ControlText<QAbstractButton>>(button));
  } else if (auto* action = qobject_cast<QAction*>(o)) {
    BindText(std::make_unique<MenuItemText>(action));
  } else if (auto* dialog = qobject_cast<QFileDialog*>(o)) {
    // Its filter, and its title as any window's.
    BindText(std::make_unique<DialogText>(dialog));
    BindText(std::make_unique<TitleText>(dialog));
  }
  if (auto* h = dynamic_cast<THeaderControl*>(o))
    BindHeader(h);
  else if (auto* s = dynamic_cast<TSplitter*>(o))
    BindSplitter(s);
}

void aForm::BindTexts(QObject* root) {
  // Made at the designed size: brought to the scale the form is shown at.
  if (auto* w = qobject_cast<QWidget*>(root); w && !w->isWindow() && scale_ != 100) {
    ScaleChildren(w, scale_, 100);
    ScaleWidget(w, scale_, 100);
    if (w->parentWidget()) RealignChildren(w->parentWidget());
  }
  const std::size_t first = texts_.size();
  std::vector<QObject*> components{root};
  Components(root, components);
  for (QObject* o : components) BindComponent(o);
  for (std::size_t i = first; i < texts_.size(); ++i) ApplyFormText(texts_[i]);
  FitFont();
}

void aForm::BindSplitter(TSplitter* s) {
  std::int32_t side = SideOf(AlignOf(s));
  QWidget* partner = side ? s->Partner() : nullptr;
  if (!partner) return;
  aSplitEntry e;
  e.node.CreateArray(formKey_, aStrd(S(s->objectName())), clSaveUser);
  e.splitter = s;
  e.partner = partner;
  s->OnMoved = [this](TSplitter* moved) {
    for (const aSplitEntry& entry : splitters_)
      if (entry.splitter == moved) StoreSplitter(entry);
  };
  splitters_.push_back(e);
  StoreSplitter(e);
}

void aForm::StoreSplitter(const aSplitEntry& e) {
  if (!e.splitter || !e.partner) return;
  QWidget* parent = e.splitter->parentWidget();
  std::int32_t side = SideOf(AlignOf(e.splitter));
  bool across = side == 1 || side == 3;
  std::int32_t percent = PercentOf(across ? e.partner->width() : e.partner->height(),
                                   across ? parent->width() : parent->height());
  aClEntry node = e.node;
  node.SetItems(side, percent);
}

void aForm::RestoreSplitter(const aSplitEntry& e) {
  if (!e.splitter || !e.partner) return;
  std::int32_t side = e.node.GetItem(0), percent = e.node.GetItem(1);
  TAlign wanted = AlignOfSide(side);
  QWidget* parent = e.splitter->parentWidget();
  if (wanted != AlignOf(e.splitter)) RedockParent(parent, wanted);
  if (side % 2 == 1)
    e.partner->resize(FromPercent(percent, parent->width()), e.partner->height());
  else
    e.partner->resize(e.partner->width(), FromPercent(percent, parent->height()));
  RealignChildren(parent);
}

void aForm::ApplySplitters() {
  if (busy_) return;
  busy_ = true;
  for (const aSplitEntry& e : splitters_) RestoreSplitter(e);
  busy_ = false;
}

void aForm::BindHeader(THeaderControl* h) {
  aHeaderEntry e;
  e.node.CreateArray(formKey_, aStrd(S(h->objectName())), clSaveUser);
  e.header = h;
  headers_.push_back(e);
  StoreHeader(e);
}

void aForm::StoreHeader(const aHeaderEntry& e) {
  if (!e.header) return;
  aClEntry node = e.node;
  node.SetCount(e.header->SectionCount());
  for (int i = 0; i < e.header->SectionCount(); ++i) node.SetItem(i, e.header->SectionWidth(i));
}

void aForm::RestoreHeader(const aHeaderEntry& e) {
  if (!e.header) return;
  int n = std::min(e.header->SectionCount(), e.node.GetCount());
  for (int i = 0; i < n; ++i) e.header->SetSectionWidth(i, e.node.GetItem(i));
  if (e.header->OnSectionResize) e.header->OnSectionResize(e.header, -1);
}

namespace {
// The form's font before it was made smaller to fit a small screen.
QFont BaseFont(const QWidget* form) {
  const QVariant base = form->property("vantorBaseFont");
  return base.isValid() ? base.value<QFont>() : form->font();
}

QRect WorkArea(const QWidget* form) {
  QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), ScreenSize());
}

// The scale offered below or at `fitting`: a multiple of 10, at least 80.
std::int32_t OfferedBelow(std::int32_t fitting) { return std::clamp(fitting / 10 * 10, 80, 200); }
}  // namespace

// "Position" holds the window's outer top-left (its frame's, as a window manager places it), the
// size of its inside, its state, whether it was shown, and the scale at which the person sized it (0:
// the person never did; its size is then its template's times the scale it is shown at, whatever size
// the record holds). Restoring puts the frame back where it was and sizes the inside, so a place comes
// back exactly, whatever frame the window manager draws, and never walks by the frame from start to
// start; a size the person made is kept at the scale it was made at, and shown in proportion at any
// other, so no scale's rounding is ever scaled again.
QSize aForm::SizeAt(std::int32_t scale) const {
  if (personScale_ > 0)
    return QSize(MulDiv(person_.width(), scale, personScale_), MulDiv(person_.height(), scale, personScale_));
  return QSize(MulDiv(design_.width(), scale, 100), MulDiv(design_.height(), scale, 100));
}

QSize aForm::NormalSize() const {
  const bool away = (form_->isMaximized() || form_->isMinimized()) && form_->normalGeometry().isValid();
  return away ? form_->normalGeometry().size() : form_->size();
}

void aForm::NoticePersonsSize() {
  // Only the person (through the window manager) sizes a shown window in its normal state otherwise.
  if (!form_ || !Sizeable(form_) || !given_.isValid() || form_->isMaximized() || form_->isMinimized()) return;
  const QSize now = form_->size();
  // (Grown to the least size its controls need is the size it was given, not the person's.)
  if (now == given_ || now == given_.expandedTo(form_->minimumSize())) return;
  person_ = now;
  personScale_ = scale_;
  given_ = now;
}

void aForm::Give(QSize size) {
  // As large as the room its screen has, frame included.
  const QRect room = WorkArea(form_);
  const QMargins frame = FrameFor(form_);
  size = size.boundedTo(QSize(room.width() - frame.left() - frame.right(), room.height() - frame.top() - frame.bottom()))
             .expandedTo(QSize(20, 20));
  given_ = size;
  // The least size its controls need (set by the form as it lays them out) is of the scale it leaves:
  // never more than the size it is given.
  if (Sizeable(form_)) form_->setMinimumSize(form_->minimumSize().boundedTo(size));
  // A maximised or minimised window gets it once it is back in its normal state (a resize now would
  // end its state in Qt's eyes only).
  if (form_->isMaximized() || form_->isMinimized()) {
    pendingNormal_ = size;
    return;
  }
  pendingNormal_ = QSize();
  form_->resize(size);
}

void aForm::StorePlacement() {
  if (!form_) return;
  NoticePersonsSize();
  const bool away = (form_->isMaximized() || form_->isMinimized()) && form_->normalGeometry().isValid();
  QPoint at = FramedRect(form_).topLeft();
  if (away) at = form_->normalGeometry().topLeft() - QPoint(FrameFor(form_).left(), FrameFor(form_).top());
  const QSize size = personScale_ > 0 ? person_ : (away ? SizeAt(scale_) : form_->size());
  const std::int32_t state = form_->isMinimized() ? 1 : form_->isMaximized() ? 2 : 0;
  position_.SetItems(at.x(), at.y(), at.x() + size.width(), at.y() + size.height(), state, form_->isVisible() ? 1 : 0,
                     personScale_);
}

void aForm::RestorePlacement() {
  if (!form_) return;
  std::int32_t left = position_.GetItem(0), top = position_.GetItem(1);
  const std::int32_t width = position_.GetItem(2) - left, height = position_.GetItem(3) - top,
                     madeAt = position_.GetItem(6);
  // A size the person made, at the scale it was made at; any other size in the record (one an earlier
  // version stored, or the window's size at some scale) is not taken.
  if (Sizeable(form_) && madeAt >= 10 && madeAt <= 1000 && width >= 20 && height >= 20) {
    person_ = QSize(width, height);
    personScale_ = madeAt;
  } else {
    person_ = QSize();
    personScale_ = 0;
  }
  QSize size = SizeAt(scale_);
  // A size of the person's from where the window was shown smaller (another screen, another
  // version) gives way to what its content needs at the scale it is shown at.
  if (personScale_ > 0) size = size.expandedTo(ContentSize());
  Give(size);
  // The whole window, frame included, stays on the screen it was on (the primary one when it is on
  // none now), so its title bar can always be reached.
  const QSize given = form_->size();
  QScreen* screen = QGuiApplication::screenAt(QPoint(left + given.width() / 2, top + given.height() / 2));
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect room = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), ScreenSize());
  const QSize outer = given.grownBy(FrameFor(form_));
  left = std::clamp(left, room.left(), std::max(room.left(), room.left() + room.width() - outer.width()));
  top = std::clamp(top, room.top(), std::max(room.top(), room.top() + room.height() - outer.height()));
  PlaceFramed(form_, QPoint(left, top));

  std::int32_t state = position_.GetItem(4);
  if ((state == 1 && !HasBorderIcon(form_, Qt::WindowMinimizeButtonHint)) ||
      (state == 2 && !HasBorderIcon(form_, Qt::WindowMaximizeButtonHint)) || state < 0 || state > 2)
    state = 0;
  form_->setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

void aForm::NoteStanding() {
  // Where it stands is noted as it moves (FramedRect), for when it is hidden.
  if (form_ && form_->isVisible() && !form_->isMaximized() && !form_->isMinimized()) FramedRect(form_);
}

void aForm::OnShow() {
  if (!routing_) FirstShow();
}

void aForm::OnResize() { ApplySplitters(); }

void aForm::OnStateChange() {
  if (!pendingNormal_.isValid() || form_->isMaximized() || form_->isMinimized()) return;
  const QSize size = pendingNormal_;
  pendingNormal_ = QSize();
  form_->resize(size);
}

void aForm::FirstShow() {
  routing_ = true;
  shown_ = true;
  aClApp* app = aClApp::Instance();
  if (!aClRoot::Instance().Started()) app->StartSettings();
  app->LoadKey(formKey_.node);
  OnFirstShow();
  ApplySplitters();
  app->AddMessageHook(RouteKeys, this);
}

void aForm::Retranslate() {
  for (const aCtlEntry& e : texts_) ApplyFormText(e);
  OnLanguageChange();
  FitFont();
}


QSize aForm::ContentSize() const {
  // The controls as they lie at the scale shown, with the margin they keep
  // from the top-left corner kept at the other side too; aligned ones fill it.
  const QRect controls = form_ ? form_->childrenRect() : QRect();
  if (controls.isEmpty()) return QSize(0, 0);
  return QSize(controls.right() + 1 + std::max(0, controls.left()), controls.bottom() + 1 + std::max(0, controls.top()));
}

std::int32_t aForm::FittingScale() const {
  if (!form_ || design_.isEmpty()) return 200;
  const QMargins frame = FrameFor(form_);
  const QRect room = WorkArea(form_);
  const std::int32_t across = (room.width() - frame.left() - frame.right()) * 100 / design_.width();
  const std::int32_t down = (room.height() - frame.top() - frame.bottom()) * 100 / design_.height();
  return std::max(1, std::min(across, down));
}

std::int32_t aForm::FittingScaleOfAll() {
  std::int32_t fitting = 200;
  for (const aForm* helper : gHelpers) fitting = std::min(fitting, helper->FittingScale());
  return fitting;
}

std::int32_t aForm::AppliedScaleOf(const QWidget* form) {
  for (const aForm* helper : gHelpers)
    if (helper->form_ == form) return helper->scale_;
  return 100;
}

QSize aForm::TemplateSizeOf(const QWidget* form) {
  for (const aForm* helper : gHelpers)
    if (helper->form_ == form) return helper->design_;
  return {};
}

void aForm::ApplyScale() {
  aClApp* app = aClApp::Instance();
  std::int32_t p = app->Scale.GetInt();
  if (!form_ || p <= 0) return;
  // A scale at which a form would not fit its screen gives way to one that
  // fits: the largest one offered, or on a screen too small even for 80 %,
  // the one that just fits (its buttons stay reachable). The program's windows
  // are shown at one scale, the one at which every one of them fits.
  const std::int32_t fitting = std::min(FittingScale(), FittingScaleOfAll());
  if (p > fitting) p = fitting >= 80 ? OfferedBelow(fitting) : fitting;
  if (p == scale_) return;
  // A size the person gave the window at the scale it is leaving is theirs from now on.
  NoticePersonsSize();
  const QFont font = BaseFont(form_);
  ScaleChildren(form_, p, scale_);
  scale_ = p;
  // From the template (or the person's size) at every change: no scale's rounding is scaled again.
  Give(SizeAt(p));
  form_->setFont(FittedFont(font));
  // A shown window stays on its screen, its title bar too.
  if (form_->isVisible() && !form_->isMaximized() && !form_->isMinimized()) {
    const QRect room = WorkArea(form_), outer = FramedRect(form_);
    const QPoint at(std::clamp(outer.left(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())),
                    std::clamp(outer.top(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
    if (at != outer.topLeft()) PlaceFramed(form_, at);
  }
  OnScaleChange();
  FitFont();
}

void aForm::FitFont() {
  if (!form_) return;
  const QFont nominal = FittedFont(BaseFont(form_));
  FitFontOf(form_, nominal);
  // What follows the form's font (the lists' fitted font) follows it again.
  if (form_->font() != nominal) OnFontChange();
}

QFont aForm::FittedFont(const QFont& font) const {
  form_->setProperty("vantorBaseFont", font);
  // Shown below the smallest scale offered, its texts keep fitting its controls.
  if (scale_ >= 80 || font.pointSizeF() <= 0) return font;
  QFont smaller = font;
  smaller.setPointSizeF(std::max(5.0, font.pointSizeF() * scale_ / 80));
  return smaller;
}

void aForm::ApplyFont() {
  if (!form_) return;
  aClApp* app = aClApp::Instance();
  QWidget* main = app->MainForm();
  QFont chosen = BaseFont(form_);
  if (main && main != form_) {
    chosen = BaseFont(main);
  } else {
    aStrd text = app->Font.Text();
    if (text.Empty() || text[0] == '-') {
      if (gDefaultFont) chosen = *gDefaultFont;
    } else {
      aFontSpec spec = ParseFontText(text);
      if (!spec.name.empty()) chosen.setFamily(QString::fromLocal8Bit(spec.name.c_str()));
      chosen.setPointSize(spec.size);
      chosen.setBold(spec.bold);
      chosen.setItalic(spec.italic);
    }
  }
  form_->setFont(FittedFont(chosen));
  OnFontChange();
  FitFont();
}

void aForm::StoreState() {
  if (!aClRoot::Instance().Started()) return;
  for (const aSplitEntry& e : splitters_) StoreSplitter(e);
  for (const aHeaderEntry& e : headers_) StoreHeader(e);
  StorePlacement();
  aClApp::Instance()->SaveKey(formKey_.node);
}

void aForm::StoreAndDetach() {
  if (shown_) {
    shown_ = false;
    OnStore();
    StoreState();
    if (formKey_.node) formKey_.node->Detach();
  }
  aClApp* app = aClApp::Instance();
  app->Language.node->changes.Remove(LanguageChanged, this);
  app->Scale.node->changes.Remove(ScaleChanged, this);
  app->Font.node->changes.Remove(FontChanged, this);
  aClRoot::Instance().stopObservers.Remove(StopObserver, this);
}

void aForm::RouteKeys(void* user, aAppMessage& msg, bool& handled) {
  (void)user;
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return;
  // The window the key was sent to: a box over the form takes its own keys,
  // even before the window system has made it the active one.
  QWidget* active = nullptr;
  if (auto* w = qobject_cast<QWidget*>(msg.target)) active = w->window();
  if (!active) active = QApplication::activeWindow();
  if (!active) return;
  std::vector<QObject*> components;
  Components(active, components);
  for (QObject* o : components) {
    auto* g = dynamic_cast<aGraphicControl*>(o);
    if (g && g->WindowlessMessage(WM_KEYDOWN, msg.key, msg.modifiers) != 0) {
      handled = true;
      return;
    }
  }
}

int aForm::StopObserver(void* user, aClNode*) {
  static_cast<aForm*>(user)->StoreAndDetach();
  return 0;
}

int aForm::LanguageChanged(void* user, aClNode*) {
  static_cast<aForm*>(user)->Retranslate();
  return 0;
}

int aForm::ScaleChanged(void* user, aClNode*) {
  static_cast<aForm*>(user)->ApplyScale();
  return 0;
}

int aForm::FontChanged(void* user, aClNode*) {
  static_cast<aForm*>(user)->ApplyFont();
  return 0;
}

void ShowInFront(QWidget* window) {
  if (!window) return;
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

void DefaultFollowsFocus(QWidget* window, QPushButton* standing) {
  if (!window || !standing) return;
  QPointer<QPushButton> fallback(standing);
  QObject::connect(qApp, &QApplication::focusChanged, window, [window, fallback](QWidget*, QWidget* now) {
    if (!now || now->window() != window || !fallback) return;
    auto* focused = qobject_cast<QPushButton*>(now);
    QPushButton* chosen = focused ? focused : fallback.data();
    for (QPushButton* b : window->findChildren<QPushButton*>())
      if (b != chosen && b->window() == window && b->isDefault()) b->setDefault(false);
    chosen->setDefault(true);
  });
}

// ---- file dialogs ---------------------------------------------------------------------------------------------
namespace {
// Qt's file dialog as the operator meets it: nothing in it cut, and shown
// again where it was last (left alone, Qt puts a dialog shown a second time
// lower by its title bar's height). It is put back by its inside's corner:
// Qt knows that once the window manager has placed the window, where the
// frame's size may reach it late on a busy machine, and a frame corner read
// or given without it is off by the title bar.
int ExecFileDialog(QFileDialog* dialog) {
  vantor::gui::qt::FitFileDialog(dialog);
  const QVariant at = dialog->property("vantorInsidePos");
  if (at.isValid()) dialog->setGeometry(QRect(at.toPoint(), dialog->size()));
  const int result = dialog->exec();
  dialog->setProperty("vantorInsidePos", dialog->geometry().topLeft());
  return result;
}
}  // namespace

int RunFileDialog(QFileDialog* dialog, aClEntry node) {
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->selectFile(Q(node.Text()));
  if (ExecFileDialog(dialog) != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return 0;
  std::string chosen = S(dialog->selectedFiles().first());
  node.SetText(FullPath(aStrd(chosen)));
  return 1;
}

int SetupFileDialog(QFileDialog* dialog, aClEntry node, aStrd masks, aStrd title) {
  dialog->setDefaultSuffix(QString());
  SetDialogFilter(dialog, std::string());
  // Without a title of its own the window system would show the program's name.
  if (dialog->windowTitle().isEmpty())
    dialog->setWindowTitle(dialog->acceptMode() == QFileDialog::AcceptSave ? "Save As" : "Open");
  if (!masks.Empty()) {
    std::string m = masks.Str();
    std::string first = m.substr(0, m.find(';'));
    std::size_t dot = first.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < first.size())
      dialog->setDefaultSuffix(QString::fromLocal8Bit(first.substr(dot + 1).c_str()));
    SetDialogFilter(dialog, m + "|" + m + "|*.*|*.*");
  }
  if (!title.Empty()) dialog->setWindowTitle(Q(title));
  return RunFileDialog(dialog, node);
}

int RunFolderDialog(QFileDialog* dialog, aClEntry node) {
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog->windowTitle().isEmpty()) dialog->setWindowTitle("Choose a folder");
  const std::string folder = PathFolderOf(aPathInfo(node.Text())).Str();
  if (!folder.empty()) dialog->setDirectory(Q(aStrd(folder)));
  if (ExecFileDialog(dialog) != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return 0;
  std::string chosen = FullPath(aStrd(S(dialog->selectedFiles().first()))).Str();
  // The folder part of the stored path is the folder itself.
  if (chosen.empty() || chosen.back() != '/') chosen += '/';
  node.SetText(aStrd(chosen));
  return 1;
}
