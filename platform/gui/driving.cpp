// The driving interface: a person's actions and what they see, by control id.
// A window shown by the Qt host is driven through its widgets; any other
// window through the model, as the headless host's person would.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/gui/driver.h"
#include "platform/gui/host.h"
#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {

// Lets tests and scripts act on windows and read them back by control id. Most calls turn the
// dialog handle and id into a window, then ask ShowingHost whether a host displays it: if so the
// host's widget does the work or gives the answer, otherwise the User functions and the window
// model do. Readers give a neutral value, such as an empty string, 0 or -1, when the control does
// not exist, and actions on it do nothing. Focus, key presses and the close box go through the
// same User functions whichever host is present.
void TrackBarUserScroll(Window* w, WORD code, int pos);   // controls/trackbar.cpp
void ScrollBarUserScroll(Window* w, WORD code, int pos);  // controls/scrollbar.cpp

// A disabled control ignores the click here, before BM_CLICK is sent, so callers need not test for
// it.
void UserClick(Window* c) {
  if (!c || (c->style & WS_DISABLED)) return;
  Send(c, BM_CLICK, 0, 0);
}

void UserScroll(Window* c, WORD code, int pos) {
  if (!c) return;
  if (c->kind == Kind::TrackBar) TrackBarUserScroll(c, code, pos);
  else if (c->kind == Kind::ScrollBar) ScrollBarUserScroll(c, code, pos);
}

void UserFocus(Window* c) {
  if (c) SetFocus(H(c));
}

