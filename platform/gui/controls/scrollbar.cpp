// Scroll-bar controls: range, page, position and thumb-tracking position. A
// person's actions reach the parent as WM_HSCROLL/WM_VSCROLL (SB_* code,
// thumb position for the thumb codes) followed by SB_ENDSCROLL; as on the
// platform the bar does not move itself: the parent sets the new position.
#include <algorithm>

#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {
namespace {

bool IsVerticalBar(const Window* w) { return (w->style & SBS_VERT) != 0; }

// The last page must still fit in the range: 0 to 100 with a page of 11 ends at 90. A page of 0 or
// 1 takes nothing off, and the result never falls below min.
int MaxPos(const Window* w) { return std::max(w->min, w->max - std::max(w->page - 1, 0)); }

// Limits the position to the range and returns the old one, as SBM_SETPOS requires. Changed is
// called only if the bar really moved.
int SetBarPos(Window* w, int pos) {
  int old = w->pos;
  w->pos = std::clamp(pos, w->min, MaxPos(w));
  if (w->pos != old) Changed(w, kState);
  return old;
}

// The position has just 16 bits in the message: 70000 arrives as 4464. For a tracked thumb the
// parent can read the full value with GetScrollInfo and SIF_TRACKPOS.
void NotifyBar(Window* w, WORD code, int pos) {
  if (!w->parent) return;
  const WORD hi = (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) ? static_cast<WORD>(pos) : 0;
  Send(w->parent, IsVerticalBar(w) ? WM_VSCROLL : WM_HSCROLL, MAKELONG(code, hi), reinterpret_cast<LPARAM>(H(w)));
}

}  // namespace

// Arrow keys of both directions are accepted whichever way the bar runs. On false, *code is left
// unset.
bool ScrollCodeOfKey(WPARAM vk, WORD* code) {
  switch (vk) {
    case VK_LEFT: case VK_UP: *code = SB_LINEUP; return true;
    case VK_RIGHT: case VK_DOWN: *code = SB_LINEDOWN; return true;
    case VK_PRIOR: *code = SB_PAGEUP; return true;
    case VK_NEXT: *code = SB_PAGEDOWN; return true;
    case VK_HOME: *code = SB_TOP; return true;
    case VK_END: *code = SB_BOTTOM; return true;
    default: return false;
  }
}

LRESULT ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  switch (msg) {
    case WM_CREATE:
      w->min = 0, w->max = 100, w->pos = 0, w->page = 0;
      return 0;
    case SBM_SETPOS: return SetBarPos(w, static_cast<int>(wp));
    case SBM_GETPOS: return w->pos;
    case SBM_SETRANGE:
      w->min = static_cast<int>(wp), w->max = static_cast<int>(lp);
      Changed(w, kRange);
      // Sets the same position again to bring it inside the new range; MaxPos reads min and max,
      // so they must be stored first.
      SetBarPos(w, w->pos);
      return 0;
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<int*>(wp) = w->min;
      if (lp) *reinterpret_cast<int*>(lp) = w->max;
      return 0;
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<const SCROLLINFO*>(lp);
      if (!si) return w->pos;
      if (si->fMask & SIF_RANGE) w->min = si->nMin, w->max = si->nMax;
      // Comes after the range, as the page is limited to the number of positions: at most 10 for 0
      // to 9.
      if (si->fMask & SIF_PAGE) w->page = static_cast<int>(std::min<UINT>(si->nPage, static_cast<UINT>(w->max - w->min + 1)));
      Changed(w, kRange);
      // Done even without SIF_POS, since a new range or page may have put the old position out of
      // bounds. The result is the position actually reached.
      SetBarPos(w, (si->fMask & SIF_POS) ? si->nPos : w->pos);
      return w->pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lp);
      if (!si) return FALSE;
      if (si->fMask & SIF_RANGE) si->nMin = w->min, si->nMax = w->max;
      if (si->fMask & SIF_PAGE) si->nPage = static_cast<UINT>(w->page);
      if (si->fMask & SIF_POS) si->nPos = w->pos;
      // The place of the last thumb action, which can differ from the position until the parent
      // sets that.
      if (si->fMask & SIF_TRACKPOS) si->nTrackPos = w->trackPos;
      return TRUE;
    }
    case WM_KEYDOWN: {
      WORD code;
      // Key repeats send one code each; the closing SB_ENDSCROLL waits for the key's release.
      if (ScrollCodeOfKey(wp, &code)) NotifyBar(w, code, 0);
      return 0;
    }
    case WM_KEYUP:
      // VK_PRIOR to VK_DOWN are consecutive and are exactly the eight keys ScrollCodeOfKey knows.
      if (wp >= VK_PRIOR && wp <= VK_DOWN) NotifyBar(w, SB_ENDSCROLL, 0);
      return 0;
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

// Stores a thumb position in trackPos, within the range, but leaves the bar's own position to the
// parent. SB_THUMBTRACK gets no SB_ENDSCROLL because the drag is still going on; other codes are
// closed at once, if the parent has not destroyed the bar meanwhile.
void ScrollBarUserScroll(Window* w, WORD code, int pos) {
  if (w->style & WS_DISABLED) return;
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) w->trackPos = std::clamp(pos, w->min, MaxPos(w));
  NotifyBar(w, code, code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? w->trackPos : 0);
  if (code != SB_THUMBTRACK && code != SB_ENDSCROLL && Find(H(w))) NotifyBar(w, SB_ENDSCROLL, 0);
}

}  // namespace vantor::gui::detail

using namespace vantor::gui::detail;

extern "C" {

// Only scroll-bar controls (SB_CTL) carry scroll state here; the standard bars of other windows do not.
VANTOR_GUI_API int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL) {
  Window* w = Find(window);
  // The 0 for a window that is no scroll-bar control looks the same as position 0.
  if (!w || bar != SB_CTL || w->kind != Kind::ScrollBar) return 0;
  // A null info changes nothing and returns the current position.
  return static_cast<int>(Send(w, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(info)));
}

VANTOR_GUI_API BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  Window* w = Find(window);
  if (!w || bar != SB_CTL || w->kind != Kind::ScrollBar) return FALSE;
  return static_cast<BOOL>(Send(w, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

VANTOR_GUI_API int SetScrollPos(HWND window, int bar, int pos, BOOL) {
  Window* w = Find(window);
  if (!w || bar != SB_CTL || w->kind != Kind::ScrollBar) return 0;
  // Gives back the position before the change.
  return static_cast<int>(Send(w, SBM_SETPOS, static_cast<WPARAM>(pos), TRUE));
}

VANTOR_GUI_API int GetScrollPos(HWND window, int bar) {
  Window* w = Find(window);
  if (!w || bar != SB_CTL || w->kind != Kind::ScrollBar) return 0;
  return w->pos;
}

VANTOR_GUI_API BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL) {
  Window* w = Find(window);
  if (!w || bar != SB_CTL || w->kind != Kind::ScrollBar) return FALSE;
  // Negative limits survive the trip through WPARAM, because the handler casts them back to int:
  // -50 stays -50.
  Send(w, SBM_SETRANGE, static_cast<WPARAM>(min), max);
  return TRUE;
}

VANTOR_GUI_API BOOL GetScrollRange(HWND window, int bar, int* min, int* max) {
  Window* w = Find(window);
  if (!w || bar != SB_CTL || w->kind != Kind::ScrollBar) return FALSE;
  // Either pointer may be null; that limit is then not written.
  Send(w, SBM_GETRANGE, reinterpret_cast<WPARAM>(min), reinterpret_cast<LPARAM>(max));
  return TRUE;
}

}  // extern "C"
