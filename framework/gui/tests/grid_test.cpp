// The editing draw grid (veto, Escape, commit on leaving, clicks, ClampScroll)
// and the grid helper (events bound and unbound, cell painting).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/grid_helper.h"

namespace {

// The fixture shows an editable grid of 3 columns by 4 rows whose cell texts live in a plain
// vector, so a test can drive the grid with keys and clicks and then read what it stored or
// reported. The edit callbacks read and write the vector, and the click callbacks append short
// strings to the event list. Tests that need other behaviour replace a callback after SetUp has
// run.
struct FwGuiGrid : ::testing::Test {
  TADrawGrid grid;
  std::vector<std::string> texts = std::vector<std::string>(12, "cell");
  std::vector<std::string> events;

  void SetUp() override {
    grid.resize(300, 200);
    grid.SetColCount(3);
    grid.SetRowCount(4);
    grid.SetEditing(true);
    // Cells are stored row by row, so the factor 3 must match the column count set above: column
    // 1, row 1 is texts[1 * 3 + 1], which is texts[4].
    grid.OnGetEditText = [this](TADrawGrid*, int c, int r, std::string& t) { t = texts[r * 3 + c]; };
    grid.OnSetEditText = [this](TADrawGrid*, int c, int r, const std::string& t) { texts[r * 3 + c] = t; };
    grid.OnCellClick = [this](TADrawGrid*, int c, int r) { events.push_back("click " + Cell(c, r)); };
    grid.OnCellDblClick = [this](TADrawGrid*, int c, int r) { events.push_back("dbl " + Cell(c, r)); };
    grid.show();
    grid.activateWindow();
    grid.setFocus();
    // Keys and focus depend on an active window, so a test stops here if the window never becomes
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
  }
  static std::string Cell(int c, int r) { return std::to_string(c) + "," + std::to_string(r); }
  // The open editor (closed ones linger until the loop deletes them).
  QLineEdit* Editor() {
    for (QLineEdit* e : grid.findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  }
  // The arguments are column first, while the model index takes the row first. The point is in
  // viewport coordinates, which is why clicks are sent to the viewport and not to the grid.
  QPoint Centre(int c, int r) { return grid.visualRect(grid.model()->index(r, c)).center(); }
};

TEST_F(FwGuiGrid, EscapeDropsTheTypedTextAndLeavingStoresIt) {
  grid.SetCol(1);
  grid.SetRow(1);
  QTest::keyClick(&grid, Qt::Key_F2);
  ASSERT_TRUE(grid.EditorOpen());
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->text().toStdString(), "cell");
  Editor()->setText("typed");
  QTest::keyClick(Editor(), Qt::Key_Escape);
  EXPECT_FALSE(grid.EditorOpen());
  EXPECT_EQ(texts[4], "cell");

  QTest::keyClick(&grid, Qt::Key_F2);
  Editor()->setText("entered");
  QTest::keyClick(Editor(), Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor commits from the event loop
  EXPECT_EQ(texts[4], "entered");

  QTest::keyClick(&grid, Qt::Key_F2);
  Editor()->setText("arrowed");
  // The arrow key must store the text in the cell being left, still texts[4], and also move the
  // current row from 1 to 2. No events are processed in between, so both must happen during the
  // key press.
  QTest::keyClick(Editor(), Qt::Key_Down);
  EXPECT_EQ(texts[4], "arrowed");
  EXPECT_EQ(grid.Row(), 2);
}

TEST_F(FwGuiGrid, AVetoKeepsTheEditorClosed) {
  // Only column 2 is refused, so the same handler serves for the vetoed and the allowed attempt.
  grid.OnEditShow = [](TADrawGrid*, int c, int, bool& can) { can = c != 2; };
  grid.SetCol(2);
  QTest::keyClick(&grid, Qt::Key_F2);
  EXPECT_FALSE(grid.EditorOpen());
  EXPECT_TRUE(grid.EditCancelled());
  grid.SetCol(0);
  QTest::keyClick(&grid, Qt::Key_F2);
  EXPECT_TRUE(grid.EditorOpen());
  // An editor that opens must clear the cancelled state left by the earlier veto.
  EXPECT_FALSE(grid.EditCancelled());
}

TEST_F(FwGuiGrid, ClicksAndSpaceFireCellEventsButCodeDoesNot) {
  grid.SetCol(2);
  grid.SetRow(3);  // set by code: no event
  EXPECT_TRUE(events.empty());
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, Centre(1, 2));
  EXPECT_EQ(events, (std::vector<std::string>{"click 1,2"}));
  events.clear();
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, Centre(0, 1));
  // Qt delivers press, release, double-click, release: one click, then the double click.
  EXPECT_EQ(events, (std::vector<std::string>{"click 0,1", "dbl 0,1"}));
  events.clear();
  // The double click may have opened an editor; it is closed first so that the space is tested on
  // a grid that is not editing.
  if (grid.EditorOpen()) QTest::keyClick(Editor(), Qt::Key_Escape);
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(events, (std::vector<std::string>{"click 0,1"}));
  EXPECT_FALSE(grid.EditorOpen()) << "a space clicks; it does not open the editor";
}

