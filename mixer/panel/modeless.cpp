/*
 * Runs a dialog window as an object and, for the main window, adds a status bar, menu prompts and
 * menu updates. Messages enter through one static procedure, which finds the object in the
 * window's user slot and calls the virtual Dispatch. The main window's Dispatch offers a message
 * to OnMessage first and handles it itself when that clears `handled`. WM_NCDESTROY ends the link
 * and, with auto-delete on, the object too.
 */
#include "mixer/panel/modeless.h"

#include "mixer/panel/resources.h"

namespace vantor::mixer {
namespace {

constexpr UINT kMenuClosed = 0xFFFF;
// 0xF000 up to, but not including, 0xF1F0: the system menu's commands, spaced 16 apart.
constexpr UINT kSystemFirst = 61440, kSystemEnd = 61936;
constexpr int kCharWidth = 6;  // the status bar's panes are sized by their texts

}  // namespace

bool CModelessDialog::CreateFromTemplate(int templateId) {
  // The object travels as the init parameter, so WM_INITDIALOG has set window_ and run the
  // subclass's setup before this call returns.
  window_ = CreateDialogParamA(PanelInstance(), MAKEINTRESOURCEA(static_cast<WORD>(templateId)), nullptr, &DialogProc,
                               reinterpret_cast<LPARAM>(this));
  return window_ != nullptr;
}

INT_PTR CModelessDialog::Dispatch(UINT msg, WPARAM wp, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  if (LOWORD(wp) == IDOK) OnOK();
  else if (LOWORD(wp) == IDCANCEL) OnCancel();
  return TRUE;
}

void CModelessDialog::PostNcDestroy() {
  window_ = nullptr;
  // No member may be touched after the delete.
  if (autoDelete_) delete this;
}

INT_PTR CALLBACK CModelessDialog::DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<CModelessDialog*>(GetWindowLongPtrA(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CModelessDialog*>(lp);
    SetWindowLongPtrA(h, DWLP_USER, lp);
    self->window_ = h;
  }
  if (!self) return FALSE;
  // The result is taken before PostNcDestroy, which may delete the object.
  const INT_PTR r = self->Dispatch(msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(h, DWLP_USER, 0);
    self->PostNcDestroy();
  }
  return r;
}

bool CModelessMain::Create(int templateId, const std::vector<UINT>& indicators) {
  // Creation runs WM_INITDIALOG at once, so the indicators and the registered template must be in
  // place first.
  indicators_ = indicators;
  RegisterPanelResources();
  return CreateFromTemplate(templateId);
}

void CModelessMain::PostNcDestroy() {
  // Cleared first, because the base call may delete the object.
  status_ = nullptr;
  CModelessDialog::PostNcDestroy();
}

std::string CModelessMain::LoadText(UINT id) const {
  // A missing string gives empty text; a longer one is cut at 511 characters.
  char text[512]{};
  return LoadStringA(PanelInstance(), id, text, sizeof text) > 0 ? std::string(text) : std::string();
}

void CModelessMain::InitStatusBar() {
  status_ = CreateStatusWindowA(static_cast<LONG>(WS_CHILD | WS_VISIBLE), "", window_, ids::kStatusBar);
  if (!status_) return;
  RECT before{}, bar{};
  GetClientRect(window_, &before);
  GetWindowRect(status_, &bar);
  const int barHeight = bar.bottom - bar.top;
  SetPaneText(0, LoadText(ids::kReadyString));
  // Room for the bar: the window grows by its height below the controls.
  RECT wr{};
  GetWindowRect(window_, &wr);
  MoveWindow(window_, wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top + barHeight, FALSE);
  RepositionBars();
}

void CModelessMain::RepositionBars() {
  if (!status_) return;
  RECT rc{};
  GetClientRect(window_, &rc);
  SendMessageA(status_, WM_SIZE, 0, (static_cast<LPARAM>(rc.bottom) << 16) | rc.right);
  // Pane 0 stretches; the others are as wide as their indicator's text.
  const std::size_t n = indicators_.size();
  if (n == 0) return;
  // The last pane keeps -1, which reaches to the right edge. With a width of 400 and texts of 18
  // and 12 characters the other edges are 400 - 80 = 320 and 320 - 116 = 204, giving {204, 320,
  // -1}.
  std::vector<int> rights(n, -1);
  int right = rc.right;
  for (std::size_t i = n - 1; i-- > 0;) {
    right -= static_cast<int>(LoadText(indicators_[i + 1]).size()) * kCharWidth + 8;
    rights[i] = right;
  }
  SendMessageA(status_, SB_SETPARTS, n, reinterpret_cast<LPARAM>(rights.data()));
}

void CModelessMain::SetPaneText(int pane, const std::string& text) {
  if (status_) SendMessageA(status_, SB_SETTEXTA, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text.c_str()));
}

