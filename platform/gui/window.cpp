// The window model: classes, window handles, the parent/owner tree, geometry,
// visibility, focus, window data, sending and posting, the dispatcher that
// DispatchMessageA calls.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "platform/gui/headless.h"
#include "platform/gui/host.h"
#include "platform/gui/window_impl.h"
#include "platform/win/debug.h"
#include "platform/win/error.h"
#include "platform/win/thread.h"

namespace vantor::gui::detail {
namespace {

// Implements the Win32 window calls over a table of Window objects, where a handle is the object's
// address and counts only while that address is in live. Creation looks up the class, enters the
// window and sends WM_CREATE; destruction moves the objects to graveyard, and Collect frees them
// later. Sent messages reach a procedure through Send, and posted ones come back through
// DispatchToWindow. Setters write the Window first and then report to the showing Host through
// Changed. Lock() guards the tables, while focus, activation and capture are kept per thread. A
// procedure may destroy windows, so handles are looked up again after many of the sends.
struct Tables {
  std::map<Window*, std::unique_ptr<Window>> live;
  std::vector<std::unique_ptr<Window>> graveyard;  // destroyed while a procedure may still run
  std::map<std::string, WindowClass> classes;
  ForeignWindowHandler foreign;
};

Tables& tables() {
  static auto* t = new Tables;  // lives to the end of the process: windows may go during exit
  return *t;
}

thread_local int t_depth = 0;  // procedure calls in progress on this thread
// These three may still name a window that is gone, because DestroyWindow clears them only on the
// thread it runs on. The getters therefore pass them through Find first.
thread_local HWND t_focus = nullptr;
thread_local HWND t_active = nullptr;
thread_local HWND t_capture = nullptr;  // the window that gets this thread's mouse input
// Counts MessageBeep calls for BeepCount; atomic because the calls may come from different
// threads.
std::atomic<int> g_beeps{0};

// Frees destroyed windows, but only when this thread is outside all window procedures. The list is
// swapped into a local under the lock, so the Window destructors run after the lock is released.
void Collect() {
  if (t_depth != 0) return;
  std::vector<std::unique_ptr<Window>> dead;
  {
    std::lock_guard g(Lock());
    dead.swap(tables().graveyard);
  }
}

// Default positions of top-level windows made with CW_USEDEFAULT.
int g_cascade = 0;

}  // namespace

// Recursive, so a thread that already holds it can call Find and the other functions that lock
// again. It is never freed, so it still works for windows that go during exit.
std::recursive_mutex& Lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

// The handle is only compared as a map key and not dereferenced, so a stale or made-up value gives
// null instead of a crash. The lock ends with the call: the pointer stays good only until the
// window is destroyed, so look the handle up again after anything that runs a procedure.
Window* Find(HWND h) {
  if (!h) return nullptr;
  auto* w = reinterpret_cast<Window*>(h);
  std::lock_guard g(Lock());
  return tables().live.count(w) ? w : nullptr;
}

// Searches direct children only and returns the first match, so with duplicate ids the one earlier
// in the list wins.
Window* Child(Window* parent, int id) {
  if (!parent) return nullptr;
  for (Window* c : parent->children)
    if (c->id == id) return c;
  return nullptr;
}

// Follows parent links only, so an owned popup is its own top level; its owner is not considered.
Window* TopLevel(Window* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

// A window counts as its own descendant, which is what EnableWindow needs when the disabled window
// itself has the focus.
bool IsDescendant(Window* ancestor, Window* w) {
  for (; w; w = w->parent)
    if (w == ancestor) return true;
  return false;
}

// Class names are stored and looked up in this form, which makes them case-insensitive. The cast
// to unsigned char is needed because toupper is undefined for negative char values.
std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Cuts the text to capacity - 1 characters and ends it with a zero; the result does not count the
// zero. "Cancel" with capacity 4 gives "Can" and 3. With no buffer or no room nothing is written.
size_t CopyText(const std::string& s, char* buffer, long capacity) {
  if (!buffer || capacity <= 0) return 0;
  size_t n = std::min(s.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return n;
}

// Runs the procedure on the calling thread, whichever thread owns the window. The raised depth
// keeps destroyed windows readable during the call, but once the outermost Send ends, Collect may
// free w itself. Callers that go on using w must check its handle with Find first.
LRESULT Send(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  if (!w || !w->proc) return 0;
  ++t_depth;
  LRESULT r = 0;
  try {
    r = w->proc(H(w), msg, wp, lp);
  } catch (...) {
    // A procedure that throws answers 0; nothing crosses into the caller's frames.
    OutputDebugStringA("vantor gui: a window procedure threw\n");
  }
  --t_depth;
  Collect();
  return r;
}

// Puts the control's id in the low word and the code in the high word: id 7 with code 0x0300
// arrives as 0x03000007. Only the low 16 bits of the id fit.
void NotifyCommand(Window* control, WORD code) {
  Window* parent = control->parent;
  if (!parent) return;
  Send(parent, WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(control->id), code)),
       reinterpret_cast<LPARAM>(H(control)));
}

// Fills in the sender's handle and id; the notification code must already be set by the caller.
// The parent's answer is returned so that the control can act on it, and a window without a parent
// gets 0.
LRESULT NotifyParent(Window* control, NMHDR* header) {
  Window* parent = control->parent;
  if (!parent) return 0;
  header->hwndFrom = H(control);
  header->idFrom = static_cast<UINT_PTR>(control->id);
  return Send(parent, WM_NOTIFY, static_cast<WPARAM>(control->id), reinterpret_cast<LPARAM>(header));
}

// Stores the text without sending WM_SETTEXT, so DefWindowProcA can call it from its WM_SETTEXT
// case without a loop.
void SetText(Window* w, const std::string& text) {
  w->text = text;
  Changed(w, kText);
}

// The second argument is a set of k flags naming what differs. When no host shows the window this
// does nothing, and the model alone holds the new state.
void Changed(Window* w, unsigned what) {
  if (Host* h = ShowingHost(w)) h->Changed(w, what);
}

// Overwrites an entry of the same name, unlike RegisterClassA, which refuses duplicates.
void RegisterBuiltinClass(const char* name, Kind kind, WNDPROC proc) {
  WindowClass c;
  c.name = Upper(name);
  c.kind = kind;
  c.wc.lpfnWndProc = proc;
  std::lock_guard g(Lock());
  tables().classes[c.name] = c;
}

// Runs once per process, before the first class is registered, queried or used. The names are thus
// taken before a program can register its own, and a built-in class that is unregistered does not
// come back.
void EnsureBuiltinClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterBuiltinClass("BUTTON", Kind::Button, ButtonProc);
    RegisterBuiltinClass("EDIT", Kind::Edit, EditProc);
    RegisterBuiltinClass("STATIC", Kind::Static, StaticProc);
    RegisterBuiltinClass("LISTBOX", Kind::ListBox, ListProc);
    RegisterBuiltinClass("COMBOBOX", Kind::ComboBox, ListProc);
    RegisterBuiltinClass(TRACKBAR_CLASSA, Kind::TrackBar, TrackBarProc);
    RegisterBuiltinClass(UPDOWN_CLASSA, Kind::UpDown, UpDownProc);
    RegisterBuiltinClass("SCROLLBAR", Kind::ScrollBar, ScrollBarProc);
    RegisterBuiltinClass(STATUSCLASSNAMEA, Kind::StatusBar, StatusBarProc);
    RegisterBuiltinClass(TOOLTIPS_CLASSA, Kind::ToolTip, ToolTipProc);
    RegisterBuiltinClass("#32770", Kind::Dialog, DialogProc);
  });
}

