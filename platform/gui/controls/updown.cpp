// Up-down controls: range (also reversed), position, buddy (automatic: the
// control made just before; aligned beside it), the buddy's integer text.
// A step asks the parent first (UDN_DELTAPOS; a non-zero answer refuses it),
// then moves and sends WM_VSCROLL (WM_HSCROLL with UDS_HORZ) SB_THUMBPOSITION
// and SB_ENDSCROLL.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {
namespace {

// Keeps an up-down control's range, position and buddy, where the minimum may lie above the
// maximum. Clamping therefore uses the ordered bounds from Low and High, while the direction of a
// step comes from the raw limits. SetUpDownPos is the shared way to move: it clamps, stores and,
// with UDS_SETBUDDYINT, writes the buddy's text. UserSpin starts from the number in the buddy,
// asks the parent, moves through SetUpDownPos and then sends the scroll messages.
int Low(const Window* w) { return std::min(w->min, w->max); }
int High(const Window* w) { return std::max(w->min, w->max); }

std::string Format(const Window* w, int v) {
  char digits[16];
  // Widening before the negation keeps the lowest int valid, since its positive counterpart does
  // not fit an int.
  std::snprintf(digits, sizeof digits, "%lld", v < 0 ? -static_cast<long long>(v) : static_cast<long long>(v));
  const size_t n = std::strlen(digits);
  std::string out = v < 0 ? "-" : "";
  for (size_t i = 0; i < n; ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 has six
    // left after the 1 and three after the 4, giving 1,234,567.
    if (i > 0 && (n - i) % 3 == 0 && !(w->style & UDS_NOTHOUSANDS)) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Commas are dropped, so "1,234" reads as 1234. Empty text or trailing characters, as in "12a",
// fail and leave *out untouched; UserSpin relies on that to keep the stored position.
bool ParseBuddy(const Window* w, int* out) {
  Window* b = Find(w->buddy);
  if (!b) return false;
  std::string s;
  for (char c : b->text)
    if (c != ',') s += c;
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end) return false;
  *out = static_cast<int>(v);
  return true;
}

void SetUpDownPos(Window* w, int pos) {
  w->pos = std::clamp(pos, Low(w), High(w));
  Changed(w, kState);
  if (Window* b = Find(w->buddy); b && (w->style & UDS_SETBUDDYINT)) SetWindowTextA(H(b), Format(w, w->pos).c_str());
}

void Attach(Window* w, Window* buddy) {
  w->buddy = H(buddy);
  if (!buddy || !(w->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  // Aligned beside the buddy, which gives up the room.
  const int width = w->rect.right - w->rect.left;
  RECT b = buddy->rect;
  if (w->style & UDS_ALIGNRIGHT) {
    // A control 20 wide on a buddy at 10 to 110 shrinks the buddy to 10 to 90 and takes 90 to 110
    // itself.
    b.right -= width;
    w->rect = RECT{b.right, b.top, b.right + width, b.bottom};
  } else {
    b.left += width;
    w->rect = RECT{b.left - width, b.top, b.left, b.bottom};
  }
  MoveWindow(H(buddy), b.left, b.top, b.right - b.left, b.bottom - b.top, TRUE);
  Changed(w, kGeometry);
}

}  // namespace

LRESULT UpDownProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  switch (msg) {
    case WM_CREATE:
      w->min = 100, w->max = 0, w->pos = 0;  // the platform's default range runs downwards
      // The new control is already the last child, so its automatic buddy is the second to last,
      // and there must be at least two.
      if ((w->style & UDS_AUTOBUDDY) && w->parent && w->parent->children.size() >= 2)
        Attach(w, w->parent->children[w->parent->children.size() - 2]);
      return 0;
    case UDM_SETRANGE:
      // The maximum is in the low word and the minimum in the high word, the reverse of the track
      // bar's TBM_SETRANGE.
      w->max = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lp)));
      w->min = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lp)));
      Changed(w, kRange);
      return 0;
    case UDM_GETRANGE:
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(w->max), static_cast<WORD>(w->min)));
    case UDM_SETRANGE32:
      w->min = static_cast<int>(wp), w->max = static_cast<int>(lp);
      Changed(w, kRange);
      return 0;
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = w->min;
      if (lp) *reinterpret_cast<int*>(lp) = w->max;
      return 0;
    case UDM_SETPOS: case UDM_SETPOS32: {
      int old = w->pos;
      SetUpDownPos(w, msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lp))) : static_cast<int>(lp));
      return old;
    }
    case UDM_GETPOS: case UDM_GETPOS32: {
      // With an integer buddy the position is what the buddy shows.
      int v = w->pos;
      bool error = false;
      if (w->style & UDS_SETBUDDYINT) {
        error = !ParseBuddy(w, &v);
        // A number typed into the buddy becomes the stored position once clamped. The buddy's own
        // text is not rewritten here.
        if (!error) w->pos = v = std::clamp(v, Low(w), High(w));
        else v = w->pos;
      }
      if (msg == UDM_GETPOS32) {
        if (lp) *reinterpret_cast<BOOL*>(lp) = error;
        return v;
      }
      // The 16-bit answer has room for an error flag in its high word; the 32-bit message reports
      // the error through lp instead.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(v), error ? 1 : 0));
    }
    case UDM_SETBUDDY: {
      HWND old = w->buddy;
      Attach(w, Find(reinterpret_cast<HWND>(wp)));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(w->buddy);
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

void UserSpin(Window* w, int delta) {
  if (!w || (w->style & WS_DISABLED) || !delta) return;
  int current = w->pos;
  if (w->style & UDS_SETBUDDYINT) ParseBuddy(w, &current);
  // "Up" moves towards the range's maximum, which may lie below its minimum.
  const int step = (w->max >= w->min ? 1 : -1) * (delta > 0 ? 1 : -1);
  NMUPDOWN nm{};
  nm.hdr.code = UDN_DELTAPOS;
  nm.iPos = current;
  nm.iDelta = step;
  // The parent may refuse the step, change iDelta, which is read again below, or destroy the
  // control while handling the notification.
  if (NotifyParent(w, &nm.hdr) != 0 || !Find(H(w))) return;
  int next = current + nm.iDelta;
  if (next < Low(w) || next > High(w)) {
    // In a range of 0 to 10, a step up from 10 wraps to 0; without UDS_WRAP it stays at 10.
    if (w->style & UDS_WRAP) next = next < Low(w) ? High(w) : Low(w);
    else next = std::clamp(next, Low(w), High(w));
  }
  // At an end stop nothing is sent. The stored position is compared too, because a typed buddy
  // number may differ from it and still has to be taken over.
  if (next == current && w->pos == current) return;
  SetUpDownPos(w, next);
  if (!w->parent) return;
  const UINT msg = (w->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  Send(w->parent, msg, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(w->pos)), reinterpret_cast<LPARAM>(H(w)));
  // The first message's handler may have destroyed the control or its parent link, so both are
  // checked again.
  if (Find(H(w)) && w->parent)
    Send(w->parent, msg, MAKELONG(SB_ENDSCROLL, static_cast<WORD>(w->pos)), reinterpret_cast<LPARAM>(H(w)));
}

void UserSpinFromBuddy(Window* buddy, int delta) {
  if (!buddy->parent) return;
  for (Window* c : buddy->parent->children)
    if (c->kind == Kind::UpDown && c->buddy == H(buddy) && (c->style & UDS_ARROWKEYS)) {
      // Only the first matching sibling spins. Returning right after it also matters because the
      // handlers it runs may change the child list being walked.
      UserSpin(c, delta);
      return;
    }
}

}  // namespace vantor::gui::detail
