// Dialogs: templates in dialog units made into windows, the dialog class's
// default procedure, modal and modeless dialogs, dialog keys, the dialog-item
// calls, message boxes and string resources.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/gui/headless.h"
#include "platform/gui/host.h"
#include "platform/gui/window_impl.h"
#include "platform/win/message.h"
#include "platform/win/thread.h"

namespace vantor::gui::detail {
namespace {

// Builds windows from registered dialog templates, runs them, and serves the item and message box
// calls. A modal call finds its template, makes the window with MakeDialog, then lets a driver or
// the message loop work it until EndDialog marks it, and destroys it last. Messages go through
// DialogProc, which asks the dialog's own procedure first; keys go through DispatchOne to
// IsDialogMessageA. Registrations and the replaceable answers sit in one process-wide record used
// under Lock(), and the driver and answer functions are copied out so that they run after its
// release.
struct Resources {
  // Templates are held by pointer, so they must outlive their registration; the strings below are
  // copies.
  std::map<std::pair<HINSTANCE, int>, const DialogTemplate*> dialogs;
  std::map<std::pair<HINSTANCE, UINT>, std::string> strings;
  DialogDriver driver;
  MessageBoxAnswer boxAnswer;
  // Grows with each MessageBoxA call until it is cleared.
  std::vector<MessageBoxCall> boxLog;
};

// The record is deliberately not freed, so it stays usable while other statics are destroyed.
Resources& resources() {
  static auto* r = new Resources;
  return *r;
}

// Shift state of the key UserKey is serving on this thread, read by the Tab handling and by
// GetKeyState.
thread_local bool t_shift = false;

bool IsButtonKind(const Window* w, DWORD type) { return w->kind == Kind::Button && (w->style & BS_TYPEMASK) == type; }

// Messages whose dialog-procedure result is the message's result itself.
bool ReturnsDirectly(UINT msg) {
  return msg == WM_INITDIALOG || msg == WM_QUERYDRAGICON || (msg >= 0x0132 && msg <= 0x0138);  // WM_CTLCOLOR*
}

// Considers the dialog's direct children, in list order, that are visible, enabled and have
// WS_TABSTOP. A null or unlisted starting window gives the first stop, or the last when going
// back; no stops give null.
Window* NextTabStop(Window* dialog, Window* from, bool back) {
  std::vector<Window*> stops;
  for (Window* c : dialog->children)
    if ((c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED)) stops.push_back(c);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), from);
  if (it == stops.end()) return back ? stops.back() : stops.front();
  size_t i = static_cast<size_t>(it - stops.begin());
  // Adding the size before subtracting keeps the unsigned index from going below zero: back from
  // stop 0 of 3 is (0 + 3 - 1) % 3 = 2.
  return stops[back ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size()];
}

// A disabled control answers with a beep and no command. An id without a control is still sent, so
// Escape works in a dialog that has no Cancel button.
void SendDialogCommand(Window* dialog, int id) {
  Window* c = Child(dialog, id);
  if (c && (c->style & WS_DISABLED)) {
    MessageBeep(0);
    return;
  }
  Send(dialog, WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(id), BN_CLICKED)),
       reinterpret_cast<LPARAM>(H(c)));
}

bool IsPushButton(const Window* w) { return IsButtonKind(w, BS_PUSHBUTTON) || IsButtonKind(w, BS_DEFPUSHBUTTON); }