void Surface::Fit(int w, int h) {
  // Pixels are kept for the first 4096 x 4096 of a window at most.
  w = std::clamp(w, 0, 4096);
  // The comparison comes after clamping, so growing from 5000 to 6000 wide leaves 4096 and keeps
  // the pixels. Any real change of size drops the old content and fills the surface with opaque
  // light grey.
  h = std::clamp(h, 0, 4096);
  if (w == width && h == height) return;
  width = w;
  height = h;
  argb.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFFF0F0F0u);
}

namespace {

void ResizeSurface(Window* w) { w->surface.Fit(w->rect.right - w->rect.left, w->rect.bottom - w->rect.top); }

// Sends WM_DESTROY to the parent before its children but records them the other way round: a
// dialog D with A and B gets D, A, B and records A, B, D. The child list is copied because a
// handler may destroy a sibling and change it. The caller must hold t_depth above zero, or the
// recorded pointers could be freed.
void DestroyTree(Window* w, std::vector<Window*>& order) {
  Send(w, WM_DESTROY, 0, 0);
  for (Window* c : std::vector<Window*>(w->children))
    if (Find(H(c))) DestroyTree(c, order);
  order.push_back(w);  // children before their parent
}

}  // namespace

// A top-level window a person is about to see opens whole on the screen's work area (its top-left
// corner on it when it is larger), wherever its program put it.
void KeepOnScreen(Window* w) {
  const RECT area = WorkAreaRect();
  const LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  // The far edges are applied first and the near edges last, so the top-left corner wins for a
  // window that is too large. In an area from 0 to 1000, a 300 wide window at 900 moves to 700; a
  // 1200 wide one at 100 first gets -200 and then 0.
  LONG x = std::min(w->rect.left, area.right - width), y = std::min(w->rect.top, area.bottom - height);
  x = std::max(x, area.left);
  y = std::max(y, area.top);
  if (x != w->rect.left || y != w->rect.top)
    SetWindowPos(H(w), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void KillTimersOf(HWND window);  // timer.cpp
void ForgetMenusOf(Window* w);   // menu.cpp

}  // namespace vantor::gui::detail

using namespace vantor::gui::detail;

extern "C" {

VANTOR_GUI_API ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureBuiltinClasses();
  WindowClass c;
  c.name = Upper(wc->lpszClassName);
  // Copies the structure only; the strings it points to still belong to the caller.
  c.wc = *wc;
  std::lock_guard g(Lock());
  auto& classes = tables().classes;
  if (classes.count(c.name)) {
    SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  }
  classes[c.name] = c;
  // The count includes the class just added, so after the 11 built-in classes a program's first
  // one gets 0xC00C. The number is not stored, and CreateWindowExA accepts class names only.
  return static_cast<ATOM>(0xC000 + classes.size());
}

// Windows of the class keep working, because CreateWindowExA copied the kind, name and procedure
// into each of them.
VANTOR_GUI_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (!className) return FALSE;
  std::lock_guard g(Lock());
  return tables().classes.erase(Upper(className)) ? TRUE : FALSE;
}

