// Drawing into a window (DIB transfer, DrawDib frames, device capabilities) and
// help files opened with the desktop's viewer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gui/driver.h"
#include "platform/gui/gdi.h"
#include "platform/gui/help.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/sync.h"
#include "vantor/testing/temp_root.h"

namespace gui = vantor::gui;

namespace {

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = "VantorOverlay";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "VantorOverlay", "overlay", WS_OVERLAPPEDWINDOW, 0, 0, 8, 4, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    DestroyWindow(window_);
    UnregisterClassA("VantorOverlay", nullptr);
  }
  HWND window_ = nullptr;
};

// A 4 x 2 picture: bottom-up RGB555 rows, the bottom row first.
std::vector<std::uint16_t> Rgb555() { return {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x0000, 0x0000, 0x7C00}; }

TEST_F(DrawingTest, DibTransferPlacesBottomUpAndTopDownRowsAlike) {
  HDC dc = GetDC(window_);
  ASSERT_TRUE(dc);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  EXPECT_EQ(WindowFromDC(dc), window_);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 4, 2, 1, 16, BI_RGB, 16, 0, 0, 0, 0};
  auto bits = Rgb555();
  ASSERT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 2, 0, 0, 0, 2, bits.data(), &info, DIB_RGB_COLORS), 2);
  auto p = gui::WindowPixels(window_);
  // The bottom row in memory is the lower row on screen.
  EXPECT_EQ(p.at(0, 1), 0xFFFF0000u);
  EXPECT_EQ(p.at(1, 1), 0xFF00FF00u);
  EXPECT_EQ(p.at(2, 1), 0xFF0000FFu);
  EXPECT_EQ(p.at(3, 0), 0xFFFF0000u);
  // The same picture top-down (negative height) with its rows swapped draws the same.
  std::vector<std::uint16_t> topDown(bits.begin() + 4, bits.end());
  topDown.insert(topDown.end(), bits.begin(), bits.begin() + 4);
  info.bmiHeader.biHeight = -2;
  ASSERT_EQ(SetDIBitsToDevice(dc, 4, 0, 4, 2, 0, 0, 0, 2, topDown.data(), &info, DIB_RGB_COLORS), 2);
  p = gui::WindowPixels(window_);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(p.at(4 + x, y), p.at(x, y)) << x << "," << y;
  info.bmiHeader.biHeight = 2;
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 2, bits.data(), &info, DIB_RGB_COLORS), 2)
      << "a rectangle beyond the bitmap is cut to it";
  info.bmiHeader.biBitCount = 8;
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 2, 0, 0, 0, 2, bits.data(), &info, DIB_RGB_COLORS), 0) << "8-bit refused";
  EXPECT_EQ(ReleaseDC(window_, dc), 1);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 0) << "a released context is gone";
}

TEST_F(DrawingTest, DrawDibFramesLandInTheContextsWindow) {
  HDRAWDIB dd = DrawDibOpen();
  HDC dc = GetDC(window_);
  BITMAPINFOHEADER h{40, 4, 2, 1, 32, BI_RGB, 32, 0, 0, 0, 0};
  std::vector<std::uint32_t> bits = {0x00102030, 0x00102030, 0x00102030, 0x00102030,
                                     0x00A0B0C0, 0x00A0B0C0, 0x00A0B0C0, 0x00A0B0C0};
  ASSERT_TRUE(DrawDibDraw(dd, dc, 0, 0, -1, -1, &h, bits.data(), 0, 0, 4, 2, DDF_SAME_HDC | DDF_SAME_DRAW));
  auto p = gui::WindowPixels(window_);
  EXPECT_EQ(p.at(0, 0), 0xFFA0B0C0u) << "the last row in memory is the top row";
  EXPECT_EQ(p.at(3, 1), 0xFF102030u);
  ReleaseDC(window_, dc);
  DrawDibClose(dd);
}

class HelpTest : public vantor::testing::TempRootTest {
 protected:
  HelpTest() : TempRootTest("gui_help") {}
  std::string Viewer() {
    // A viewer that writes down its arguments.
    const std::string script = File("viewer.sh");
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << File("opened") << "\"\n";
    chmod(script.c_str(), 0755);
    return script;
  }
  std::string Opened() {
    for (int i = 0; i < 6000; ++i) {  // the bound only ends a hang
      std::ifstream in(File("opened"));
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!all.empty()) return all;
      Sleep(10);
    }
    return {};
  }
};