// The button Enter presses is the one drawn as the default (BS_DEFPUSHBUTTON), alone of the
// dialog's push buttons: the push button with the focus, else the dialog's default id.
void ShowDefaultButton(Window* dialog) {
  const Window* focus = Find(GetFocus());
  const int drawn = focus && focus->parent == dialog && IsPushButton(focus) ? focus->id : dialog->defId;
  for (Window* c : dialog->children) {
    if (!IsPushButton(c)) continue;
    const bool wanted = c->id == drawn, def = IsButtonKind(c, BS_DEFPUSHBUTTON);
    // Buttons already in the right state are skipped, so only real style changes are reported.
    if (wanted == def) continue;
    c->style = (c->style & ~BS_TYPEMASK) | (wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    Changed(c, kStyle);
  }
}

void SetDefaultButton(Window* dialog, int id) {
  dialog->defId = id;
  ShowDefaultButton(dialog);
}

// What the close box does to a dialog: WM_CLOSE, whose default sends IDCANCEL.
void CloseAsCloseBox(Window* dialog) { Send(dialog, WM_CLOSE, 0, 0); }

Window* MakeDialog(HINSTANCE instance, const DialogTemplate* t, int templateId, HWND parent, DLGPROC proc,
                   LPARAM param, bool showNow) {
  if (showNow) HostToShow();  // the host's font sets the dialog units
  const RECT r = DialogRect(t->x, t->y, t->cx, t->cy);
  HWND owner = nullptr;
  if (Window* p = Find(parent)) owner = H(TopLevel(p));
  // The window stays hidden until the caller shows it, after WM_INITDIALOG has set up its
  // contents. Dropping WS_CHILD makes it a top-level window, tied to the parent's top-level window
  // as its owner.
  const DWORD style = (t->style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  HWND h = CreateWindowExA(0, "#32770", t->caption ? t->caption : "", style, 0, 0, r.right - r.left,
                           r.bottom - r.top, owner, nullptr, instance, nullptr);
  Window* dlg = Find(h);
  if (!dlg) return nullptr;
  dlg->templateId = templateId;
  // Centred on the owner (or the screen) unless the template places it.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &area);
  int x = r.left, y = r.top;
  // A template position of 0, 0 counts as not placed. An owner spanning 100 to 500 and a dialog
  // 200 wide give x = 100 + (400 - 200) / 2 = 200.
  if ((t->style & DS_CENTER) || (t->x == 0 && t->y == 0)) {
    x = area.left + ((area.right - area.left) - (r.right - r.left)) / 2;
    y = area.top + ((area.bottom - area.top) - (r.bottom - r.top)) / 2;
  } else if (owner) {
    // A template that gives a position means it relative to the owner's top left corner.
    x += area.left, y += area.top;
  }
  dlg->rect = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
  for (int i = 0; i < t->itemCount; ++i) {
    const DialogItemTemplate& it = t->items[i];
    const std::string cls = Upper(it.className ? it.className : "STATIC");
    RECT cr = DialogRect(it.x, it.y, it.cx, it.cy);
    // A combo box's template height includes its dropped list, so the window is held to 12 dialog
    // units; with base units of 6 by 13 that is 12 * 13 / 8 = 19 pixels.
    if (cls == "COMBOBOX") cr.bottom = std::min(cr.bottom, cr.top + DialogRect(0, 0, 0, 12).bottom);
    const bool list = cls == "LISTBOX" || cls == "COMBOBOX";
    CreateWindowExA(0, cls.c_str(), list ? "" : (it.text ? it.text : ""), it.style | WS_CHILD, cr.left, cr.top,
                    cr.right - cr.left, cr.bottom - cr.top, h,
                    reinterpret_cast<HMENU>(static_cast<std::intptr_t>(it.id)), instance, nullptr);
  }
  // The template's default push button is the one Enter presses (IDOK when it marks none).
  for (int i = 0; i < t->itemCount; ++i)
    if (Window* c = Child(dlg, t->items[i].id); c && IsButtonKind(c, BS_DEFPUSHBUTTON)) {
      dlg->defId = c->id;
      break;
    }
  // Set only now, so the procedure hears nothing of the window's creation: its first message is
  // WM_INITDIALOG, with the items already made.
  dlg->dlgProc = proc;
  Window* first = NextTabStop(dlg, nullptr, false);
  // A non-zero answer asks for the default focus; zero means the procedure has placed the focus
  // itself. It may also have destroyed the dialog or the control, so both are looked up again.
  if (Send(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(H(first)), param) && Find(h) && first && Find(H(first)))
    SetFocus(H(first));
  if (!Find(h)) return nullptr;
  return dlg;
}

}  // namespace

// Null and top-level windows that are not dialogs are left alone.
void DefaultFollowsFocus(Window* top) {
  if (top && top->kind == Kind::Dialog) ShowDefaultButton(top);
}

POINT BaseUnits() {
  if (Host* h = LoadedHost()) return h->BaseUnits();
  return POINT{6, 13};  // an 8-point sans serif dialog font
}

// A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the base
// height. With base units of 6 by 13, a size of 50 by 14 becomes 75 by 22 pixels, fractions
// dropped.
RECT DialogRect(short x, short y, short cx, short cy) {
  const POINT bu = BaseUnits();
  const LONG l = x * bu.x / 4, t = y * bu.y / 8;
  return RECT{l, t, l + cx * bu.x / 4, t + cy * bu.y / 8};
}

LRESULT DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(h);
  if (!w) return 0;
  if (w->dlgProc) {
    INT_PTR r = w->dlgProc(h, msg, wp, lp);
    // The procedure may have destroyed the window, and then w must not be touched.
    if (!Find(h)) return r;
    // Non-zero means the message was handled. The value to return then comes from msgResult,
    // except for the messages where the procedure's return is itself the result.
    if (r) return ReturnsDirectly(msg) ? r : w->msgResult;
  }
  switch (msg) {
    case WM_CLOSE:
      SendDialogCommand(w, IDCANCEL);
      return 0;
    case DM_GETDEFID:
      // The high word marks the low word as a valid default id.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(w->defId), DC_HASDEFID));
    case DM_SETDEFID:
      SetDefaultButton(w, static_cast<int>(wp));
      return TRUE;
    case WM_INITDIALOG:
      return 0;
    default:
      return DefWindowProcA(h, msg, wp, lp);
  }
}

