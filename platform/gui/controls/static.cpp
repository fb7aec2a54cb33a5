// Statics: texts, etched lines, icons and bitmaps (SS_ICON and SS_BITMAP from
// the template's "#id" text, or STM_SETICON / STM_SETIMAGE).
#include <cstdlib>

#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {

// Handles the messages of a static control, keeping its picture in one slot of the window record
// that the icon and bitmap messages share. Creation can fill the slot from the window text, and
// the set messages replace it and hand back the former handle.
LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  switch (msg) {
    case WM_CREATE:
      if (const DWORD type = w->style & SS_TYPEMASK; (type == SS_ICON || type == SS_BITMAP) && !w->text.empty()) {
        // The text "#12" asks for integer resource 12; text without the "#" is taken as a resource
        // name.
        LPCSTR name = w->text[0] == '#'
                          ? MAKEINTRESOURCEA(static_cast<WORD>(std::atoi(w->text.c_str() + 1)))
                          : w->text.c_str();
        w->image = type == SS_ICON ? LoadIconA(w->instance, name)
                                   : reinterpret_cast<HICON>(LoadBitmapA(w->instance, name));
      }
      return 0;
    case STM_SETIMAGE: {
      if (wp != IMAGE_BITMAP && wp != IMAGE_ICON) return 0;
      HICON old = w->image;
      // A bitmap is stored cast to HICON, so the slot does not tell which kind it holds. The old
      // handle is returned, not destroyed here.
      w->image = reinterpret_cast<HICON>(lp);
      Changed(w, kImage);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
      return reinterpret_cast<LRESULT>(w->image);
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
