// Modal windows on the Qt host (offscreen) used as a person uses them, with no
// dialog driver: a click or a key, arriving as Qt's events, ends the modal
// loop without any Win32 message behind it, and the owner is enabled again; a
// message box closes the same way. The desktop's rectangle is the screen, and
// a window placed off the screen opens whole on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/gui/dialog.h"
#include "platform/gui/driver.h"
#include "platform/gui/gdi.h"
#include "platform/gui/resource.h"
#include "platform/gui/help.h"
#include "platform/gui/window.h"
#include "vantor/testing/person.h"
#include "vantor/testing/temp_root.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace {

namespace gui = vantor::gui;
using vantor::testing::Person;

const DialogItemTemplate kItems[] = {
    {100, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 10, 10, 100, 12},
    {IDOK, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 40, 50, 14},
    {IDCANCEL, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 70, 40, 50, 14},
};
const DialogTemplate kDialog = {"Modal", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 130, 60, kItems, 3};
const DialogTemplate kAway = {"Placed away", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 130, 60, kItems, 3};
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x4d4f);

INT_PTR ModalProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wp) == IDOK ? 42 : 7);
    return TRUE;
  }
  return FALSE;
}

// Puts itself far up and left of the screen, as a program centring on a wrong rectangle does.
INT_PTR AwayProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_INITDIALOG) return FALSE;
  SetWindowPos(dlg, nullptr, -213, -93, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return TRUE;
}

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The desktop is asked before any window is shown, as a program centring its first window does:
// asking loads no window library (offscreen there is no display to ask, so the answer is the
// stand-in size; on a display it is the X server's screen, see ScreenOnADisplay); once a window
// is shown, the desktop is the screen Qt shows it on.
TEST(DesktopOnQt, AskingItLoadsNothingAndOnceAWindowIsShownItIsTheScreen) {
  EXPECT_EQ(gui::HostName(), "headless") << "nothing has loaded the host yet";
  RECT desk{1, 2, 3, 4}, client{1, 2, 3, 4}, work{};
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desk));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(std::make_tuple(desk.left, desk.top, desk.right, desk.bottom), std::make_tuple(0L, 0L, 1920L, 1080L));
  EXPECT_EQ(gui::HostName(), "headless") << "a size query loaded the window library";

  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); };
  wc.lpszClassName = "DesktopShown";
  RegisterClassA(&wc);
  HWND shown = CreateWindowExA(0, "DesktopShown", "Shown", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 100, 60,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(gui::IsShownByHost(shown));
  EXPECT_EQ(gui::HostName(), "qt");
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desk));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const RECT expected{screen.left(), screen.top(), screen.left() + screen.width(), screen.top() + screen.height()};
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &client));
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(std::make_tuple(desk.left, desk.top, desk.right, desk.bottom),
            std::make_tuple(expected.left, expected.top, expected.right, expected.bottom));
  EXPECT_EQ(std::make_tuple(client.left, client.top, client.right, client.bottom),
            std::make_tuple(0L, 0L, expected.right - expected.left, expected.bottom - expected.top));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), expected.right - expected.left);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), expected.bottom - expected.top);
  // The offscreen screen has no panels: the work area is the whole screen.
  EXPECT_EQ(std::make_tuple(work.left, work.top, work.right, work.bottom),
            std::make_tuple(expected.left, expected.top, expected.right, expected.bottom));
  // Another thread gets the same answer, and makes nothing of Qt's.
  std::thread([&] { EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), expected.right - expected.left); }).join();
  POINT p{5, 6};
  EXPECT_TRUE(ClientToScreen(GetDesktopWindow(), &p));
  EXPECT_EQ(p.x, 5);
  DestroyWindow(shown);
}

class ModalOnQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    VantorRegisterDialog(kModule, 1, &kDialog);
    VantorRegisterDialog(kModule, 2, &kAway);
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "ModalOwner";
    RegisterClassA(&wc);
  }
  void SetUp() override {
    gui::ResetHeadless();
    owner_ = CreateWindowExA(0, "ModalOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(gui::IsShownByHost(owner_));
  }
  void TearDown() override { DestroyWindow(owner_); }

  HWND owner_ = nullptr;
};

