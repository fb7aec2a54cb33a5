// The layout panel: natural sizes by alignment, forced alignment, centring,
// tight panels and their parents, and the painted background, bevels and border.
#include "framework/gui/panel.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>

#include "framework/gui/form.h"

namespace {

// A child without a window of its own: it keeps its size on stretched axes.
class Graphic : public QWidget, public aGraphicControl {
 public:
  using QWidget::QWidget;
  // Answers 0 to each message, as the tests use this class for layout and send it none.
  std::intptr_t WindowlessMessage(std::uint32_t, std::intptr_t, std::intptr_t) override { return 0; }
};

// With the inner bevel off and no outer one set, the frame is just the margin of 2 on each side.
// Sums such as 2 + 20 + 4 + 30 + 2 in the tests come from this margin and the spacing of 4.
TAPanel* PlainPanel(QWidget* parent) {
  auto* p = new TAPanel(parent);
  p->SetBevelInner(bvNone);
  p->SetSpacing(4);
  p->SetMargins(2);
  return p;
}

// Each row gives both children the same alignment and compares the size the panel would like to
// have. A 0 means that the content asks for nothing on that axis.
TEST(FwGuiPanel, NaturalSizeByAlignment) {
  struct Case {
    const char* what;
    TAlign align;
    bool graphic, center, freeCenter;
    QSize natural;
  } cases[] = {
      {"top", alTop, false, false, false, QSize(0, 58)},            // 2 + 20 + 4 + 30 + 2
      {"bottom", alBottom, false, false, false, QSize(0, 58)},
      {"left", alLeft, false, false, false, QSize(78, 0)},          // 2 + 40 + 4 + 30 + 2
      {"right", alRight, false, false, false, QSize(78, 0)},
      {"client", alClient, false, false, false, QSize(0, 0)},       // plain widgets show no content
      // Windowless children count with their stretched size: the panel's own (100 x 30).
      {"top graphic", alTop, true, false, false, QSize(100, 58)},
      {"left graphic", alLeft, true, false, false, QSize(78, 30)},
      {"client graphic", alClient, true, false, false, QSize(100, 30)},
      {"none", alNone, false, false, false, QSize(72, 62)},         // right-most 70, bottom-most 60, + 2
      {"centred", alNone, false, true, false, QSize(44, 34)},
      {"free centred", alNone, false, true, true, QSize(0, 0)},
  };
  for (const Case& c : cases) {
    QWidget host;
    TAPanel* panel = PlainPanel(&host);
    panel->SetCenter(c.center);
    panel->SetFreeCenter(c.freeCenter);
    QWidget* a = c.graphic ? new Graphic(panel) : new QWidget(panel);
    QWidget* b = c.graphic ? new Graphic(panel) : new QWidget(panel);
    // The two overlap in neither size nor place by chance: centring takes the largest width and
    // height, 40 + 4 by 30 + 4, while no alignment takes the far edges, 70 + 2 by 60 + 2.
    a->setGeometry(10, 10, 40, 20);
    b->setGeometry(40, 30, 30, 30);
    SetAlign(a, c.align);
    SetAlign(b, c.align);
    EXPECT_EQ(panel->ComputeNaturalSize(), c.natural) << c.what;
  }
}

TEST(FwGuiPanel, TightStacksAndMinimumLimits) {
  QWidget host;
  TAPanel* panel = PlainPanel(&host);
  panel->resize(100, 10);
  auto* a = new QWidget(panel);
  auto* b = new QWidget(panel);
  a->resize(10, 20);
  // Starts below the first child, so the stacking order is plain from the positions.
  b->setGeometry(0, 50, 10, 30);
  SetAlign(a, alTop);
  SetAlign(b, alTop);
  panel->SetTight(true);
  // The panel grows from 10 to 2 + 20 + 4 + 30 + 2 = 58 as soon as it is made tight.
  EXPECT_EQ(panel->height(), 58);
  EXPECT_EQ(panel->width(), 100) << "a natural width of 0 leaves the width";
  // Stretched to the width inside the margins, 100 - 2 - 2 = 96. The next child starts at 2 + 20 +
  // 4 = 26.
  EXPECT_EQ(a->geometry(), QRect(2, 2, 96, 20));
  EXPECT_EQ(b->geometry(), QRect(2, 26, 96, 30));
  // The limit wins over the natural height of 58.
  panel->SetHeightMinLimit(80);
  EXPECT_EQ(panel->height(), 80);
}

TEST(FwGuiPanel, ForcedAlignmentAndCentring) {
  QWidget host;
  auto* panel = new TAPanel(&host);
  panel->SetBevelInner(bvNone);
  panel->resize(200, 100);
  auto* a = new QWidget(panel);
  auto* b = new QWidget(panel);
  auto* own = new QWidget(panel);
  a->setGeometry(0, 0, 30, 10);
  b->setGeometry(0, 50, 30, 15);
  own->resize(25, 40);
  SetAlign(own, alLeft);
  // Reaches only the children without an alignment of their own. The two stacked ones use 10 + 15
  // = 25 rows, and the left-aligned one gets the remaining 75.
  panel->SetForceAlign(alTop);
  EXPECT_EQ(a->geometry(), QRect(0, 0, 200, 10));
  EXPECT_EQ(b->geometry(), QRect(0, 10, 200, 15));
  EXPECT_EQ(own->geometry(), QRect(0, 25, 25, 75)) << "its own alignment holds";

  auto* centred = new TAPanel(&host);
  centred->SetBevelInner(bvNone);
  centred->resize(200, 100);
  auto* child = new QWidget(centred);
  child->resize(50, 20);
  centred->SetCenter(true);
  // (200 - 50) / 2 = 75 and (100 - 20) / 2 = 40.
  EXPECT_EQ(child->pos(), QPoint(75, 40));
  // Equal margins shrink the area evenly, so the place stays: 10 + (180 - 50) / 2 is again 75.
  centred->SetMargins(10);  // centred inside the area
  EXPECT_EQ(child->pos(), QPoint(75, 40));
  centred->SetBevelOuter(bvRaised);
  centred->SetBorderWidth(3);
  // Margin 10, border width 3 and one pixel for the raised outer bevel; the inner bevel is off and
  // adds nothing.
  EXPECT_EQ(centred->Frame(), 14);
}

TEST(FwGuiPanel, TightPanelGrowsASizeableFormAndSetsADialogExactly) {
  for (bool fixed : {false, true}) {
    QWidget form;
    form.resize(300, 50);
    // Equal minimum and maximum sizes are what make the form count as a dialog here.
    if (fixed) form.setFixedSize(300, 50);
    TAPanel* panel = PlainPanel(&form);
    panel->resize(300, 50);
    auto* a = new QWidget(panel);
    a->resize(120, 100);
    panel->SetCenter(true);
    panel->SetTight(true);
    EXPECT_EQ(panel->NaturalWidth(), 124);
    EXPECT_EQ(panel->NaturalHeight(), 104);
    // The dialog takes 124 by 104 exactly, even though it gets narrower. The sizeable form keeps
    // its 300, which is more than 124, and grows only in height.
    if (fixed)
      EXPECT_EQ(form.size(), QSize(124, 104));
    else
      EXPECT_EQ(form.size(), QSize(300, 104)) << "a sizeable form only grows";
  }
}

TEST(FwGuiPanel, NestedTightPanelsResizeOutward) {
  QWidget form;
  // Smaller than the result on both axes, so the form has to grow for the last two checks to hold.
  form.resize(10, 10);
  TAPanel* outer = PlainPanel(&form);
  outer->SetTight(true);
  TAPanel* inner = PlainPanel(outer);
  inner->SetTight(true);
  SetAlign(inner, alTop);
  auto* leaf = new Graphic(inner);
  leaf->resize(100, 40);
  SetAlign(leaf, alTop);
  // Only the inner panel is told to lay itself out; the outer panel and the form must follow from
  // that.
  inner->Realign();
  // The leaf gives 100 + 4 by 40 + 4, and the outer panel adds its own margins: 104 + 4 = 108 and
  // 44 + 4 = 48.
  EXPECT_EQ(inner->NaturalWidth(), 104);
  EXPECT_EQ(inner->height(), 44);
  EXPECT_EQ(outer->NaturalWidth(), 108) << "the inner panel's natural width counts as its content";
  EXPECT_EQ(outer->NaturalHeight(), 48);
  EXPECT_GE(form.width(), 108);
  EXPECT_GE(form.height(), 48);
}

TEST(FwGuiPanel, PaintsColourOrTilesBevelsAndBorder) {
  TImageList images(4, 4);
  QImage tile(4, 4, QImage::Format_ARGB32);
  tile.fill(Qt::blue);
  // One red pixel in the corner of a blue tile shows where each tile begins.
  tile.setPixel(0, 0, qRgb(255, 0, 0));
  images.Add(tile);

  QWidget window;
  window.resize(100, 100);
  auto* panel = new TAPanel(&window);
  panel->setGeometry(0, 0, 100, 100);
  panel->SetColor(clYellow);
  panel->SetBevelInner(bvNone);
  panel->SetImageList(&images);
  panel->SetImageIndex(5);  // outside the list: the plain colour
  EXPECT_FALSE(panel->HasTile());
  QImage shot = panel->grab().toImage();
  EXPECT_EQ(shot.pixelColor(50, 50), QColor(Qt::yellow));

  panel->SetImageIndex(0);
  auto* nested = new TAPanel(panel);
  nested->SetParentColor(true);
  nested->SetBevelInner(bvNone);
  // 13 and 21 are not multiples of 4, so tiles started at the nested panel's own corner would put
  // the red pixels elsewhere. The points (16, 24) and (20, 28) below lie inside it.
  nested->setGeometry(13, 21, 40, 40);
  window.show();
  shot = window.grab().toImage();
  // Tiles line up across the panels: the red pixel repeats every 4 pixels of the window.
  for (QPoint at : {QPoint(4, 4), QPoint(16, 24), QPoint(20, 28), QPoint(60, 60)})
    EXPECT_EQ(shot.pixelColor(at), QColor(Qt::red)) << at.x() << "," << at.y();
  EXPECT_EQ(shot.pixelColor(17, 24), QColor(Qt::blue));

  // No tile again, so the bevels below are mixed from the plain yellow.
  panel->SetImageIndex(-1);
  panel->SetBevelOuter(bvRaised);
  panel->SetBevelInner(bvLowered);
  panel->SetBorderWidth(0);
  shot = panel->grab().toImage();
  QColor light = ToQColor(MixColors(clYellow, clWhite)), dark = ToQColor(MixColors(clYellow, clBlack));
  // A raised bevel is light on the left and dark on the right. The lowered inner one, a pixel
  // further in, is the other way round.
  EXPECT_EQ(shot.pixelColor(0, 50), light);
  EXPECT_EQ(shot.pixelColor(99, 50), dark);
  EXPECT_EQ(shot.pixelColor(1, 50), dark) << "the lowered inner bevel";
  EXPECT_EQ(shot.pixelColor(98, 50), light);
  // The border lies between the two bevels, so column 1, which showed the inner bevel before, is
  // now red.
  panel->SetBorderWidth(3);
  panel->SetBorderColor(clRed);
  shot = panel->grab().toImage();
  EXPECT_EQ(shot.pixelColor(1, 50), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(97, 50), QColor(Qt::red));
  // A single frame line stands outside everything else.
  panel->SetBorderStyle(bsSingle);
  shot = panel->grab().toImage();
  for (int x : {0, 99}) EXPECT_EQ(shot.pixelColor(x, 50), ToQColor(clWindowFrame)) << x;
  for (int x : {2, 98}) EXPECT_EQ(shot.pixelColor(x, 50), QColor(Qt::red)) << x;
}

TEST(FwGuiPanel, SingleBorderStyleCountsInTheFrame) {
  QWidget host;
  TAPanel* panel = PlainPanel(&host);
  panel->setGeometry(0, 0, 100, 60);
  auto* top = new QWidget(panel);
  top->resize(40, 20);
  auto* fill = new QWidget(panel);
  SetAlign(top, alTop);
  SetAlign(fill, alClient);
  // The client child asks for nothing, so the height is 2 + 20 + 2 = 24. In the layout it gets
  // what is left: 60 - 26 - 2 = 32.
  EXPECT_EQ(panel->ComputeNaturalSize(), QSize(0, 24));
  EXPECT_EQ(top->geometry(), QRect(2, 2, 96, 20));
  EXPECT_EQ(fill->geometry(), QRect(2, 26, 96, 32));
  // The line adds one pixel to the frame on each side, 3 instead of 2, and the children are laid
  // out again at once: the client child now has 60 - 27 - 3 = 30 rows.
  panel->SetBorderStyle(bsSingle);
  EXPECT_EQ(panel->ComputeNaturalSize(), QSize(0, 26));
  EXPECT_EQ(top->geometry(), QRect(3, 3, 94, 20));
  EXPECT_EQ(fill->geometry(), QRect(3, 27, 94, 30));
  panel->SetAlign(alBottom);
  EXPECT_EQ(AlignOf(panel), alBottom);
  EXPECT_EQ(panel->Align(), alBottom);
}

TEST(FwGuiPanel, TabStopAndTabOrderLeadTheOperatorsTab) {
  QWidget window;
  auto* first = new QLineEdit(&window);
  auto* panel = new TAPanel(&window);
  auto* last = new QLineEdit(&window);
  first->setGeometry(0, 0, 80, 20);
  panel->setGeometry(0, 30, 80, 20);
  last->setGeometry(0, 60, 80, 20);
  window.show();
  EXPECT_FALSE(panel->TabStop()) << "a panel is passed over by default";
  // Places count from 0 among the siblings, and a panel that Tab passes over still holds one.
  EXPECT_EQ(panel->TabOrder(), 1);
  // Asks the window for its own focus widget, not the application, so the answer does not depend
  // on which window is active.
  auto tabFrom = [&window](QWidget* from) {
    from->setFocus();
    QTest::keyClick(from, Qt::Key_Tab);
    return window.focusWidget();
  };
  EXPECT_EQ(tabFrom(first), last);
  panel->SetTabStop(true);
  EXPECT_EQ(tabFrom(first), panel);
  panel->SetTabOrder(0);
  EXPECT_EQ(panel->TabOrder(), 0);
  EXPECT_EQ(tabFrom(panel), first);
  EXPECT_EQ(tabFrom(last), panel) << "Tab goes round to the first place";
  // Three siblings have places 0 to 2, so 7 is cut to 2 and the order becomes first, last, panel.
  panel->SetTabOrder(7);
  EXPECT_EQ(panel->TabOrder(), 2) << "the last place there is";
  EXPECT_EQ(tabFrom(last), panel);
  EXPECT_EQ(tabFrom(panel), first);
}

// Keeps what each paint covered.
class PaintedPanel : public TAPanel {
 public:
  using TAPanel::TAPanel;
  QRegion painted;

 protected:
  void paintEvent(QPaintEvent* e) override {
    // Added up over all paints, since one resize may be painted in several steps.
    painted += e->region();
    TAPanel::paintEvent(e);
  }
};

TEST(FwGuiPanel, WithoutFullRepaintAResizePaintsOnlyWhatItUncovers) {
  for (bool full : {true, false}) {
    QWidget window;
    window.resize(200, 100);
    auto* panel = new PaintedPanel(&window);
    panel->setGeometry(0, 0, 100, 50);
    panel->SetFullRepaint(full);
    EXPECT_EQ(panel->FullRepaint(), full);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // Forgets the paints from showing the window, which covered the whole panel and would hide the
    // difference.
    panel->painted = QRegion();
    panel->resize(150, 50);
    QCoreApplication::processEvents();
    // Column 120 lies in the strip uncovered by growing from 100 to 150, so it is painted in both
    // cases. Column 10 was visible before and is painted again only with full repaint.
    EXPECT_TRUE(panel->painted.contains(QPoint(120, 10))) << full;
    EXPECT_EQ(panel->painted.contains(QPoint(10, 10)), full);
  }
}

}  // namespace