TEST_F(HelpTest, OpensTheFileWithTheViewerByAbsolutePathAndNoShell) {
  const std::string help = File("Zumdex; rm -rf x.hlp");  // a name a shell would split
  std::ofstream(help) << "help";
  setenv("VANTOR_HELP_VIEWER", Viewer().c_str(), 1);
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_CONTEXT, 104));
  EXPECT_EQ(Opened(), help + "\n") << "the file is the one argument";
  // A context shown as a pop-up and a macro open the file too: the desktop's viewer shows it whole.
  const char* macro = "AL(\"Play\",1)";
  for (auto [command, data] : {std::pair<UINT, ULONG_PTR>{HELP_CONTEXTPOPUP, 7},
                               {HELP_COMMAND, reinterpret_cast<ULONG_PTR>(macro)}}) {
    std::remove(File("opened").c_str());
    EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), command, data)) << command;
    EXPECT_EQ(Opened(), help + "\n") << command;
  }
  EXPECT_FALSE(WinHelpA(nullptr, help.c_str(), 0x0105, 0)) << "a command a viewer cannot follow is refused";
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_QUIT, 0));
  vantor::gui::ClearMessageBoxLog();
  EXPECT_FALSE(WinHelpA(nullptr, File("missing.hlp").c_str(), HELP_CONTENTS, 0)) << "no file";
  // The page beside a program stands for the Windows help file it names.
  const std::string page = File("Program.html");
  std::ofstream(page) << "<!DOCTYPE html>";
  std::remove(File("opened").c_str());
  EXPECT_TRUE(WinHelpA(nullptr, File("Program.HLP").c_str(), HELP_CONTEXT, 3));
  EXPECT_EQ(Opened(), page + "\n");
  EXPECT_FALSE(WinHelpA(nullptr, File("Program.txt").c_str(), HELP_CONTENTS, 0)) << "only a .hlp name has a page";
  setenv("VANTOR_HELP_VIEWER", "viewer.sh", 1);
  EXPECT_FALSE(WinHelpA(nullptr, help.c_str(), HELP_CONTENTS, 0)) << "a viewer named by a relative path is refused";
  unsetenv("VANTOR_HELP_VIEWER");
  // Each failure told a person why, in a box of its own, as WinHelp does on Windows.
  const auto told = vantor::gui::MessageBoxLog();
  ASSERT_EQ(told.size(), 3u);
  const char* why[] = {"missing.hlp does not exist", "Program.txt does not exist",
                       "VANTOR_HELP_VIEWER names \"viewer.sh\", which is not a program given by its full path"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(told[i].caption, "Help");
    EXPECT_NE(told[i].text.find(why[i]), std::string::npos) << told[i].text;
  }
}

// A viewer that ends with a failure (xdg-open with no browser) has shown
// nothing: WinHelpA watches it from the caller's message loop and says why in
// a box once it has ended, as it does when there is no viewer at all.
TEST_F(HelpTest, AViewerThatEndsWithAFailureIsToldInABox) {
  const std::string help = File("Zumdex.hlp"), viewer = File("failing-viewer.sh");
  std::ofstream(help) << "help";
  std::ofstream(viewer) << "#!/bin/sh\nexit 3\n";
  chmod(viewer.c_str(), 0755);
  setenv("VANTOR_HELP_VIEWER", viewer.c_str(), 1);
  vantor::gui::ClearMessageBoxLog();
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_CONTEXT, 155)) << "the viewer started";
  // Until the viewer has ended and been looked at: only a hang reaches the bound.
  vantor::gui::PumpMessages(60000, [] { return !vantor::gui::MessageBoxLog().empty(); });
  unsetenv("VANTOR_HELP_VIEWER");
  const auto told = vantor::gui::MessageBoxLog();
  ASSERT_EQ(told.size(), 1u) << "no box after the viewer failed";
  EXPECT_EQ(told[0].caption, "Help");
  // The viewer named is the one that was run, not xdg-open and a browser.
  for (const std::string& says : {"The help viewer " + viewer + " could not show the help file (it ended with code 3)",
                                  std::string("VANTOR_HELP_VIEWER to the full path of a program"), help})
    EXPECT_NE(told[0].text.find(says), std::string::npos) << told[0].text;
  EXPECT_EQ(told[0].text.find("browser"), std::string::npos) << told[0].text;
  // xdg-open failing is xdg-open finding no browser.
  const std::string xdg = vantor::gui::HelpViewerFailed("/usr/bin/xdg-open", help, 3);
  EXPECT_NE(xdg.find("xdg-open needs a web browser"), std::string::npos) << xdg;
}

// A person who asks again while the viewer is still opening the file (a second
// click on Help before the page is there) is waiting for that viewer: no
// second one is started for the same request until the first has ended.
// Another request has a viewer of its own.
TEST_F(HelpTest, ASecondRequestWhileTheViewerStillOpensTheFileStartsNoOther) {
  const std::string help = File("Zumdex.hlp"), other = File("Other.hlp"), viewer = File("slow-viewer.sh");
  std::ofstream(help) << "help";
  std::ofstream(other) << "help";
  // Opening until the test lets it end (the bound only ends a hang).
  std::ofstream(viewer) << "#!/bin/sh\ni=0\nwhile [ ! -e \"" << File("go") << "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n";
  chmod(viewer.c_str(), 0755);
  setenv("VANTOR_HELP_VIEWER", viewer.c_str(), 1);
  auto open = [](const std::string& file) {
    std::string why;
    HANDLE process = nullptr;
    EXPECT_TRUE(gui::OpenHelpFile(file.c_str(), HELP_CONTENTS, 0, why, &process)) << why;
    return process;
  };
  HANDLE first = open(help);
  ASSERT_NE(first, nullptr);
  HANDLE again = open(help);
  EXPECT_EQ(again, nullptr) << "a second viewer was started for the file";
  if (again) CloseHandle(again);
  HANDLE another = open(other);
  EXPECT_NE(another, nullptr) << "another request waits for the first one's viewer";
  std::ofstream(File("go")) << "";
  EXPECT_EQ(WaitForSingleObject(first, 60000), WAIT_OBJECT_0);
  CloseHandle(first);
  if (another) {
    WaitForSingleObject(another, 60000);
    CloseHandle(another);
  }
  HANDLE afterwards = open(help);
  EXPECT_NE(afterwards, nullptr) << "the file cannot be opened again once its viewer has ended";
  if (afterwards) {
    WaitForSingleObject(afterwards, 60000);
    CloseHandle(afterwards);
  }
  unsetenv("VANTOR_HELP_VIEWER");
}

}  // namespace
