// Dialogs, controls and message boxes of the headless host.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/headless.h"
#include "platform/gui/placement.h"
#include "platform/gui/resource.h"

#define VANTOR_GUI_API __attribute__((visibility("default")))

namespace {

struct Window {
  Window* parent = nullptr;
  int id = 0;
  std::string cls;  // upper case: "DIALOG", "BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX"
  std::string text;
  DWORD style = 0;
  bool enabled = true;
  UINT check = BST_UNCHECKED;
  std::vector<std::string> items;
  int cursel = -1;
  size_t limit = 0;  // 0: no limit on typed text
  LONG_PTR userData = 0, dialogUser = 0, msgResult = 0;
  // Dialogs only.
  DLGPROC proc = nullptr;
  int templateId = 0;
  bool ended = false;
  INT_PTR result = 0;
  std::vector<std::unique_ptr<Window>> children;
};

struct State {
  std::mutex lock;
  std::set<const Window*> live;
  std::map<std::pair<HINSTANCE, int>, const DialogTemplate*> dialogs;
  std::map<std::pair<HINSTANCE, UINT>, std::string> strings;
  vantor::gui::DialogDriver driver;
  vantor::gui::MessageBoxAnswer boxAnswer;
  vantor::gui::ForeignWindowHandler foreign;
  std::vector<vantor::gui::MessageBoxCall> boxLog;
};

State& state() {
  static State* s = new State;  // lives to the end of the process: dialogs may run during exit
  return *s;
}

Window* fromHandle(HWND h) {
  auto* w = reinterpret_cast<Window*>(h);
  std::lock_guard g(state().lock);
  return state().live.count(w) ? w : nullptr;
}
HWND toHandle(Window* w) { return reinterpret_cast<HWND>(w); }

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Window* child(Window* dialog, int id) {
  if (!dialog) return nullptr;
  for (auto& c : dialog->children)
    if (c->id == id) return c.get();
  return nullptr;
}

bool isList(const Window* w) { return w->cls == "LISTBOX" || w->cls == "COMBOBOX"; }

INT_PTR callProc(Window* dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (!dialog || !dialog->proc) return 0;
  return dialog->proc(toHandle(dialog), msg, wp, lp);
}

void notify(Window* control, WORD code) {
  Window* dialog = control->parent;
  if (!dialog || dialog->ended) return;
  callProc(dialog, WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(control->id), code)),
           reinterpret_cast<LPARAM>(control));
}

