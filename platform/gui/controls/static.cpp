// Statics: texts, etched lines, and icons (SS_ICON from the template's "#id"
// text, or STM_SETICON).
#include <cstdlib>

#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {

LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  switch (msg) {
    case WM_CREATE:
      if ((w->style & SS_TYPEMASK) == SS_ICON && !w->text.empty()) {
        LPCSTR name = w->text[0] == '#'
                          ? MAKEINTRESOURCEA(static_cast<WORD>(std::atoi(w->text.c_str() + 1)))
                          : w->text.c_str();
        w->image = LoadIconA(w->instance, name);
      }
      return 0;
    case STM_SETICON: {
      HICON old = w->image;
      w->image = reinterpret_cast<HICON>(wp);
      Changed(w, kImage);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(w->image);
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace vantor::gui::detail