// Passing no output structure just tests whether the class exists. For a built-in class the copy
// holds its procedure, which a program can keep and call from its own.
VANTOR_GUI_API BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* out) {
  EnsureBuiltinClasses();
  if (!className) return FALSE;
  std::lock_guard g(Lock());
  auto it = tables().classes.find(Upper(className));
  if (it == tables().classes.end()) return FALSE;
  if (out) *out = it->second.wc;
  return TRUE;
}

// Sets the window up fully and enters it in the tables before WM_CREATE, the first message its
// procedure gets, so the procedure can already use the handle. A visible top-level window is shown
// only after WM_CREATE has been accepted.
VANTOR_GUI_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                    int width, int height, HWND parentHandle, HMENU menuOrId, HINSTANCE instance,
                                    LPVOID param) {
  EnsureBuiltinClasses();
  if (!className || IS_INTRESOURCE(className)) {
    SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
    return nullptr;
  }
  // Works on a copy of the class, so the lock is not held while the procedure runs and the class
  // may be unregistered meanwhile.
  WindowClass cls;
  {
    std::lock_guard g(Lock());
    auto it = tables().classes.find(Upper(className));
    if (it == tables().classes.end()) {
      SetLastError(1407);
      return nullptr;
    }
    cls = it->second;
  }
  const bool messageOnly = parentHandle == HWND_MESSAGE;
  Window* parent = messageOnly ? nullptr : Find(parentHandle);
  if ((style & WS_CHILD) && !parent) {
    SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
    return nullptr;
  }
  // The window belongs to the calling thread, and messages posted to it go to that thread's queue,
  // so the queue has to exist before anyone can see the handle.
  vantor::win::EnsureMessageQueue();
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->kind = cls.kind;
  w->cls = cls.name;
  w->proc = cls.wc.lpfnWndProc;
  w->instance = instance;
  w->text = windowName ? windowName : "";
  w->style = style;
  w->exStyle = exStyle;
  w->thread = GetCurrentThreadId();
  w->messageOnly = messageOnly;
  // Extra bytes are rounded up to whole 8-byte slots: 12 bytes give (12 + 7) / 8 = 2 slots. A
  // negative count is taken as 0 and gives none.
  w->extra.assign(static_cast<size_t>(std::max(cls.wc.cbWndExtra, 0) + 7) / 8, 0);
  // The same argument is a control id for a child and a menu for any other window.
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = static_cast<int>(reinterpret_cast<std::intptr_t>(menuOrId));
  } else {
    // A control passed as the parent is replaced by its top-level window, so owners are top-level
    // windows when set here.
    if (parent) w->owner = H(TopLevel(parent));
    w->menu = menuOrId;
  }
  // A default x also replaces y. The positions step from 40 by 24 up to 208 and then start at 40
  // again.
  if (x == CW_USEDEFAULT) {
    x = y = 40 + 24 * (g_cascade++ % 8);
  }
  if (width == CW_USEDEFAULT) width = 640, height = 480;
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  ResizeSurface(w);
  {
    std::lock_guard g(Lock());
    tables().live[w] = std::move(owned);
  }
  if (w->parent) w->parent->children.push_back(w);
  if (w->owner) {
    if (Window* o = Find(w->owner)) o->lastActivePopup = H(w);
  }

  // CREATESTRUCTA lists height before width and y before x, hence the reversed order. The position
  // and size have their defaults already filled in.
  CREATESTRUCTA cs{param, instance, menuOrId, parentHandle, height, width, y, x,
                   static_cast<LONG>(style), windowName, className, exStyle};
  if (Send(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(H(w));
    SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE, as a refused creation leaves no window
    return nullptr;
  }
  // A child is not sent through ShowWindow here, so its whole state is reported to the host at
  // once.
  if (w->parent) Changed(w, kVisible | kGeometry | kText | kState | kEnabled | kStyle);
  if ((style & WS_VISIBLE) && !w->parent) {
    // ShowWindow returns early when the visible bit already matches, so the bit is cleared to make
    // it do the full showing.
    w->style &= ~WS_VISIBLE;
    ShowWindow(H(w), SW_SHOW);
  }
  return H(w);
}

VANTOR_GUI_API BOOL DestroyWindow(HWND handle) {
  Window* w = Find(handle);
  if (!w) return FALSE;
  // Owned windows go first, as the owner's destruction takes them along.
  std::vector<Window*> ownedWindows;
  {
    // Collects the handles' windows under the lock and destroys them after it is released, because
    // destroying changes the map and runs procedures.
    std::lock_guard g(Lock());
    for (auto& [p, _] : tables().live)
      if (p->owner == handle) ownedWindows.push_back(p);
  }
  for (Window* o : ownedWindows) DestroyWindow(H(o));
  // A procedure of an owned window may have destroyed this one too; then the work is done.
  if (!Find(handle)) return TRUE;
  // The host hears of it first, while the window and its children are still complete.
  if (Host* h = ShowingHost(w)) h->Destroyed(w);
  if (w->kind == Kind::Dialog && !w->ended) {
    w->ended = true;  // a modal loop on it ends
  }
  // Held until the end so that windows destroyed by nested calls stay in the graveyard and the
  // pointers in order can still be read.
  ++t_depth;
  std::vector<Window*> order;
  DestroyTree(w, order);
  for (Window* d : order) {
    // Skips windows that an earlier handler has already destroyed in a nested call.
    if (!Find(H(d))) continue;
    Send(d, WM_NCDESTROY, 0, 0);
    KillTimersOf(H(d));
    ForgetMenusOf(d);
    if (t_focus == H(d)) t_focus = nullptr;
    if (t_capture == H(d)) t_capture = nullptr;
    if (t_active == H(d)) t_active = nullptr;
  }
  // Unlinked only after the messages, so handlers still find the window under its parent.
  if (w->parent) {
    auto& siblings = w->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
    if (w->parent->focus == handle) w->parent->focus = nullptr;
  }
  {
    std::lock_guard g(Lock());
    for (Window* d : order) {
      // Nested destruction may have moved the window already, so it must not be buried twice.
      auto it = tables().live.find(d);
      if (it == tables().live.end()) continue;
      tables().graveyard.push_back(std::move(it->second));
      tables().live.erase(it);
    }
  }
  --t_depth;
  Collect();
  return TRUE;
}

