// In a program that has its own Qt application object (as the playout program
// does), the Qt host shows windows in it, and Qt's own event loop serves the
// windows' posted messages and timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/gui/driver.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"
#include "platform/gui/gdi.h"
#include "platform/gui/resource.h"
#include "platform/gui/window.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace {

int g_posted = 0, g_ticks = 0;

INT_PTR Proc(HWND, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_USER + 3) ++g_posted;
  if (msg == WM_TIMER) ++g_ticks;
  return msg == WM_INITDIALOG;
}

const DialogItemTemplate kItems[] = {{1, "BUTTON", "OK", WS_CHILD | WS_VISIBLE, 5, 5, 40, 14}};
const DialogTemplate kDialog = {"In the program's application", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 40, kItems, 1};

TEST(QtApplicationOfTheProgram, HostsWindowsAndItsLoopServesThem) {
  int argc = 1;
  char name[] = "program";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  HINSTANCE module = reinterpret_cast<HINSTANCE>(0x5151);
  VantorRegisterDialog(module, 1, &kDialog);
  HWND dlg = CreateDialogParamA(module, MAKEINTRESOURCEA(1), nullptr, Proc, 0);
  ASSERT_TRUE(vantor::gui::IsShownByHost(dlg));
  bool found = false;
  for (QWidget* w : QApplication::topLevelWidgets()) found |= w->windowTitle() == "In the program's application";
  EXPECT_TRUE(found) << "the window is a widget of the program's application";
  SetTimer(dlg, 1, 10, nullptr);
  std::thread([dlg] { PostMessageA(dlg, WM_USER + 3, 0, 0); }).join();
  // The program's loop (not the window layer's) runs until the windows have had their post and three
  // ticks; the guard's time only ends a hang.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (g_posted == 1 && g_ticks >= 3) app.quit();  // Qt asks the windows to close first
  });
  watch.start(10);
  QTimer::singleShot(60000, &app, &QApplication::quit);
  app.exec();
  watch.stop();
  EXPECT_EQ(g_posted, 1);
  EXPECT_GE(g_ticks, 3);
  DestroyWindow(dlg);
  VantorUnregisterResources(module);
}

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST(QtApplicationOfTheProgram, ShowsPixelsAnotherThreadDrawsIntoAWindow) {
  int argc = 1;
  char name[] = "program";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "OverlayTarget";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "OverlayTarget", "overlay", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 16, 8, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_TRUE(vantor::gui::IsShownByHost(window));
  std::thread([window] {
    // As the capture driver's hidden window does: a device context of the client's window.
    HDC dc = GetDC(window);
    std::vector<std::uint32_t> red(16 * 8, 0x00FF0000u);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, 16, 8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBitsToDevice(dc, 0, 0, 16, 8, 0, 0, 0, 8, red.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(window, dc);
  }).join();
  // Queued behind the drawing thread's hand-over, so the loop has served it when it ends.
  QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
  app.exec();
  const std::string png = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vantor-overlay-test.png";
  ASSERT_TRUE(vantor::gui::SaveWindowPng(window, png));
  QImage shot(QString::fromStdString(png));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.pixel(4, 4) & 0xFFFFFFu, 0xFF0000u);
  std::remove(png.c_str());
  DestroyWindow(window);
  UnregisterClassA("OverlayTarget", nullptr);
}

}  // namespace