TEST_F(FwGuiGrid, ClampScrollShowsNoEmptyAreaAfterRowsGo) {
  grid.SetRowCount(40);
  grid.SetTopRow(35);
  // The exact top row depends on how many rows fit, so this only makes sure that the grid really
  // scrolled far down.
  ASSERT_GT(grid.TopRow(), 20);
  grid.SetRowCount(10);
  grid.SetTopRow(9);  // as if still scrolled to the old end
  grid.ClampScroll();
  int visible = grid.viewport()->height() / grid.RowHeight(0);
  // The extra 1 leaves room for a partly visible row. If 8 whole rows fit, the top row may be at
  // most 10 - 8 + 1 = 3.
  EXPECT_LE(grid.TopRow(), 10 - visible + 1);
  grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid.ClampScroll();
  // With the scroll bar switched off, clamping must go back to the first row, not just to the last
  // full page.
  EXPECT_EQ(grid.TopRow(), 0);
}

// A model that records what the grid asked of it.
class Recorder : public aDrawGrid {
 public:
  std::vector<std::string> calls;
  void DrawCell(int c, int r, const QRect&, TGridDrawState) override { calls.push_back("draw"); (void)c, (void)r; }
  void EditShow(int, int, bool& allow) override {
    calls.push_back("show");
    // Refusing every edit lets the test see that the model's answer reaches the grid.
    allow = false;
  }
  void CellClick(int, int) override { calls.push_back("click"); }
};

TEST_F(FwGuiGrid, AttachBindsEventsAndADestroyedHelperIsUnhooked) {
  int ownClicks = 0;
  grid.OnCellClick = [&ownClicks](TADrawGrid*, int, int) { ++ownClicks; };
  auto model = std::make_unique<Recorder>();
  model->Attach(&grid, nullptr, false);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, Centre(1, 1));
  EXPECT_EQ(ownClicks, 1) << "without clicks the grid's own click handler stays";
  QTest::keyClick(&grid, Qt::Key_F2);
  EXPECT_FALSE(grid.EditorOpen()) << "the model vetoed the editor";
  // A repaint is immediate, so the draw calls are recorded before the search below.
  grid.repaint();
  EXPECT_NE(std::find(model->calls.begin(), model->calls.end(), "draw"), model->calls.end());
  // Attaching again to the same grid, now with clicks, replaces the grid's own click handler, so
  // ownClicks stays at 1.
  model->Attach(&grid, nullptr, true);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, Centre(0, 0));
  EXPECT_EQ(model->calls.back(), "click");
  EXPECT_EQ(ownClicks, 1);

  // Destroying the helper must empty the grid's callbacks, as they would otherwise call a deleted
  // object. The earlier click handler is not put back. The repaint and click that follow exercise
  // the grid with no helper.
  model.reset();
  EXPECT_FALSE(grid.OnDrawCell);
  EXPECT_FALSE(grid.OnCellClick);
  grid.repaint();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, Centre(1, 1));
}