// Serves at most one message and returns false only for WM_QUIT; true may also mean that nothing
// came. INFINITE blocks for a message. Otherwise an empty queue lets the host run its events, or
// without a host waits up to ms, and is then looked at once more.
bool PumpOne(DWORD ms) {
  MSG m;
  if (ms == INFINITE) {
    if (GetMessageA(&m, nullptr, 0, 0) == 0) {
      // The quit message is posted again so that the enclosing loops see it too.
      PostQuitMessage(static_cast<int>(m.wParam));
      return false;
    }
  } else if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (Host* host = LoadedHost()) host->ProcessEvents();
    else MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) return true;
  }
  return DispatchOne(m);
}

// Returns once the dialog has ended or is gone, or on WM_QUIT. After a quit the dialog may still
// be open, and DialogBoxParamA then takes it as cancelled.
void RunModalLoop(HWND dialog) {
  // A person's click or key reaches the dialog as a window-system event that the host serves
  // inside the waits below; it ends the dialog without any message being queued, so the loop
  // looks at the dialog after every wait, not only after a message.
  auto open = [dialog] {
    Window* d = Find(dialog);
    return d && !d->ended;
  };
  MSG m;
  while (open()) {
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (!DispatchOne(m)) return;
      continue;
    }
    // Asked again because the dialog may have ended during the peek; waiting then could block with
    // nothing left to come.
    if (open()) WaitMessage();
  }
}

// A dialog gets first say on messages for itself and its descendants, so Tab, Enter and Escape
// work for modeless dialogs too. Returns false only for WM_QUIT, which it posts again for the
// outer loops.
bool DispatchOne(MSG& m) {
  if (m.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(m.wParam));
    return false;
  }
  Window* top = TopLevel(Find(m.hwnd));
  if (top && top->kind == Kind::Dialog && IsDialogMessageA(H(top), &m)) return true;
  TranslateMessage(&m);
  DispatchMessageA(&m);
  return true;
}