// Calls the procedure directly, without the depth count and exception guard of Send. When used to
// chain to an older procedure it runs inside the Send already in progress, which provides both.
VANTOR_GUI_API LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

VANTOR_GUI_API LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(handle);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT:
      SetText(w, lParam ? reinterpret_cast<const char*>(lParam) : "");
      return TRUE;
    case WM_GETTEXT:
      return static_cast<LRESULT>(CopyText(w->text, reinterpret_cast<char*>(lParam), static_cast<long>(wParam)));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a WM_SYSCOMMAND code are reserved for the system, so 0xF063 must
      // still match SC_CLOSE, 0xF060.
      if ((wParam & 0xFFF0) == SC_CLOSE) Send(w, WM_CLOSE, 0, 0);
      return 0;
    case WM_CONTEXTMENU:
      if (w->parent) return Send(w->parent, message, wParam, lParam);
      return 0;
    case WM_HELP:
      // Help climbs one level at a time, as each parent that leaves it to this function passes it
      // on. A window without a parent hands it to its owner.
      if (w->parent) return Send(w->parent, message, wParam, lParam);
      if (Window* owner = Find(w->owner); owner && owner != w) return Send(owner, message, wParam, lParam);
      return 0;
    // Returns the icon that was set before; nothing is destroyed here. Any type other than
    // ICON_BIG uses the small slot.
    case WM_SETICON: {
      const size_t slot = wParam == ICON_BIG ? 1 : 0;
      HICON old = w->icons[slot];
      w->icons[slot] = reinterpret_cast<HICON>(lParam);
      Changed(w, kImage);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(w->icons[wParam == ICON_BIG ? 1 : 0]);
    case WM_LBUTTONDBLCLK:
    default:
      return 0;
  }
}

VANTOR_GUI_API LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(handle);
  if (!w) {
    vantor::gui::ForeignWindowHandler foreign;
    {
      std::lock_guard g(Lock());
      // The handler is copied so that it runs without the lock and may itself call back into the
      // window functions.
      foreign = tables().foreign;
    }
    return foreign && handle ? foreign(handle, message, wParam, lParam) : 0;
  }
  DWORD owner = 0;
  {
    std::lock_guard g(Lock());
    owner = w->thread;
  }
  if (owner != GetCurrentThreadId()) {
    // A window of another thread: its owner runs the procedure while this thread waits.
    LRESULT r = 0;
    const auto sent = vantor::win::SendToThread(owner, MSG{handle, message, wParam, lParam, 0, {0, 0}}, INFINITE,
                                                true, &r);
    if (sent == vantor::win::SendResult::Done) return r;
    // The owner has no queue any more (its thread ended): nobody else can serve it.
  }
  return Send(w, message, wParam, lParam);
}

// The timeout covers only windows of other threads; for the caller's own window the procedure runs
// directly and is waited for. The return value says whether the message was handled, and the
// procedure's answer goes to result, which stays 0 on failure.
VANTOR_GUI_API LRESULT SendMessageTimeoutA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                           UINT timeout, PDWORD_PTR result) {
  if (result) *result = 0;
  Window* w = Find(handle);
  if (!w) {
    SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return 0;
  }
  DWORD owner = 0;
  {
    std::lock_guard g(Lock());
    owner = w->thread;
  }
  LRESULT r = 0;
  if (owner != GetCurrentThreadId()) {
    const auto sent = vantor::win::SendToThread(owner, MSG{handle, message, wParam, lParam, 0, {0, 0}}, timeout,
                                                (flags & SMTO_BLOCK) == 0, &r);
    if (sent == vantor::win::SendResult::TimedOut) {
      SetLastError(1460);  // ERROR_TIMEOUT
      return 0;
    }
    // With no queue to serve the message, the procedure runs on this thread, as in SendMessageA.
    if (sent == vantor::win::SendResult::NoQueue) r = Send(w, message, wParam, lParam);
  } else {
    r = Send(w, message, wParam, lParam);
  }
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

VANTOR_GUI_API BOOL PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!handle) return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
  if (handle == HWND_BROADCAST) {
    // Targets are gathered under the lock and posted to after it is released. Children and
    // message-only windows get no broadcast, and the call reports success even if a post fails.
    std::vector<std::pair<HWND, DWORD>> targets;
    {
      std::lock_guard g(Lock());
      for (auto& [p, _] : tables().live)
        if (!p->parent && !p->messageOnly) targets.emplace_back(H(p), p->thread);
    }
    for (auto& [h, tid] : targets) vantor::win::PostToThreadQueue(tid, MSG{h, message, wParam, lParam, 0, {0, 0}});
    return TRUE;
  }
  DWORD tid = 0;
  {
    std::lock_guard g(Lock());
    auto* w = reinterpret_cast<Window*>(handle);
    if (tables().live.count(w)) tid = w->thread;
  }
  // No thread has id 0, so it marks a handle that is not in the tables.
  if (!tid) {
    vantor::gui::ForeignWindowHandler foreign;
    {
      std::lock_guard g(Lock());
      foreign = tables().foreign;
    }
    if (foreign) {
      foreign(handle, message, wParam, lParam);
      return TRUE;
    }
    SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return FALSE;
  }
  return vantor::win::PostToThreadQueue(tid, MSG{handle, message, wParam, lParam, 0, {0, 0}}) ? TRUE : FALSE;
}

