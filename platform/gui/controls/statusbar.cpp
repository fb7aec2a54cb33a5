// Status bars: a strip along the parent's bottom edge with parts (right edges,
// -1 for "to the end"), one text per part, and a simple mode with one text.
// The bar keeps to the bottom when it gets WM_SIZE (parents pass theirs on).
#include <algorithm>
#include <cstring>

#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {
namespace {

// Keeps a status bar's part edges, part texts and simple-mode text in its window record and serves
// the SB_ messages from there. The edge list and the text list stay equally long: creation gives
// each one entry and SB_SETPARTS resizes both. Part 0 also mirrors the window text, whichever of
// the two is set. Dock places the bar, at creation and again from WM_SIZE when the parent's client
// area no longer matches.
constexpr int kHeight = 20;

// The parent's client area sets the place and the width: in a client area of 400 by 300 the bar
// goes to 0, 280 and becomes 400 wide. A bar without a parent stays where it is.
void Dock(Window* w) {
  if (!w->parent) return;
  RECT pr;
  GetClientRect(H(w->parent), &pr);
  MoveWindow(H(w), 0, pr.bottom - kHeight, pr.right, kHeight, TRUE);
}

}  // namespace

LRESULT StatusBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  switch (msg) {
    case WM_CREATE:
      w->parts = {-1};
      w->partTexts = {w->text};
      Dock(w);
      return 0;
    case WM_SIZE:
      if (lp == 0 || w->parent) {
        // Our own WM_SIZE after docking carries our size; a parent's forwarded one asks us to dock.
        RECT pr;
        // Docking only on a mismatch ends the recursion: the WM_SIZE that follows the move finds
        // the rectangle in place and does nothing.
        if (w->parent && GetClientRect(H(w->parent), &pr) &&
            (w->rect.top != pr.bottom - kHeight || w->rect.right != pr.right))
          Dock(w);
      }
      return 0;
    case SB_SETPARTS: {
      const int n = static_cast<int>(wp);
      if (n < 1 || n > 256 || !lp) return FALSE;
      const int* rights = reinterpret_cast<const int*>(lp);
      w->parts.assign(rights, rights + n);
      // Parts that remain keep their texts, added parts start empty, and the texts of dropped
      // parts are lost.
      w->partTexts.resize(static_cast<size_t>(n));
      Changed(w, kParts | kText);
      return TRUE;
    }
    case SB_GETPARTS: {
      int* out = reinterpret_cast<int*>(lp);
      // Copies at most wp edges but returns the full count, so a caller can pass a null array to
      // learn the size first.
      for (size_t i = 0; out && i < std::min<size_t>(wp, w->parts.size()); ++i) out[i] = w->parts[i];
      return static_cast<LRESULT>(w->parts.size());
    }
    case SB_SETTEXTA: {
      const UINT part = static_cast<UINT>(wp & 0xFF);
      const char* text = lp ? reinterpret_cast<const char*>(lp) : "";
      if (part == SB_SIMPLEID) w->simpleText = text;
      else if (part < w->partTexts.size()) w->partTexts[part] = text;
      else return FALSE;
      if (part == 0) w->text = text;
      Changed(w, kText);
      return TRUE;
    }
    case SB_GETTEXTA: case SB_GETTEXTLENGTHA: {
      const size_t part = wp & 0xFF;
      if (part >= w->partTexts.size()) return 0;
      const std::string& s = w->partTexts[part];
      // The message carries no buffer size, so the caller must provide room for the text and its
      // terminator.
      if (msg == SB_GETTEXTA && lp) std::memcpy(reinterpret_cast<char*>(lp), s.c_str(), s.size() + 1);
      return static_cast<LRESULT>(s.size());
    }
    case SB_SIMPLE:
      w->simple = wp != 0;
      Changed(w, kParts | kText);
      return 0;
    case SB_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      const size_t part = wp;
      if (!r || part >= w->parts.size()) return FALSE;
      const int width = w->rect.right - w->rect.left;
      // Edges 100, 250 and -1 in a bar 400 wide put part 1 at 100 to 250 and part 2 at 250 to 400.
      const int left = part == 0 ? 0 : w->parts[part - 1];
      const int right = w->parts[part] < 0 ? width : w->parts[part];
      *r = RECT{left, 0, right, w->rect.bottom - w->rect.top};
      return TRUE;
    }
    case WM_SETTEXT:
      w->text = lp ? reinterpret_cast<const char*>(lp) : "";
      if (!w->partTexts.empty()) w->partTexts[0] = w->text;
      Changed(w, kText);
      return TRUE;
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

// Empty parts keep their tab, so a text's place still tells its part: "Ready", "" and "12" give
// "Ready", two tabs, then "12".
std::string StatusBarText(const Window* w) {
  if (w->simple) return w->simpleText;
  std::string out;
  for (size_t i = 0; i < w->partTexts.size(); ++i) {
    if (i) out += '\t';
    out += w->partTexts[i];
  }
  return out;
}

}  // namespace vantor::gui::detail

using namespace vantor::gui::detail;

extern "C" {

VANTOR_GUI_API HWND CreateStatusWindowA(LONG style, LPCSTR text, HWND parent, UINT id) {
  return CreateWindowExA(0, STATUSCLASSNAMEA, text, static_cast<DWORD>(style) | WS_CHILD, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
}

VANTOR_GUI_API void InitCommonControls() { EnsureBuiltinClasses(); }

VANTOR_GUI_API BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) {
  EnsureBuiltinClasses();
  return TRUE;
}

}  // extern "C"