void UserKey(Window* target, UINT vk, bool shift) {
  if (!target) return;
  // Set before the keys are posted and cleared only after they have been served, because the Tab
  // handling reads it while they are dispatched.
  t_shift = shift;
  HWND h = H(target);
  PostMessageA(h, WM_KEYDOWN, vk, 1);
  // For the keys listed here the virtual-key code equals the character code, so vk can serve as
  // the WM_CHAR value as well.
  const bool printable = vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || (vk >= '0' && vk <= '9') ||
                         (vk >= 'A' && vk <= 'Z');
  if (printable && vk != VK_RETURN) PostMessageA(h, WM_CHAR, vk, 1);
  PostMessageA(h, WM_KEYUP, vk, 1);
  // Serve the keys (and whatever they cause) before returning, as a person waits for the screen.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) && m.message != WM_QUIT) PumpOne(0);
  t_shift = false;
  // F1 asks for help: the window with the focus gets WM_HELP, which goes up to
  // its parent, and from a top-level window to its owner, until one gives it.
  if (vk == VK_F1 && Find(h)) {
    Window* focus = Find(GetFocus());
    // The focus counts only inside the top-level window the key went to; otherwise the key's own
    // target gets the help request. The target is looked up again because serving the keys may
    // have closed it.
    if (!focus || !IsDescendant(TopLevel(Find(h)), focus)) focus = Find(h);
    HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, focus->id, H(focus), 0, {0, 0}};
    Send(focus, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
  }
}

}  // namespace vantor::gui::detail

using namespace vantor::gui::detail;
using namespace vantor::gui;

extern "C" {

// A second registration under the same module and id replaces the first; a null template removes
// it.
VANTOR_GUI_API void VantorRegisterDialog(HINSTANCE module, int id, const DialogTemplate* dialog) {
  std::lock_guard g(Lock());
  if (dialog) resources().dialogs[{module, id}] = dialog;
  else resources().dialogs.erase({module, id});
}

VANTOR_GUI_API void VantorRegisterStrings(HINSTANCE module, const StringResource* strings, int count) {
  std::lock_guard g(Lock());
  // A null array registers nothing, a null text is stored as empty, and an id registered before is
  // overwritten.
  for (int i = 0; strings && i < count; ++i)
    resources().strings[{module, strings[i].id}] = strings[i].text ? strings[i].text : "";
}

// Must run before the module's templates leave memory, since the dialog map only points to them.
VANTOR_GUI_API void VantorUnregisterResources(HINSTANCE module) {
  {
    std::lock_guard g(Lock());
    std::erase_if(resources().dialogs, [&](const auto& kv) { return kv.first.first == module; });
    std::erase_if(resources().strings, [&](const auto& kv) { return kv.first.first == module; });
  }
  ForgetModuleResources(module);
}

VANTOR_GUI_API int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int capacity) {
  std::lock_guard g(Lock());
  auto it = resources().strings.find({instance, id});
  // An unknown id returns 0 and, when the buffer has room, leaves an empty string in it.
  if (it == resources().strings.end()) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(CopyText(it->second, buffer, capacity));
}

namespace {
const DialogTemplate* FindTemplate(HINSTANCE instance, LPCSTR name, int* id) {
  // Only integer names are looked up. A string name finds nothing, so DialogBoxParamA returns -1
  // and CreateDialogParamA null.
  if (!IS_INTRESOURCE(name)) return nullptr;
  *id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
  std::lock_guard g(Lock());
  auto it = resources().dialogs.find({instance, *id});
  return it == resources().dialogs.end() ? nullptr : it->second;
}
}  // namespace

