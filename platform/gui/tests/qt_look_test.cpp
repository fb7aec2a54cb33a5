// How the Win32-style controls look on the Qt host, offscreen: group boxes with
// their frame through the title, track-bar ticks where the model has them,
// pictures from bitmap resources, and the layout check that finds what a person
// would see as broken.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/artwork.h"
#include "platform/gui/controls.h"
#include "platform/gui/driver.h"
#include "vantor/testing/pump.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace gui = vantor::gui;

namespace {

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x7A7A);
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_VISIBLE;

INT_PTR Proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

struct Shown {
  HWND dlg = nullptr;
  QImage image;
  explicit Shown(const DialogTemplate& t) {
    VantorRegisterDialog(kModule, 1, &t);
    dlg = CreateDialogParamA(kModule, MAKEINTRESOURCEA(1), nullptr, Proc, 0);
    vantor::testing::PumpUntilQuiet(50);
  }
  void Grab() {
    const std::string png = std::filesystem::temp_directory_path() / ("vantor-look-" + std::to_string(getpid()) + ".png");
    EXPECT_TRUE(gui::SaveWindowPng(dlg, png));
    image = QImage(QString::fromStdString(png));
    std::filesystem::remove(png);
  }
  ~Shown() {
    DestroyWindow(dlg);
    VantorUnregisterResources(kModule);
  }
};

bool Has(const std::vector<std::string>& problems, const std::string& part) {
  return std::any_of(problems.begin(), problems.end(), [&](const std::string& p) { return p.find(part) != std::string::npos; });
}

