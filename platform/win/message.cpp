/*
 * Gives threads a message queue built on one mutex, a condition variable and the kernel-object
 * wait machinery. Queues sit in a map keyed by thread id; a poster or sender looks up the target
 * there, changes it under WaitLock(), and calls the target's wake hook after letting the lock go.
 * The owner takes work out in a fixed order: sent messages first, then matching posted ones, then
 * a pending quit. Dispatcher and hook calls run with WaitLock() released, because they may come
 * back into these functions, so queue state has to be looked at again after each of them.
 */
#include "platform/win/message.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/win/error.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"

namespace vantor::win {
namespace {

// All queue state is guarded by WaitLock(), so a queue can be waited on
// together with other objects.
struct MessageQueue;

// A message sent from another thread, waiting for the owner of the window to serve it.
struct SentMessage {
  MSG msg{};
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<MessageQueue> sender;  // woken when the answer is there
};

// Being a KernelObject lets MsgWaitForMultipleObjects wait on the queue next to ordinary handles.
// Each change therefore notifies twice: cv for a thread sleeping in this file,
// NotifyWaitersLocked() for one inside an object wait.
struct MessageQueue : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
  // Worked out from the contents, so a wait consumes nothing: the queue stays signalled until its
  // owner takes the messages out or serves the sent ones.
  bool IsSignaledLocked() const override { return !messages.empty() || quitPending || !sent.empty(); }

  void PostLocked(const MSG& msg) {
    messages.push_back(msg);
    cv.notify_all();
    NotifyWaitersLocked();
  }
  // Also used when an answer arrives, which leaves the queue unsignalled; the sender notices it by
  // checking `done` again in its loop.
  void WakeLocked() {
    cv.notify_all();
    NotifyWaitersLocked();
  }
  void QuitLocked(int code) {
    quitPending = true;
    quitCode = code;
    cv.notify_all();
    NotifyWaitersLocked();
  }

  std::deque<MSG> messages;
  std::deque<std::shared_ptr<SentMessage>> sent;  // served before posted messages
  std::shared_ptr<WaitHook> hook;
  // A flag instead of a queued message, so that WM_QUIT comes after matching posted messages. Two
  // quits before it is taken give one WM_QUIT, with the later code.
  bool quitPending = false;
  int quitCode = 0;
  std::condition_variable cv;
};

// Guards the map alone. It is released before WaitLock() is taken, so the two are not nested; the
// shared_ptr from QueueOf() keeps a queue alive if its thread ends in between.
std::mutex g_queuesLock;
std::map<DWORD, std::shared_ptr<MessageQueue>>& Queues() {
  static auto* q = new std::map<DWORD, std::shared_ptr<MessageQueue>>;
  return *q;
}

std::shared_ptr<MessageQueue> QueueOf(DWORD tid) {
  std::lock_guard lk(g_queuesLock);
  auto it = Queues().find(tid);
  return it == Queues().end() ? nullptr : it->second;
}

void FinishLocked(SentMessage& s, LRESULT result) {
  s.result = result;
  s.done = true;
  if (s.sender) s.sender->WakeLocked();
}

// Removes the thread's queue when the thread ends.
struct QueueOwner {
  std::shared_ptr<MessageQueue> queue;
  DWORD tid = 0;
  ~QueueOwner() {
    if (!queue) return;
    {
      std::lock_guard lk(g_queuesLock);
      auto it = Queues().find(tid);
      // The entry is erased only while it still refers to this queue, so another queue registered
      // under the same id stays.
      if (it != Queues().end() && it->second == queue) Queues().erase(it);
    }
    // Senders still waiting on this thread get 0, as for a window whose thread has ended.
    std::lock_guard lk(WaitLock());
    for (auto& s : queue->sent) FinishLocked(*s, 0);
    queue->sent.clear();
  }
};
thread_local QueueOwner t_queue;

// Call this before taking WaitLock(): the first call locks the map. The reference stays good until
// the thread's thread_local owner is destroyed.
MessageQueue& OwnQueue() {
  if (!t_queue.queue) {
    t_queue.tid = GetCurrentThreadId();
    t_queue.queue = std::make_shared<MessageQueue>();
    std::lock_guard lk(g_queuesLock);
    Queues()[t_queue.tid] = t_queue.queue;
  }
  return *t_queue.queue;
}

MessageDispatcher CurrentDispatcher();

// Serves every message other threads have sent to this queue; WaitLock() held by `lk` (released
// while a procedure runs). True when one was served.
bool ServeSentLocked(MessageQueue& q, std::unique_lock<std::mutex>& lk) {
  bool any = false;
  while (!q.sent.empty()) {
    // Taken off the queue before unlocking, so a procedure that itself calls GetMessageA or
    // PeekMessageA does not serve the same message again. The loop then rereads the queue, which
    // may have grown meanwhile.
    std::shared_ptr<SentMessage> s = std::move(q.sent.front());
    q.sent.pop_front();
    const MSG m = s->msg;
    lk.unlock();
    LRESULT r = 0;
    // Without a dispatcher the sender still gets an answer, 0, and does not wait on.
    if (MessageDispatcher d = CurrentDispatcher()) r = d(m);
    lk.lock();
    FinishLocked(*s, r);
    any = true;
  }
  return any;
}

bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
    if (m.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && m.hwnd != hwnd) {
    return false;
  }
  // WM_QUIT skips the range but not the window test above. With lo 0x0100 and hi 0x0101, WM_KEYUP
  // (0x0101) and WM_QUIT (0x0012) pass, while WM_TIMER (0x0113) does not.
  if (m.message == WM_QUIT) return true;
  return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi);
}

