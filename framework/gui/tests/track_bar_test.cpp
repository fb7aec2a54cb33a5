// The track bar: default thumb and selection band, the thumb length, and
// OnChange for the operator's moves only.
#include "framework/gui/track_bar.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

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

}  // namespace