VANTOR_GUI_API INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  int id = 0;
  const DialogTemplate* t = FindTemplate(instance, templateName, &id);
  // Checked before the owner is disabled, so a failed call leaves the owner as it was.
  if (!proc || !t) return -1;
  HWND owner = nullptr;
  if (Window* p = Find(parent)) owner = H(TopLevel(p));
  // An owner that was already disabled, for example by an outer modal dialog, must stay so
  // afterwards; only one disabled here is enabled again.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  Window* dlg = nullptr;
  INT_PTR result = -1;
  DialogDriver driver;
  {
    std::lock_guard g(Lock());
    driver = resources().driver;
  }
  try {
    dlg = MakeDialog(instance, t, id, parent, proc, param, true);
    if (dlg) {
      HWND h = H(dlg);
      // The procedure may already have called EndDialog during WM_INITDIALOG; such a dialog is not
      // shown at all.
      if (!dlg->ended) ShowWindow(h, SW_SHOW);
      if (Find(h) && !dlg->ended) {
        if (driver) {
          driver(h, id);
          // A driver that returns with the dialog still open has it closed as by the close box, so
          // the call cannot hang.
          if (Find(h) && !dlg->ended) CloseAsCloseBox(dlg);
        } else if (ShowingHost(dlg)) {
          RunModalLoop(h);
        } else {
          // With neither a driver nor a host showing the dialog, nobody could answer it, so it is
          // closed at once instead of waiting.
          CloseAsCloseBox(dlg);
        }
      }
      if (Find(h)) {
        // EndDialog's value is used if it was called; a dialog left open, for example by WM_QUIT,
        // counts as cancelled.
        result = dlg->ended ? dlg->result : IDCANCEL;
        // The owner takes input again before the dialog goes from the screen, so a click on it
        // the moment the dialog has gone is never lost.
        if (ownerWasEnabled && Find(owner)) EnableWindow(owner, TRUE);
        DestroyWindow(h);
      } else {
        // The dialog was destroyed directly instead of being ended, which also counts as
        // cancelled.
        result = IDCANCEL;
      }
    }
  } catch (...) {
    // A driver or procedure that throws ends the dialog; nothing crosses this call.
    result = -1;
    if (ownerWasEnabled && Find(owner)) EnableWindow(owner, TRUE);
    if (dlg && Find(H(dlg))) DestroyWindow(H(dlg));
  }
  if (ownerWasEnabled && Find(owner)) {
    // Covers the ways that skip the earlier enabling: the dialog could not be made, or it was
    // destroyed while running.
    if (!IsWindowEnabled(owner)) EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  return result;
}

// Modeless: the owner stays enabled and the caller's own loop serves the dialog. It is shown only
// if the template has WS_VISIBLE.
VANTOR_GUI_API HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  int id = 0;
  const DialogTemplate* t = FindTemplate(instance, templateName, &id);
  if (!t) return nullptr;
  Window* dlg = MakeDialog(instance, t, id, parent, proc, param, (t->style & WS_VISIBLE) != 0);
  if (!dlg) return nullptr;
  if (t->style & WS_VISIBLE) ShowWindow(H(dlg), SW_SHOW);
  // Showing the window can run its procedure, which may destroy it, so the handle is checked
  // before it is returned.
  return Find(H(dlg)) ? H(dlg) : nullptr;
}

// Only marks the dialog and stores the result. DialogBoxParamA destroys the window later, which
// lets the dialog's own procedure call this while it is still running.
VANTOR_GUI_API BOOL EndDialog(HWND dialog, INT_PTR result) {
  Window* w = Find(dialog);
  if (!w || w->kind != Kind::Dialog) return FALSE;
  w->ended = true;
  w->result = result;
  return TRUE;
}

