// Rectangles, placement, focus and pop-up order of the headless host's
// top-level windows and dialogs.
#include "platform/gui/placement.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/gui/dialog.h"

// Keeps a table of rectangles, owners and opening order for dialogs and program-made top-level
// windows, plus one focus handle, all behind a single mutex. The dialog layer adds and removes its
// dialogs through DialogOpened and WindowClosing, while CreateWindowExA and DestroyWindow handle
// the entries that own their handle's storage. The queries and moves work on this table alone and
// draw nothing.
#define VANTOR_GUI_API __attribute__((visibility("default")))

namespace {

constexpr LONG kScreenWidth = 1024, kScreenHeight = 768;
constexpr LONG kBaseX = 6, kBaseY = 13;  // dialog base units in pixels

struct Placed {
  RECT rect{};
  HWND owner = nullptr;
  std::uint64_t opened = 0;  // order of opening, for the last active pop-up
  std::unique_ptr<char> token;  // top-level windows made here: the handle's storage
};

struct Table {
  std::mutex lock;
  std::map<HWND, Placed> windows;
  std::uint64_t serial = 0;
  HWND focus = nullptr;
};

Table& table() {
  static Table* t = new Table;  // lives to the end of the process, as the dialog layer's state
  return *t;
}

// The caller must hold the table's lock, and for as long as it uses the result.
const Placed* find(const Table& t, HWND window) {
  auto it = t.windows.find(window);
  return it == t.windows.end() ? nullptr : &it->second;
}

}  // namespace

namespace vantor::gui::detail {

void DialogOpened(HWND dialog, HWND owner, const DialogTemplate* t) {
  // Integer division drops fractions: 200 x 100 dialog units become 200*6/4 = 300 by 100*13/8 =
  // 162 pixels. Centred, that dialog starts at (1024-300)/2 = 362 and (768-162)/2 = 303.
  const LONG w = t->cx * kBaseX / 4, h = t->cy * kBaseY / 8;
  LONG x = t->x * kBaseX / 4, y = t->y * kBaseY / 8;
  if (t->style & DS_CENTER) x = (kScreenWidth - w) / 2, y = (kScreenHeight - h) / 2;
  auto& tb = table();
  std::lock_guard g(tb.lock);
  Placed& p = tb.windows[dialog];
  p.rect = {x, y, x + w, y + h};
  p.owner = owner;
  // Counting starts at 1, so an opened dialog ranks above windows from CreateWindowExA, which keep
  // 0.
  p.opened = ++tb.serial;
}

void WindowClosing(HWND window) {
  auto& tb = table();
  std::lock_guard g(tb.lock);
  tb.windows.erase(window);
  // The focus may be on one of the dialog's controls, so its parent is compared too; otherwise
  // GetFocus would go on returning a handle of the closed dialog.
  if (tb.focus && (tb.focus == window || GetParent(tb.focus) == window)) tb.focus = nullptr;
}

}  // namespace vantor::gui::detail

extern "C" {

VANTOR_GUI_API HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD style, int x, int y, int width, int height,
                                    HWND parent, HANDLE, HINSTANCE, LPVOID) {
  if ((style & WS_CHILD) || width < 0 || height < 0) return nullptr;
  auto token = std::make_unique<char>();
  // The address of a one-byte allocation serves as the handle. It is unique while the entry owns
  // the byte, and may be reused after DestroyWindow.
  HWND h = reinterpret_cast<HWND>(token.get());
  auto& tb = table();
  std::lock_guard g(tb.lock);
  Placed& p = tb.windows[h];
  p.rect = {x, y, x + width, y + height};
  p.owner = parent;
  p.token = std::move(token);
  return h;
}

VANTOR_GUI_API BOOL DestroyWindow(HWND window) {
  auto& tb = table();
  std::lock_guard g(tb.lock);
  auto it = tb.windows.find(window);
  if (it == tb.windows.end() || !it->second.token) return FALSE;  // dialogs end through EndDialog
  if (tb.focus == window) tb.focus = nullptr;
  tb.windows.erase(it);
  return TRUE;
}

VANTOR_GUI_API BOOL GetWindowRect(HWND window, RECT* rect) {
  auto& tb = table();
  std::lock_guard g(tb.lock);
  if (window == GetDesktopWindow()) {
    if (rect) *rect = {0, 0, kScreenWidth, kScreenHeight};
    return rect != nullptr;
  }
  const Placed* p = find(tb, window);
  if (!p || !rect) return FALSE;
  *rect = p->rect;
  return TRUE;
}

VANTOR_GUI_API BOOL GetClientRect(HWND window, RECT* rect) {
  RECT r;
  // Goes through GetWindowRect without taking the lock first, because the mutex is not recursive.
  if (!rect || !GetWindowRect(window, &r)) return FALSE;
  *rect = {0, 0, r.right - r.left, r.bottom - r.top};
  return TRUE;
}

VANTOR_GUI_API BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  auto& tb = table();
  std::lock_guard g(tb.lock);
  auto it = tb.windows.find(window);
  if (it == tb.windows.end()) return FALSE;
  RECT& r = it->second.rect;
  // Width and height are taken before the corner moves. Moving {10,20,110,70} to (50,60) with
  // SWP_NOSIZE keeps 100 x 50 and gives {50,60,150,110}.
  const LONG w = (flags & SWP_NOSIZE) ? r.right - r.left : cx;
  const LONG h = (flags & SWP_NOSIZE) ? r.bottom - r.top : cy;
  if (!(flags & SWP_NOMOVE)) r.left = x, r.top = y;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return TRUE;
}

VANTOR_GUI_API int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return kScreenWidth;
  if (index == SM_CYSCREEN) return kScreenHeight;
  return 0;
}

VANTOR_GUI_API HWND GetDesktopWindow() {
  static char desktop;
  return reinterpret_cast<HWND>(&desktop);
}

VANTOR_GUI_API HWND GetWindow(HWND window, UINT relation) {
  auto& tb = table();
  std::lock_guard g(tb.lock);
  const Placed* p = find(tb, window);
  return p && relation == GW_OWNER ? p->owner : nullptr;
}

VANTOR_GUI_API HWND GetLastActivePopup(HWND owner) {
  if (!owner) return nullptr;
  auto& tb = table();
  std::lock_guard g(tb.lock);
  HWND last = owner;
  // Starting at 0 with a strict comparison leaves out windows that never came through
  // DialogOpened. With no owned dialog open, `owner` comes back, even if it is not in the table.
  std::uint64_t newest = 0;
  for (const auto& [h, p] : tb.windows)
    if (p.owner == owner && p.opened > newest) last = h, newest = p.opened;
  return last;
}

VANTOR_GUI_API HWND SetFocus(HWND window) {
  // Null is accepted and clears the focus. A null result can mean either a refused handle or that
  // nothing had the focus.
  const bool control = !window || IsWindow(window);
  auto& tb = table();
  std::lock_guard g(tb.lock);
  if (!control && !find(tb, window)) return nullptr;
  HWND previous = tb.focus;
  tb.focus = window;
  return previous;
}

VANTOR_GUI_API HWND GetFocus() {
  auto& tb = table();
  std::lock_guard g(tb.lock);
  return tb.focus;
}

VANTOR_GUI_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (!IsWindow(dialog) || first > last) return FALSE;
  // A `check` outside first..last leaves the whole group unchecked.
  for (int id = first; id <= last; ++id) CheckDlgButton(dialog, id, id == check ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

}  // extern "C"
