// Edits: text set by code and typed (EN_UPDATE then EN_CHANGE either way),
// the typing limit, digits only, read-only, focus notifications, and the
// arrow keys of an up-down control whose buddy the edit is.
#include "platform/gui/window_impl.h"

namespace vantor::gui::detail {

void UserSpinFromBuddy(Window* buddy, int delta);  // updown.cpp

namespace {
void TextChanged(Window* w) {
  Changed(w, kText);
  NotifyCommand(w, EN_UPDATE);
  // The parent runs its own code on EN_UPDATE; if the edit is gone afterwards, EN_CHANGE is not
  // sent.
  if (Find(H(w))) NotifyCommand(w, EN_CHANGE);
}
}  // namespace

LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  switch (msg) {
    case WM_SETTEXT:
      // Null counts as empty text. Neither the typing limit nor ES_NUMBER applies here, and the
      // parent is notified even when the text is the same.
      w->text = lp ? reinterpret_cast<const char*>(lp) : "";
      TextChanged(w);
      return TRUE;
    case EM_LIMITTEXT:
      w->limit = wp;
      return 0;
    case EM_GETLIMITTEXT:
      // A limit of 0 means typing is unlimited, but it is reported as 30000.
      return static_cast<LRESULT>(w->limit ? w->limit : 30000);
    case EM_SETREADONLY:
      if (wp) w->style |= ES_READONLY;
      else w->style &= ~ES_READONLY;
      Changed(w, kStyle);
      return TRUE;
    case EM_SETSEL:
    case EM_GETSEL:
      return 0;
    case WM_CHAR: {
      const char c = static_cast<char>(wp);
      if (w->style & ES_READONLY) return 0;
      // Handled before the digit and limit tests, so a full or digits-only edit can still be
      // shortened. The cast to unsigned below keeps characters from 0x80 up from counting as
      // control characters where char is signed.
      if (c == '\b') {
        if (w->text.empty()) return 0;
        w->text.pop_back();
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return 0;
      } else if (((w->style & ES_NUMBER) && (c < '0' || c > '9')) || (w->limit && w->text.size() >= w->limit)) {
        MessageBeep(0);
        return 0;
      } else {
        w->text += c;
      }
      TextChanged(w);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_UP || wp == VK_DOWN) UserSpinFromBuddy(w, wp == VK_UP ? 1 : -1);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_SETFOCUS:
      NotifyCommand(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyCommand(w, EN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

// Replaces the whole text rather than adding to it. Digits are filtered before the limit is
// applied: "a1b2c3" with ES_NUMBER and a limit of 2 gives "12". Focus moves first, so EN_SETFOCUS
// comes before the change notifications.
void UserTyped(Window* w, const std::string& typed) {
  if (!w || (w->style & (WS_DISABLED | ES_READONLY))) return;
  if (GetFocus() != H(w)) SetFocus(H(w));
  if (!Find(H(w))) return;
  std::string text;
  for (char c : typed)
    if (!(w->style & ES_NUMBER) || (c >= '0' && c <= '9')) text += c;
  if (w->limit && text.size() > w->limit) text.resize(w->limit);  // typing stops at the limit
  w->text = text;
  TextChanged(w);
}

}  // namespace vantor::gui::detail