// TRUE means the message has been dealt with, and the caller must not dispatch it again. Messages
// for windows outside the dialog return FALSE untouched.
VANTOR_GUI_API BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
  Window* d = Find(dialog);
  Window* target = msg ? Find(msg->hwnd) : nullptr;
  if (!d || !target || !IsDescendant(d, target)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    const UINT vk = static_cast<UINT>(msg->wParam);
    // Such an edit control keeps Enter for its own line breaks, so the key is dispatched instead
    // of pressing the default button.
    const bool wantsReturn = target->kind == Kind::Edit && (target->style & ES_MULTILINE) && (target->style & ES_WANTRETURN);
    if (vk == VK_TAB) {
      // Tab is consumed even when the dialog has no tab stop to move to.
      if (Window* next = NextTabStop(d, Find(GetFocus()), t_shift)) SetFocus(H(next));
      return TRUE;
    }
    if (vk == VK_ESCAPE) {
      SendDialogCommand(d, IDCANCEL);
      return TRUE;
    }
    if (vk == VK_RETURN && !wantsReturn) {
      // The focused push button, drawn as the default; else the dialog's default.
      Window* focus = Find(GetFocus());
      // Asked by message, not read from the field, so the dialog's procedure can give its own
      // default id.
      int id = LOWORD(static_cast<std::uintptr_t>(Send(d, DM_GETDEFID, 0, 0)));
      // Owner-drawn buttons take Enter when focused too, although ShowDefaultButton does not
      // restyle them.
      if (focus && focus->parent == d && (IsPushButton(focus) || IsButtonKind(focus, BS_OWNERDRAW))) id = focus->id;
      SendDialogCommand(d, id);
      return TRUE;
    }
  }
  // The key itself was handled on WM_KEYDOWN; its character is dropped so that it does not reach
  // the control as input.
  if (msg->message == WM_CHAR && (msg->wParam == VK_TAB || msg->wParam == VK_ESCAPE)) return TRUE;
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

// The right and bottom edges are turned into sizes first. With base units of 6 by 13, the
// rectangle 10, 8, 60, 22 becomes 15, 13, 90, 35.
VANTOR_GUI_API BOOL MapDialogRect(HWND, LPRECT rect) {
  if (!rect) return FALSE;
  *rect = DialogRect(static_cast<short>(rect->left), static_cast<short>(rect->top),
                     static_cast<short>(rect->right - rect->left), static_cast<short>(rect->bottom - rect->top));
  return TRUE;
}

// Only Shift is tracked, and other keys read as up. The high bit, which makes the SHORT negative,
// means down.
VANTOR_GUI_API SHORT GetKeyState(int key) { return key == static_cast<int>(VK_SHIFT) && t_shift ? static_cast<SHORT>(0x8000) : 0; }

// A missing control gives 0, which the caller cannot tell from a control that answers 0.
VANTOR_GUI_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* c = Child(Find(dialog), id);
  return c ? Send(c, message, wParam, lParam) : 0;
}

VANTOR_GUI_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  Window* c = Child(Find(dialog), id);
  return c ? SetWindowTextA(H(c), text) : FALSE;
}

VANTOR_GUI_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int capacity) {
  Window* c = Child(Find(dialog), id);
  if (!c) {
    // A missing control leaves an empty string, not the buffer's old contents.
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(H(c), buffer, capacity));
}

VANTOR_GUI_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // Room enough for the longest case, -2147483648 with its terminator, which takes 12 characters.
  char text[16];
  if (isSigned) std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else std::snprintf(text, sizeof text, "%u", value);
  return SetDlgItemTextA(dialog, id, text);
}

// Accepts spaces, a minus sign if isSigned, digits and trailing spaces; anything else returns 0.
// Since 0 can also be a real value, *translated tells the two apart: it is set to TRUE only at the
// end.
VANTOR_GUI_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  Window* c = Child(Find(dialog), id);
  if (!c) return 0;
  const std::string& s = c->text;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (isSigned && i < s.size() && s[i] == '-') negative = true, ++i;
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
  std::uint64_t v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    // Checked after each digit, so v stays far from overflowing 64 bits. The signed limit is one
    // above the largest int to let -2147483648 through; the same number without a minus is refused
    // below.
    if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i != s.size()) return 0;
  if (isSigned && !negative && v > 0x7FFFFFFFull) return 0;
  if (translated) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<std::int64_t>(v)) : static_cast<UINT>(v);
}

