// Messages sent to a window of another thread run on the window's own thread, served in the
// owner's message calls before its posted messages; a waiting sender serves what is sent to it,
// so two threads sending to each other go on; a time-out form gives up. The mouse capture and the
// display's depth.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gui/gdi.h"
#include "platform/gui/window.h"
#include "platform/gui/dialog.h"
#include "platform/win/error.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

constexpr UINT kAsk = WM_USER + 1;     // answers the thread id it runs on
constexpr UINT kRelay = WM_USER + 2;   // sends kAsk to the window in wParam and adds 1000
constexpr UINT kPosted = WM_USER + 3;  // noted in the order log

std::vector<UINT>* g_order = nullptr;

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case kAsk:
      if (g_order) g_order->push_back(m);
      return static_cast<LRESULT>(GetCurrentThreadId());
    case kRelay:
      return SendMessageA(reinterpret_cast<HWND>(w), kAsk, 0, 0) + 1000;
    case kPosted:
      if (g_order) g_order->push_back(m);
      return 0;
    case WM_CAPTURECHANGED:
      if (g_order) g_order->push_back(static_cast<UINT>(l ? 1 : 0) + 100);
      return 0;
    default:
      return DefWindowProcA(h, m, w, l);
  }
}

class CrossThreadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "VantorCrossThread";
    RegisterClassA(&wc);
  }
  static HWND Make() {
    return CreateWindowExA(0, "VantorCrossThread", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  }
  // Serves the queue until `done`.
  static void PumpUntil(const std::atomic<bool>& done) {
    MSG m;
    while (!done) {
      if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0)
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
  }
};

TEST_F(CrossThreadTest, AWorkersSendRunsOnTheWindowsThreadBeforeItsPostedMessages) {
  HWND window = Make();
  ASSERT_TRUE(window);
  std::vector<UINT> order;
  g_order = &order;
  const DWORD me = GetCurrentThreadId();
  std::atomic<bool> done{false};
  LRESULT answer = 0;
  DWORD worker = 0;
  std::thread t([&] {
    worker = GetCurrentThreadId();
    PostMessageA(window, kPosted, 0, 0);
    answer = SendMessageA(window, kAsk, 0, 0);
    done = true;
  });
  // Wait (without serving) until the send is queued behind the posted message.
  while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) std::this_thread::yield();
  PumpUntil(done);
  t.join();
  g_order = nullptr;
  EXPECT_EQ(static_cast<DWORD>(answer), me);
  EXPECT_NE(worker, me);
  EXPECT_EQ(order, (std::vector<UINT>{kAsk, kPosted})) << "a sent message is served before posted ones";
  DestroyWindow(window);
}

TEST_F(CrossThreadTest, TwoThreadsSendingToEachOtherBothGetTheirAnswers) {
  HWND mine = Make();
  std::atomic<bool> stop{false};
  std::atomic<HWND> theirs{nullptr};
  DWORD other = 0;
  std::thread t([&] {
    other = GetCurrentThreadId();
    theirs = Make();
    PumpUntil(stop);
    DestroyWindow(theirs);
  });
  while (!theirs) std::this_thread::yield();
  // This thread asks the other's window to ask this thread's window: the answer comes back from
  // this thread while it waits.
  const LRESULT r = SendMessageA(theirs, kRelay, reinterpret_cast<WPARAM>(mine), 0);
  EXPECT_EQ(static_cast<DWORD>(r - 1000), GetCurrentThreadId());
  EXPECT_EQ(static_cast<DWORD>(SendMessageA(theirs, kAsk, 0, 0)), other);
  stop = true;
  PostThreadMessageA(other, WM_NULL, 0, 0);
  t.join();
  DestroyWindow(mine);
}

TEST_F(CrossThreadTest, TheTimeOutFormGivesUpAndTheMessageIsNotServedLater) {
  HWND window = Make();
  std::vector<UINT> order;
  g_order = &order;
  BOOL sent = TRUE;
  DWORD error = 0;
  DWORD_PTR result = 7;
  std::thread t([&] {
    sent = static_cast<BOOL>(SendMessageTimeoutA(window, kAsk, 0, 0, SMTO_NORMAL, 30, &result));
    error = GetLastError();
  });
  t.join();  // this thread served nothing meanwhile
  EXPECT_FALSE(sent);
  EXPECT_EQ(error, 1460u);
  EXPECT_EQ(result, 0u);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_TRUE(order.empty());
  // On its own thread the time-out form is a plain call.
  ASSERT_TRUE(SendMessageTimeoutA(window, kAsk, 0, 0, SMTO_BLOCK, 30, &result));
  EXPECT_EQ(static_cast<DWORD>(result), GetCurrentThreadId());
  g_order = nullptr;
  DestroyWindow(window);
}

TEST_F(CrossThreadTest, ASendToAThreadThatEndsUnservedAnswersZero) {
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> asked{false};
  LRESULT answer = 42;
  std::thread owner([&] {
    window = Make();
    while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) std::this_thread::yield();
  });
  while (!window) std::this_thread::yield();
  std::thread sender([&] {
    answer = SendMessageA(window, kAsk, 0, 0);
    asked = true;
  });
  owner.join();
  sender.join();
  EXPECT_TRUE(asked);
  // The owner ended with the send queued and unserved: the sender is released with 0.
  EXPECT_EQ(answer, 0);
  DestroyWindow(window);
}

TEST_F(CrossThreadTest, CaptureMovesBetweenWindowsWithNotice) {
  HWND a = Make(), b = Make();
  std::vector<UINT> order;
  g_order = &order;
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(GetCapture(), a);
  EXPECT_EQ(SetCapture(b), a);  // a hears that b took it (lParam = b)
  EXPECT_EQ(SetCapture(b), b);  // taking it again tells nobody
  EXPECT_TRUE(ReleaseCapture());  // b hears it went to nobody
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(order, (std::vector<UINT>{101, 100}));
  // Another thread has its own capture; a destroyed window loses it silently.
  SetCapture(a);
  HWND seen = a;
  std::thread([&] { seen = GetCapture(); }).join();
  EXPECT_EQ(seen, nullptr);
  DestroyWindow(a);
  EXPECT_EQ(GetCapture(), nullptr);
  g_order = nullptr;
  DestroyWindow(b);
}

TEST_F(CrossThreadTest, TheDisplayDepthIsWhatATestSets) {
  HWND w = Make();
  HDC dc = GetDC(w);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  vantor::gui::SetDisplayBitsPerPixel(8);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
  vantor::gui::SetDisplayBitsPerPixel(0);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  ReleaseDC(w, dc);
  DestroyWindow(w);
}

}  // namespace