// The close goes out as WM_SYSCOMMAND with SC_CLOSE rather than as a direct close, so the window
// procedure sees the command first, as with a real close box.
void UserClose(Window* top) {
  if (top) Send(top, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace vantor::gui::detail

using namespace vantor::gui::detail;

namespace vantor::gui {
namespace {
Window* Control(HWND dialog, int id) { return Child(Find(dialog), id); }
}  // namespace

VANTOR_GUI_API void SetText(HWND dialog, int id, const std::string& text) {
  Window* c = Control(dialog, id);
  if (!c || (c->style & WS_DISABLED)) return;
  if (Host* h = ShowingHost(c)) h->Type(c, text);
  else UserTyped(c, text);
}

VANTOR_GUI_API std::string Text(HWND dialog, int id) {
  Window* c = Control(dialog, id);
  if (!c) return {};
  if (Host* h = ShowingHost(c)) return h->Text(c);
  if (c->kind == Kind::StatusBar) return StatusBarText(c);
  return c->text;
}

// Unlike SetText, this does not test WS_DISABLED itself: the model path leaves that to UserClick,
// and a host is handed the click even for a disabled control.
VANTOR_GUI_API void Click(HWND dialog, int id) {
  Window* c = Control(dialog, id);
  if (!c) return;
  if (Host* h = ShowingHost(c)) h->Click(c);
  else UserClick(c);
}

VANTOR_GUI_API void Select(HWND dialog, int id, int index) {
  Window* c = Control(dialog, id);
  if (!c || (c->style & WS_DISABLED)) return;
  if (Host* h = ShowingHost(c)) h->Select(c, index);
  else UserSelect(c, index);
}

VANTOR_GUI_API std::vector<std::string> Items(HWND dialog, int id) {
  Window* c = Control(dialog, id);
  if (!c) return {};
  if (Host* h = ShowingHost(c)) return h->Items(c);
  return c->items;
}

// A handle that no longer finds a window counts as ended, so a script can keep asking after the
// dialog has been destroyed.
VANTOR_GUI_API bool IsEnded(HWND dialog) {
  Window* w = Find(dialog);
  return !w || w->ended;
}

// Reads the model's text even when a host shows the window, unlike Text, which asks the host.
VANTOR_GUI_API std::string Caption(HWND dialog) {
  Window* w = Find(dialog);
  return w ? w->text : std::string();
}

VANTOR_GUI_API UINT ButtonState(HWND dialog, int id) {
  Window* c = Control(dialog, id);
  if (!c) return 0;
  if (Host* h = ShowingHost(c)) return h->CheckState(c);
  return c->check;
}

VANTOR_GUI_API bool IsEnabled(HWND dialog, int id) {
  Window* c = Control(dialog, id);
  if (!c) return false;
  if (Host* h = ShowingHost(c)) return h->Enabled(c);
  return IsWindowEnabled(H(c));
}

VANTOR_GUI_API bool IsVisible(HWND dialog, int id) {
  Window* c = Control(dialog, id);
  if (!c) return false;
  if (Host* h = ShowingHost(c)) return h->Visible(c);
  return IsWindowVisible(H(c));
}

VANTOR_GUI_API int Selection(HWND dialog, int id) {
  Window* c = Control(dialog, id);
  if (!c) return -1;
  if (Host* h = ShowingHost(c)) return h->Selection(c);
  return c->cursel;
}

VANTOR_GUI_API int Position(HWND dialog, int id) {
  Window* c = Control(dialog, id);
  if (!c) return 0;
  if (Host* h = ShowingHost(c)) return h->Position(c);
  return c->pos;
}

VANTOR_GUI_API std::string ToolTip(HWND dialog, int id) {
  Window* c = Control(dialog, id);
  if (!c) return {};
  if (Host* h = ShowingHost(c)) return h->ToolTip(c);
  return ToolTipTextFor(H(c));
}

VANTOR_GUI_API RECT ShownRect(HWND window) {
  Window* c = Find(window);
  if (!c) return RECT{};
  if (Host* h = ShowingHost(c)) return h->Geometry(c);
  if (!c->parent) return RECT{0, 0, c->rect.right - c->rect.left, c->rect.bottom - c->rect.top};
  // The window's own origin is mapped into the top-level window, which covers any depth of
  // nesting; the size comes from its rectangle. With rect {10, 20, 110, 45} and an origin that
  // maps to (15, 25), the result is {15, 25, 115, 50}.
  POINT p{0, 0};
  MapWindowPoints(window, H(TopLevel(c)), &p, 1);
  return RECT{p.x, p.y, p.x + (c->rect.right - c->rect.left), p.y + (c->rect.bottom - c->rect.top)};
}

VANTOR_GUI_API RECT ControlRect(HWND dialog, int id) { return ShownRect(H(Control(dialog, id))); }

VANTOR_GUI_API void Scroll(HWND dialog, int id, WORD code, int pos) {
  Window* c = Control(dialog, id);
  if (!c || (c->style & WS_DISABLED)) return;
  if (Host* h = ShowingHost(c)) h->Scroll(c, code, pos);
  else UserScroll(c, code, pos);
}

VANTOR_GUI_API void Spin(HWND dialog, int id, int delta) {
  Window* c = Control(dialog, id);
  if (!c || (c->style & WS_DISABLED)) return;
  if (Host* h = ShowingHost(c)) h->Spin(c, delta);
  else UserSpin(c, delta);
}

VANTOR_GUI_API void Focus(HWND dialog, int id) { UserFocus(Control(dialog, id)); }

VANTOR_GUI_API void PressKey(HWND window, UINT vk, bool shift) {
  Window* target = Find(GetFocus());
  // The focused window gets the key only if it belongs to the same top-level window as `window`;
  // otherwise the key goes to `window` itself. When `window` is not found, the focused window
  // keeps it.
  if (!target || (Find(window) && !IsDescendant(TopLevel(Find(window)), target))) target = Find(window);
  UserKey(target, vk, shift);
}

VANTOR_GUI_API void CloseBox(HWND window) { UserClose(TopLevel(Find(window))); }

VANTOR_GUI_API bool ChooseSystemMenuItem(HWND window, UINT command) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (!menu) return false;
  // Sent before the state is read, because a window may enable or grey its items in answer to this
  // message. The TRUE in the high word marks the system menu.
  SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELONG(0, TRUE));
  const UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
  // GetMenuState answers -1 for an item that does not exist; this must be tested before the flag
  // bits, since -1 has all of them set.
  if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP))) return false;
  SendMessageA(window, WM_SYSCOMMAND, command, 0);
  return true;
}

VANTOR_GUI_API void PumpMessages(DWORD ms, const std::function<bool()>& until) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // `until` is tested before the clock, so it is asked at least once even with `ms` 0.
  while (!(until && until())) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Each wait is cut to 10 ms so that `until` is asked again soon: with 25 ms left and nothing
    // to serve, full waits would be 10, 10 and 5. A false answer from PumpOne ends the loop before
    // the deadline.
    if (!PumpOne(static_cast<DWORD>(std::min<long long>(left, 10)))) break;
  }
}

VANTOR_GUI_API std::string HostName() { return LoadedHost() ? "qt" : "headless"; }

// Asks about this one window, whereas HostName only tells whether a host is loaded.
VANTOR_GUI_API bool IsShownByHost(HWND window) {
  Window* w = Find(window);
  return w && ShowingHost(w) != nullptr;
}

VANTOR_GUI_API bool SaveWindowPng(HWND window, const std::string& path) {
  Window* w = Find(window);
  Host* h = w ? ShowingHost(w) : nullptr;
  return h && h->SavePng(w, path);
}

}  // namespace vantor::gui
