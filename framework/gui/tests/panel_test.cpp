// The layout panel: natural sizes by alignment, forced alignment, centring,
// tight panels and their parents, and the painted background, bevels and border.
#include "framework/gui/panel.h"

#include <gtest/gtest.h>

#include <QTest>

#include "framework/gui/form.h"

namespace {

// A child without a window of its own: it keeps its size on stretched axes.
class Graphic : public QWidget, public aGraphicControl {
 public:
  using QWidget::QWidget;
  std::intptr_t WindowlessMessage(std::uint32_t, std::intptr_t, std::intptr_t) override { return 0; }
};

TAPanel* PlainPanel(QWidget* parent) {
  auto* p = new TAPanel(parent);
  p->SetBevelInner(bvNone);
  p->SetSpacing(4);
  p->SetMargins(2);
  return p;
}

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
  b->setGeometry(0, 50, 10, 30);
  SetAlign(a, alTop);
  SetAlign(b, alTop);
  panel->SetTight(true);
  EXPECT_EQ(panel->height(), 58);
  EXPECT_EQ(panel->width(), 100) << "a natural width of 0 leaves the width";
  EXPECT_EQ(a->geometry(), QRect(2, 2, 96, 20));
  EXPECT_EQ(b->geometry(), QRect(2, 26, 96, 30));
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
  EXPECT_EQ(child->pos(), QPoint(75, 40));
  centred->SetMargins(10);  // centred inside the area
  EXPECT_EQ(child->pos(), QPoint(75, 40));
  centred->SetBevelOuter(bvRaised);
  centred->SetBorderWidth(3);
  EXPECT_EQ(centred->Frame(), 14);
}

TEST(FwGuiPanel, TightPanelGrowsASizeableFormAndSetsADialogExactly) {
  for (bool fixed : {false, true}) {
    QWidget form;
    form.resize(300, 50);
    if (fixed) form.setFixedSize(300, 50);
    TAPanel* panel = PlainPanel(&form);
    panel->resize(300, 50);
    auto* a = new QWidget(panel);
    a->resize(120, 100);
    panel->SetCenter(true);
    panel->SetTight(true);
    EXPECT_EQ(panel->NaturalWidth(), 124);
    EXPECT_EQ(panel->NaturalHeight(), 104);
    if (fixed)
      EXPECT_EQ(form.size(), QSize(124, 104));
    else
      EXPECT_EQ(form.size(), QSize(300, 104)) << "a sizeable form only grows";
  }
}

TEST(FwGuiPanel, NestedTightPanelsResizeOutward) {
  QWidget form;
  form.resize(10, 10);
  TAPanel* outer = PlainPanel(&form);
  outer->SetTight(true);
  TAPanel* inner = PlainPanel(outer);
  inner->SetTight(true);
  SetAlign(inner, alTop);
  auto* leaf = new Graphic(inner);
  leaf->resize(100, 40);
  SetAlign(leaf, alTop);
  inner->Realign();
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
  nested->setGeometry(13, 21, 40, 40);
  window.show();
  shot = window.grab().toImage();
  // Tiles line up across the panels: the red pixel repeats every 4 pixels of the window.
  for (QPoint at : {QPoint(4, 4), QPoint(16, 24), QPoint(20, 28), QPoint(60, 60)})
    EXPECT_EQ(shot.pixelColor(at), QColor(Qt::red)) << at.x() << "," << at.y();
  EXPECT_EQ(shot.pixelColor(17, 24), QColor(Qt::blue));

  panel->SetImageIndex(-1);
  panel->SetBevelOuter(bvRaised);
  panel->SetBevelInner(bvLowered);
  panel->SetBorderWidth(0);
  shot = panel->grab().toImage();
  QColor light = ToQColor(MixColors(clYellow, clWhite)), dark = ToQColor(MixColors(clYellow, clBlack));
  EXPECT_EQ(shot.pixelColor(0, 50), light);
  EXPECT_EQ(shot.pixelColor(99, 50), dark);
  EXPECT_EQ(shot.pixelColor(1, 50), dark) << "the lowered inner bevel";
  EXPECT_EQ(shot.pixelColor(98, 50), light);
  panel->SetBorderWidth(3);
  panel->SetBorderColor(clRed);
  shot = panel->grab().toImage();
  EXPECT_EQ(shot.pixelColor(1, 50), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(97, 50), QColor(Qt::red));
}

}  // namespace