void CModelessMain::CloseAndQuit() {
  // This may delete the object through PostNcDestroy, so no member is used afterwards.
  DestroyWindow(window_);
  PostQuitMessage(0);
}

void CModelessMain::ShowPrompt(UINT id) { SendMessageA(window_, WM_SETMESSAGESTRING, id, 0); }

void CModelessMain::UpdatePopup(HMENU popup) {
  const int n = GetMenuItemCount(popup);
  for (int i = 0; i < n; ++i) {
    const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) continue;
    bool checked = false;
    if (state & MF_POPUP) {
      // A sub-popup runs the update of its first command, without greying.
      HMENU sub = GetSubMenu(popup, i);
      const UINT first = sub && GetMenuItemCount(sub) > 0 ? GetMenuItemID(sub, 0) : static_cast<UINT>(-1);
      if (first != static_cast<UINT>(-1) && first != 0) OnUpdateCommand(first, checked);
      continue;
    }
    const UINT id = GetMenuItemID(popup, i);
    const bool handled = OnUpdateCommand(id, checked);
    if (id >= 0xF000) continue;
    CheckMenuItem(popup, static_cast<UINT>(i), MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(popup, static_cast<UINT>(i), MF_BYPOSITION | (handled ? MF_ENABLED : MF_GRAYED));
  }
}

INT_PTR CModelessMain::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
  bool handled = true;
  const INT_PTR r = OnMessage(msg, wp, lp, handled);
  if (handled) return r;
  switch (msg) {
    case WM_CLOSE:
      CloseAndQuit();
      return TRUE;
    case WM_COMMAND:
      return CModelessDialog::Dispatch(msg, wp, lp);
    case WM_SIZE:
      if (status_) SendMessageA(status_, WM_SIZE, wp, lp);
      return FALSE;
    case WM_MENUSELECT: {
      const UINT item = LOWORD(wp), flags = HIWORD(wp);
      if (flags == kMenuClosed && lp == 0) {
        trackedPrompt_ = ids::kReadyString;
        ShowPrompt(trackedPrompt_);
      } else if (item == 0 || (flags & (MF_SEPARATOR | MF_POPUP | MF_MENUBREAK | MF_MENUBARBREAK))) {
        trackedPrompt_ = 0;
      } else {
        // System commands map to one string each: 0xF060 gives 0xEF00 + 0x60 / 16 = 0xEF06. Other
        // items use their own number.
        trackedPrompt_ = item >= kSystemFirst && item < kSystemEnd ? 0xEF00 + (item - kSystemFirst) / 16 : item;
      }
      return TRUE;
    }
    case WM_ENTERIDLE:
      // The prompt waits until the menu idles, so sweeping over items does not load a string for
      // each.
      if (wp == MSGF_MENU && trackedPrompt_ != shownPrompt_) ShowPrompt(trackedPrompt_);
      return TRUE;
    case WM_SETMESSAGESTRING: {
      const UINT previous = shownPrompt_;
      const std::string text = wp ? LoadText(static_cast<UINT>(wp)) : std::string();
      // The prompt ends at the newline. An empty text leaves the pane as it is, yet its number
      // still counts as shown.
      if (!text.empty()) SetPaneText(0, text.substr(0, text.find('\n')));
      shownPrompt_ = trackedPrompt_ = static_cast<UINT>(wp);
      // A dialog procedure's own return value just says the message was handled; the sender gets
      // this one.
      SetWindowLongPtrA(window_, DWLP_MSGRESULT, previous);
      return TRUE;
    }
    case WM_INITMENUPOPUP:
      // A set high word marks the window's system menu, which is left alone.
      if (!HIWORD(lp)) UpdatePopup(reinterpret_cast<HMENU>(wp));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace vantor::mixer