// Takes (or looks at) the first matching message; WaitLock() held.
bool TakeLocked(MessageQueue& q, MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove) {
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!Matches(*it, hwnd, lo, hi)) continue;
    *out = *it;
    if (remove) q.messages.erase(it);
    return true;
  }
  // Reached when no queued message matches; the pending quit itself is not held against the window
  // or range filter. Looking without removing leaves it pending.
  if (q.quitPending) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {0, 0}};
    if (remove) q.quitPending = false;
    return true;
  }
  return false;
}

std::mutex g_dispatcherLock;
MessageDispatcher& Dispatcher() {
  static auto* d = new MessageDispatcher;
  return *d;
}

// Returns a copy, so the dispatcher runs without this lock and may be replaced while a call to it
// is in progress.
MessageDispatcher CurrentDispatcher() {
  std::lock_guard lk(g_dispatcherLock);
  return Dispatcher();
}

}  // namespace

void EnsureMessageQueue() { OwnQueue(); }

SendResult SendToThread(DWORD threadId, const MSG& msg, DWORD timeoutMs, bool serveWhileWaiting, LRESULT* result) {
  if (result) *result = 0;
  auto target = QueueOf(threadId);
  if (!target) return SendResult::NoQueue;
  // The sender sleeps on its own queue's cv, so it needs a queue even if it has never asked for
  // messages.
  MessageQueue& own = OwnQueue();
  auto s = std::make_shared<SentMessage>();
  s->msg = msg;
  if (s->msg.time == 0) s->msg.time = GetTickCount();
  s->sender = t_queue.queue;
  std::shared_ptr<WaitHook> hook;
  {
    std::lock_guard lk(WaitLock());
    target->sent.push_back(s);
    target->WakeLocked();
    hook = target->hook;
  }
  if (hook && hook->wake) hook->wake();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lk(WaitLock());
  while (!s->done) {
    // A thread waiting for its answer still serves what is sent to it, so that two threads sending
    // to each other do not lock.
    if (serveWhileWaiting && ServeSentLocked(own, lk)) continue;
    if (timeoutMs == INFINITE) {
      // The cv is also notified for posts and other sends, so waking proves nothing; the loop
      // condition decides.
      own.cv.wait(lk);
    } else if (own.cv.wait_until(lk, deadline) == std::cv_status::timeout && !s->done) {
      // Withdraws the message if the owner has not begun it. If it has, the search finds nothing,
      // the procedure runs to its end, and with `sender` cleared its late answer wakes nobody.
      auto& q = target->sent;
      for (auto it = q.begin(); it != q.end(); ++it)
        if (*it == s) {
          q.erase(it);
          break;
        }
      s->sender = nullptr;
      return SendResult::TimedOut;
    }
  }
  if (result) *result = s->result;
  return SendResult::Done;
}

bool HasMessageQueue(DWORD threadId) { return QueueOf(threadId) != nullptr; }

bool PostToThreadQueue(DWORD threadId, const MSG& msg) {
  auto q = QueueOf(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  MSG m = msg;
  if (m.time == 0) m.time = GetTickCount();
  std::shared_ptr<WaitHook> hook;
  {
    std::lock_guard lk(WaitLock());
    q->PostLocked(m);
    hook = q->hook;
  }
  // Called after the lock is released, through a shared_ptr copy that keeps the hook alive even if
  // the owner replaces it now.
  if (hook && hook->wake) hook->wake();
  return true;
}

void SetThreadWaitHook(std::shared_ptr<WaitHook> hook) {
  MessageQueue& q = OwnQueue();
  std::lock_guard lk(WaitLock());
  // A hook without wait() counts as none, because GetMessageA and WaitMessage call wait() without
  // testing it.
  q.hook = hook && hook->wait ? std::move(hook) : nullptr;
}

MessageDispatcher SetMessageDispatcher(MessageDispatcher dispatcher) {
  std::lock_guard lk(g_dispatcherLock);
  MessageDispatcher old = std::move(Dispatcher());
  Dispatcher() = std::move(dispatcher);
  return old;
}

}  // namespace vantor::win

