/*
 * Builds a sample play-out window from the framework's controls and checks forms for captions and
 * controls that do not fit. The constructor creates the toolbar, volume panel, splitter, status
 * line and grid, gives each its alignment and lays them out once at the end; ListModel then draws
 * the grid's cells from a fixed list. LayoutProblems does not depend on this form: it walks the
 * children of the widget it is given and returns one sentence per problem, or an empty list.
 */
#include "demo_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>

namespace {
QImage Swatch(QColor fill, QColor mark) {
  QImage i(16, 16, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so the area around the circle has to be cleared
  // first.
  i.fill(Qt::transparent);
  QPainter p(&i);
  p.setBrush(fill);
  p.setPen(mark);
  p.drawEllipse(1, 1, 13, 13);
  return i;
}

// Controls are placed in reading order, as a form designer would leave them.
TAStateButton* Button(QWidget* parent, const char* name, const char* caption, int x, int width) {
  auto* b = new TAStateButton(parent);
  b->setObjectName(name);
  b->SetCaption(caption);
  // The top of 5 and height of 34 leave 5 pixels below in the 44-pixel toolbar.
  b->setGeometry(x, 5, width, 34);
  return b;
}

// Falls back to the class name, so that a problem with an unnamed widget can still be traced.
std::string Describe(QWidget* w) {
  return (w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString());
}

// The framework's controls; Qt's own parts inside them (scroll bars, viewports) are theirs to lay out.
bool IsControl(QWidget* w) {
  // dynamic_cast needs only a polymorphic class, whereas qobject_cast relies on Qt's meta-object
  // data.
  return qobject_cast<TALabel*>(w) || qobject_cast<TAPanel*>(w) || qobject_cast<TADrawGrid*>(w) ||
         qobject_cast<TATrackBar*>(w) || dynamic_cast<TSplitter*>(w);
}
}  // namespace

// Supplies the grid's content: DrawCell paints one cell at a time from rows, with a picture in the
// first column.
class TDemoForm::ListModel : public aDrawGrid {
 public:
  // Each row needs three strings, empty ones included, because DrawCell indexes them without a
  // check.
  std::vector<std::vector<std::string>> rows = {
      {"10:00:00.00", "News opener", "0:00:12.00"},   {"10:00:12.00", "Studio camera", "0:05:00.00"},
      {"10:05:12.00", "Weather map", "0:00:30.00"},    {"+0:00:00.00", "Wait for the operator", ""},
      {"10:05:42.00", "Evening film trailer", "0:01:45.00"},
  };
  void DrawCell(int col, int row, const QRect& rect, TGridDrawState state) override {
    // Selection wins over the alternating row colours.
    DrawBack(rect, (state & gdSelected) ? 0xF0E0C0 : (row % 2 ? clWhite : 0xF4F4F4), true);
    if (col == 0) {
      // The waiting line is recognised by its position in rows, so inserting a row above it means
      // changing this number.
      DrawImage(QRect(rect.x(), rect.y(), 22, rect.height()), row == 3 ? kWait : kItem, false);
      // The text starts 20 pixels in to clear the picture, and its width shrinks by the same 20 to
      // keep the right edge.
      DrawText(QRect(rect.x() + 20, rect.y(), rect.width() - 20, rect.height()), rows[row][0], false);
    } else {
      DrawText(rect, rows[row][col], col == 2);
    }
  }
  // Positions in the image list, fixed by the order of the Add calls in the form's constructor.
  static constexpr int kItem = 0, kWait = 1;
};

TDemoForm::TDemoForm() {
  setObjectName("TFormDemo");
  setWindowTitle("#DemoTitle;Play-out demo");
  resize(640, 360);
  // Created before the controls, since the buttons and the model are handed a plain pointer to it.
  images_ = std::make_unique<TImageList>(16, 16);
  images_->Add(Swatch(QColor(80, 160, 80), Qt::darkGreen));
  images_->Add(Swatch(QColor(230, 180, 40), Qt::darkYellow));

  auto* bar = new TAPanel(this);
  bar->setObjectName("ToolBar");
  bar->SetBevelInner(bvNone);
  bar->SetBevelOuter(bvRaised);
  bar->SetMargins(4);
  bar->SetSpacing(4);
  bar->SetForceAlign(alLeft);
  bar->resize(640, 44);
  SetAlign(bar, alTop);
  // Each button starts 5 pixels after the one before: 5 + 80 + 5 = 90, then 165, 240 and 315.
  play = Button(bar, "Play", "#DemoPlay;Play", 5, 80);
  play->SetImageList(images_.get());
  play->SetHintText("#DemoPlayHint;Starts the list");
  play->SetKey(vkF5);
  play->SetKeyMods(vkmCtrl);
  stop = Button(bar, "Stop", "#DemoStop;Stop", 90, 70);
  stop->SetKey(vkF9);
  auto* live1 = Button(bar, "Live1", "Live 1", 165, 70);
  auto* live2 = Button(bar, "Live2", "Live 2", 240, 70);
  // Live 1 and Live 2 share one group index, and Live 1 starts pressed.
  live1->SetGroupIndex(1);
  live2->SetGroupIndex(1);
  live1->SetDown(true);
  auto* source = new TAMenuButton(bar);
  source->setObjectName("Source");
  source->SetCaption("Source");
  source->setGeometry(315, 5, 90, 34);
  source->SetImageList(images_.get());
  source->SetKind(mbkIndex);
  auto* menu = new TAPopupMenu(this);
  menu->addAction("Clip");
  menu->addAction("Wait");
  source->SetDropdownMenu(menu);

  auto* side = new TAPanel(this);
  side->setObjectName("Volumes");
  side->SetBevelInner(bvLowered);
  side->SetMargins(6);
  side->SetSpacing(6);
  side->SetForceAlign(alTop);
  side->resize(150, 300);
  SetAlign(side, alLeft);
  int y = 6;
  for (const char* caption : {"Input 1", "Input 2", "Play-out|audio"}) {
    auto* label = new TALabel(side);
    label->SetCaption(caption);
    label->SetAlignment(taLeftJustify);
    // The caption starting with 'P' gets the taller label. With these heights the labels start at
    // 6, 64 and 122 and their tracks at 32, 90 and 164, so the last track ends at 190 of the
    // panel's 300.
    label->setGeometry(6, y, 100, caption[0] == 'P' ? 36 : 20);
    y += label->height() + 6;
    auto* track = new TATrackBar(side);
    track->move(6, y);
    y += 32;
    track->SetMax(100);
    track->SetSelStart(60);
    track->SetSelEnd(90);
    track->SetPosition(75);
    track->resize(100, 26);
  }

  auto* split = new TSplitter(this, alLeft);
  split->setObjectName("SideSplit");
  // Starts at the right edge of the 150-pixel side panel, just below the 44-pixel toolbar.
  split->move(150, 44);

  status = new TALabel(this);
  status->setObjectName("Status");
  // Fixed text that matches the model's rows: 0:12 + 5:00 + 0:30 + 1:45 = 7:27 over five lines. It
  // has to be edited along with them.
  status->SetCaption("Ready: 5 items, 0:07:27.00");
  status->SetAlignment(taLeftJustify);
  status->SetMargin(6);
  status->SetBevel(bvLowered);
  status->resize(640, 24);
  SetAlign(status, alBottom);

  grid = new TADrawGrid(this);
  grid->setObjectName("ListGrid");
  SetAlign(grid, alClient);
  model_ = std::make_unique<ListModel>();
  grid->SetColCount(3);
  // Taken from the model, so the grid does not ask for a row that rows lacks.
  grid->SetRowCount(static_cast<int>(model_->rows.size()));
  grid->SetColWidth(0, 120);
  grid->SetColWidth(1, 190);
  grid->SetColWidth(2, 90);
  grid->SetRowSelect(true);  // a list line is chosen as a whole
  model_->Attach(grid, images_.get(), true);
  // Runs once all children exist and have their alignment, so the layout takes every one of them
  // into account.
  RealignChildren(this);

  helper_ = std::make_unique<aForm>(this);
}

// Releases the helper and then the model while the child widgets still exist; Qt deletes those
// later, in the base class destructor. The explicit order also holds if the members are declared
// differently.
TDemoForm::~TDemoForm() {
  helper_.reset();
  model_.reset();
}

std::vector<std::string> LayoutProblems(QWidget* form) {
  std::vector<std::string> problems;
  std::vector<QWidget*> controls;
  // isVisibleTo asks whether a widget would show if the form did, so a form can be checked without
  // being on screen.
  for (QWidget* w : form->findChildren<QWidget*>())
    if (IsControl(w) && w->isVisibleTo(form)) controls.push_back(w);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    QWidget* a = controls[i];
    // A widget's geometry is in its parent's coordinates, the same ones the parent's rect uses.
    if (!a->parentWidget()->rect().contains(a->geometry()))
      problems.push_back(Describe(a) + " lies outside " + Describe(a->parentWidget()));
    // Starting at i + 1 reports each pair once. Only siblings are compared, as they share a
    // coordinate system; edges that merely touch do not count.
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      QWidget* b = controls[j];
      if (a->parentWidget() == b->parentWidget() && a->geometry().intersects(b->geometry()))
        problems.push_back(Describe(a) + " overlaps " + Describe(b));
    }
    auto* label = qobject_cast<TALabel*>(a);
    if (!label || label->Caption().empty()) continue;
    if (!label->CaptionFits()) problems.push_back("the text of " + Describe(label) + " does not fit");
  }
  // Qt's own captioned controls, where the style lays out their caption, and the controls of a group
  // box inside its frame.
  for (QWidget* w : form->findChildren<QWidget*>()) {
    // Leaves out children that are windows of their own, such as popup menus. The form itself must
    // be a top-level window for its widgets to pass this test.
    if (!w->isVisibleTo(form) || w->window() != form) continue;
    const QFontMetrics fm = w->fontMetrics();
    // The '&' marks a shortcut letter and is not drawn, so it must not count towards the width.
    auto cut = [&](const QString& text, int room) {
      if (fm.horizontalAdvance(QString(text).remove('&')) > room)
        problems.push_back("the text of " + Describe(w) + " (\"" + text.toStdString() + "\") does not fit");
    };
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty() &&
        (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b) || qobject_cast<QPushButton*>(b))) {
      // The style works out the contents area from this option, without the check mark or button
      // frame, so the room matches what is really drawn.
      QStyleOptionButton option;
      option.initFrom(b);
      option.text = b->text();
      const QStyle::SubElement contents = qobject_cast<QCheckBox*>(b)      ? QStyle::SE_CheckBoxContents
                                          : qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                                                           : QStyle::SE_PushButtonContents;
      cut(b->text(), b->style()->subElementRect(contents, &option, b).width());
    } else if (auto* l = qobject_cast<QLabel*>(w); l && !qobject_cast<TALabel*>(w) && !l->text().isEmpty() &&
                                                  !l->wordWrap() && l->textFormat() != Qt::RichText) {
      // Wrapped and rich text is excluded above because its width on one line says nothing about
      // whether it fits; TALabel was checked in the first pass.
      cut(l->text(), l->contentsRect().width());
    } else if (auto* pages = qobject_cast<QTabWidget*>(w)) {
      // (A strip that scrolls shows every name whole, one part of the strip at a time.)
      if (pages->tabBar()->sizeHint().width() > pages->width() && !pages->usesScrollButtons())
        problems.push_back("the page names of " + Describe(w) + " do not fit its tab strip");
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
      // Direct children only, because deeper ones have geometry relative to another parent than
      // the box.
      for (QWidget* c : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisibleTo(box) && !box->contentsRect().contains(c->geometry()))
          problems.push_back(Describe(c) + " crosses the frame of the group " + Describe(box));
    }
  }
  return problems;
}
