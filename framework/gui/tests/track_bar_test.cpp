// The track bar: default thumb and selection band, the thumb length, and
// OnChange for the operator's moves only.
#include "framework/gui/track_bar.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

namespace {

// The most tick marks drawn on one pixel row of the bar between rows `from`
// and `to` (inclusive): runs of pixels unlike the row's first one.
int TicksDrawn(const QImage& shot, int from, int to) {
  int most = 0;
  for (int y = std::max(from, 0); y <= std::min(to, shot.height() - 1); ++y) {
    const QRgb back = shot.pixel(0, y);
    int runs = 0;
    bool in = false;
    for (int x = 0; x < shot.width(); ++x) {
      const bool mark = shot.pixel(x, y) != back;
      if (mark && !in) ++runs;
      in = mark;
    }
    most = std::max(most, runs);
  }
  return most;
}

TEST(FwGuiTrackBar, DefaultsAndThumbLength) {
  TATrackBar bar;
  bar.resize(200, 40);
  EXPECT_TRUE(bar.EnableSelRange());
  EXPECT_EQ(bar.ThumbLength(), 20);
  EXPECT_EQ(bar.ThumbRect().height(), 20);
  bar.SetMin(0);
  bar.SetMax(100);
  bar.SetSelStart(20);
  bar.SetSelEnd(60);
  QRect band = bar.SelectionRect();
  ASSERT_FALSE(band.isEmpty());
  EXPECT_LT(band.left(), bar.width() / 2);
  EXPECT_GT(band.right(), bar.width() / 3);
  bar.SetEnableSelRange(false);
  EXPECT_TRUE(bar.SelectionRect().isEmpty());

  // A length set before the control is shown holds once it is.
  TATrackBar later;
  later.SetThumbLength(30);
  later.resize(200, 50);
  later.show();
  EXPECT_EQ(later.ThumbRect().height(), 30);
  later.SetThumbLength(12);
  EXPECT_EQ(later.ThumbRect().height(), 12);
  QImage shot = later.grab().toImage();
  EXPECT_FALSE(shot.isNull());
}

TEST(FwGuiTrackBar, OnlyTheOperatorsMovesRunOnChange) {
  TATrackBar bar;
  bar.resize(200, 40);
  bar.SetMax(100);
  bar.SetPageSize(10);
  int changes = 0, last = -1;
  bar.OnChange = [&](TATrackBar* b) {
    ++changes;
    last = b->Position();
  };
  bar.SetPosition(50);
  bar.setValue(40);
  EXPECT_EQ(changes, 0);
  bar.show();
  bar.setFocus();
  QTest::keyClick(&bar, Qt::Key_PageUp);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(last, 50);
  QTest::keyClick(&bar, Qt::Key_Home);
  EXPECT_EQ(last, 0);
  QTest::keyClick(&bar, Qt::Key_Home);  // no change, no event
  EXPECT_EQ(changes, 2);
  bar.SetPosition(70);
  EXPECT_EQ(changes, 2);
}

TEST(FwGuiTrackBar, TickMarksByStyleFrequencyAndSide) {
  const struct {
    TTickStyle style;
    TTickMark marks;
    int frequency, below, above;
  } rows[] = {
      {tsNone, tmBottomRight, 1, 0, 0},  {tsAuto, tmBottomRight, 1, 11, 0}, {tsAuto, tmBottomRight, 5, 3, 0},
      {tsAuto, tmTopLeft, 2, 0, 6},      {tsAuto, tmBoth, 10, 2, 2},        {tsManual, tmBottomRight, 1, 2, 0},
  };
  for (const auto& r : rows) {
    TATrackBar bar;
    bar.SetThumbLength(12);
    bar.SetEnableSelRange(false);
    bar.SetMax(10);
    bar.SetTickStyle(r.style);
    bar.SetTickMarks(r.marks);
    bar.SetFrequency(r.frequency);
    bar.resize(240, 44);
    bar.show();
    const QImage shot = bar.grab().toImage();
    const QRect thumb = bar.ThumbRect();
    EXPECT_EQ(TicksDrawn(shot, thumb.bottom() + 1, shot.height() - 1), r.below) << r.style << " " << r.frequency;
    EXPECT_EQ(TicksDrawn(shot, 0, thumb.top() - 1), r.above) << r.style << " " << r.frequency;
  }
  // Manual marks follow the range: still the two ends after it grows.
  TATrackBar bar;
  bar.SetTickStyle(tsManual);
  bar.SetMax(100);
  EXPECT_EQ(bar.tickInterval(), 100);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Frequency(), 1);
}

}  // namespace