TEST(FwGuiGridHelper, PaintsIntoTheGridsCanvas) {
  TADrawGrid grid;
  TImageList images(16, 16);
  QImage pic(16, 16, QImage::Format_ARGB32);
  pic.fill(Qt::red);
  images.Add(pic);
  QImage canvas(60, 40, QImage::Format_RGB32);
  canvas.fill(Qt::white);

  // A helper that was never attached has no grid or images to use; these calls pass simply by
  // returning.
  aDrawGrid unbound;
  unbound.DrawImage(QRect(0, 0, 60, 40), 0, false);
  unbound.DrawBack(QRect(0, 0, 60, 40), clBlack, true);
  unbound.DrawText(QRect(0, 0, 60, 40), "x", true);
  unbound.SelectCell(1, 1);

  aDrawGrid helper;
  helper.Attach(&grid, &images, true);
  helper.DrawBack(QRect(0, 0, 60, 40), clBlack, true);  // no canvas outside painting: nothing
  QPainter painter(&canvas);
  // Setting the canvas by hand stands in for a paint event. The grid is given a pointer to a local
  // painter, so it is reset to null once painting ends.
  grid.SetCanvas(&painter);
  helper.DrawBack(QRect(0, 0, 60, 40), clYellow, true);
  helper.DrawImage(QRect(0, 0, 40, 30), 0, false);
  painter.end();
  grid.SetCanvas(nullptr);
  QColor face = ToQColor(clBtnFace);
  EXPECT_EQ(canvas.pixelColor(30, 39), face) << "bottom line";
  EXPECT_EQ(canvas.pixelColor(59, 10), face) << "right line";
  // This point lies outside the 40 by 30 picture area and inside the border lines, so it shows the
  // plain background.
  EXPECT_EQ(canvas.pixelColor(45, 35), QColor(Qt::yellow));
  // The picture is centred: x = (0 + 40 - 16) / 2 = 12, y = (0 + 30 - 16) / 2 = 7.
  EXPECT_EQ(canvas.pixelColor(12, 7), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(11, 7), QColor(Qt::yellow));
  // Sixteen pixels from (12, 7) end at (27, 22), so (28, 23) is already background.
  EXPECT_EQ(canvas.pixelColor(27, 22), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(28, 23), QColor(Qt::yellow));

  // Text not centred starts 4 pixels in.
  canvas.fill(Qt::white);
  QPainter p2(&canvas);
  grid.SetCanvas(&p2);
  helper.DrawText(QRect(10, 0, 50, 40), "HHH", false);
  p2.end();
  grid.SetCanvas(nullptr);
  // Columns are scanned from the left for the first dark pixel; -1 means that no text was drawn
  // and fails the lower bound. The area starts at 10, so the text starts at 14, and up to 2 more
  // pixels are allowed for the blank edge of the glyph.
  int firstInk = -1;
  for (int x = 0; x < canvas.width() && firstInk < 0; ++x)
    for (int y = 0; y < canvas.height(); ++y)
      if (qGray(canvas.pixel(x, y)) < 128) {
        firstInk = x;
        break;
      }
  EXPECT_GE(firstInk, 14);
  EXPECT_LE(firstInk, 16);
}

TEST(FwGuiGrayed, ShapeStampedLightThenDark) {
  QImage src(8, 8, QImage::Format_ARGB32);
  src.fill(Qt::transparent);
  // One opaque pixel is the whole shape. Its blue does not show in the result: the dark stamp
  // falls on (2, 2), the light one a pixel down and right on (3, 3), and the rest keeps the
  // background colour.
  src.setPixel(2, 2, qRgb(0, 0, 255));
  QImage out;
  MakeGrayedBitmap(src, out, clGray);
  EXPECT_EQ(out.size(), src.size());
  EXPECT_EQ(FromQColor(out.pixelColor(2, 2)), MixColors(clGray, clBlack));
  EXPECT_EQ(FromQColor(out.pixelColor(3, 3)), MixColors(clGray, clWhite));
  EXPECT_EQ(FromQColor(out.pixelColor(5, 5)), clGray);
}

}  // namespace
