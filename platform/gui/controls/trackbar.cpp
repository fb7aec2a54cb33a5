// Track bars: range, position, page and line sizes, ticks, the thumb
// rectangle; keys and a person's drags notify the parent with WM_HSCROLL or
// WM_VSCROLL (TB_* codes, then TB_ENDTRACK); painting asks the parent through
// NM_CUSTOMDRAW whether it draws the thumb itself.
#include <algorithm>

#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {
namespace {

// Stores a track bar's range, position and ticks, and turns keys and a person's scrolling into
// moves. Both kinds of input take the same path: Target works out the wanted position, SetPos
// clamps, stores and repaints it, then Notify tells the parent, which therefore finds the new
// position already in place. The TBM_ messages that move the thumb use SetPos alone and send no
// scroll message.
constexpr int kThumb = 11;  // thumb thickness in pixels

bool Vertical(const Window* w) { return (w->style & TBS_VERT) != 0; }

// A range whose maximum lies below its minimum collapses to the minimum, because std::clamp needs
// ordered bounds: min 10 and max 5 give 10 for any position.
int Clamp(const Window* w, int pos) { return std::clamp(pos, w->min, std::max(w->min, w->max)); }

void SetPos(Window* w, int pos) {
  pos = Clamp(w, pos);
  // An unchanged position causes neither a change report nor a repaint.
  if (pos == w->pos) return;
  w->pos = pos;
  Changed(w, kState);
  PaintControl(w);
}

void Notify(Window* w, WORD code, int pos) {
  if (!w->parent) return;
  // Only the two thumb codes carry the position, cut to 16 bits; for the others the parent has to
  // ask with TBM_GETPOS.
  const WORD hi = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? static_cast<WORD>(pos) : 0;
  Send(w->parent, Vertical(w) ? WM_VSCROLL : WM_HSCROLL, MAKELONG(code, hi), reinterpret_cast<LPARAM>(H(w)));
}

// The result may lie outside the range; callers pass it to SetPos, which clamps it. The pos
// argument counts only for the thumb codes, and codes not listed, such as TB_ENDTRACK, keep the
// position.
int Target(const Window* w, WORD code, int pos) {
  // Without a page size of its own, the bar pages by a fifth of its range but at least 1: 0 to 100
  // gives 20, 0 to 3 gives 1.
  const int page = w->page > 0 ? w->page : std::max(1, (w->max - w->min) / 5);
  switch (code) {
    case TB_LINEUP: return w->pos - w->line;
    case TB_LINEDOWN: return w->pos + w->line;
    case TB_PAGEUP: return w->pos - page;
    case TB_PAGEDOWN: return w->pos + page;
    case TB_TOP: return w->min;
    case TB_BOTTOM: return w->max;
    case TB_THUMBTRACK: case TB_THUMBPOSITION: return pos;
    default: return w->pos;
  }
}

}  // namespace

RECT ThumbRect(const Window* w) {
  const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  // At least 1, so an empty range does not divide by zero below.
  const int span = std::max(w->max - w->min, 1);
  if (Vertical(w)) {
    const int travel = std::max(height - kThumb, 0);
    const int y = travel * (w->pos - w->min) / span;
    return RECT{2, y, std::max(width - 2, 3), y + kThumb};
  }
  const int travel = std::max(width - kThumb, 0);
  // The thumb's near edge moves over the width less the thumb: a bar 111 wide with range 0 to 100
  // has a travel of 100, so position 50 puts the thumb at 50 to 61.
  const int x = travel * (w->pos - w->min) / span;
  return RECT{x, 2, x + kThumb, std::max(height - 2, 3)};
}

LRESULT TrackBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  switch (msg) {
    case WM_CREATE:
      w->min = 0, w->max = 100, w->pos = 0, w->page = 0, w->line = 1;
      return 0;
    case TBM_GETPOS: return w->pos;
    case TBM_SETPOS: SetPos(w, static_cast<int>(lp)); return 0;
    case TBM_GETRANGEMIN: return w->min;
    case TBM_GETRANGEMAX: return w->max;
    case TBM_SETRANGE:
      // The two halves are read as signed 16-bit numbers, minimum in the low word; wider limits
      // need the separate minimum and maximum messages.
      w->min = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lp)));
      w->max = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lp)));
      Changed(w, kRange);
      // Setting the old position again pulls it into the new range.
      SetPos(w, w->pos);
      return 0;
    case TBM_SETRANGEMIN: w->min = static_cast<int>(lp); Changed(w, kRange); SetPos(w, w->pos); return 0;
    case TBM_SETRANGEMAX: w->max = static_cast<int>(lp); Changed(w, kRange); SetPos(w, w->pos); return 0;
    case TBM_SETTIC:
      if (lp < w->min || lp > w->max) return FALSE;
      w->ticks.push_back(static_cast<int>(lp));
      std::sort(w->ticks.begin(), w->ticks.end());
      Changed(w, kRange);
      return TRUE;
    case TBM_CLEARTICS: w->ticks.clear(); Changed(w, kRange); return 0;
    case TBM_GETTIC:
      return wp < w->ticks.size() ? w->ticks[wp] : -1;
    case TBM_GETNUMTICS:
      if (w->style & TBS_NOTICKS) return 0;
      // Both ends count: range 0 to 100 with frequency 10 gives 100 / 10 + 1 = 11.
      if (w->style & TBS_AUTOTICKS) return (w->max - w->min) / std::max(w->tickFreq, 1) + 1;
      // The two end ticks are not in the list, hence the 2.
      return static_cast<LRESULT>(w->ticks.size()) + 2;
    case TBM_SETTICFREQ: w->tickFreq = std::max(static_cast<int>(wp), 1); Changed(w, kRange); return 0;
    case TBM_SETPAGESIZE: {
      int old = w->page > 0 ? w->page : std::max(1, (w->max - w->min) / 5);
      w->page = static_cast<int>(lp);
      return old;
    }
    case TBM_GETPAGESIZE: return w->page > 0 ? w->page : std::max(1, (w->max - w->min) / 5);
    case TBM_SETLINESIZE: { int old = w->line; w->line = static_cast<int>(lp); return old; }
    case TBM_GETLINESIZE: return w->line;
    case TBM_GETTHUMBRECT:
      if (lp) *reinterpret_cast<RECT*>(lp) = ThumbRect(w);
      return 0;
    case WM_KEYDOWN: {
      WORD code;
      if (!ScrollCodeOfKey(wp, &code)) return 0;  // the TB_* codes are the SB_* numbers
      SetPos(w, Target(w, code, 0));
      Notify(w, code, w->pos);
      return 0;
    }
    case WM_KEYUP:
      // These key codes run without a gap from Page Up through End, Home and the arrows, so
      // releasing a scrolling key ends the tracking.
      if (wp >= VK_PRIOR && wp <= VK_DOWN) Notify(w, TB_ENDTRACK, w->pos);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_PAINT:
      PaintControl(w);
      return 0;
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

void TrackBarUserScroll(Window* w, WORD code, int pos) {
  if (w->style & WS_DISABLED) return;
  if (GetFocus() != H(w)) SetFocus(H(w));
  SetPos(w, Target(w, code, pos));
  Notify(w, code, w->pos);
  // A single step ends at once, while a drag goes on until its own end code. The parent's handler
  // may have destroyed the bar, so it is looked up again before the second message.
  if (code != TB_THUMBTRACK && code != TB_ENDTRACK && Find(H(w))) Notify(w, TB_ENDTRACK, w->pos);
}

}  // namespace vantor::gui::detail
