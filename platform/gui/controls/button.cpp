// Buttons: push, default, check (two- and three-state), radio, group boxes and
// owner-drawn buttons (WM_DRAWITEM to the parent on every repaint).
#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {
namespace {

DWORD TypeOf(const Window* w) { return w->style & BS_TYPEMASK; }

// The kind is checked first because the same low style bits mean something else in other controls,
// and a group can hold statics and edits among its buttons.
bool IsRadio(const Window* w) {
  return w->kind == Kind::Button && (TypeOf(w) == BS_RADIOBUTTON || TypeOf(w) == BS_AUTORADIOBUTTON);
}

// The siblings from the group's first control (WS_GROUP) to the next group.
std::vector<Window*> GroupOf(Window* w) {
  std::vector<Window*> group;
  if (!w->parent) return group;
  auto& s = w->parent->children;
  size_t at = 0;
  while (at < s.size() && s[at] != w) ++at;
  // Walks back to the nearest WS_GROUP, or to the first child when there is none. With WS_GROUP on
  // children 0 and 3, a button at 2 gets the group 0, 1, 2.
  size_t first = at;
  while (first > 0 && !(s[first]->style & WS_GROUP)) --first;
  for (size_t i = first; i < s.size(); ++i) {
    if (i > first && (s[i]->style & WS_GROUP)) break;
    group.push_back(s[i]);
  }
  return group;
}

// Owner-drawn buttons need the extra PaintControl, because their picture comes from the parent. An
// unchanged state does nothing.
void SetCheck(Window* w, UINT state) {
  if (w->check == state) return;
  w->check = state;
  Changed(w, kState);
  if (TypeOf(w) == BS_OWNERDRAW) PaintControl(w);
}

// What a click does to the button before BN_CLICKED.
void Activate(Window* w) {
  switch (TypeOf(w)) {
    case BS_AUTOCHECKBOX: SetCheck(w, w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    // Steps 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
    case BS_AUTO3STATE: SetCheck(w, (w->check + 1) % 3); break;
    case BS_AUTORADIOBUTTON:
      // The others are cleared first, so two buttons of the group are at no time checked together.
      // Radio buttons without the automatic type are left to the parent.
      for (Window* s : GroupOf(w))
        if (s != w && IsRadio(s) && TypeOf(s) == BS_AUTORADIOBUTTON) SetCheck(s, BST_UNCHECKED);
      SetCheck(w, BST_CHECKED);
      break;
    default: break;
  }
  // Sent last, so a handler that asks for BM_GETCHECK sees the new state.
  NotifyCommand(w, BN_CLICKED);
}

}  // namespace

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  switch (msg) {
    case BM_GETCHECK: return w->check;
    case BM_SETCHECK: SetCheck(w, static_cast<UINT>(wp)); return 0;
    case BM_GETSTATE: return w->check | (w->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
    case BM_SETSTATE:
      w->pushed = wp != 0;
      if (TypeOf(w) == BS_OWNERDRAW) PaintControl(w);
      return 0;
    case BM_SETSTYLE:
      // Replaces the low 16 bits only; the WS_ bits above them, such as WS_DISABLED and WS_GROUP,
      // stay.
      w->style = (w->style & ~0xFFFFu) | static_cast<DWORD>(wp & 0xFFFF);
      Changed(w, kStyle);
      return 0;
    case BM_CLICK:
      if (w->style & WS_DISABLED) return 0;
      Send(w, WM_LBUTTONDOWN, 0, 0);
      // Handlers run during the press may destroy the button, hence the second lookup by handle.
      if (Find(h)) Send(w, WM_LBUTTONUP, 0, 0);
      return 0;
    case WM_LBUTTONDOWN:
      if (TypeOf(w) == BS_GROUPBOX) return 0;
      SetFocus(h);
      w->pushed = true;
      if (TypeOf(w) == BS_OWNERDRAW) PaintControl(w);
      return 0;
    case WM_LBUTTONUP:
      // A release without a press before it is no click.
      if (!w->pushed) return 0;
      w->pushed = false;
      if (TypeOf(w) == BS_OWNERDRAW) PaintControl(w);
      Activate(w);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE && TypeOf(w) != BS_GROUPBOX) Activate(w);
      return 0;
    case WM_SETFOCUS: case WM_KILLFOCUS: case WM_ENABLE:
      if (TypeOf(w) == BS_OWNERDRAW) PaintControl(w);
      return 0;
    case WM_PAINT:
      PaintControl(w);
      return 0;
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace vantor::gui::detail
