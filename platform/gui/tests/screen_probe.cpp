// A program with a display that asks the window layer for the screen as a
// program centring its windows does: what it answers, one "name values" line
// each, and whether the window library (and Qt) is mapped into the process:
// before any window, on another thread, with a hidden dialog, and once that
// dialog is shown.
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/gui/dialog.h"
#include "platform/gui/driver.h"
#include "platform/gui/resource.h"
#include "platform/gui/window.h"

namespace {

// The platform's own answer and the process's map agree, or the line says both.
void Loaded(const char* when) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool library = false, qt = false;
  while (std::getline(maps, line)) {
    library |= line.find("libvantor_gui_qt.so") != std::string::npos;
    qt |= line.find("libQt6") != std::string::npos;
  }
  std::printf("%s host=%s library=%d qt=%d\n", when, vantor::gui::HostName().c_str(), library ? 1 : 0, qt ? 1 : 0);
}

void Rect(const char* name, const RECT& r) { std::printf("%s %ld %ld %ld %ld\n", name, static_cast<long>(r.left),
                                                         static_cast<long>(r.top), static_cast<long>(r.right),
                                                         static_cast<long>(r.bottom)); }

void Screen(const char* when) {
  std::printf("%s metrics %d %d\n", when, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  RECT desktop{}, client{}, work{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetClientRect(GetDesktopWindow(), &client);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  Rect((std::string(when) + " desktop").c_str(), desktop);
  Rect((std::string(when) + " client").c_str(), client);
  Rect((std::string(when) + " work").c_str(), work);
}

INT_PTR Proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

const DialogItemTemplate kItems[] = {{IDOK, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 10, 10, 50, 14}};
const DialogTemplate kHidden = {"Probe", WS_POPUP | WS_CAPTION, 0, 0, 120, 60, kItems, 1};
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x5C4E);

}  // namespace

int main() {
  Screen("first");
  std::thread([] { Screen("thread"); }).join();
  Loaded("queried");
  VantorRegisterDialog(kModule, 1, &kHidden);
  HWND dlg = CreateDialogParamA(kModule, MAKEINTRESOURCEA(1), nullptr, Proc, 0);
  if (!dlg) return 1;
  RECT r{};
  GetWindowRect(dlg, &r);
  Rect("hidden dialog", r);
  Loaded("hidden");
  ShowWindow(dlg, SW_SHOW);
  std::printf("shown %d\n", vantor::gui::IsShownByHost(dlg) ? 1 : 0);
  Loaded("visible");
  Screen("after");
  DestroyWindow(dlg);
  std::fflush(stdout);
  return 0;
}
