// The window model on the headless host: classes and procedures, creation and
// destruction order, geometry, window data, posting across threads, timers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/driver.h"
#include "platform/gui/resource.h"
#include "platform/win/time.h"
#include "platform/gui/window.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace gui = vantor::gui;

namespace {

// Checks the window model by recording what a window procedure receives. The fixture registers a
// class whose procedure writes each message, with the thread it ran on, into the fixture's log
// through g_log, and then passes it on to DefWindowProcA. Tests create windows of that class, act
// on them, pump messages where posts or timers are involved, and compare the log with the expected
// order or count. Tests that look at one step clear the recorded messages first. The modal test
// uses a dialog procedure of its own, which counts into g_modal, and a driver that plays the user.
struct Log {
  std::vector<std::pair<HWND, UINT>> messages;
  std::vector<DWORD> threads;
  LPVOID createParam = nullptr;
  bool refuseCreate = false;
};
// Points at the running test's log and is null between tests; RecordingProc then records nothing
// but still does the default handling.
Log* g_log = nullptr;

LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_log) {
    g_log->messages.emplace_back(h, msg);
    g_log->threads.push_back(GetCurrentThreadId());
    if (msg == WM_CREATE) {
      g_log->createParam = reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams;
      // Returning -1 here skips the default handling and makes CreateWindowExA destroy the
      // half-made window and return null.
      if (g_log->refuseCreate) return -1;
    }
  }
  return DefWindowProcA(h, msg, wp, lp);
}

bool QtLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libQt6") != std::string::npos || line.find("vantor_gui_qt") != std::string::npos) return true;
  return false;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    // Room for two pointer-sized values, at offsets 0 and 8; GeometryZOrderAndWindowData uses the
    // second and tries one past the end.
    wc.cbWndExtra = 16;
    wc.lpszClassName = "VantorTestClass";
    RegisterClassA(&wc);
  }
  void TearDown() override {
    // Cleared before the fixture and its log go away, so a message that comes later cannot write
    // into a dead object.
    g_log = nullptr;
    UnregisterClassA("VantorTestClass", nullptr);
  }
  // With only left at 0 the result holds every message of the window; otherwise just those equal
  // to it, in order of arrival.
  std::vector<UINT> MessagesOf(HWND h, UINT only = 0) const {
    std::vector<UINT> out;
    for (auto& [w, m] : log_.messages)
      if (w == h && (!only || m == only)) out.push_back(m);
    return out;
  }
  Log log_;
};

TEST_F(WindowTest, HiddenWindowGetsMessagesPostedFromAnotherThreadWithoutAnyWindowSystem) {
  // Even with the Qt host chosen, a window nobody shows loads no toolkit.
  setenv("VANTOR_GUI", "qt", 1);
  HWND h = CreateWindowExA(0, "VantorTestClass", "hidden", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(IsWindow(h));
  const DWORD owner = GetCurrentThreadId();
  // Posting does not wait for the receiver, so this thread can finish before the loop below has
  // taken a single message. WM_USER + 2 goes last and marks the end.
  std::thread poster([h] {
    for (int i = 0; i < 50; ++i) PostMessageA(h, WM_USER + 1, static_cast<WPARAM>(i), 0);
    PostMessageA(h, WM_USER + 2, 0, 0);
  });
  std::vector<WPARAM> order;
  MSG m;
  // The null window takes messages for any window of this thread. The call blocks until one
  // arrives, so the loop needs the end mark to stop.
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_USER + 1) order.push_back(m.wParam);
    DispatchMessageA(&m);
    if (m.message == WM_USER + 2) break;
  }
  poster.join();
  ASSERT_EQ(order.size(), 50u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i) << "posts keep their order";
  EXPECT_EQ(MessagesOf(h, WM_USER + 1).size(), 50u);
  for (DWORD t : log_.threads) EXPECT_EQ(t, owner) << "the procedure runs on the owning thread";
  EXPECT_FALSE(QtLoaded());
  EXPECT_EQ(gui::HostName(), "headless");
  DestroyWindow(h);
  setenv("VANTOR_GUI", "headless", 1);
  EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0)) << "a destroyed window takes no posts";
}