VANTOR_GUI_API BOOL IsWindow(HWND window) { return Find(window) != nullptr; }

// Falls back to the owner for a window without a parent, so a null result means it has neither.
VANTOR_GUI_API HWND GetParent(HWND window) {
  Window* w = Find(window);
  if (!w) return nullptr;
  return w->parent ? H(w->parent) : w->owner;
}

VANTOR_GUI_API HWND GetDlgItem(HWND dialog, int id) { return H(Child(Find(dialog), id)); }

VANTOR_GUI_API int GetDlgCtrlID(HWND control) {
  Window* w = Find(control);
  return w ? w->id : 0;
}

VANTOR_GUI_API BOOL ShowWindow(HWND handle, int command) {
  Window* w = Find(handle);
  if (!w) return FALSE;
  const bool was = (w->style & WS_VISIBLE) != 0;
  const bool show = command != static_cast<int>(SW_HIDE);
  // Returns the earlier visibility, not success. Showing a window that is already visible ends
  // here and does not activate it.
  if (show == was) return was;
  // The message goes out before the style bit changes, so a handler still sees the old visibility.
  Send(w, WM_SHOWWINDOW, show, 0);
  if (!Find(handle)) return was;
  if (show) w->style |= WS_VISIBLE;
  else w->style &= ~WS_VISIBLE;
  if (w->parent || w->messageOnly || w->kind == Kind::ToolTip) {
    Changed(w, kVisible);  // a tooltip shows as its tools' widgets' tooltips, not as a window
    return was;
  }
  if (show) {
    if (w->owner)
      if (Window* o = Find(w->owner)) o->lastActivePopup = handle;
    if (command != static_cast<int>(SW_SHOWNA) && command != static_cast<int>(SW_SHOWNOACTIVATE)) t_active = handle;
    // A window the host already shows is only updated; otherwise a host is asked to open it, if
    // there is one.
    if (Host* h = ShowingHost(w)) {
      h->Changed(w, kVisible);
    } else if (Host* h2 = HostToShow()) {
      KeepOnScreen(w);
      // Moving the window on screen sends WM_MOVE, whose handler may destroy it.
      if (Find(handle)) h2->Show(w);
    }
  } else if (Host* h = ShowingHost(w)) {
    h->Hide(w);
  }
  return was;
}