size_t copyText(const std::string& s, char* buffer, long capacity) {
  if (!buffer || capacity <= 0) return 0;
  size_t n = std::min(s.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return n;
}

LRESULT findItem(const Window* w, WPARAM start, const char* text, bool exact) {
  if (!text || w->items.empty()) return LB_ERR;
  const std::string key = upper(text);
  const size_t n = w->items.size();
  const long first = static_cast<long>(static_cast<LPARAM>(start));
  const size_t from = (first < 0 || static_cast<size_t>(first) >= n) ? 0 : static_cast<size_t>(first) + 1;
  for (size_t k = 0; k < n; ++k) {
    size_t i = (from + k) % n;
    std::string item = upper(w->items[i]);
    if (exact ? item == key : item.compare(0, key.size(), key) == 0) return static_cast<LRESULT>(i);
  }
  return LB_ERR;
}

LRESULT listMessage(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  const bool combo = w->cls == "COMBOBOX";
  const bool sorted = combo ? (w->style & CBS_SORT) != 0 : (w->style & LBS_SORT) != 0;
  const auto idx = static_cast<long>(static_cast<LPARAM>(wp));
  const size_t n = w->items.size();
  auto text = reinterpret_cast<const char*>(lp);
  switch (msg) {
    case LB_ADDSTRING: case CB_ADDSTRING: {
      std::string s = text ? text : "";
      size_t at = n;
      if (sorted) {
        at = 0;
        while (at < n && upper(w->items[at]) <= upper(s)) ++at;
      }
      w->items.insert(w->items.begin() + static_cast<long>(at), s);
      if (w->cursel >= static_cast<int>(at)) ++w->cursel;
      return static_cast<LRESULT>(at);
    }
    case LB_INSERTSTRING: case CB_INSERTSTRING: {
      if (idx > static_cast<long>(n)) return LB_ERR;
      size_t at = idx < 0 ? n : static_cast<size_t>(idx);
      w->items.insert(w->items.begin() + static_cast<long>(at), text ? text : "");
      if (w->cursel >= static_cast<int>(at)) ++w->cursel;
      return static_cast<LRESULT>(at);
    }
    case LB_DELETESTRING: case CB_DELETESTRING:
      if (idx < 0 || static_cast<size_t>(idx) >= n) return LB_ERR;
      w->items.erase(w->items.begin() + idx);
      if (w->cursel == idx) w->cursel = -1;
      else if (w->cursel > idx) --w->cursel;
      return static_cast<LRESULT>(w->items.size());
    case LB_RESETCONTENT: case CB_RESETCONTENT:
      w->items.clear();
      w->cursel = -1;
      if (combo) w->text.clear();
      return 0;
    case LB_SETCURSEL: case CB_SETCURSEL:
      if (idx < 0 || static_cast<size_t>(idx) >= n) {
        w->cursel = -1;
        if (combo) w->text.clear();
        return LB_ERR;
      }
      w->cursel = static_cast<int>(idx);
      if (combo) w->text = w->items[static_cast<size_t>(idx)];
      return idx;
    case LB_GETCURSEL: case CB_GETCURSEL:
      return w->cursel;
    case LB_GETCOUNT: case CB_GETCOUNT:
      return static_cast<LRESULT>(n);
    case LB_GETTEXTLEN: case CB_GETLBTEXTLEN:
      if (idx < 0 || static_cast<size_t>(idx) >= n) return LB_ERR;
      return static_cast<LRESULT>(w->items[static_cast<size_t>(idx)].size());
    case LB_GETTEXT: case CB_GETLBTEXT: {
      // As on the platform, the caller's buffer must hold LB_GETTEXTLEN + 1 characters.
      if (idx < 0 || static_cast<size_t>(idx) >= n || !lp) return LB_ERR;
      const std::string& s = w->items[static_cast<size_t>(idx)];
      std::memcpy(reinterpret_cast<char*>(lp), s.c_str(), s.size() + 1);
      return static_cast<LRESULT>(s.size());
    }
    case LB_FINDSTRING: case CB_FINDSTRING:
      return findItem(w, wp, text, false);
    case LB_FINDSTRINGEXACT: case CB_FINDSTRINGEXACT:
      return findItem(w, wp, text, true);
    default:
      return -2;  // not a list message
  }
}

// An automatic radio button checks itself and unchecks the automatic radio
// buttons of its group (the controls from a WS_GROUP one up to the next).
void checkRadio(Window* w) {
  if (!w->parent) return;
  auto& all = w->parent->children;
  size_t at = 0;
  while (at < all.size() && all[at].get() != w) ++at;
  size_t first = at;
  while (first > 0 && !(all[first]->style & WS_GROUP)) --first;
  for (size_t i = first; i < all.size() && (i == first || !(all[i]->style & WS_GROUP)); ++i)
    if ((all[i]->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) all[i]->check = BST_UNCHECKED;
  w->check = BST_CHECKED;
}

LRESULT controlMessage(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETTEXT:
      w->text = lp ? reinterpret_cast<const char*>(lp) : "";
      return TRUE;
    case WM_GETTEXT:
      return static_cast<LRESULT>(copyText(w->text, reinterpret_cast<char*>(lp), static_cast<long>(wp)));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case BM_GETCHECK:
      return w->check;
    case BM_SETCHECK:
      w->check = static_cast<UINT>(wp);
      return 0;
    case BM_CLICK:
      if (!w->enabled) return 0;
      if ((w->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) w->check = w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      if ((w->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) checkRadio(w);
      notify(w, BN_CLICKED);
      return 0;
    case EM_LIMITTEXT:
      w->limit = wp;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(w->limit ? w->limit : 30000);
    default:
      break;
  }
  if (isList(w)) {
    LRESULT r = listMessage(w, msg, wp, lp);
    if (r != -2) return r;
  }
  return 0;
}

void buildDialog(Window* dlg, const DialogTemplate* t) {
  dlg->cls = "DIALOG";
  dlg->text = t->caption ? t->caption : "";
  dlg->style = t->style;
  for (int i = 0; i < t->itemCount; ++i) {
    const DialogItemTemplate& it = t->items[i];
    auto c = std::make_unique<Window>();
    c->parent = dlg;
    c->id = it.id;
    c->cls = upper(it.className ? it.className : "STATIC");
    if (!isList(c.get())) c->text = it.text ? it.text : "";
    c->style = it.style;
    c->enabled = (it.style & WS_DISABLED) == 0;
    dlg->children.push_back(std::move(c));
  }
}

}  // namespace

extern "C" {

VANTOR_GUI_API void VantorRegisterDialog(HINSTANCE module, int id, const DialogTemplate* dialog) {
  std::lock_guard g(state().lock);
  if (dialog) state().dialogs[{module, id}] = dialog;
  else state().dialogs.erase({module, id});
}

VANTOR_GUI_API void VantorRegisterStrings(HINSTANCE module, const StringResource* strings, int count) {
  std::lock_guard g(state().lock);
  for (int i = 0; strings && i < count; ++i) state().strings[{module, strings[i].id}] = strings[i].text ? strings[i].text : "";
}

VANTOR_GUI_API void VantorUnregisterResources(HINSTANCE module) {
  std::lock_guard g(state().lock);
  std::erase_if(state().dialogs, [&](const auto& kv) { return kv.first.first == module; });
  std::erase_if(state().strings, [&](const auto& kv) { return kv.first.first == module; });
}

VANTOR_GUI_API int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int capacity) {
  std::lock_guard g(state().lock);
  auto it = state().strings.find({instance, id});
  if (it == state().strings.end()) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(copyText(it->second, buffer, capacity));
}

VANTOR_GUI_API INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  if (!proc || !IS_INTRESOURCE(templateName)) return -1;
  const int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(templateName));
  const DialogTemplate* t = nullptr;
  {
    std::lock_guard g(state().lock);
    auto it = state().dialogs.find({instance, id});
    if (it == state().dialogs.end()) return -1;
    t = it->second;
  }
  auto dlg = std::make_unique<Window>();
  buildDialog(dlg.get(), t);
  dlg->proc = proc;
  dlg->templateId = id;
  vantor::gui::DialogDriver driver;
  {
    std::lock_guard g(state().lock);
    state().live.insert(dlg.get());
    for (auto& c : dlg->children) state().live.insert(c.get());
    driver = state().driver;
  }
  Window* w = dlg.get();
  vantor::gui::detail::DialogOpened(toHandle(w), parent, t);
  try {
    callProc(w, WM_INITDIALOG, 0, param);
    if (!w->ended && driver) driver(toHandle(w), id);
    if (!w->ended && !callProc(w, WM_CLOSE, 0, 0) && !w->ended) callProc(w, WM_COMMAND, IDCANCEL, 0);
  } catch (...) {
    // A driver or procedure that throws ends the dialog; nothing crosses this call.
    if (!w->ended) w->result = -1;
    w->ended = true;
  }
  if (!w->ended) w->result = IDCANCEL;
  vantor::gui::detail::WindowClosing(toHandle(w));
  {
    std::lock_guard g(state().lock);
    state().live.erase(w);
    for (auto& c : w->children) state().live.erase(c.get());
  }
  return w->result;
}

