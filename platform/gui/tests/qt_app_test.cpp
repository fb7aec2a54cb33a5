// In a program that has its own Qt application object (as the playout program
// does), the Qt host shows windows in it, and Qt's own event loop serves the
// windows' posted messages and timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <thread>

#include "platform/gui/driver.h"
#include "platform/gui/resource.h"
#include "platform/gui/window.h"

// Qt keeps caches and pooled threads for the life of the process; the leak checker, which
// stops every thread at exit, is not run here (the address checks are).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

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
  QTimer::singleShot(400, &app, &QApplication::quit);  // Qt asks the windows to close first
  app.exec();  // the program's loop, not the window layer's
  EXPECT_EQ(g_posted, 1);
  EXPECT_GE(g_ticks, 3);
  DestroyWindow(dlg);
  VantorUnregisterResources(module);
}

}  // namespace