VANTOR_GUI_API BOOL CheckDlgButton(HWND dialog, int id, UINT state) {
  Window* c = Child(Find(dialog), id);
  if (!c) return FALSE;
  Send(c, BM_SETCHECK, state, 0);
  return TRUE;
}

VANTOR_GUI_API UINT IsDlgButtonChecked(HWND dialog, int id) {
  Window* c = Child(Find(dialog), id);
  return c ? static_cast<UINT>(Send(c, BM_GETCHECK, 0, 0)) : 0;
}

// Buttons are picked by id range, not by group. A check id outside the range leaves the whole
// range unchecked.
VANTOR_GUI_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  Window* d = Find(dialog);
  if (!d) return FALSE;
  // Walks a copy, because a button's handler may change the dialog's child list.
  for (Window* c : std::vector<Window*>(d->children))
    if (c->id >= first && c->id <= last) Send(c, BM_SETCHECK, c->id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

// The call is logged before anyone answers it. A set answer function goes first, then a host that
// can show the box, and failing both a fixed answer.
VANTOR_GUI_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  MessageBoxCall call{text ? text : "", caption ? caption : "Error", type};
  MessageBoxAnswer answer;
  {
    std::lock_guard g(Lock());
    resources().boxLog.push_back(call);
    answer = resources().boxAnswer;
  }
  if (answer) {
    try {
      return answer(call);
    } catch (...) {
      // An exception must not cross the C interface; 0 is the value for a failed message box.
      return 0;
    }
  }
  if (Host* h = HostToShow()) return h->MessageBox(owner, call.text, call.caption, type);
  // With nobody to ask, the box's first button is taken, such as Abort, Yes, Retry or OK.
  switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL: case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

}  // extern "C"

namespace vantor::gui {

VANTOR_GUI_API void SetDialogDriver(DialogDriver driver) {
  std::lock_guard g(Lock());
  resources().driver = std::move(driver);
}

VANTOR_GUI_API const DialogTemplate* TemplateOf(HWND dialog) {
  Window* w = Find(dialog);
  if (!w || w->kind != Kind::Dialog) return nullptr;
  std::lock_guard g(Lock());
  // Looked up afresh by instance and id, so a dialog whose template has been unregistered gives
  // null.
  auto it = resources().dialogs.find({w->instance, w->templateId});
  return it == resources().dialogs.end() ? nullptr : it->second;
}

VANTOR_GUI_API std::vector<std::pair<HINSTANCE, int>> RegisteredDialogs() {
  std::lock_guard g(Lock());
  std::vector<std::pair<HINSTANCE, int>> out;
  for (const auto& kv : resources().dialogs) out.push_back(kv.first);
  return out;
}

VANTOR_GUI_API const DialogTemplate* RegisteredDialog(HINSTANCE module, int id) {
  std::lock_guard g(Lock());
  auto it = resources().dialogs.find({module, id});
  return it == resources().dialogs.end() ? nullptr : it->second;
}

VANTOR_GUI_API void SetMessageBoxAnswer(MessageBoxAnswer answer) {
  std::lock_guard g(Lock());
  resources().boxAnswer = std::move(answer);
}

VANTOR_GUI_API std::vector<MessageBoxCall> MessageBoxLog() {
  std::lock_guard g(Lock());
  return resources().boxLog;
}

VANTOR_GUI_API void ClearMessageBoxLog() {
  std::lock_guard g(Lock());
  resources().boxLog.clear();
}

void ResetOpenFile();  // commdlg.cpp
void ResetMenuAnswer();  // menu.cpp

// Takes back the driver, the answers and the log; registered dialogs and strings stay.
VANTOR_GUI_API void ResetHeadless() {
  {
    std::lock_guard g(Lock());
    resources().driver = nullptr;
    resources().boxAnswer = nullptr;
    resources().boxLog.clear();
  }
  ResetOpenFile();
  ResetMenuAnswer();
}

}  // namespace vantor::gui
