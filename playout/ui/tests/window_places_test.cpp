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

}  // namespace
