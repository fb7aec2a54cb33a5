// Where the other windows open against the main window's clock and Start: a
// place that is clear and on the screen is kept; otherwise centred over the
// main window below the clock and Start, else beside it; one too large for
// either is put below them and cut to the screen.
#include <gtest/gtest.h>

#include "playout/ui/window_places.h"

namespace {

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

}  // namespace