using namespace vantor::win;

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostToThreadQueue(idThread, MSG{nullptr, Msg, wParam, lParam, 0, {0, 0}}) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  MessageQueue& q = OwnQueue();
  std::unique_lock lk(WaitLock());
  for (;;) {
    // Runs before each look at the posted messages, since a served procedure may itself post to
    // this queue or ask to quit.
    ServeSentLocked(q, lk);
    if (TakeLocked(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) break;
    if (auto hook = q.hook) {
      lk.unlock();
      // A post can land between the unlock and this call, so the hook's wait() must also return
      // for a wake() that came just before it.
      hook->wait();
      lk.lock();
    } else {
      q.cv.wait(lk);
    }
  }
  return lpMsg->message == WM_QUIT ? 0 : 1;
}

BOOL WaitMessage() {
  MessageQueue& q = OwnQueue();
  std::unique_lock lk(WaitLock());
  // Having served a sent message is enough to return, even with nothing posted, because the
  // procedure may have changed what the caller waits for.
  if (ServeSentLocked(q, lk) || !q.messages.empty() || q.quitPending) return TRUE;
  if (auto hook = q.hook) {
    // The window system's wait returns once it has served some of its events (a person's click
    // may have changed what the caller waits for) or when a message is posted (wake()).
    lk.unlock();
    hook->wait();
    lk.lock();
  } else {
    q.cv.wait(lk, [&] { return !q.messages.empty() || q.quitPending || !q.sent.empty(); });
  }
  ServeSentLocked(q, lk);
  return TRUE;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MessageQueue& q = OwnQueue();
  std::shared_ptr<WaitHook> hook;
  {
    std::lock_guard lk(WaitLock());
    hook = q.hook;
  }
  // Polled without the lock, since the hook may post to this very queue; what it posts can be
  // found by the look below.
  if (hook && hook->poll) hook->poll();
  std::unique_lock lk(WaitLock());
  ServeSentLocked(q, lk);
  return TakeLocked(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

DWORD GetQueueStatus(UINT flags) {
  MessageQueue& q = OwnQueue();
  std::lock_guard lk(WaitLock());
  DWORD kinds = 0;
  for (const MSG& m : q.messages) kinds |= m.message == WM_TIMER ? QS_TIMER : QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (q.quitPending) kinds |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (!q.sent.empty()) kinds |= QS_SENDMESSAGE;
  // Example: a WM_TIMER and a WM_USER message give 0x0010 | 0x0108 = 0x0118; with flags QS_TIMER
  // that leaves 0x0010, and the result is 0x00100010.
  kinds &= flags;
  return (kinds << 16) | kinds;
}

void PostQuitMessage(int nExitCode) {
  MessageQueue& q = OwnQueue();
  std::lock_guard lk(WaitLock());
  q.QuitLocked(nExitCode);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* lpMsg) {
  // Without a window, only a WM_TIMER whose lParam is set goes on to the dispatcher.
  if (!lpMsg || (!lpMsg->hwnd && !(lpMsg->message == WM_TIMER && lpMsg->lParam))) return 0;
  MessageDispatcher d;
  {
    std::lock_guard lk(g_dispatcherLock);
    d = Dispatcher();
  }
  return d ? d(*lpMsg) : 0;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds, DWORD) {
  // The queue takes one place in the wait itself, so the caller may pass at most
  // MAXIMUM_WAIT_OBJECTS - 1 handles.
  if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount > 0 && !pHandles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    auto o = LookupHandle(pHandles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  OwnQueue();
  // Must be added last: its index is then nCount, so with two handles a message is reported as
  // WAIT_OBJECT_0 + 2.
  objects.push_back(t_queue.queue);
  // With fWaitAll, as on Windows: every object and a message at once.
  DWORD r = WaitForObjects(objects, fWaitAll && nCount > 0, dwMilliseconds);
  if (fWaitAll && nCount > 0 && r == WAIT_OBJECT_0) return WAIT_OBJECT_0;
  return r;
}
