// Where the other windows open against the main window's clock and Start: a
// place that is clear and on the screen is kept; otherwise centred over the
// main window below the clock and Start, else beside it; one too large for
// either is put below them and cut to the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "playout/ui/window_places.h"

namespace {

// The windows of `shapes` opened one after another in `order`, each starting where a window never
// placed stands (over the top bar) and placed knowing those still to come: their places, in the
// order opened, each on the screen and clear of the top bar.
std::vector<WindowShape> OpenedInTurn(const std::vector<WindowShape>& shapes, const std::vector<int>& order,
                                      const QRect& main, const QRect& topBar, const QRect& room) {
  std::vector<WindowShape> shown;
  for (std::size_t n = 0; n < order.size(); ++n) {
    std::vector<WindowShape> toCome;
    for (std::size_t later = n + 1; later < order.size(); ++later) toCome.push_back(shapes[order[later]]);
    const WindowShape& w = shapes[order[n]];
    const QRect placed = PlaceClearOf(w, main, topBar, room, shown, toCome);
    EXPECT_TRUE(room.contains(placed));
    EXPECT_FALSE(placed.intersects(topBar));
    shown.push_back({placed, w.reach, w.onTop});
  }
  return shown;
}

TEST(WindowPlaces, KeepClearOfTheClockAndStartAndOnTheScreen) {
  const QRect room(0, 0, 1280, 1024);
  const QRect clock(10, 30, 360, 64);  // clock and Start of a main window at the left, screen coordinates
  struct Case {
    const char* name;
    QRect main, clear, window, expected;
  } cases[] = {
      {"clear and on screen: kept", {0, 0, 1266, 965}, clock, {500, 400, 300, 200}, {500, 400, 300, 200}},
      {"over the clock: centred below it", {0, 0, 1266, 965}, clock, {0, 0, 300, 200}, {483, 430, 300, 200}},
      {"title bar above the screen: centred", {0, 0, 1266, 965}, clock, {700, -20, 300, 200}, {483, 430, 300, 200}},
      {"no room below: beside it", {0, 0, 600, 1024}, clock, {0, 0, 500, 1000}, {600, 0, 500, 1000}},
      {"nor at the right: at the left", {680, 0, 600, 1024}, {690, 30, 360, 64}, {700, 0, 500, 1000},
       {180, 0, 500, 1000}},
      {"too large: below the clock, cut", {0, 0, 1266, 965}, clock, {0, 0, 1280, 1024}, {0, 94, 1280, 930}},
  };
  for (const Case& c : cases) {
    const QRect placed = PlaceClearOf(c.window, c.main, c.clear, room);
    EXPECT_EQ(placed, c.expected) << c.name << ": " << placed.x() << "," << placed.y() << " " << placed.width()
                                  << "x" << placed.height();
    EXPECT_TRUE(room.contains(placed)) << c.name;
    EXPECT_FALSE(placed.intersects(c.clear)) << c.name;
  }
}

// The others shown: a place clear of them where the screen has room, the free
// place nearest to the centred one; without room, the one covering the least.
TEST(WindowPlaces, ClearOfTheOtherWindowsWhereTheScreenHasRoom) {
  const QRect clock(10, 30, 360, 64), main(0, 0, 1266, 965);
  const QRect log(352, 300, 562, 445);  // the log book, centred below the clock
  for (const QRect& room : {QRect(0, 0, 1920, 1080), QRect(0, 0, 1280, 1024)}) {
    const QRect placed = PlaceClearOf({0, 0, 682, 465}, main, clock, room, {log});
    EXPECT_TRUE(room.contains(placed));
    EXPECT_FALSE(placed.intersects(clock));
    if (room.width() == 1920) {
      EXPECT_FALSE(placed.intersects(log)) << placed.x() << "," << placed.y();
      const QRect third = PlaceClearOf({0, 0, 522, 445}, main, clock, room, {log, placed});
      EXPECT_FALSE(third.intersects(log) || third.intersects(placed)) << third.x() << "," << third.y();
    } else {
      // No place clear of the log book: the one that covers least of it.
      const QRect both = placed.intersected(log);
      EXPECT_LT(both.width() * both.height(), 562 * 445 / 4) << placed.x() << "," << placed.y();
    }
  }
  // A place that is clear of them is kept.
  EXPECT_EQ(PlaceClearOf({1000, 500, 300, 200}, main, clock, QRect(0, 0, 1920, 1080), {log}),
            QRect(1000, 500, 300, 200));
}

// The log book, the settings and the application centre (their outer sizes at
// 100 %) opened one after another in every order: on the screen the main
// window is laid out for there is room for all three below its top bar, and
// each takes a place that leaves room for those still to come; a window's own
// place is kept only where it leaves that room.
TEST(WindowPlaces, WindowsOpenedOneAfterAnotherLeaveRoomForThoseToCome) {
  const QRect main(0, 0, 1266, 965), topBar(1, 20, 1264, 76), room(0, 0, 1280, 1024);
  const QSize sizes[] = {{562, 445}, {682, 465}, {522, 445}};
  const std::vector<WindowShape> shapes{{{0, 0, 562, 445}}, {{0, 0, 682, 465}}, {{0, 0, 522, 445}}};
  std::vector<int> order{0, 1, 2};
  do {
    const std::vector<WindowShape> shown = OpenedInTurn(shapes, order, main, topBar, room);
    for (std::size_t a = 0; a < shown.size(); ++a)
      for (std::size_t b = 0; b < a; ++b)
        EXPECT_FALSE(shown[a].outer.intersects(shown[b].outer))
            << "window " << order[a] << " at " << shown[a].outer.x() << "," << shown[a].outer.y();
  } while (std::next_permutation(order.begin(), order.end()));

  // Its place, clear but in the middle, leaves no room for the two to come: moved.
  const QRect middle(352, 300, 562, 445);
  const QRect moved = PlaceClearOf(middle, main, topBar, room, {}, {sizes[1], sizes[2]});
  EXPECT_NE(moved, middle);
  // At the top left it leaves room: kept, as it is where it needs none.
  EXPECT_EQ(PlaceClearOf({0, 96, 562, 445}, main, topBar, room, {}, {sizes[1], sizes[2]}), QRect(0, 96, 562, 445));
  EXPECT_EQ(PlaceClearOf(middle, main, topBar, room), middle);
  // No room for all three (800 x 600): the place of old, clear of what is shown.
  const QRect small(0, 0, 800, 600), smallMain(0, 0, 800, 600), smallBar(1, 20, 798, 60);
  EXPECT_EQ(PlaceClearOf({100, 100, 500, 400}, smallMain, smallBar, small, {}, {sizes[1], sizes[2]}),
            QRect(100, 100, 500, 400));
}

// On a screen with no room for them to stand clear of each other (800 x 600),
// opened one after another in every order: no window's buttons (Help, Close at
// its bottom right) lie under the log book, which stays above the others,
// whether the log book comes first and must leave them room, or last.
TEST(WindowPlaces, OnASmallScreenNoButtonsLieUnderTheWindowThatStaysAbove) {
  const QRect room(0, 0, 800, 600), main(0, 0, 800, 600), topBar(1, 20, 798, 46);
  const std::vector<WindowShape> shapes{{{0, 0, 562, 445}, {{461, 416, 92, 26}}, true},  // the log book
                                       {{0, 0, 682, 465}, {{477, 424, 198, 28}}, false},
                                       {{0, 0, 522, 445}, {{321, 404, 198, 28}}, false}};
  std::vector<int> order{0, 1, 2};
  do {
    const std::vector<WindowShape> shown = OpenedInTurn(shapes, order, main, topBar, room);
    const QRect log = shown[static_cast<std::size_t>(std::find(order.begin(), order.end(), 0) - order.begin())].outer;
    for (const WindowShape& w : shown)
      if (!w.onTop)
        EXPECT_FALSE(log.intersects(w.reach.front().translated(w.outer.topLeft())))
            << "order " << order[0] << order[1] << order[2] << ": the buttons of the window at " << w.outer.x() << ","
            << w.outer.y() << " are under the log book at " << log.x() << "," << log.y();
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
