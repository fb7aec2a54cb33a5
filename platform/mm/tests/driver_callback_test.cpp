// DriverCallback delivers to a function, an event, a thread's queue or a window.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/mm/driver_callback.h"
#include "platform/win/handle.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

// Sends driver messages through DriverCallback to each kind of target and checks what arrives
// there. Call and gLast keep what the callback function received, while gWindowPosts counts the
// data messages handed to the window poster. The test goes from function to event to thread queue
// to window, and ends with targets that must be refused. The window poster is shared state, so the
// refusal without one has to be checked before it is installed.
struct Call {
  HDRVR device;
  UINT msg;
  DWORD_PTR user, p1, p2;
};
Call gLast;
void Record(HDRVR device, UINT msg, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) { gLast = {device, msg, user, p1, p2}; }

std::atomic<int> gWindowPosts{0};
BOOL PostToWindow(HWND, UINT msg, WPARAM, LPARAM) {
  if (msg == MM_DRVM_DATA) ++gWindowPosts;
  return TRUE;
}

TEST(MmDriverCallback, EveryKindReachesItsTarget) {
  gWindowPosts = 0;  // the test may run repeatedly in one process
  HDRVR dev = reinterpret_cast<HDRVR>(0x1234);
  // The callback kind sits in the high word of the CALLBACK_ flag, and DriverCallback takes it
  // already shifted down, hence HIWORD.
  ASSERT_TRUE(DriverCallback(reinterpret_cast<DWORD_PTR>(&Record), HIWORD(CALLBACK_FUNCTION), dev, MM_DRVM_DATA, 7, 8,
                             9));
  EXPECT_EQ(gLast.device, dev);
  EXPECT_EQ(gLast.msg, MM_DRVM_DATA);
  EXPECT_EQ(gLast.user, 7u);
  EXPECT_EQ(gLast.p1, 8u);
  EXPECT_EQ(gLast.p2, 9u);

  // The event starts unsignaled, so the wait with a zero timeout succeeds only if DriverCallback
  // has already set it.
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(DriverCallback(reinterpret_cast<DWORD_PTR>(ev), DCB_EVENT, dev, MM_DRVM_DATA, 0, 0, 0));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  CloseHandle(ev);

  MSG m{};
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
  ASSERT_TRUE(DriverCallback(GetCurrentThreadId(), DCB_TASK, dev, MM_DRVM_ERROR, 0, 3, 0));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, MM_DRVM_ERROR);
  // A queued message has room for two values only: the device goes into wParam and the first
  // parameter into lParam.
  EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(dev));
  EXPECT_EQ(m.lParam, 3);

  EXPECT_FALSE(DriverCallback(1, DCB_WINDOW, dev, MM_DRVM_DATA, 0, 0, 0)) << "no window system installed";
  vantor::mm::SetWindowPoster(&PostToWindow);
  EXPECT_TRUE(DriverCallback(1, DCB_WINDOW, dev, MM_DRVM_DATA, 0, 0, 0));
  EXPECT_EQ(gWindowPosts.load(), 1);
  // Removing the poster lets the "no window system" check above hold again when the test is
  // repeated in the same process.
  vantor::mm::SetWindowPoster(nullptr);

  EXPECT_FALSE(DriverCallback(0, DCB_FUNCTION, dev, MM_DRVM_DATA, 0, 0, 0));
  // The target is nonzero here, so the refusal comes from the DCB_NULL kind and not from a missing
  // target.
  EXPECT_FALSE(DriverCallback(123, DCB_NULL, dev, MM_DRVM_DATA, 0, 0, 0));
}

}  // namespace