TEST_F(WindowTest, CreationAndDestructionFollowThePlatformsOrder) {
  int param = 7;
  HWND top = CreateWindowExA(0, "VantorTestClass", "top", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr, nullptr,
                             nullptr, &param);
  ASSERT_TRUE(top);
  // Checked before the next window is made, since each WM_CREATE overwrites createParam.
  EXPECT_EQ(log_.createParam, &param);
  // For a WS_CHILD window the menu argument carries the control's id, here 33, which GetDlgItem
  // looks up.
  HWND child = CreateWindowExA(0, "VantorTestClass", "child", WS_CHILD | WS_VISIBLE, 5, 6, 50, 40, top,
                               reinterpret_cast<HMENU>(33), nullptr, nullptr);
  HWND grandchild =
      CreateWindowExA(0, "VantorTestClass", "", WS_CHILD, 1, 2, 10, 10, child, reinterpret_cast<HMENU>(44), nullptr, nullptr);
  EXPECT_EQ(GetDlgItem(top, 33), child);
  EXPECT_EQ(GetDlgCtrlID(grandchild), 44);
  EXPECT_EQ(GetParent(grandchild), child);
  EXPECT_FALSE(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(CreateWindowExA(0, "VantorTestClass", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr))
      << "a child needs a parent";
  log_.refuseCreate = true;
  EXPECT_FALSE(CreateWindowExA(0, "VantorTestClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr))
      << "WM_CREATE answering -1 refuses the window";
  log_.refuseCreate = false;

  // Drops the messages of creation, so the log holds just what DestroyWindow causes.
  log_.messages.clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (auto& e : log_.messages)
    if (e.second == WM_DESTROY || e.second == WM_NCDESTROY) order.push_back(e);
  // WM_DESTROY goes from the parent down, while the children still exist; WM_NCDESTROY comes back
  // from the innermost window up.
  const std::vector<std::pair<HWND, UINT>> expected = {
      {top, WM_DESTROY}, {child, WM_DESTROY}, {grandchild, WM_DESTROY},
      {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, GeometryZOrderAndWindowData) {
  HWND top = CreateWindowExA(0, "VantorTestClass", "top", WS_POPUP, 100, 50, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "VantorTestClass", "", WS_CHILD, 10, 20, 30, 40, top, nullptr, nullptr, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(child, &r));
  // Child positions count from the parent's client area, which starts at 100, 50 as the pop-up has
  // no frame: 100 + 10 = 110, 50 + 20 = 70, and 110 + 30 = 140 on the right.
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 70);
  EXPECT_EQ(r.right, 140);
  ASSERT_TRUE(GetClientRect(child, &r));
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);

  log_.messages.clear();
  // Both the position and the size change, so one WM_MOVE and one WM_SIZE are due.
  MoveWindow(top, 0, 0, 200, 100, TRUE);
  EXPECT_EQ(MessagesOf(top, WM_SIZE).size(), 1u);
  EXPECT_EQ(MessagesOf(top, WM_MOVE).size(), 1u);
  SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(MessagesOf(top, WM_SIZE).size(), 1u) << "no size change, no WM_SIZE";
  SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  EXPECT_FALSE(GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(IsWindowVisible(top));
  EXPECT_FALSE(IsWindowVisible(child)) << "a child without WS_VISIBLE stays hidden";

  // Extra bytes of the class, user data, and subclassing through GWLP_WNDPROC.
  EXPECT_EQ(SetWindowLongPtrA(top, 8, 1234), 0);
  // SetWindowLongPtrA returns the old value, and 0 also stands for failure, so reading the slot
  // back is what proves the write.
  EXPECT_EQ(GetWindowLongPtrA(top, 8), 1234);
  EXPECT_EQ(SetWindowLongPtrA(top, 16, 1), 0) << "beyond cbWndExtra";
  // Static because the lambda must convert to a plain WNDPROC and so cannot capture a local.
  static WNDPROC previous = nullptr;
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 5) return 55;
        return CallWindowProcA(previous, h, m, w, l);
      })));
  EXPECT_EQ(SendMessageA(child, WM_USER + 5, 0, 0), 55);
  // The text travels as a message through the new procedure to RecordingProc and on to
  // DefWindowProcA, which stores it.
  SetWindowTextA(child, "through the old procedure");
  char text[64];
  GetWindowTextA(child, text, sizeof text);
  EXPECT_STREQ(text, "through the old procedure");
  DestroyWindow(top);
}

TEST_F(WindowTest, LastActivePopupAndBroadcast) {
  HWND owner = CreateWindowExA(0, "VantorTestClass", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND popup = CreateWindowExA(0, "VantorTestClass", "popup", WS_POPUP, 0, 0, 50, 50, owner, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetLastActivePopup(owner), owner) << "a hidden popup does not count";
  ShowWindow(popup, SW_SHOW);
  EXPECT_EQ(GetLastActivePopup(owner), popup);
  EXPECT_EQ(GetParent(popup), owner) << "a popup's parent is its owner";
  log_.messages.clear();
  PostMessageA(HWND_BROADCAST, 0xFF55, 0xFF55, 7);
  // The pump ends when both windows have the message or the time is up, so the counts are checked
  // again afterwards.
  gui::PumpMessages(60000, [&] { return MessagesOf(owner, 0xFF55).size() == 1 && MessagesOf(popup, 0xFF55).size() == 1; });
  EXPECT_EQ(MessagesOf(owner, 0xFF55).size(), 1u);
  EXPECT_EQ(MessagesOf(popup, 0xFF55).size(), 1u);
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(popup)) << "owned windows go with their owner";
}

