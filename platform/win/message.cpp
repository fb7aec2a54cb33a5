#include "platform/win/message.h"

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
class MessageQueue : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
  bool IsSignaledLocked() const override { return !messages.empty() || quitPending; }

  void PostLocked(const MSG& msg) {
    messages.push_back(msg);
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
  std::shared_ptr<WaitHook> hook;
  bool quitPending = false;
  int quitCode = 0;
  std::condition_variable cv;
};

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

// Removes the thread's queue when the thread ends.
struct QueueOwner {
  std::shared_ptr<MessageQueue> queue;
  DWORD tid = 0;
  ~QueueOwner() {
    if (!queue) return;
    std::lock_guard lk(g_queuesLock);
    auto it = Queues().find(tid);
    if (it != Queues().end() && it->second == queue) Queues().erase(it);
  }
};
thread_local QueueOwner t_queue;

MessageQueue& OwnQueue() {
  if (!t_queue.queue) {
    t_queue.tid = GetCurrentThreadId();
    t_queue.queue = std::make_shared<MessageQueue>();
    std::lock_guard lk(g_queuesLock);
    Queues()[t_queue.tid] = t_queue.queue;
  }
  return *t_queue.queue;
}

bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
    if (m.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && m.hwnd != hwnd) {
    return false;
  }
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

}  // namespace

void EnsureMessageQueue() { OwnQueue(); }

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
  if (hook && hook->wake) hook->wake();
  return true;
}

void SetThreadWaitHook(std::shared_ptr<WaitHook> hook) {
  MessageQueue& q = OwnQueue();
  std::lock_guard lk(WaitLock());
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
  while (!TakeLocked(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) {
    if (auto hook = q.hook) {
      lk.unlock();
      hook->wait();
      lk.lock();
    } else {
      q.cv.wait(lk);
    }
  }
  return lpMsg->message == WM_QUIT ? 0 : 1;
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
  if (hook && hook->poll) hook->poll();
  std::lock_guard lk(WaitLock());
  return TakeLocked(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

void PostQuitMessage(int nExitCode) {
  MessageQueue& q = OwnQueue();
  std::lock_guard lk(WaitLock());
  q.QuitLocked(nExitCode);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg || (!lpMsg->hwnd && !(lpMsg->message == WM_TIMER && lpMsg->lParam))) return 0;
  MessageDispatcher d;
  {
    std::lock_guard lk(g_dispatcherLock);
    d = Dispatcher();
  }
  return d ? d(*lpMsg) : 0;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds, DWORD) {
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
  objects.push_back(t_queue.queue);
  // With fWaitAll, as on Windows: every object and a message at once.
  DWORD r = WaitForObjects(objects, fWaitAll && nCount > 0, dwMilliseconds);
  if (fWaitAll && nCount > 0 && r == WAIT_OBJECT_0) return WAIT_OBJECT_0;
  return r;
}