VANTOR_GUI_API BOOL EndDialog(HWND dialog, INT_PTR result) {
  Window* w = fromHandle(dialog);
  if (!w || w->cls != "DIALOG") return FALSE;
  w->ended = true;
  w->result = result;
  return TRUE;
}

VANTOR_GUI_API HWND GetDlgItem(HWND dialog, int id) { return toHandle(child(fromHandle(dialog), id)); }

VANTOR_GUI_API int GetDlgCtrlID(HWND control) {
  Window* w = fromHandle(control);
  return w ? w->id : 0;
}

VANTOR_GUI_API HWND GetParent(HWND window) {
  Window* w = fromHandle(window);
  return w ? toHandle(w->parent) : nullptr;
}

VANTOR_GUI_API BOOL IsWindow(HWND window) { return fromHandle(window) != nullptr; }

VANTOR_GUI_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = fromHandle(window);
  if (!w) {
    vantor::gui::ForeignWindowHandler foreign;
    {
      std::lock_guard g(state().lock);
      foreign = state().foreign;
    }
    return foreign && window ? foreign(window, message, wParam, lParam) : 0;
  }
  if (w->cls == "DIALOG") {
    if (message == WM_SETTEXT || message == WM_GETTEXT || message == WM_GETTEXTLENGTH) {
      callProc(w, message, wParam, lParam);
      return controlMessage(w, message, wParam, lParam);
    }
    return callProc(w, message, wParam, lParam);
  }
  return controlMessage(w, message, wParam, lParam);
}

