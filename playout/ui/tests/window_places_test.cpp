// Where the log book, the settings and the application centre open over the main window, with the
// shapes the program measured on the screens and at the scales offered there: whole on the screen and
// clear of the top bar; the same places in every order of opening, each window starting where one
// never placed stands (over the clock); where the screen has room, none over another at all (and the
// log book over none of the main window's buttons where it fits beside them); where it has not, none
// over the settings' page nor over another's title bar, tabs or buttons; a place a person left that
// is as good is kept, one over the top bar is not, and the others are planned around a window the
// person moved; a window too large for the room below the top bar is cut to it.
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

std::string Texts(const std::vector<QRect>& rs) {
  std::string said;
  for (const QRect& r : rs) said += Text(r) + "; ";
  return said;
}

const char* const kNames[] = {"Settings", "Program", "Log book"};

// The main window and the three windows (the settings, the application centre, the log book: their
// outer sizes, what is to be reached on them, whether they stay on top) as the program measured them.
struct Screen {
  const char* name;
  bool roomForAll;  // the three fit side by side clear of the top bar
  MainShape main;
  std::vector<WindowShape> windows;
};
const Screen kScreens[] = {
    {"800 x 600 at 60 %", false,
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
    {"1280 x 1024 at 90 %", true,
     {{0, 0, 1280, 1024}, {0, 0, 1140, 871}, {1, 20, 1138, 68},
     {{219, 25, 108, 58}, {334, 25, 97, 27}, {334, 56, 97, 27}, {435, 25, 97, 27}, {435, 56, 97, 27}, {536, 25, 83, 27}, {536, 56, 83, 27}, {838, 25, 97, 27}, {838, 56, 97, 27}, {939, 25, 97, 27}, {939, 56, 97, 27}, {1040, 25, 94, 27}, {1040, 56, 94, 27}, {6, 111, 94, 25}, {104, 111, 94, 25}, {6, 139, 94, 25}, {104, 139, 94, 25}, {6, 167, 94, 25}, {104, 167, 94, 25}, {6, 195, 94, 25}, {6, 248, 94, 25}, {104, 248, 94, 25}, {6, 276, 94, 25}, {104, 276, 94, 25}, {6, 304, 94, 25}, {104, 304, 94, 25}, {6, 332, 94, 25}, {104, 332, 94, 25}, {6, 360, 94, 25}, {104, 360, 94, 25}, {6, 388, 94, 25}, {104, 388, 94, 25}, {6, 416, 94, 25}, {104, 416, 94, 25}, {6, 444, 94, 25}, {1021, 134, 112, 25}, {808, 163, 78, 34}, {890, 163, 78, 34}, {972, 163, 78, 34}, {1054, 163, 78, 34}, {1021, 228, 112, 45}, {1021, 305, 112, 45}, {1021, 381, 112, 23}, {1021, 407, 112, 22}, {842, 457, 36, 171}, {808, 648, 104, 23}, {952, 457, 36, 171}, {918, 648, 104, 23}, {1062, 457, 36, 171}, {1028, 648, 104, 23}, {808, 678, 324, 25}, {203, 569, 598, 26}, {207, 599, 25, 23}, {207, 626, 54, 23}, {262, 626, 58, 23}, {322, 626, 54, 23}, {378, 626, 72, 23}}},
     {{{0, 0, 614, 421}, {{6, 25, 585, 26}, {429, 384, 179, 25}, {0, 0, 614, 20}}, false},
     {{0, 0, 470, 403}, {{6, 25, 195, 26}, {285, 366, 179, 25}, {0, 0, 470, 20}}, false},
     {{0, 0, 506, 403}, {{415, 371, 83, 23}, {0, 0, 506, 20}}, true}}},
    {"1280 x 1024 at 100 %", true,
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
    {"1920 x 1080 at 100 %", true,
     {{0, 0, 1920, 1080}, {0, 0, 1266, 965}, {1, 20, 1264, 76},
     {{243, 26, 120, 64}, {371, 26, 108, 30}, {371, 60, 108, 30}, {483, 26, 108, 30}, {483, 60, 108, 30}, {595, 26, 92, 30}, {595, 60, 92, 30}, {931, 26, 108, 30}, {931, 60, 108, 30}, {1043, 26, 108, 30}, {1043, 60, 108, 30}, {1155, 26, 104, 30}, {1155, 60, 104, 30}, {7, 122, 104, 28}, {115, 122, 104, 28}, {7, 153, 104, 28}, {115, 153, 104, 28}, {7, 184, 104, 28}, {115, 184, 104, 28}, {7, 215, 104, 28}, {7, 274, 104, 28}, {115, 274, 104, 28}, {7, 305, 104, 28}, {115, 305, 104, 28}, {7, 336, 104, 28}, {115, 336, 104, 28}, {7, 367, 104, 28}, {115, 367, 104, 28}, {7, 398, 104, 28}, {115, 398, 104, 28}, {7, 429, 104, 28}, {115, 429, 104, 28}, {7, 460, 104, 28}, {115, 460, 104, 28}, {7, 491, 104, 28}, {1133, 147, 124, 28}, {897, 179, 87, 38}, {988, 179, 87, 38}, {1079, 179, 87, 38}, {1170, 179, 87, 38}, {1133, 252, 124, 50}, {1133, 337, 124, 50}, {1133, 422, 124, 26}, {1133, 450, 124, 24}, {935, 506, 40, 190}, {897, 718, 116, 26}, {1057, 506, 40, 190}, {1019, 718, 116, 26}, {1179, 506, 40, 190}, {1141, 718, 116, 26}, {897, 752, 360, 28}, {225, 630, 664, 26}, {229, 660, 28, 26}, {229, 690, 60, 26}, {291, 690, 64, 26}, {357, 690, 60, 26}, {419, 690, 80, 26}}},
     {{{0, 0, 682, 465}, {{7, 26, 585, 26}, {477, 424, 198, 28}, {0, 0, 682, 20}}, false},
     {{0, 0, 522, 445}, {{7, 26, 195, 26}, {317, 404, 198, 28}, {0, 0, 522, 20}}, false},
     {{0, 0, 562, 445}, {{461, 409, 92, 26}, {0, 0, 562, 20}}, true}}},
    {"1920 x 1080 at 110 %", true,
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
// placed stands (over the clock): their places (in the order of `windows`).
std::vector<QRect> OpenedInTurn(const Screen& screen, const std::vector<int>& order) {
  std::vector<WindowShape> windows = screen.windows;
  for (WindowShape& w : windows) w.outer.moveTopLeft(screen.main.keepClear.topLeft());
  std::vector<bool> shown(windows.size(), false);
  for (int i : order) {
    windows[i].outer = PlaceClearOf(i, screen.main, windows, shown);
    shown[i] = true;
  }
  std::vector<QRect> at;
  for (const WindowShape& w : windows) at.push_back(w.outer);
  return at;
}

// What is wrong with the windows where they stand: off the room or over the top bar; with
// `roomForAll` one over another at all, else one over the settings or over another's title bar. Empty
// when nothing.
std::string WhatIsCovered(const Screen& screen, const std::vector<QRect>& at) {
  std::string wrong;
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (!screen.main.room.contains(at[i]) || at[i].intersects(screen.main.keepClear))
      wrong += std::string(kNames[i]) + " at " + Text(at[i]) + " is off the room or over the top bar; ";
    for (std::size_t j = 0; j < at.size(); ++j) {
      if (j == i || !at[i].intersects(at[j])) continue;
      const QRect titleBar(at[j].topLeft(), QSize(at[j].width(), 20));
      // (The always-on-top log book is never under another.)
      const bool under = !screen.windows[j].onTop || screen.windows[i].onTop;
      if (screen.roomForAll || j == 0 || (under && at[i].intersects(titleBar)))
        wrong += std::string(kNames[i]) + " at " + Text(at[i]) + " over " + kNames[j] + " at " + Text(at[j]) + "; ";
    }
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

TEST(WindowPlaces, InEveryOrderTheSamePlacesAndNoneOverAnotherWhereTheScreenHasRoom) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    std::vector<int> order{0, 1, 2};
    const std::vector<QRect> first = OpenedInTurn(screen, order);
    EXPECT_EQ(WhatIsCovered(screen, first), "") << Texts(first);
    // The log book over none of the main window's buttons where it fits beside them.
    if (screen.roomForAll) EXPECT_EQ(MainCovered(screen, first[2]), 0) << "the log book at " << Text(first[2]);
    while (std::next_permutation(order.begin(), order.end())) {
      SCOPED_TRACE(std::string("opened in the order ") + kNames[order[0]] + ", " + kNames[order[1]] + ", " + kNames[order[2]]);
      EXPECT_EQ(Texts(OpenedInTurn(screen, order)), Texts(first));
    }
  }
}

TEST(WindowPlaces, APlaceAsGoodIsKeptOneOverTheTopBarIsNotAndTheOthersGoAroundOneThePersonMoved) {
  const Screen& screen = kScreens[3];  // 1920 x 1080 at 100 %: room beside the main window
  std::vector<WindowShape> windows = screen.windows;
  const std::vector<QRect> planned = PlanPlaces(screen.main, windows);
  for (std::size_t i = 0; i < 3; ++i) windows[i].outer = planned[i];
  // The log book left by the person a little aside, over the main window's lists: kept there.
  windows[2].outer.translate(-10, -10);
  ASSERT_EQ(WhatIsCovered(screen, {planned[0], planned[1], windows[2].outer}), "");
  ASSERT_EQ(MainCovered(screen, windows[2].outer), 0);
  EXPECT_EQ(PlaceClearOf(2, screen.main, windows, {true, true, false}), windows[2].outer);
  EXPECT_EQ(PlaceClearOf(2, screen.main, windows), windows[2].outer) << "with the others still to come";
  // Left where the application centre goes, and shown: the application centre opened next goes
  // around it and the settings.
  windows[2].outer.moveTopLeft(planned[1].topLeft());
  const QRect centre = PlaceClearOf(1, screen.main, windows, {true, false, true});
  EXPECT_FALSE(centre.intersects(windows[2].outer) || centre.intersects(windows[0].outer)) << Text(centre);
  // Over the clock: not kept.
  windows[2].outer.moveTopLeft(QPoint(0, 0));
  EXPECT_FALSE(PlaceClearOf(2, screen.main, windows, {true, true, false}).intersects(screen.main.keepClear));
}

TEST(WindowPlaces, OneTooLargeForTheRoomIsCutBelowTheTopBar) {
  const MainShape main{{0, 0, 1280, 1024}, {0, 0, 1266, 965}, {10, 30, 360, 64}, {}};
  EXPECT_EQ(PlaceClearOf(0, main, {{{0, 0, 1280, 1024}, {}, false}}), QRect(0, 94, 1280, 930));
}

}  // namespace
