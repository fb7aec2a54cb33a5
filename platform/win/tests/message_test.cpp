/*
 * Drives per-thread message queues with real threads: posts, filtered peeks, sent messages, the
 * quit, and waits that mix objects with messages. Every test starts a thread of its own to
 * receive, so no queued message passes from one test to the next. Where the main thread posts and
 * expects delivery, it first waits until the receiver has made its queue and stored its id. Tests
 * that install a message dispatcher put the previous one back or clear it at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "vantor/testing/temp_root.h"
#include "platform/win/thread.h"

namespace {

using vantor::testing::SubfolderRootTest;
class WinMessageTest : public SubfolderRootTest {};

TEST_F(WinMessageTest, PostingToAThreadWithoutAQueueFails) {
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> tid{0};
  // The thread stays parked on the event until the post has been tried, so its id is live and the
  // error can only mean that it has no queue.
  std::thread plain([&] {
    tid = GetCurrentThreadId();
    WaitForSingleObject(stop, INFINITE);
  });
  while (!tid) std::this_thread::yield();
  EXPECT_FALSE(PostThreadMessageA(tid, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  SetEvent(stop);
  plain.join();
  CloseHandle(stop);
}

TEST_F(WinMessageTest, MessagesCrossThreadsInOrderAndEndWithQuit) {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<MSG> got;
  int quitCode = -1;
  std::atomic<DWORD> tid{0};
  std::thread consumer([&] {
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    // Stored before the event is set: once the wait on ready succeeds, both the queue and a
    // nonzero id are there for the posts.
    tid = GetCurrentThreadId();
    SetEvent(ready);
    // GetMessageA returns 0 for WM_QUIT and -1 on an error, and the loop ends on both, so r is
    // checked afterwards. The quit itself is not pushed: 100 messages are expected, not 101.
    BOOL r;
    while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0) got.push_back(m);
    EXPECT_EQ(r, 0);
    quitCode = static_cast<int>(m.wParam);
  });
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  for (UINT i = 0; i < 100; ++i) ASSERT_TRUE(PostThreadMessageA(tid, WM_USER + i, i, -static_cast<LPARAM>(i)));
  ASSERT_TRUE(PostThreadMessageA(tid, WM_QUIT, 3, 0));
  consumer.join();
  ASSERT_EQ(got.size(), 100u);
  for (UINT i = 0; i < 100; ++i) {
    EXPECT_EQ(got[i].message, WM_USER + i);
    EXPECT_EQ(got[i].wParam, i);
    EXPECT_EQ(got[i].lParam, -static_cast<LPARAM>(i));
    EXPECT_EQ(got[i].hwnd, nullptr);
  }
  EXPECT_EQ(quitCode, 3);
  CloseHandle(ready);
}

// WaitMessage serves what is sent to the thread and returns, and returns once a message is posted
// (taking none: the caller takes it).
TEST_F(WinMessageTest, WaitMessageReturnsForAPostAndServesSentMessages) {
  std::atomic<DWORD> tid{0};
  std::atomic<int> served{0};
  // Runs when the waiter serves the sent message; its 5 travels back as the sender's answer.
  const auto previous = vantor::win::SetMessageDispatcher([&](const MSG& m) {
    if (m.message == WM_USER + 7) ++served;
    return LRESULT{5};
  });
  HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  MSG got{};
  std::thread waiter([&] {
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    tid = GetCurrentThreadId();
    SetEvent(waiting);
    EXPECT_TRUE(WaitMessage());  // a message sent meanwhile is served in the wait, which then returns
    EXPECT_EQ(served.load(), 1);
    while (!PeekMessageA(&got, nullptr, 0, 0, PM_REMOVE)) WaitMessage();
  });
  ASSERT_EQ(WaitForSingleObject(waiting, 60000), WAIT_OBJECT_0);
  LRESULT answer = 0;
  EXPECT_EQ(vantor::win::SendToThread(tid, MSG{reinterpret_cast<HWND>(1), WM_USER + 7, 0, 0, 0, {0, 0}}, INFINITE,
                                      false, &answer),
            vantor::win::SendResult::Done);
  EXPECT_EQ(answer, 5);
  // Posted only after the send was answered, so this message cannot be what ends the waiter's
  // first WaitMessage.
  ASSERT_TRUE(PostThreadMessageA(tid, WM_USER + 8, 0, 0));
  waiter.join();
  EXPECT_EQ(got.message, WM_USER + 8);
  vantor::win::SetMessageDispatcher(previous);
  CloseHandle(waiting);
}

TEST_F(WinMessageTest, PeekFiltersAndPostQuitComesLast) {
  std::thread([] {
    MSG m;
    // Peeking at the empty queue also makes it, so the posts to self below have somewhere to go.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    const DWORD self = GetCurrentThreadId();
    PostThreadMessageA(self, WM_USER + 1, 1, 0);
    PostThreadMessageA(self, WM_TIMER, 2, 0);
    PostQuitMessage(5);
    PostThreadMessageA(self, WM_USER + 2, 3, 0);
    // A range picks WM_TIMER ahead of the earlier user message.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // Thread messages only.
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), WM_USER, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 2) << "the quit waits for the queue to empty";
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "delivered once";
  }).join();
}

TEST_F(WinMessageTest, WindowMessagesGoThroughTheDispatcher) {
  std::thread([] {
    vantor::win::EnsureMessageQueue();
    HWND w = reinterpret_cast<HWND>(0x1000);
    std::vector<UINT> seen;
    vantor::win::SetMessageDispatcher([&](const MSG& m) -> LRESULT {
      seen.push_back(m.message);
      return 17;
    });
    MSG post{w, WM_CLOSE, 0, 0, 0, {0, 0}};
    ASSERT_TRUE(vantor::win::PostToThreadQueue(GetCurrentThreadId(), post));
    PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(DispatchMessageA(&m), 17);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&m), 0) << "thread messages are not dispatched";
    EXPECT_EQ(seen, std::vector<UINT>{WM_CLOSE});
    // The dispatcher holds seen by reference, so it is cleared before this thread's locals go.
    vantor::win::SetMessageDispatcher(nullptr);
  }).join();
}

TEST_F(WinMessageTest, MsgWaitWakesOnObjectsAndOnMessages) {
  std::thread([] {
    // Auto-reset, so the wait that returns WAIT_OBJECT_0 also uses up the signal. Were it still
    // set, the last wait could report the event again instead of the message.
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
    SetEvent(e);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0);
    const DWORD self = GetCurrentThreadId();
    std::thread poster([self] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      PostThreadMessageA(self, WM_USER, 0, 0);
    });
    // With one handle, the index just past the handles (0 + 1) stands for a message.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    CloseHandle(e);
  }).join();
}

}  // namespace
