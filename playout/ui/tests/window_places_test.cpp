// Where the log book, the settings and the application centre open over the main window, with the
// shapes the program measured on three screens: whole on the screen and clear of the top bar; in
// every order of opening, starting where a window never placed stands (over the clock), none covers
// a title bar, page tabs or buttons of another (the always-on-top log book none of the others', and
// of two others neither any of the other's, however the window manager stacks them), and where the
// screen has room for that (1920 x 1080 at 110 %) the log book none of the main window's buttons, tab
// strips and faders; one opened alone covers nothing of the main window where it fits beside those; a
// place that is as good is kept; a window too large for the room below the top bar is cut to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "playout/ui/window_places.h"

namespace {

std::string Text(const QRect& r) {
  std::ostringstream o;
  o << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  return o.str();
}

// What of `lower`'s parts lies under `upper`, said; empty when nothing.
std::string Under(const char* upperName, const QRect& upper, const char* lowerName, const WindowShape& lower) {
  std::string said;
  for (const QRect& part : lower.reach)
    if (const QRect p = part.translated(lower.outer.topLeft()); p.intersects(upper))
      said += std::string(upperName) + " at " + Text(upper) + " covers " + lowerName + "'s part at " + Text(p) + "; ";
  return said;
}

const char* const kNames[] = {"Settings", "Program", "Log book"};

// The main window and the three windows (the settings, the application centre, the log book: their
// outer sizes and what is to be reached on them) as the program measured them.
struct Screen {
  const char* name;
  MainShape main;
  std::vector<WindowShape> windows;
};
const int kLargeScreen = 2;  // 1920 x 1080, where the log book has room beside the main window's parts
const Screen kScreens[] = {
    {"800 x 600 at 60 %",
     {{0, 0, 800, 600}, {0, 0, 760, 589}, {1, 20, 758, 46},
      {{146, 24, 72, 38}, {223, 24, 65, 18}, {223, 44, 65, 18}, {290, 24, 65, 18}, {290, 44, 65, 18},
       {357, 24, 55, 18}, {357, 44, 55, 18}, {559, 24, 65, 18}, {559, 44, 65, 18}, {626, 24, 65, 18},
       {626, 44, 65, 18}, {693, 24, 62, 18}, {693, 44, 62, 18}, {5, 82, 62, 17}, {69, 82, 62, 17},
       {5, 100, 62, 17}, {69, 100, 62, 17}, {5, 119, 62, 17}, {69, 119, 62, 17}, {5, 137, 62, 17},
       {5, 173, 62, 17}, {69, 173, 62, 17}, {5, 191, 62, 17}, {69, 191, 62, 17}, {5, 210, 62, 17},
       {69, 210, 62, 17}, {5, 229, 62, 17}, {69, 229, 62, 17}, {5, 247, 62, 17}, {69, 247, 62, 17},
       {5, 266, 62, 17}, {69, 266, 62, 17}, {5, 284, 62, 17}, {69, 284, 62, 17}, {5, 303, 62, 17},
       {679, 97, 74, 17}, {538, 116, 52, 23}, {592, 116, 52, 23}, {647, 116, 52, 23}, {702, 116, 52, 23},
       {679, 160, 74, 30}, {679, 211, 74, 30}, {679, 262, 74, 16}, {679, 278, 74, 14},
       {561, 312, 24, 114}, {538, 439, 70, 16}, {634, 312, 24, 114}, {611, 439, 70, 16},
       {707, 312, 24, 114}, {684, 439, 70, 16}, {538, 460, 216, 17}, {135, 386, 398, 40},
       {137, 428, 17, 16}, {137, 446, 36, 16}, {175, 446, 38, 16}, {214, 446, 36, 16}, {251, 446, 48, 16}}},
     {{{0, 0, 410, 289}, {{5, 24, 369, 19}, {287, 262, 118, 17}, {0, 0, 410, 20}}, false},
      {{0, 0, 314, 277}, {{5, 24, 164, 22}, {191, 250, 118, 17}, {0, 0, 314, 20}}, false},
      {{0, 0, 338, 277}, {{277, 253, 55, 16}, {0, 0, 338, 20}}, true}}},
    {"1280 x 1024 at 100 %",
     {{0, 0, 1280, 1024}, {0, 0, 1266, 965}, {1, 20, 1264, 76},
      {{243, 26, 120, 64}, {371, 26, 108, 30}, {371, 60, 108, 30}, {483, 26, 108, 30}, {483, 60, 108, 30},
       {595, 26, 92, 30}, {595, 60, 92, 30}, {931, 26, 108, 30}, {931, 60, 108, 30}, {1043, 26, 108, 30},
       {1043, 60, 108, 30}, {1155, 26, 104, 30}, {1155, 60, 104, 30}, {7, 122, 104, 28},
       {115, 122, 104, 28}, {7, 153, 104, 28}, {115, 153, 104, 28}, {7, 184, 104, 28},
       {115, 184, 104, 28}, {7, 215, 104, 28}, {7, 274, 104, 28}, {115, 274, 104, 28}, {7, 305, 104, 28},
       {115, 305, 104, 28}, {7, 336, 104, 28}, {115, 336, 104, 28}, {7, 367, 104, 28},
       {115, 367, 104, 28}, {7, 398, 104, 28}, {115, 398, 104, 28}, {7, 429, 104, 28},
       {115, 429, 104, 28}, {7, 460, 104, 28}, {115, 460, 104, 28}, {7, 491, 104, 28},
       {1133, 147, 124, 28}, {897, 179, 87, 38}, {988, 179, 87, 38}, {1079, 179, 87, 38},
       {1170, 179, 87, 38}, {1133, 252, 124, 50}, {1133, 337, 124, 50}, {1133, 422, 124, 26},
       {1133, 450, 124, 24}, {935, 506, 40, 190}, {897, 718, 116, 26}, {1057, 506, 40, 190},
       {1019, 718, 116, 26}, {1179, 506, 40, 190}, {1141, 718, 116, 26}, {897, 752, 360, 28},
       {225, 630, 664, 26}, {229, 660, 28, 26}, {229, 690, 60, 26}, {291, 690, 64, 26},
       {357, 690, 60, 26}, {419, 690, 80, 26}}},
     {{{0, 0, 682, 465}, {{7, 26, 585, 26}, {477, 424, 198, 28}, {0, 0, 682, 20}}, false},
      {{0, 0, 522, 445}, {{7, 26, 195, 26}, {317, 404, 198, 28}, {0, 0, 522, 20}}, false},
      {{0, 0, 562, 445}, {{461, 409, 92, 26}, {0, 0, 562, 20}}, true}}},
    {"1920 x 1080 at 110 %",
     {{0, 0, 1920, 1080}, {0, 0, 1392, 1059}, {1, 20, 1390, 84},
      {{267, 27, 132, 70}, {408, 27, 119, 33}, {408, 64, 119, 33}, {531, 27, 119, 33}, {531, 64, 119, 33},
       {654, 27, 101, 33}, {654, 64, 101, 33}, {1024, 27, 119, 33}, {1024, 64, 119, 33},
       {1147, 27, 119, 33}, {1147, 64, 119, 33}, {1270, 27, 114, 33}, {1270, 64, 114, 33},
       {8, 133, 114, 31}, {126, 133, 114, 31}, {8, 167, 114, 31}, {126, 167, 114, 31}, {8, 201, 114, 31},
       {126, 201, 114, 31}, {8, 235, 114, 31}, {8, 300, 114, 31}, {126, 300, 114, 31}, {8, 334, 114, 31},
       {126, 334, 114, 31}, {8, 368, 114, 31}, {126, 368, 114, 31}, {8, 402, 114, 31},
       {126, 402, 114, 31}, {8, 436, 114, 31}, {126, 436, 114, 31}, {8, 470, 114, 31},
       {126, 470, 114, 31}, {8, 504, 114, 31}, {126, 504, 114, 31}, {8, 539, 114, 31},
       {1245, 160, 136, 31}, {986, 195, 96, 42}, {1086, 195, 96, 42}, {1186, 195, 96, 42},
       {1286, 195, 96, 42}, {1245, 276, 136, 55}, {1245, 369, 136, 55}, {1245, 463, 136, 29},
       {1245, 493, 136, 26}, {1028, 555, 44, 209}, {986, 788, 128, 29}, {1162, 555, 44, 209},
       {1120, 788, 128, 29}, {1296, 555, 44, 209}, {1254, 788, 128, 29}, {986, 826, 396, 31},
       {247, 691, 730, 26}, {251, 721, 31, 29}, {251, 754, 66, 29}, {320, 754, 70, 29},
       {392, 754, 66, 29}, {460, 754, 88, 29}}},
     {{{0, 0, 750, 509}, {{8, 27, 585, 26}, {525, 464, 217, 31}, {0, 0, 750, 20}}, false},
      {{0, 0, 574, 487}, {{8, 27, 195, 26}, {349, 442, 217, 31}, {0, 0, 574, 20}}, false},
      {{0, 0, 618, 487}, {{507, 448, 101, 29}, {0, 0, 618, 20}}, true}}},
};

// The windows of `screen` opened one after another in `order`, each starting where a window never
// placed stands and placed knowing those still to come: their places (in the order of `windows`).
std::vector<WindowShape> OpenedInTurn(const Screen& screen, const std::vector<int>& order) {
  std::vector<WindowShape> placed = screen.windows, shown;
  for (std::size_t n = 0; n < order.size(); ++n) {
    std::vector<WindowShape> toCome;
    for (std::size_t later = n + 1; later < order.size(); ++later) toCome.push_back(screen.windows[order[later]]);
    WindowShape& w = placed[order[n]];
    w.outer = PlaceClearOf(w, screen.main, shown, toCome);
    shown.push_back(w);
  }
  return placed;
}

// What is wrong with the windows where they stand: off the room, over the top bar, a part of one
// under another, and with `mainToo` the log book over the main window's parts. Empty when nothing.
std::string WhatIsCovered(const Screen& screen, const std::vector<WindowShape>& at, bool mainToo) {
  std::string wrong;
  const WindowShape main{{0, 0, 0, 0}, screen.main.reach, false};
  for (std::size_t i = 0; i < at.size(); ++i) {
    const QRect r = at[i].outer;
    if (!screen.main.room.contains(r) || r.intersects(screen.main.keepClear))
      wrong += std::string(kNames[i]) + " at " + Text(r) + " is off the room or over the top bar; ";
    if (at[i].onTop && mainToo) wrong += Under(kNames[i], r, "the main window", main);
    for (std::size_t j = 0; j < at.size(); ++j)
      if (j != i && (at[i].onTop || !at[j].onTop)) wrong += Under(kNames[i], r, kNames[j], at[j]);
  }
  return wrong;
}

long long MainCovered(const Screen& screen, const QRect& r) {
  long long area = 0;
  for (const QRect& part : screen.main.reach) {
    const QRect both = part.intersected(r);
    if (!both.isEmpty()) area += static_cast<long long>(both.width()) * both.height();
  }
  return area;
}

TEST(WindowPlaces, InEveryOrderNoneCoversAnothersPartsNorTheLogBookTheMainWindows) {
  for (const Screen& screen : kScreens) {
    const bool mainToo = &screen == &kScreens[kLargeScreen];
    std::vector<int> order{0, 1, 2};
    do {
      SCOPED_TRACE(std::string(screen.name) + ", opened in the order " + kNames[order[0]] + ", " + kNames[order[1]] +
                   ", " + kNames[order[2]]);
      EXPECT_EQ(WhatIsCovered(screen, OpenedInTurn(screen, order), mainToo), "");
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST(WindowPlaces, AloneItCoversNothingOfTheMainWindowWhereItFitsBesideItsParts) {
  for (const Screen& screen : kScreens)
    for (std::size_t i = 1; i < 3; ++i) {  // the settings are wider than the room between the main window's columns
      SCOPED_TRACE(std::string(screen.name) + ", " + kNames[i]);
      const QRect r = PlaceClearOf(screen.windows[i], screen.main);
      EXPECT_EQ(MainCovered(screen, r), 0) << Text(r);
      EXPECT_TRUE(screen.main.room.contains(r) && !r.intersects(screen.main.keepClear)) << Text(r);
    }
}

TEST(WindowPlaces, APlaceAsGoodIsKeptAndOneOverTheTopBarIsNot) {
  const Screen& screen = kScreens[1];
  const std::vector<WindowShape> placed = OpenedInTurn(screen, {0, 1, 2});
  // Each where the others leave it: kept, whether the others are shown or still to come.
  for (std::size_t i = 0; i < placed.size(); ++i) {
    std::vector<WindowShape> others;
    for (std::size_t j = 0; j < placed.size(); ++j)
      if (j != i) others.push_back(placed[j]);
    EXPECT_EQ(PlaceClearOf(placed[i], screen.main, others, {}), placed[i].outer) << kNames[i];
    EXPECT_EQ(PlaceClearOf(placed[i], screen.main, {}, others), placed[i].outer) << kNames[i];
  }
  WindowShape overTheClock = screen.windows[2];
  overTheClock.outer.moveTopLeft(QPoint(0, 0));
  EXPECT_FALSE(PlaceClearOf(overTheClock, screen.main).intersects(screen.main.keepClear));
}

TEST(WindowPlaces, OneTooLargeForTheRoomIsCutBelowTheTopBar) {
  const MainShape main{{0, 0, 1280, 1024}, {0, 0, 1266, 965}, {10, 30, 360, 64}, {}};
  EXPECT_EQ(PlaceClearOf({{0, 0, 1280, 1024}, {}, false}, main), QRect(0, 94, 1280, 930));
}

}  // namespace