VANTOR_GUI_API BOOL IsWindowVisible(HWND handle) {
  for (Window* w = Find(handle); w; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  // The loop also ends at once for an unknown handle, so the handle is checked again to tell that
  // from a fully visible chain.
  return Find(handle) ? TRUE : FALSE;
}

VANTOR_GUI_API BOOL UpdateWindow(HWND handle) {
  Window* w = Find(handle);
  if (!w) return FALSE;
  PaintControl(w);
  return TRUE;
}

VANTOR_GUI_API BOOL InvalidateRect(HWND handle, const RECT*, BOOL) {
  Window* w = Find(handle);
  if (!w) return FALSE;
  // Painting is immediate here: there is no deferred paint queue to merge into.
  PaintControl(w);
  return TRUE;
}

// The new rectangle is stored first, then the host is told, then WM_MOVE and WM_SIZE go out, so
// handlers read the final geometry. Negative sizes become 0. Of the z-order only the topmost bit
// is kept.
VANTOR_GUI_API BOOL SetWindowPos(HWND handle, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = Find(handle);
  if (!w) return FALSE;
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) r = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
  if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(cx, 0), r.bottom = r.top + std::max(cy, 0);
  const bool moved = r.left != w->rect.left || r.top != w->rect.top;
  const bool sized = (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
  w->rect = r;
  if (!(flags & SWP_NOZORDER)) {
    if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    else if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
  }
  if (sized) ResizeSurface(w);
  if (moved || sized || !(flags & SWP_NOZORDER)) Changed(w, kGeometry | kStyle);
  // x goes in the low word and y in the high word: 100, 50 arrives as 0x00320064. Negative
  // positions keep their low 16 bits.
  if (moved) Send(w, WM_MOVE, 0, static_cast<LPARAM>(MAKELONG(static_cast<WORD>(r.left), static_cast<WORD>(r.top))));
  if (sized)
    Send(w, WM_SIZE, SIZE_RESTORED,
         static_cast<LPARAM>(MAKELONG(static_cast<WORD>(r.right - r.left), static_cast<WORD>(r.bottom - r.top))));
  if (flags & SWP_SHOWWINDOW) ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(handle, SW_HIDE);
  return TRUE;
}

VANTOR_GUI_API BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(handle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The model counts no frame or caption, so the client area is as large as the whole window.
VANTOR_GUI_API BOOL GetClientRect(HWND handle, LPRECT rect) {
  if (handle == GetDesktopWindow() && rect) {
    const RECT s = ScreenRect();
    *rect = RECT{0, 0, s.right - s.left, s.bottom - s.top};
    return TRUE;
  }
  Window* w = Find(handle);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

// Each rectangle is relative to its parent, so the offsets add up along the chain. Point 1, 2 in a
// child at 10, 20 of a window at 100, 200 becomes 111, 222.
VANTOR_GUI_API BOOL ClientToScreen(HWND handle, LPPOINT point) {
  if (handle == GetDesktopWindow()) return point ? TRUE : FALSE;
  Window* w = Find(handle);
  if (!w || !point) return FALSE;
  for (; w; w = w->parent) point->x += w->rect.left, point->y += w->rect.top;
  return TRUE;
}

VANTOR_GUI_API BOOL ScreenToClient(HWND handle, LPPOINT point) {
  if (handle == GetDesktopWindow()) return point ? TRUE : FALSE;
  Window* w = Find(handle);
  if (!w || !point) return FALSE;
  for (; w; w = w->parent) point->x -= w->rect.left, point->y -= w->rect.top;
  return TRUE;
}

VANTOR_GUI_API BOOL GetWindowRect(HWND handle, LPRECT rect) {
  if (handle == GetDesktopWindow() && rect) {
    *rect = ScreenRect();
    return TRUE;
  }
  Window* w = Find(handle);
  if (!w || !rect) return FALSE;
  POINT p{0, 0};
  ClientToScreen(handle, &p);
  *rect = RECT{p.x, p.y, p.x + (w->rect.right - w->rect.left), p.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

// A null window stands for the screen. From a window at 110, 220 to one at 100, 200 the points
// shift by +10, +20, and the result packs that shift as 0x0014000A.
VANTOR_GUI_API int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT origin{0, 0};
  if (from) ClientToScreen(from, &origin);
  POINT target{0, 0};
  if (to) ClientToScreen(to, &target);
  const LONG dx = origin.x - target.x, dy = origin.y - target.y;
  for (UINT i = 0; points && i < count; ++i) points[i].x += dx, points[i].y += dy;
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

VANTOR_GUI_API BOOL EnableWindow(HWND handle, BOOL enable) {
  Window* w = Find(handle);
  if (!w) return FALSE;
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  // The return value is whether the window was disabled before; when it is already in the wanted
  // state no message is sent.
  if (wasDisabled == !enable) return wasDisabled;
  if (enable) w->style &= ~WS_DISABLED;
  else w->style |= WS_DISABLED;
  // A disabled window must not keep the focus, nor may any control inside it.
  if (!enable && t_focus && IsDescendant(w, Find(t_focus))) SetFocus(nullptr);
  Send(w, WM_ENABLE, enable ? TRUE : FALSE, 0);
  Changed(w, kEnabled);
  return wasDisabled;
}

VANTOR_GUI_API BOOL IsWindowEnabled(HWND handle) {
  Window* w = Find(handle);
  return w && !(w->style & WS_DISABLED);
}

VANTOR_GUI_API BOOL SetWindowTextA(HWND handle, LPCSTR text) {
  if (!Find(handle)) return FALSE;
  // Goes through WM_SETTEXT instead of SetText, so the window's own procedure handles it, on the
  // owning thread if that is another one.
  return SendMessageA(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

VANTOR_GUI_API int GetWindowTextA(HWND handle, LPSTR buffer, int capacity) {
  if (!Find(handle)) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(SendMessageA(handle, WM_GETTEXT, static_cast<WPARAM>(std::max(capacity, 0)),
                                       reinterpret_cast<LPARAM>(buffer)));
}

VANTOR_GUI_API int GetWindowTextLengthA(HWND handle) {
  return Find(handle) ? static_cast<int>(SendMessageA(handle, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

}  // extern "C"

namespace {
// Finds the storage behind an index, or null if there is none. Dialogs have only their named
// slots; other windows use byte offsets in steps of 8, so 16 extra bytes allow 0 and 8 but neither
// 4 nor 16.
LONG_PTR* slotOf(Window* w, int index) {
  if (!w) return nullptr;
  if (index == GWLP_USERDATA) return &w->userData;
  if (w->kind == Kind::Dialog) {
    if (index == DWLP_USER) return &w->dlgUser;
    if (index == DWLP_MSGRESULT) return &w->msgResult;
    return nullptr;
  }
  if (index >= 0 && index % 8 == 0 && static_cast<size_t>(index / 8) < w->extra.size())
    return &w->extra[static_cast<size_t>(index / 8)];
  return nullptr;
}
}  // namespace

extern "C" {

VANTOR_GUI_API LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value) {
  Window* w = Find(handle);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      // A null procedure is ignored and the current one stays. The old value is what a subclass
      // passes to CallWindowProcA.
      if (value) w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case DWLP_DLGPROC:
      // On other windows this index is the plain extra-byte offset 8, so it falls through to
      // slotOf.
      if (w->kind == Kind::Dialog) {
        old = reinterpret_cast<LONG_PTR>(w->dlgProc);
        w->dlgProc = reinterpret_cast<DLGPROC>(value);
        return old;
      }
      break;
    case GWLP_ID:
      old = w->id;
      w->id = static_cast<int>(value);
      return old;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style);
      w->style = static_cast<DWORD>(value);
      // One write can change visibility and the disabled state as well, so the host is told of all
      // of them. No message is sent to the window.
      Changed(w, kStyle | kVisible | kEnabled);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      Changed(w, kStyle);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    default:
      break;
  }
  LONG_PTR* slot = slotOf(w, index);
  if (!slot) return 0;
  old = *slot;
  *slot = value;
  return old;
}

VANTOR_GUI_API LONG_PTR GetWindowLongPtrA(HWND handle, int index) {
  Window* w = Find(handle);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? H(w->parent) : w->owner);
    case DWLP_DLGPROC:
      if (w->kind == Kind::Dialog) return reinterpret_cast<LONG_PTR>(w->dlgProc);
      break;
    default: break;
  }
  LONG_PTR* slot = slotOf(w, index);
  return slot ? *slot : 0;
}

VANTOR_GUI_API LONG GetWindowLongA(HWND handle, int index) {
  return static_cast<LONG>(GetWindowLongPtrA(handle, index));
}

VANTOR_GUI_API LONG SetWindowLongA(HWND handle, int index, LONG value) {
  // Styles are widened without sign, so 0x80000000 stays that value in 64 bits; other values keep
  // their sign.
  if (index == GWL_STYLE || index == GWL_EXSTYLE)
    return static_cast<LONG>(SetWindowLongPtrA(handle, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
  return static_cast<LONG>(SetWindowLongPtrA(handle, index, value));
}

VANTOR_GUI_API HWND SetFocus(HWND handle) {
  Window* w = Find(handle);
  HWND old = t_focus;
  // An unknown or disabled window is refused and the focus stays where it was. A null handle is
  // allowed and clears it.
  if (handle && (!w || (w->style & WS_DISABLED))) return nullptr;
  if (old == handle) return old;
  // Taken before WM_KILLFOCUS, because the handler may destroy the old window and its parent
  // chain.
  Window* oldTop = Find(old) ? TopLevel(Find(old)) : nullptr;
  if (Window* o = Find(old)) Send(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
  // Changed between the two messages: during WM_KILLFOCUS GetFocus still gives the old window,
  // during WM_SETFOCUS the new one.
  t_focus = handle;
  if (w) {
    if (w->parent) {
      // Remembered so that SetActiveWindow can give the focus back to this control later.
      if (Window* top = TopLevel(w)) top->focus = handle;
    }
    Send(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    if (Find(handle)) Changed(w, kFocus);
  }
  // The dialogs' default buttons follow the focus.
  Window* newTop = Find(handle) ? TopLevel(Find(handle)) : nullptr;
  if (oldTop && oldTop != newTop && Find(H(oldTop))) DefaultFollowsFocus(oldTop);
  if (newTop) DefaultFollowsFocus(newTop);
  return old;
}

VANTOR_GUI_API HWND SetCapture(HWND handle) {
  Window* w = Find(handle);
  HWND old = Find(t_capture) ? t_capture : nullptr;
  // A null or unknown handle changes nothing; only ReleaseCapture ends a capture.
  if (!w) return old;
  t_capture = handle;
  if (Host* h = ShowingHost(TopLevel(w))) h->Capture(w, true);
  if (old && old != handle) Send(Find(old), WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(handle));
  return old;
}

VANTOR_GUI_API BOOL ReleaseCapture() {
  HWND old = Find(t_capture) ? t_capture : nullptr;
  // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
  // release and cannot recurse.
  t_capture = nullptr;
  if (old) {
    Window* w = Find(old);
    if (Host* h = ShowingHost(TopLevel(w))) h->Capture(w, false);
    Send(w, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

VANTOR_GUI_API HWND GetCapture() { return Find(t_capture) ? t_capture : nullptr; }

VANTOR_GUI_API HWND GetFocus() { return Find(t_focus) ? t_focus : nullptr; }

VANTOR_GUI_API HWND GetActiveWindow() { return Find(t_active) ? t_active : nullptr; }

// Only windows without a parent become active; for a child the call just returns the current one.
VANTOR_GUI_API HWND SetActiveWindow(HWND handle) {
  HWND old = GetActiveWindow();
  Window* w = Find(handle);
  if (w && !w->parent) {
    t_active = handle;
    if (w->owner)
      if (Window* o = Find(w->owner)) o->lastActivePopup = handle;
    // A window made active again gives the focus back to the control that had it (a dialog whose
    // modal dialog over it ended), as Windows' dialogs do.
    Window* saved = Find(w->focus);
    if (handle != old && saved && IsDescendant(w, saved) && !(saved->style & WS_DISABLED) && GetFocus() != w->focus)
      SetFocus(w->focus);
  }
  return old;
}

VANTOR_GUI_API BOOL BringWindowToTop(HWND handle) {
  if (!Find(handle)) return FALSE;
  SetActiveWindow(handle);
  return TRUE;
}

// The order is that of the parent's child list. Windows without a parent have no siblings here, so
// GW_HWNDNEXT gives null and GW_HWNDFIRST the window itself.
VANTOR_GUI_API HWND GetWindow(HWND handle, UINT relation) {
  Window* w = Find(handle);
  if (!w) return nullptr;
  switch (relation) {
    case GW_CHILD: return w->children.empty() ? nullptr : H(w->children.front());
    case GW_OWNER: return w->owner;
    case GW_HWNDFIRST:
      return w->parent && !w->parent->children.empty() ? H(w->parent->children.front()) : handle;
    case GW_HWNDNEXT: {
      if (!w->parent) return nullptr;
      auto& s = w->parent->children;
      auto it = std::find(s.begin(), s.end(), w);
      return it != s.end() && it + 1 != s.end() ? H(*(it + 1)) : nullptr;
    }
    default: return nullptr;
  }
}

VANTOR_GUI_API HWND GetAncestor(HWND handle, UINT flags) {
  Window* w = Find(handle);
  if (!w) return nullptr;
  if (flags == GA_PARENT) return w->parent ? H(w->parent) : GetDesktopWindow();
  Window* top = TopLevel(w);
  // Climbs through owners as well: a message box owned by a dialog that a main window owns leads
  // to the main window. Flags other than this and GA_PARENT stop at the top level.
  if (flags == GA_ROOTOWNER)
    while (top->owner && Find(top->owner)) top = TopLevel(Find(top->owner));
  return H(top);
}

// This fixed handle does not stand for a Window and Find does not know it, which is why the
// geometry functions test for it first.
VANTOR_GUI_API HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10010)); }

// A null argument matches any window, and a class given as an atom is not compared. The map is
// ordered by address, so with several matches the first is neither the newest nor the topmost.
VANTOR_GUI_API HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  std::lock_guard g(Lock());
  for (auto& [w, _] : tables().live) {
    if (w->parent) continue;
    if (className && !IS_INTRESOURCE(className) && w->cls != Upper(className)) continue;
    if (windowName && w->text != windowName) continue;
    return H(w);
  }
  return nullptr;
}

VANTOR_GUI_API HWND GetLastActivePopup(HWND owner) {
  Window* w = Find(owner);
  if (!w) return nullptr;
  Window* p = Find(w->lastActivePopup);
  // A popup that is gone, hidden, disabled or no longer owned by this window does not count; the
  // owner itself is returned then.
  if (p && p->owner == owner && (p->style & WS_VISIBLE) && !(p->style & WS_DISABLED)) return H(p);
  return owner;
}

VANTOR_GUI_API DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
  Window* w = Find(handle);
  if (processId) *processId = w ? GetCurrentProcessId() : 0;
  return w ? w->thread : 0;
}

VANTOR_GUI_API BOOL MessageBeep(UINT type) {
  ++g_beeps;
  char text[48];
  std::snprintf(text, sizeof text, "vantor gui: beep 0x%X\n", type);
  OutputDebugStringA(text);
  return TRUE;
}

VANTOR_GUI_API int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: {
      const RECT screen = ScreenRect();
      return screen.right - screen.left;
    }
    case SM_CYSCREEN: {
      const RECT screen = ScreenRect();
      return screen.bottom - screen.top;
    }
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    default: return 0;
  }
}

VANTOR_GUI_API BOOL SystemParametersInfoA(UINT action, UINT, PVOID param, UINT) {
  if (action != SPI_GETWORKAREA || !param) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *static_cast<RECT*>(param) = WorkAreaRect();
  return TRUE;
}

}  // extern "C"

namespace vantor::gui {

VANTOR_GUI_API int BeepCount() { return g_beeps.load(); }

// SendMessageA and PostMessageA pass handles that are not in the tables to this handler.
VANTOR_GUI_API void SetForeignWindowHandler(ForeignWindowHandler handler) {
  std::lock_guard g(Lock());
  tables().foreign = std::move(handler);
}

}  // namespace vantor::gui

namespace vantor::gui::detail {
namespace {
// DispatchMessageA hands window messages (and WM_TIMER of timer procedures) to the window's procedure.
LRESULT DispatchToWindow(const MSG& m);
// The static object's constructor installs the dispatcher during static initialisation, so no
// set-up call is needed.
struct InstallDispatcher {
  InstallDispatcher() { vantor::win::SetMessageDispatcher(DispatchToWindow); }
} g_installDispatcher;
}  // namespace

bool TimerDelivered(const MSG& m);  // timer.cpp: false when the timer is gone

namespace {
LRESULT DispatchToWindow(const MSG& m) {
  if (m.message == WM_TIMER) {
    // Clears the timer's pending mark before any handler runs, so a handler that runs its own
    // message loop can receive the next tick. A message left over from a killed timer is dropped
    // here.
    if (!TimerDelivered(m)) return 0;
    if (m.lParam) {
      // A timer with its own procedure is called directly, and its window's procedure does not see
      // the message.
      reinterpret_cast<TIMERPROC>(m.lParam)(m.hwnd, WM_TIMER, m.wParam, m.time);
      return 0;
    }
  }
  Window* w = Find(m.hwnd);
  return w ? Send(w, m.message, m.wParam, m.lParam) : 0;
}
}  // namespace

}  // namespace vantor::gui::detail

namespace vantor::gui {
namespace {
std::atomic<int> g_displayBits{32};
}  // namespace
// Zero or a negative depth restores the default of 32.
VANTOR_GUI_API void SetDisplayBitsPerPixel(int bits) { g_displayBits = bits > 0 ? bits : 32; }
VANTOR_GUI_API int DisplayBitsPerPixel() { return g_displayBits.load(); }
}  // namespace vantor::gui