TEST_F(ModalOnQt, APersonsClickOrKeyEndsTheDialogWithNoMessageAndTheOwnerComesBack) {
  struct Case {
    const char* what;
    std::function<bool()> act;
    INT_PTR result;
  };
  const Case cases[] = {
      {"Cancel clicked", [] { return vantor::testing::ClickControl("Modal", IDCANCEL); }, 7},
      {"OK clicked", [] { return vantor::testing::ClickControl("Modal", IDOK); }, 42},
      {"Return in the edit", [] { return vantor::testing::PressKeyIn("Modal", Qt::Key_Return); }, 42},
      {"Escape", [] { return vantor::testing::PressKeyIn("Modal", Qt::Key_Escape); }, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ownerWasDisabled = false;
    Person person([&] {
      if (!vantor::testing::ShownWindow("Modal")) return false;
      ownerWasDisabled = !IsWindowEnabled(owner_);
      return c.act();
    });
    const INT_PTR result = DialogBoxParamA(kModule, MAKEINTRESOURCEA(1), owner_, ModalProc, 0);
    person.Returned();
    EXPECT_TRUE(person.Acted());
    EXPECT_FALSE(person.NeededAMessage()) << "the loop waited for a message after the person's input";
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(ownerWasDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_TRUE(vantor::testing::WidgetOf(owner_)->isEnabled()) << "the owner's window takes input again";
    EXPECT_EQ(FindWindowA(nullptr, "Modal"), nullptr);
  }
}

TEST_F(ModalOnQt, AMessageBoxClosesOnAPersonsClickOrKey) {
  struct Case {
    const char* what;
    QMessageBox::StandardButton click;  // NoButton: Escape pressed
    int result;
  };
  for (const Case& c : {Case{"OK clicked", QMessageBox::Ok, IDOK}, Case{"Cancel clicked", QMessageBox::Cancel, IDCANCEL},
                        Case{"Escape", QMessageBox::NoButton, IDCANCEL}}) {
    SCOPED_TRACE(c.what);
    Person person([&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return false;
      if (c.click == QMessageBox::NoButton)
        vantor::testing::Later(box, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
      else
        vantor::testing::Later(box->button(c.click), [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); });
      return true;
    });
    const int result = MessageBoxA(owner_, "Keep the change?", "Question", MB_OKCANCEL | MB_ICONQUESTION);
    person.Returned();
    EXPECT_TRUE(person.Acted());
    EXPECT_FALSE(person.NeededAMessage());
    EXPECT_EQ(result, c.result);
  }
}

// Help asked for: the pointer over the program's windows shows at once that it
// is being opened, as a desktop's launch feedback does, until the viewer has
// ended; the one that failed is then told in a box.
TEST_F(ModalOnQt, HelpBeingOpenedShowsInThePointerUntilTheViewerEnds) {
  vantor::testing::TempRoot temp("gui-help");
  const std::string help = temp.Dir() + "/Program.hlp", viewer = temp.Dir() + "/held-viewer.sh",
                    release = temp.Dir() + "/release";
  std::ofstream(help) << "help";
  // A viewer held by the test, then ending with a failure, as xdg-open does after a long look for a browser.
  std::ofstream(viewer) << "#!/bin/sh\nwhile [ ! -e '" << release << "' ]; do sleep 0.05; done\nexit 3\n";
  std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
  setenv("VANTOR_HELP_VIEWER", viewer.c_str(), 1);
  gui::SetMessageBoxAnswer([](const gui::MessageBoxCall&) { return IDOK; });
  gui::ClearMessageBoxLog();
  auto busy = [] { return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor; };
  EXPECT_TRUE(WinHelpA(owner_, help.c_str(), HELP_CONTENTS, 0));
  unsetenv("VANTOR_HELP_VIEWER");
  EXPECT_TRUE(busy()) << "nothing shows that help is being opened";
  gui::PumpMessages(300, [] { return false; });
  EXPECT_TRUE(busy()) << "the pointer went back while the viewer still runs";
  std::ofstream(release) << "";
  // Until the viewer has ended and been looked at: only a hang reaches the bound.
  gui::PumpMessages(60000, [] { return !gui::MessageBoxLog().empty(); });
  EXPECT_EQ(gui::MessageBoxLog().size(), 1u) << "the failure was not told";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the pointer stayed busy";
  gui::SetMessageBoxAnswer(nullptr);
}

TEST_F(ModalOnQt, AWindowPlacedOffTheScreenOpensWholeOnIt) {
  HWND away = CreateDialogParamA(kModule, MAKEINTRESOURCEA(2), nullptr, AwayProc, 0);
  ASSERT_NE(away, nullptr);
  RECT r{}, screen{};
  GetWindowRect(away, &r);
  GetWindowRect(GetDesktopWindow(), &screen);
  EXPECT_GE(r.left, screen.left);
  EXPECT_GE(r.top, screen.top);
  EXPECT_LE(r.right, screen.right);
  EXPECT_LE(r.bottom, screen.bottom);
  QWidget* view = vantor::testing::WidgetOf(away);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->pos(), QPoint(r.left, r.top)) << "where the model says it is";
  DestroyWindow(away);
}

}  // namespace
