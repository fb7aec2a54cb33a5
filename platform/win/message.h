// Thread message queues. A thread gets its queue on its first call to
// GetMessageA, PeekMessageA or MsgWaitForMultipleObjects (or EnsureMessageQueue);
// PostThreadMessageA to a thread without one fails with
// ERROR_INVALID_THREAD_ID, as on Windows.
//
// The window system posts window messages (hwnd set) into the same queues
// with PostToThreadQueue and installs the dispatcher that DispatchMessageA
// calls for them.
#pragma once

#include <functional>
#include <memory>

#include "platform/win/handle.h"
#include "platform/win/types.h"

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;
using PMSG = MSG*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr DWORD QS_ALLEVENTS = 0x04BF;
inline constexpr DWORD QS_ALLINPUT = 0x04FF;

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// hWnd nullptr: every message of the thread; (HWND)-1: thread messages only;
// otherwise that window's. A range of 0..0 takes every message; WM_QUIT is
// always taken. Returns 0 for WM_QUIT, -1 on bad arguments, else non-zero.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// What the calling thread's queue holds: the QS_* kinds present in the high word (QS_POSTMESSAGE,
// QS_SENDMESSAGE, QS_TIMER), the low word the same (no "new since last call" tracking).
DWORD GetQueueStatus(UINT flags);
// WM_QUIT(nExitCode) is delivered once the queue holds nothing else.
void PostQuitMessage(int nExitCode);
// Waits until the queue holds a message (or one is sent to the thread), or, on a thread whose
// window system serves its own events (SetThreadWaitHook), until it has served some of them; a
// caller checks again what it waits for. Messages sent meanwhile are served.
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* lpMsg);
// Window messages (and WM_TIMER with a timer procedure) go to the installed dispatcher; thread messages return 0.
LRESULT DispatchMessageA(const MSG* lpMsg);
// As WaitForMultipleObjects, with WAIT_OBJECT_0 + nCount when the calling
// thread's queue holds a message (with fWaitAll: all objects signalled while
// the queue holds a message, answered WAIT_OBJECT_0).
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask);

namespace vantor::win {

// Creates the calling thread's queue if it has none.
void EnsureMessageQueue();
bool HasMessageQueue(DWORD threadId);
// Posts any message (window messages included) to a thread's queue; false
// with ERROR_INVALID_THREAD_ID when the thread has no queue.
bool PostToThreadQueue(DWORD threadId, const MSG& msg);

enum class SendResult { Done, NoQueue, TimedOut };
// Hands a message to another thread's queue and waits for the answer, as a send to a window of
// another thread does: the owner serves it (through the dispatcher) in its next GetMessageA or
// PeekMessageA, or while it waits for an answer of its own; meanwhile the calling thread serves
// what other threads send to it (unless serveWhileWaiting is false). NoQueue when the thread has
// no queue; a thread that ends before serving answers 0. timeoutMs may be INFINITE.
SendResult SendToThread(DWORD threadId, const MSG& msg, DWORD timeoutMs, bool serveWhileWaiting, LRESULT* result);

using MessageDispatcher = std::function<LRESULT(const MSG& msg)>;
// Installs the dispatcher for window messages; returns the previous one.
MessageDispatcher SetMessageDispatcher(MessageDispatcher dispatcher);

// A window system with events of its own to serve while a thread waits for
// messages: GetMessageA calls wait() (which returns after serving some events
// or after wake()) instead of sleeping, PeekMessageA calls poll() first, and a
// post to the queue calls wake() from the posting thread.
struct WaitHook {
  std::function<void()> wait, poll, wake;
};
// For the calling thread's queue; an empty hook removes it.
void SetThreadWaitHook(std::shared_ptr<WaitHook> hook);

}  // namespace vantor::win