TEST(LayoutCheck, FindsTextsThatDoNotFitControlsOnFramesOverlapsTheTemplateHasNotAndCoveredTexts) {
  const DialogItemTemplate items[] = {
      {10, "BUTTON", "Settings", kChild | BS_GROUPBOX, 5, 5, 100, 60},
      {11, "BUTTON", "Fits", kChild | BS_AUTOCHECKBOX, 12, 17, 80, 10},        // 10 units below the box's top
      {12, "STATIC", "%", kChild | SS_RIGHT, 96, 30, 9, 8},                     // ends on the frame's right line
      {13, "STATIC", "A text far too long for its control", kChild, 12, 45, 30, 8},
      {14, "BUTTON", "OK", kChild | BS_PUSHBUTTON, 110, 5, 40, 14},
      {15, "BUTTON", "Cancel", kChild | BS_PUSHBUTTON, 110, 20, 40, 14},
      {16, "EDIT", "", kChild, 140, 40, 40, 12},                               // across the dialog's edge
      {17, "EDIT", "", kChild, 200, 5, 40, 12},                                // beyond it: not seen
      {18, "STATIC", "Level %", kChild, 12, 30, 40, 8},                        // half under the next one,
      {19, "EDIT", "", kChild, 40, 28, 30, 12},                                // as the template has them
  };
  const DialogTemplate t = {"Check", kDialogStyle, 0, 0, 160, 70, items, static_cast<int>(std::size(items))};
  Shown s(t);
  ASSERT_TRUE(gui::IsShownByHost(s.dlg));
  // Moved by code over its neighbour, which the template does not do.
  RECT ok = gui::ControlRect(s.dlg, 14);
  SetWindowPos(GetDlgItem(s.dlg, 15), nullptr, ok.left, ok.top + 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const auto problems = gui::LayoutProblems(s.dlg);
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_TRUE(Has(problems, "STATIC 12 \"%\" touches the frame of BUTTON 10")) << all;
  EXPECT_TRUE(Has(problems, "STATIC 13 \"A text far too long for its control\": its text does not fit")) << all;
  EXPECT_TRUE(Has(problems, "BUTTON 14 \"OK\" and BUTTON 15 \"Cancel\" overlap")) << all;
  EXPECT_TRUE(Has(problems, "EDIT 16 lies outside its window")) << all;
  EXPECT_TRUE(Has(problems, "STATIC 18 \"Level %\" is covered by EDIT 19")) << all;
  EXPECT_FALSE(Has(problems, "BUTTON 11")) << "a control 10 units below the box's top clears its frame:\n" << all;
  EXPECT_EQ(problems.size(), 5u) << all;
}

TEST(GroupBox, ItsFrameRunsThroughTheMiddleOfItsTitle) {
  const DialogItemTemplate items[] = {{10, "BUTTON", "Title", kChild | BS_GROUPBOX, 5, 5, 100, 50}};
  const DialogTemplate t = {"Group", kDialogStyle, 0, 0, 110, 60, items, 1};
  Shown s(t);
  s.Grab();
  ASSERT_FALSE(s.image.isNull());
  const RECT box = gui::ControlRect(s.dlg, 10);
  const QRgb background = s.image.pixel(1, 1);
  // The frame's top line: the first row below the box's top that is drawn right of the title.
  const int x = box.right - 10;
  int line = -1;
  for (int y = box.top; y < box.bottom && line < 0; ++y)
    if (s.image.pixel(x, y) != background) line = y - box.top;
  // The title's height is about the font's; the line lies in its middle, not below it.
  EXPECT_GE(line, 4);
  EXPECT_LE(line, 9);
  EXPECT_EQ(gui::Text(s.dlg, 10), "Title");
}

// The tick marks on row y of a track bar right of its first third (where its thumb is not): runs of
// one or two drawn pixels (the channel is one long run).
int TickMarks(const QImage& image, const RECT& bar, int y) {
  const QRgb background = image.pixel(bar.left, bar.bottom - 1);
  int marks = 0, run = 0;
  for (int x = bar.left + (bar.right - bar.left) / 3; x <= bar.right; ++x) {
    const bool drawn = x < bar.right && image.pixel(x, y) != background;
    if (drawn) {
      ++run;
    } else {
      marks += run > 0 && run <= 2;
      run = 0;
    }
  }
  return marks;
}

TEST(TrackBar, ShowsTicksAtBothEndsAtTheSetTicksAndEveryFrequencyWithAutoTicks) {
  const DialogItemTemplate items[] = {
      {1, TRACKBAR_CLASSA, "", kChild | TBS_HORZ, 5, 5, 150, 16},
      {2, TRACKBAR_CLASSA, "", kChild | TBS_HORZ | TBS_AUTOTICKS, 5, 25, 150, 16},
      {3, TRACKBAR_CLASSA, "", kChild | TBS_HORZ | TBS_NOTICKS, 5, 45, 150, 16},
  };
  const DialogTemplate t = {"Ticks", kDialogStyle, 0, 0, 160, 65, items, 3};
  Shown s(t);
  for (int id : {1, 2, 3}) SendDlgItemMessageA(s.dlg, id, TBM_SETRANGE, TRUE, MAKELONG(0, 200));
  SendDlgItemMessageA(s.dlg, 1, TBM_SETTIC, 0, 100);
  SendDlgItemMessageA(s.dlg, 2, TBM_SETTICFREQ, 50, 0);
  SendDlgItemMessageA(s.dlg, 3, TBM_SETTIC, 0, 100);
  for (int id : {1, 2, 3}) SendDlgItemMessageA(s.dlg, id, TBM_SETPOS, TRUE, 10);  // the thumb in the first third
  s.Grab();
  ASSERT_FALSE(s.image.isNull());
  auto marksOf = [&](int id) {
    const RECT r = gui::ControlRect(s.dlg, id);
    int most = 0;  // the tick band: the row with the most marks
    for (int y = r.top; y < r.bottom; ++y) most = std::max(most, TickMarks(s.image, r, y));
    return most;
  };
  EXPECT_EQ(marksOf(1), 2) << "the tick set at 100 and the end at 200";
  EXPECT_EQ(marksOf(2), 3) << "every 50 from 0 to 200: 100, 150 and 200";
  EXPECT_EQ(marksOf(3), 0) << "no ticks";
}

TEST(Bitmaps, ABitmapResourceIsTheStaticsPictureAndIsShown) {
  gui::Canvas art(60, 20, 0xFF2050A0u);
  art.Text(4, 4, "AB", 2, 0xFFFFFFFFu);
  VantorRegisterBitmap(kModule, 104, art.width(), art.height(), art.data());
  HBITMAP loaded = LoadBitmapA(kModule, MAKEINTRESOURCEA(104));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(LoadImageA(kModule, "#104", IMAGE_BITMAP, 0, 0, 0) != nullptr, true);
  EXPECT_EQ(LoadBitmapA(kModule, MAKEINTRESOURCEA(105)), nullptr);
  DeleteObject(loaded);

  const DialogItemTemplate items[] = {{7, "STATIC", "#104", kChild | SS_BITMAP, 5, 5, 60, 20}};
  const DialogTemplate t = {"Picture", kDialogStyle, 0, 0, 70, 30, items, 1};
  Shown s(t);
  EXPECT_NE(SendDlgItemMessageA(s.dlg, 7, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  s.Grab();
  const RECT r = gui::ControlRect(s.dlg, 7);
  int blue = 0, white = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const QRgb p = s.image.pixel(x, y);
      blue += p == 0xFF2050A0u;
      white += p == 0xFFFFFFFFu;
    }
  EXPECT_GT(blue, 60 * 20 / 2) << "the band is shown";
  EXPECT_GT(white, 20) << "with its letters";
}

}  // namespace