VANTOR_GUI_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* c = child(fromHandle(dialog), id);
  return c ? controlMessage(c, message, wParam, lParam) : 0;
}

VANTOR_GUI_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  Window* c = child(fromHandle(dialog), id);
  if (!c) return FALSE;
  c->text = text ? text : "";
  return TRUE;
}

VANTOR_GUI_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int capacity) {
  Window* c = child(fromHandle(dialog), id);
  if (!c) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(copyText(c->text, buffer, capacity));
}

VANTOR_GUI_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  char text[16];
  if (isSigned) std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else std::snprintf(text, sizeof text, "%u", value);
  return SetDlgItemTextA(dialog, id, text);
}

VANTOR_GUI_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  Window* c = child(fromHandle(dialog), id);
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
    if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i != s.size()) return 0;
  if (isSigned && !negative && v > 0x7FFFFFFFull) return 0;
  if (translated) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<std::int64_t>(v)) : static_cast<UINT>(v);
}

VANTOR_GUI_API BOOL CheckDlgButton(HWND dialog, int id, UINT state) {
  Window* c = child(fromHandle(dialog), id);
  if (!c) return FALSE;
  c->check = state;
  return TRUE;
}

VANTOR_GUI_API UINT IsDlgButtonChecked(HWND dialog, int id) {
  Window* c = child(fromHandle(dialog), id);
  return c ? c->check : 0;
}

VANTOR_GUI_API BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = fromHandle(window);
  if (!w) return FALSE;
  const bool wasDisabled = !w->enabled;
  w->enabled = enable != FALSE;
  return wasDisabled;
}

VANTOR_GUI_API BOOL IsWindowEnabled(HWND window) {
  Window* w = fromHandle(window);
  return w && w->enabled;
}

VANTOR_GUI_API BOOL SetWindowTextA(HWND window, LPCSTR text) {
  Window* w = fromHandle(window);
  if (!w) return FALSE;
  w->text = text ? text : "";
  return TRUE;
}

VANTOR_GUI_API int GetWindowTextA(HWND window, LPSTR buffer, int capacity) {
  Window* w = fromHandle(window);
  if (!w) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(copyText(w->text, buffer, capacity));
}

VANTOR_GUI_API int GetWindowTextLengthA(HWND window) {
  Window* w = fromHandle(window);
  return w ? static_cast<int>(w->text.size()) : 0;
}