std::atomic<int> g_procTicks{0};
void CALLBACK_TimerProc(HWND, UINT, UINT_PTR, DWORD) { ++g_procTicks; }

TEST_F(WindowTest, TimersFireOnTheOwningThreadOneMessageAtATime) {
  HWND h = CreateWindowExA(0, "VantorTestClass", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_EQ(SetTimer(h, 9, 20, nullptr), 9u);
  // Not served for a while: the timer still has only one WM_TIMER waiting. The
  // messages are counted before any is dispatched, since a dispatched one lets
  // the next be posted; the deadlines only end a hang.
  MSG m;
  // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFFF0
  // to 0x10 gives 32 ms.
  const DWORD start = GetTickCount();
  while (!PeekMessageA(&m, h, WM_TIMER, WM_TIMER, PM_NOREMOVE) && GetTickCount() - start < 60000) Sleep(5);
  Sleep(150);  // several more periods
  std::vector<MSG> waiting;
  while (PeekMessageA(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE)) waiting.push_back(m);
  EXPECT_EQ(waiting.size(), 1u);
  for (MSG& w : waiting) DispatchMessageA(&w);
  gui::PumpMessages(60000, [&] { return MessagesOf(h, WM_TIMER).size() >= 4; });
  EXPECT_GE(MessagesOf(h, WM_TIMER).size(), 4u);
  EXPECT_TRUE(KillTimer(h, 9));
  EXPECT_FALSE(KillTimer(h, 9));
  // Lets a WM_TIMER that was already waiting when the timer was killed arrive before the count is
  // taken. The 100 ms after it would cover five periods of 20 ms.
  gui::PumpMessages(30);
  const size_t after = MessagesOf(h, WM_TIMER).size();
  gui::PumpMessages(100);
  EXPECT_EQ(MessagesOf(h, WM_TIMER).size(), after) << "a killed timer stays quiet";

  // A thread timer with a procedure: DispatchMessageA calls the procedure.
  UINT_PTR id = SetTimer(nullptr, 0, 15, CALLBACK_TimerProc);
  // Without a window, SetTimer picks the id itself, and KillTimer needs that returned value.
  ASSERT_NE(id, 0u);
  gui::PumpMessages(60000, [] { return g_procTicks >= 3; });
  EXPECT_GE(g_procTicks.load(), 3);
  KillTimer(nullptr, id);
  DestroyWindow(h);
}

// A modal dialog serves timers and posts from other threads inside its own loop.
const DialogItemTemplate kItems[] = {{IDOK, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 10, 10, 50, 14}};
const DialogTemplate kDialog = {"Modal", WS_POPUP | WS_CAPTION, 0, 0, 100, 40, kItems, 1};
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x4321);

struct ModalSeen {
  int ticks = 0, posted = 0;
  DWORD thread = 0;
} g_modal;

INT_PTR ModalProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetTimer(dlg, 1, 15, nullptr);
      return TRUE;
    case WM_TIMER:
      ++g_modal.ticks;
      g_modal.thread = GetCurrentThreadId();
      return TRUE;
    case WM_USER + 9:
      ++g_modal.posted;
      return TRUE;
    case WM_COMMAND:
      // The id given to EndDialog becomes the result of DialogBoxParamA, so OK and Cancel can be
      // told apart.
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
      return TRUE;
  }
  return FALSE;
}

TEST_F(WindowTest, ModalLoopServesTimersAndCrossThreadPosts) {
  VantorRegisterDialog(kModule, 7, &kDialog);
  HWND owner = CreateWindowExA(0, "VantorTestClass", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  bool ownerDisabled = false;
  gui::SetDialogDriver([&](HWND dlg, int) {
    // Read inside the driver, because the owner is enabled again by the time DialogBoxParamA
    // returns.
    ownerDisabled = !IsWindowEnabled(owner);
    std::thread other([dlg] { PostMessageA(dlg, WM_USER + 9, 0, 0); });
    // Joined before pumping: the post waits in the queue of the dialog's thread until PumpMessages
    // serves it.
    other.join();
    gui::PumpMessages(60000, [] { return g_modal.ticks >= 3 && g_modal.posted == 1; });
    // Return presses OK, whose WM_COMMAND makes ModalProc end the dialog with IDOK.
    gui::PressKey(dlg, VK_RETURN);  // the default button
  });
  EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(7), owner, ModalProc, 0), IDOK);
  // The driver holds references to locals of this test, so it must not outlive them.
  gui::ResetHeadless();
  EXPECT_TRUE(ownerDisabled) << "the owner is disabled while the dialog runs";
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_GE(g_modal.ticks, 3);
  EXPECT_EQ(g_modal.posted, 1);
  EXPECT_EQ(g_modal.thread, GetCurrentThreadId());
  DestroyWindow(owner);
  VantorUnregisterResources(kModule);
}

}  // namespace
