// The seven-segment display in a recording paint box: geometry, what a
// change redraws, the progress bar and repainting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "playout/engine/time/timecode_display.h"

namespace {

// The right and bottom edges are exclusive, so a fill from x0 to x1 covers x1 - x0 pixels.
struct Fill {
  std::int32_t x0, y0, x1, y1;
  std::uint32_t colour;
};

// Stands in for a real paint box: it draws nothing and keeps what it was asked to draw, in order,
// until a test clears the list.
class RecordingBox : public aPaintBox {
 public:
  RecordingBox(std::int32_t w, std::int32_t h) : w_(w), h_(h) {}
  std::int32_t Width() const override { return w_; }
  std::int32_t Height() const override { return h_; }
  std::uint32_t Color() const override { return 0x000000; }
  std::uint32_t FontColor() const override { return 0x00FFFF; }
  void FillRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t c) override {
    fills.push_back({x0, y0, x1, y1, c});
  }
  // A rounded rectangle is kept as its bounding box; the unnamed argument is dropped.
  void FillRoundRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t,
                     std::uint32_t c) override {
    fills.push_back({x0, y0, x1, y1, c});
  }
  void Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t c) override {
    // One is added to both ends to give the same exclusive edges as the rectangles: a vertical
    // line at x 5 is kept as 5 to 6.
    fills.push_back({x0, y0, x1 + 1, y1 + 1, c});
  }
  // Kept so that a test can call it as a repaint would, or see that it has been emptied.
  void SetPaintHandler(std::function<void()> h) override { handler = std::move(h); }

  // The digit cells a run of fills touched.
  std::set<int> Cells(const Metrics& m) const {
    std::set<int> cells;
    for (const Fill& f : fills)
      for (int p = 0; p < 8; ++p) {
        const int x = m.CellX(p);
        // A fill counts only when it lies wholly inside one cell, so one that spans several cells,
        // or lies below the digits, counts for none.
        if (f.y0 >= m.y0 && f.y1 <= m.y1 && f.x0 >= x && f.x1 <= x + m.d + 2 * m.t) cells.insert(p);
      }
    return cells;
  }

  std::vector<Fill> fills;
  std::function<void()> handler;

 private:
  std::int32_t w_, h_;
};

TEST(TimecodeDisplay, NarrowBoxKeepsTheSmallestSizes) {
  RecordingBox box(10, 20);
  const Metrics m = FitDigitMetrics(&box, 4, false);
  // Eight cells of d + 2 * t need at least 24 pixels even at these sizes, so in a box 10 wide the
  // sizes stop at 1 rather than fit.
  EXPECT_EQ(m.t, 1);
  EXPECT_EQ(m.d, 1);
  EXPECT_EQ(m.g, 1);
  EXPECT_EQ(m.c, 1);
}

TEST(TimecodeDisplay, WideBoxGrowsGreedilyAndFits) {
  for (int width : {120, 300, 641, 1920}) {
    RecordingBox box(width, 80);
    const Metrics m = FitDigitMetrics(&box, 4, true);
    EXPECT_LE(Metrics::Width(4, m.g, m.t, m.c, m.d), width) << width;
    EXPECT_GE(m.x0, 0);
    EXPECT_LE(m.x1, width);
    EXPECT_GE(m.h, 1);
  }
  // The sizes follow the width: a box of the display's proportions holds the bar too.
  RecordingBox proportioned(300, 80);
  const Metrics p = FitDigitMetrics(&proportioned, 4, true);
  EXPECT_LE(p.y1 + 3 * p.t, 80);
  RecordingBox box(641, 80);
  const Metrics m = FitDigitMetrics(&box, 4, false);
  EXPECT_GT(m.t, 2);
  EXPECT_GT(m.d, m.t);
}

TEST(TimecodeDisplay, ChangeRedrawsOnlyTheCellsThatDiffer) {
  RecordingBox box(400, 60);
  aTimecodeDisplay display;
  display.Attach(&box);
  display.UpdateTimecodeDigits(MakeTimecode(0, 0, 9, 24));
  // Drops the fills of the first drawing, so that only those of the change are counted.
  box.fills.clear();
  display.UpdateTimecodeDigits(MakeTimecode(0, 0, 10, 0));
  // The digits go from 00000924 to 00001000: the first four stay, the last four all differ.
  EXPECT_THAT(box.Cells(*display.GetMetrics()), ::testing::ElementsAre(4, 5, 6, 7));
  box.fills.clear();
  display.UpdateTimecodeDigits(MakeTimecode(0, 0, 10, 0));
  EXPECT_TRUE(box.fills.empty());
  display.SetMs(3723450);
  // 3723450 ms is 1 h, 2 min, 3 s and 450 ms; the last pair shows hundredths here, hence 45.
  EXPECT_EQ(display.Shown(), MakeTimecode(1, 2, 3, 45));
  display.UpdateTimecodeDigits(NoTime);
  EXPECT_EQ(display.Shown(), NoTime);
}

TEST(TimecodeDisplay, BarFollowsProgressAndRepaintRestoresIt) {
  RecordingBox box(400, 80);
  aTimecodeDisplay display;
  display.Attach(&box, 4, true);
  const Metrics& m = *display.GetMetrics();
  display.SetBarColors(0x0000FF, 0x00FF00);
  // Until progress is set the bar stands full.
  EXPECT_EQ(display.BarPosition(), m.x1);
  display.SetBarProgress(50, 100);
  EXPECT_EQ(display.BarPosition(), m.x0 + (m.x1 - m.x0) / 2);
  display.SetBarProgress(500, 100);
  // Progress past the total is held at the right end.
  EXPECT_EQ(display.BarPosition(), m.x1);
  display.SetBarProgress(5, 0);  // a total of 0 counts as full
  EXPECT_EQ(display.BarPosition(), m.x1);
  display.SetTotal(MakeTimecode(0, 0, 10, 0));
  display.UpdateTimecodeDigits(MakeTimecode(0, 0, 5, 0));
  // With a total set, the digits move the bar themselves: 5 s of 10 s is half.
  EXPECT_EQ(display.BarPosition(), m.x0 + (m.x1 - m.x0) / 2);
  const std::int32_t before = display.BarPosition();
  ASSERT_TRUE(box.handler);
  box.handler();
  EXPECT_EQ(display.Shown(), MakeTimecode(0, 0, 5, 0));
  EXPECT_EQ(display.BarPosition(), before);
}

TEST(TimecodeDisplay, ReattachUnhooksTheOldBox) {
  // Both boxes are declared outside the inner block because the display still reaches its box when
  // it is destroyed.
  RecordingBox a(200, 40), b(300, 40);
  {
    aTimecodeDisplay display;
    display.Attach(&a, 3);
    ASSERT_TRUE(a.handler);
    display.Attach(&b, 2);
    EXPECT_FALSE(a.handler);
    EXPECT_TRUE(b.handler);
    // Only two groups: the seconds and frames cells are never drawn.
    b.fills.clear();
    display.UpdateTimecodeDigits(MakeTimecode(1, 2, 3, 4));
    for (int p : b.Cells(*display.GetMetrics())) EXPECT_LT(p, 4);
  }
  EXPECT_FALSE(b.handler);  // a destroyed display is unhooked from its box
}

}  // namespace