namespace {
LONG_PTR* slotOf(Window* w, int index) {
  if (!w) return nullptr;
  if (index == GWLP_USERDATA) return &w->userData;
  if (w->cls != "DIALOG") return nullptr;
  if (index == DWLP_USER) return &w->dialogUser;
  if (index == DWLP_MSGRESULT) return &w->msgResult;
  return nullptr;
}
}  // namespace

VANTOR_GUI_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  LONG_PTR* slot = slotOf(fromHandle(window), index);
  if (!slot) return 0;
  LONG_PTR old = *slot;
  *slot = value;
  return old;
}

VANTOR_GUI_API LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  LONG_PTR* slot = slotOf(fromHandle(window), index);
  return slot ? *slot : 0;
}

VANTOR_GUI_API int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  vantor::gui::MessageBoxCall call{text ? text : "", caption ? caption : "Error", type};
  vantor::gui::MessageBoxAnswer answer;
  {
    std::lock_guard g(state().lock);
    state().boxLog.push_back(call);
    answer = state().boxAnswer;
  }
  if (answer) {
    try {
      return answer(call);
    } catch (...) {
      return 0;
    }
  }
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
  std::lock_guard g(state().lock);
  state().driver = std::move(driver);
}

VANTOR_GUI_API void SetForeignWindowHandler(ForeignWindowHandler handler) {
  std::lock_guard g(state().lock);
  state().foreign = std::move(handler);
}

VANTOR_GUI_API void SetMessageBoxAnswer(MessageBoxAnswer answer) {
  std::lock_guard g(state().lock);
  state().boxAnswer = std::move(answer);
}

VANTOR_GUI_API std::vector<MessageBoxCall> MessageBoxLog() {
  std::lock_guard g(state().lock);
  return state().boxLog;
}

VANTOR_GUI_API void ClearMessageBoxLog() {
  std::lock_guard g(state().lock);
  state().boxLog.clear();
}

VANTOR_GUI_API void SetText(HWND dialog, int id, const std::string& text) {
  Window* c = child(fromHandle(dialog), id);
  if (!c || !c->enabled) return;
  c->text = (c->limit && text.size() > c->limit) ? text.substr(0, c->limit) : text;  // typing stops at the limit
  notify(c, EN_CHANGE);
}

VANTOR_GUI_API std::string Text(HWND dialog, int id) {
  Window* c = child(fromHandle(dialog), id);
  return c ? c->text : std::string();
}

VANTOR_GUI_API void Click(HWND dialog, int id) {
  Window* c = child(fromHandle(dialog), id);
  if (c) controlMessage(c, BM_CLICK, 0, 0);
}

VANTOR_GUI_API void Select(HWND dialog, int id, int index) {
  Window* c = child(fromHandle(dialog), id);
  if (!c || !c->enabled || !isList(c)) return;
  listMessage(c, c->cls == "COMBOBOX" ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(static_cast<LPARAM>(index)), 0);
  notify(c, c->cls == "COMBOBOX" ? CBN_SELCHANGE : LBN_SELCHANGE);
}

VANTOR_GUI_API std::vector<std::string> Items(HWND dialog, int id) {
  Window* c = child(fromHandle(dialog), id);
  return c ? c->items : std::vector<std::string>();
}

VANTOR_GUI_API bool IsEnded(HWND dialog) {
  Window* w = fromHandle(dialog);
  return !w || w->ended;
}

VANTOR_GUI_API std::string Caption(HWND dialog) {
  Window* w = fromHandle(dialog);
  return w ? w->text : std::string();
}

void ResetOpenFile();  // commdlg.cpp

VANTOR_GUI_API void ResetHeadless() {
  {
    std::lock_guard g(state().lock);
    state().driver = nullptr;
    state().boxAnswer = nullptr;
    state().boxLog.clear();
  }
  ResetOpenFile();
}

}  // namespace vantor::gui
