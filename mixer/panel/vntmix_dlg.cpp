/*
 * Drives the mixer panel: it lays the model's lines out as columns of controls and carries values
 * between those controls and the system mixer. RefreshPanel rebuilds the columns and stores a
 * mixer control's number in the user data of the window that operates it. From then on, user input
 * looks that number up with FindControl and writes the device, while change messages look it up
 * and update the windows. The destination line has to be set up before the sources, because its
 * selector can take over their select boxes. A held application lock turns closing into hiding.
 */
#include "mixer/panel/vntmix_dlg.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "mixer/model/control_values.h"
#include "mixer/panel/dialogs.h"
#include "mixer/panel/resources.h"
#include "platform/gui/help.h"
#include "platform/win/module.h"
#include "platform/win/system.h"

namespace vantor::mixer {
namespace {

using namespace ids;

// While this is above zero, CanClose hides the panel instead of letting it close.
std::atomic<int> gAppLocks{0};

// The positions matter: SetupDestination changes the icons of entry 0 and RefreshPanel those of
// entry 6, both by index.
constexpr int kToolIds[7] = {kPlayRecord, kSettings, kSaveState, kHelp, kExit, kDevices, kDecibels};
constexpr int kMaxMenuDevices = 30;
constexpr int kSelectIconSize = 18;

bool IsSwitch(DWORD type) { return type == MIXERCONTROL_CONTROLTYPE_MUTE || type == MIXERCONTROL_CONTROLTYPE_ONOFF; }
bool IsSelector(DWORD type) { return type == MIXERCONTROL_CONTROLTYPE_MUX || type == MIXERCONTROL_CONTROLTYPE_MIXER; }

// The tooltip suffix of a switch: a set mute means the line is not selected.
const char* SwitchSuffix(DWORD type, LONG value) {
  // A mute works the other way round: value 0 means the line is heard and reads as selected, while
  // an on/off switch is selected when nonzero.
  const bool selected = type == MIXERCONTROL_CONTROLTYPE_MUTE ? value == 0 : value != 0;
  return selected ? " (Now Selected)" : " (Now Unselected)";
}
const char* SelectSuffix(LONG value) { return value ? " (Now Selected)" : " (Now Unselected)"; }

std::string ProgramHelpFile() {
  char path[1024]{};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p(path, n);
  const auto slash = p.rfind('/');
  const auto dot = p.rfind('.');
  // The dot counts as an extension just when it follows the last slash: "/opt/mixer.exe" becomes
  // "/opt/mixer.hlp", while "/opt/a.b/mixer" keeps its whole path and gains ".hlp".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  return p + ".hlp";
}

// An unbound window holds -1, which becomes 0xFFFFFFFF here and is then looked up like any other
// control number.
DWORD UserData(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWLP_USERDATA)); }
bool Bound(HWND h) { return GetWindowLongPtrA(h, GWLP_USERDATA) != -1; }

}  // namespace

void AppLock() { ++gAppLocks; }
void AppUnlock() {
  // An unlock at zero changes nothing, so a surplus unlock does not cancel a later lock.
  if (gAppLocks > 0) --gAppLocks;
}
int AppLockCount() { return gAppLocks; }

CVntMixDlg::CVntMixDlg(std::string registryRoot) : CMixerModel(std::move(registryRoot)) {
  // Must precede LoadIconA, which finds the icon among the registered resources.
  RegisterPanelResources();
  panelIcon = LoadIconA(PanelInstance(), MAKEINTRESOURCEA(kPanelIcon));
}

CVntMixDlg::~CVntMixDlg() {
  // Without this, destroying the window would reach PostNcDestroy and delete the object a second
  // time. The window goes here, not in a base destructor, because its last messages still call
  // this class's OnMessage and may use the icons freed below.
  SetAutoDelete(false);
  if (Handle()) DestroyWindow(Handle());
  if (panelIcon) DestroyIcon(panelIcon);
  if (thumbIcon) DestroyIcon(thumbIcon);
}

// Reports success when the dialog exists and the mixer is ready. With no usable mixer the user is
// told first, unless the panel is to stay hidden, and the dialog is still created. Both the handle
// and `ready` are read after Create, since OnInitDialog runs inside it.
bool CVntMixDlg::CreatePanel() {
  if (!ready && !hidden) {
    const std::string text = LoadText(kNoMixerString);
    MessageBoxA(nullptr, text.c_str(), "Zumdex", MB_ICONERROR);
  }
  const bool created = Create(kPanelTemplate, {kIndicatorSeparator, kIndicatorDestination, kIndicatorState});
  return created && Handle() && ready;
}

// ---- initial step and refresh -------------------------------------------------

BOOL CVntMixDlg::OnInitDialog() {
  InitStatusBar();
  const std::string about = LoadText(kAboutString);
  if (HMENU sys = GetSystemMenu(Handle(), FALSE)) {
    if (!about.empty()) {
      AppendMenuA(sys, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(sys, MF_STRING, kSysAbout, about.c_str());
    }
    EnableMenuItem(sys, SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(sys, SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
  }
  SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(panelIcon));
  SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(panelIcon));
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  if (!(version.dwMajorVersion >= 5 && version.dwMinorVersion >= 1))
    thumbIcon = static_cast<HICON>(LoadImageA(PanelInstance(), MAKEINTRESOURCEA(kThumbIcon), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  // The set records which controls are known to the tooltip window, so a new tooltip window has to
  // start with an empty one.
  columnTools_.clear();
  columnTooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, "", WS_POPUP, 0, 0, 0, 0, Handle(), nullptr, nullptr, nullptr);
  if (columnTooltip) SendMessageA(columnTooltip, TTM_ACTIVATE, TRUE, 0);
  // The buttons are taken over before the first refresh gives them icons.
  for (int k = 0; k < 7; ++k) toolButtons[static_cast<std::size_t>(k)].SubclassDlgItem(kToolIds[k], Handle());
  for (int s = 0; s < 8; ++s) stateButtons[static_cast<std::size_t>(s)].SubclassDlgItem(kStateFirst + s, Handle());
  // When the mixer cannot be opened, setup stops here and the quit message ends the program's
  // loop. The select boxes are then not taken over, so code that uses them has to check their
  // handles.
  if (!Open(Handle())) {
    PostQuitMessage(0);
    return FALSE;
  }
  if (hidden) ShowWindow(Handle(), SW_HIDE);
  for (int i = 0; i < kMaxColumns; ++i) selectBoxes[static_cast<std::size_t>(i)].SubclassDlgItem(kSelectBox + i, Handle());
  RefreshPanel(true);
  // Posted, not sent, so the topmost state is applied after the dialog has finished its creation.
  PostMessageA(Handle(), kApplyOnTop, 0, 0);
  // Bright and muted icon for each tool. The play/record and decibel buttons are absent because
  // theirs depend on the current state and are set by SetupDestination and RefreshPanel.
  const std::pair<int, std::pair<int, int>> toolIcons[] = {
      {kSettings, {415, 222}}, {kSaveState, {402, 224}}, {kHelp, {172, 223}}, {kExit, {171, 226}}, {kDevices, {416, 221}}};
  for (const auto& [id, icons] : toolIcons)
    for (int k = 0; k < 7; ++k)
      if (kToolIds[k] == id) toolButtons[static_cast<std::size_t>(k)].SetIcons(icons.first, icons.second, 24, 20);
  for (int s = 0; s < 8; ++s) stateButtons[static_cast<std::size_t>(s)].SetIcons(195 + s, 211 + s, 24, 21);
  stateButtons[0].SetTooltipText("Record state");
  stateButtons[1].SetTooltipText("Playback state");
  SetStateTooltips();
  for (int k = 0; k < 7; ++k) toolButtons[static_cast<std::size_t>(k)].SetTooltipFromString(static_cast<UINT>(kToolIds[k]));
  RefreshPanel(true);
  PostMessageA(Handle(), kApplyOnTop, 0, 0);
  RECT desk{}, wr{};
  GetWindowRect(GetDesktopWindow(), &desk);
  GetWindowRect(Handle(), &wr);
  const int w = wr.right - wr.left, h = wr.bottom - wr.top;
  // Centres the window on the desktop: 400 pixels on a 1920 wide desktop start at (1920 - 400) / 2
  // = 760. The zero size is ignored because of SWP_NOSIZE.
  SetWindowPos(Handle(), nullptr, desk.left + (desk.right - desk.left - w) / 2, desk.top + (desk.bottom - desk.top - h) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CVntMixDlg::SetStateTooltips() {
  // States 0 and 1 have fixed tooltips, so just the custom ones are renewed. This runs again after
  // a save, when a name may have changed.
  for (int s = 2; s <= 7; ++s) {
    const std::string name = StateName(s);
    stateButtons[static_cast<std::size_t>(s)].SetTooltipText(name.empty() ? "No saved State" : name);
  }
}

// Rebuilds the whole panel from the model; call it after the device, the destination, the units or
// the settings change. First the select boxes are unbound, then the visible lines claim columns
// from left to right, and what is left over is hidden. `initial` also gives the select boxes their
// icons and leaves the window's z-order alone.
void CVntMixDlg::RefreshPanel(bool initial) {
  const bool db = dB != 0;
  toolButtons[6].SetIcons(db ? 209 : 207, db ? 210 : 208, 24, 20);
  for (auto& box : selectBoxes) {
    if (!box.Handle()) continue;
    if (initial) box.SetIcons(157, 156, 229, 227, kSelectIconSize, kSelectIconSize);
    EnableWindow(box.Handle(), FALSE);
    ShowWindow(box.Handle(), SW_HIDE);
    // Drops the old binding, so FindControl refuses a switch of the previous layout until
    // SetupMute or SetupSelect binds the box again.
    SetWindowLongPtrA(box.Handle(), GWLP_USERDATA, -1);
  }
  const std::string title =
      Device >= 0 && static_cast<std::size_t>(Device) < devices.size() && devices[static_cast<std::size_t>(Device)]
          ? devices[static_cast<std::size_t>(Device)]->szPname
          : "";
  // Cleared before the loop; SetupSelect sets it again if this destination has a readable
  // selector.
  selectMode = false;
  std::string status;
  int j = 0;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    // `lines` and `controls` run in parallel: entry li of one belongs to entry li of the other.
    const LineRecord& line = *lines[li];
    if (li == 0) {
      status = line.line.szName;
      SetupDestination(line, *controls[li]);
    }
    // The column number counts visible lines alone, and FindControl counts in the same way; change
    // both together. Visible lines beyond the last column are not shown.
    if (line.visible && j < kMaxColumns) {
      SetupColumnFrame(j);
      SetupColumnControls(j, line, *controls[li]);
      ++j;
    }
  }
  visibleColumns = j;
  for (int k = j; k < kMaxColumns; ++k) HideColumn(k);
  SetWindowTextA(Handle(), title.c_str());
  SetPaneText(1, status);
  OnStateChanged();
  ResizeToColumns();
  LONG ex = GetWindowLongA(Handle(), GWL_EXSTYLE);
  ex = OnTop ? (ex | static_cast<LONG>(WS_EX_TOPMOST)) : (ex & ~static_cast<LONG>(WS_EX_TOPMOST));
  SetWindowLongA(Handle(), GWL_EXSTYLE, ex);
  // On the first pass the z-order is left to the posted kApplyOnTop message. SWP_SHOWWINDOW would
  // bring a hidden panel back, hence the check.
  if (!initial) {
    if (!hidden) SetWindowPos(Handle(), OnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(Handle());
  }
}

void CVntMixDlg::SetupDestination(const LineRecord& line, const ControlList& list) {
  const DWORD type = line.line.dwComponentType;
  // 0 is playback through speakers, 1 is recording or line output, 2 is anything else. The
  // play/record command uses it to choose the side to switch to.
  destinationKind = type == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS ? 0
                    : (type == MIXERLINE_COMPONENTTYPE_DST_WAVEIN || type == MIXERLINE_COMPONENTTYPE_DST_LINE) ? 1
                                                                                                                : 2;
  toolButtons[0].SetIcons(destinationKind == 0 ? 417 : 173, destinationKind == 0 ? 219 : 220, 24, 20);
  // The loop ends with the first selector that can be read, since SetupSelect then sets
  // selectMode. If reading one fails, the next is tried.
  for (DWORD c = 0; c < list.header.cControls && !selectMode; ++c)
    if (IsSelector(list.controls[c].dwControlType)) SetupSelect(list.controls[c]);
}

// Shows column j with neutral ranges and positions, still disabled. SetupVolume enables the parts
// for which the line really has a volume control, so a line without one keeps a grey column.
void CVntMixDlg::SetupColumnFrame(int j) {
  ShowWindow(Item(kGroupBox + j), SW_SHOW);
  // The low word is the minimum and the high word the maximum. A trackbar position of 100 is the
  // centre, so the balance is the position minus 100, from -100 to 100.
  SendItem(kBalanceSlider + j, TBM_SETRANGE, TRUE, (200 << 16) | 0);
  SendItem(kBalanceSlider + j, TBM_CLEARTICS, FALSE, 0);
  SendItem(kBalanceSlider + j, TBM_SETTIC, 0, 100);
  SendItem(kBalanceSlider + j, TBM_SETPOS, TRUE, 100);
  SendItem(kBalanceSpin + j, UDM_SETRANGE32, static_cast<WPARAM>(-100), 100);
  SendItem(kBalanceSpin + j, UDM_SETPOS32, 0, 0);
  for (int id : {kBalanceSlider, kBalanceSpin, kBalanceEdit}) {
    ShowWindow(Item(id + j), SW_SHOW);
    EnableWindow(Item(id + j), FALSE);
  }
  const bool db = dB != 0;
  const int slider = kVolumeSlider + j;
  // dBLimits is the lower end of the scale and must be negative for this range to run upwards. The
  // up-down uses the same range directly, while the slider is mirrored; see ShowVolume.
  SendItem(slider, TBM_SETRANGEMIN, FALSE, db ? dBLimits : 0);
  SendItem(slider, TBM_SETRANGEMAX, TRUE, db ? 0 : 100);
  // With a limit of -60 the ticks are -60 / -10 = 6 dB apart; in percent they are 10 apart.
  SendItem(slider, TBM_SETTICFREQ, static_cast<WPARAM>(db ? dBLimits / -10 : 10), 0);
  SendItem(slider, TBM_SETPAGESIZE, 0, db ? 6 : 10);
  SendItem(slider, TBM_SETLINESIZE, 0, 1);
  SendItem(slider, TBM_SETPOS, TRUE, db ? dBLimits - 6 : 50);
  SendItem(kVolumeSpin + j, UDM_SETRANGE32, static_cast<WPARAM>(db ? dBLimits : 0), db ? 0 : 100);
  SendItem(kVolumeSpin + j, UDM_SETPOS32, 0, db ? -6 : 50);
  SetDlgItemTextA(Handle(), kUnitLabel + j, db ? "dB" : "%");
  ShowWindow(Item(slider), SW_SHOW);
  EnableWindow(Item(slider), FALSE);
  // Marks the slider as free, because SetupVolume skips a column whose slider is already bound.
  SetWindowLongPtrA(Item(slider), GWLP_USERDATA, -1);
  for (int id : {kVolumeSpin, kVolumeEdit}) {
    ShowWindow(Item(id + j), SW_SHOW);
    EnableWindow(Item(id + j), FALSE);
  }
}

void CVntMixDlg::SetColumnTip(int id, const std::string& text) {
  if (!columnTooltip) return;
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = Handle();
  // With TTF_IDISHWND the tool is identified by the control's window, not by its number.
  ti.uId = reinterpret_cast<UINT_PTR>(Item(id));
  ti.lpszText = const_cast<LPSTR>(text.c_str());
  // A control that already has a tool only gets the new text.
  if (columnTools_.insert(id).second) SendMessageA(columnTooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageA(columnTooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}

// Labels column j and hands the line's controls to the windows that can show them. Types without a
// case have no place in a column and are skipped.
void CVntMixDlg::SetupColumnControls(int j, const LineRecord& line, const ControlList& list) {
  SetDlgItemTextA(Handle(), kGroupBox + j, line.line.szShortName);
  for (int id : {kGroupBox, kBalanceSlider, kBalanceEdit, kVolumeEdit, kVolumeSlider}) SetColumnTip(id + j, line.line.szName);
  // Every line but the first is a source of the destination.
  const bool source = &line != lines.front().get();
  bool haveSwitch = false;
  for (DWORD c = 0; c < list.header.cControls; ++c) {
    const MIXERCONTROLA& control = list.controls[c];
    switch (control.dwControlType) {
      case MIXERCONTROL_CONTROLTYPE_ONOFF:
        // There is one box per column. An on/off switch takes it when no switch came before, while
        // a mute takes it in either order, so a line with both ends up with its mute. When a
        // selector is active, the sources' boxes belong to it and their own switches are left out.
        if (haveSwitch || (source && selectMode)) break;
        SetupMute(j, line, control);
        haveSwitch = true;
        break;
      case MIXERCONTROL_CONTROLTYPE_MUTE:
        if (source && selectMode) break;
        SetupMute(j, line, control);
        haveSwitch = true;
        break;
      case MIXERCONTROL_CONTROLTYPE_VOLUME:
        SetupVolume(j, line, control);
        break;
      default:
        break;
    }
  }
}

// Just hides the windows; their numbers, texts and positions stay until the column is set up
// again.
void CVntMixDlg::HideColumn(int j) {
  for (int id : {kGroupBox, kBalanceSlider, kBalanceSpin, kBalanceEdit, kVolumeSlider, kVolumeSpin, kVolumeEdit, kSelectBox})
    ShowWindow(Item(id + j), SW_HIDE);
}

void CVntMixDlg::ResizeToColumns() {
  RECT wr{};
  GetWindowRect(Handle(), &wr);
  int right = 0;
  // Without columns the panel keeps its tool and state columns only (there
  // is no last group box to measure).
  HWND last = visibleColumns > 0 ? Item(kGroupBox - 1 + visibleColumns) : Item(kGroupBox);
  if (last) {
    RECT r{};
    GetWindowRect(last, &r);
    POINT p{visibleColumns > 0 ? r.right : r.left, r.top};
    ScreenToClient(Handle(), &p);
    right = p.x;
  }
  // The edge is measured in client coordinates and 10 pixels are added for the margin. The height
  // is kept, so the room made for the status bar survives.
  MoveWindow(Handle(), wr.left, wr.top, right + 10, wr.bottom - wr.top, TRUE);
  // The pane edges depend on the client width, so they are computed again after the move.
  RepositionBars();
}

// Says whether the panel may really close. While a lock is held it hides the window and sets
// `hidden`, which also keeps later refreshes from showing it again.
bool CVntMixDlg::CanClose() {
  if (AppLockCount() == 0) return true;
  ShowWindow(Handle(), SW_HIDE);
  hidden = true;
  return false;
}

// Replaces the base's plain DestroyWindow, so Enter respects the locks and also ends the message
// loop.
void CVntMixDlg::OnOK() {
  if (!CanClose()) return;
  CloseAndQuit();
}

// The same path for Escape.
void CVntMixDlg::OnCancel() {
  if (!CanClose()) return;
  CloseAndQuit();
}

void CVntMixDlg::OnStateChanged() {
  if (!Handle()) return;
  const int s = currentState;
  if (s >= 2 && s <= 7) {
    const std::string name = StateName(s);
    // A custom state without a name leaves the pane's text unchanged.
    if (!name.empty()) SetPaneText(2, name);
    return;
  }
  // State -1 means that no saved state is in effect; other values outside 0 to 7 clear the pane.
  SetPaneText(2, s == -1 ? "Normal" : s == 0 ? "Record state" : s == 1 ? "Playback state" : "");
}

void CVntMixDlg::ApplyOnTop() {
  // The style bit alone does not move a window, so SetWindowPos changes the order as well. A
  // hidden panel just gets the bit, because the call would also show it.
  LONG ex = GetWindowLongA(Handle(), GWL_EXSTYLE);
  ex = OnTop ? (ex | static_cast<LONG>(WS_EX_TOPMOST)) : (ex & ~static_cast<LONG>(WS_EX_TOPMOST));
  SetWindowLongA(Handle(), GWL_EXSTYLE, ex);
  if (!hidden) SetWindowPos(Handle(), OnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

// ---- messages and commands ----------------------------------------------------

INT_PTR CVntMixDlg::OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
  // A case that returns has dealt with the message; one that breaks falls to the end, where
  // clearing `handled` lets the base class go on with it.
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_CONTEXTMENU:
      // The casts to short keep the sign: coordinates can be negative on a screen to the left of
      // the main one, and (-1, -1) marks a menu opened by keyboard.
      OnContextMenu(static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lp))),
                    static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lp))));
      return TRUE;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off. That is
      // why the About item's number must be a multiple of 16.
      if ((wp & 0xFFF0) == kSysAbout) {
        RunAboutDialog(Handle());
        return TRUE;
      }
      break;
    case WM_DESTROY:
      WinHelpA(Handle(), ProgramHelpFile().c_str(), HELP_QUIT, 0);
      break;
    case WM_HELP:  // F1 on the panel (or in a window of it that has no help of its own): the program's help
      OnCommand(kHelp);
      return TRUE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(panelIcon);
    case WM_CLOSE:
      // With auto-delete on, the object may be gone after CloseAndQuit, so nothing but the return
      // may follow.
      if (CanClose()) CloseAndQuit();
      return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A true result means the scroll was dropped and ends here; otherwise the message also gets
      // the default handling.
      if (OnScroll(msg, reinterpret_cast<HWND>(lp))) return TRUE;
      break;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (hdr->code == NM_CUSTOMDRAW && hdr->idFrom >= kVolumeSlider && hdr->idFrom < kVolumeSlider + kMaxColumns) {
        SetWindowLongPtrA(Handle(), DWLP_MSGRESULT, OnCustomDraw(hdr));
        return TRUE;
      }
      if (hdr->code == UDN_DELTAPOS && hdr->idFrom >= kVolumeSpin && hdr->idFrom < kVolumeSpin + kMaxColumns) {
        // A result of 0 allows the up-down to make its step.
        SetWindowLongPtrA(Handle(), DWLP_MSGRESULT, 0);
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      // Buttons that were not taken over have no object and keep the default handling.
      if (CButtonBase* b = CButtonBase::FromHandle(item->hwndItem)) {
        b->DrawItem(*item);
        return TRUE;
      }
      break;
    }
    case MM_MIXM_CONTROL_CHANGE: {
      // The message carries the number of the changed mixer control. The result tells the sender
      // whether the panel shows that control.
      const BOOL r = OnControlChange(static_cast<DWORD>(lp)) ? 1 : 0;
      SetWindowLongPtrA(Handle(), DWLP_MSGRESULT, r);
      return r;
    }
    case kApplyOnTop:
      ApplyOnTop();
      SetWindowLongPtrA(Handle(), DWLP_MSGRESULT, 1);
      return 1;
    case WM_COMMAND:
      if (OnCommand(LOWORD(wp))) return TRUE;
      break;
    default:
      break;
  }
  handled = false;
  return FALSE;
}

// True means that the command has a handler, which UpdatePopup uses to enable the item. The check
// mark is set for the two options that can be switched from the menu.
bool CVntMixDlg::OnUpdateCommand(UINT id, bool& checked) {
  if (id == static_cast<UINT>(kDecibels)) checked = dB != 0;
  if (id == static_cast<UINT>(kOnTop)) checked = OnTop != 0;
  switch (id) {
    case kDevices: case kSettings: case kPlayRecord: case kDecibels: case kOnTop: case kSaveState: case kAbout:
    case kHelp: case kExit: case kNoAction:
      return true;
    default:
      return id >= static_cast<UINT>(kDeviceFirst) && id <= static_cast<UINT>(kDeviceLast);
  }
}

void CVntMixDlg::OnContextMenu(int x, int y) {
  // Opened by keyboard, the menu has no pointer position and appears near the panel's top left
  // corner.
  if (x == -1 && y == -1) {
    POINT p{5, 5};
    ClientToScreen(Handle(), &p);
    x = p.x, y = p.y;
  }
  HMENU menu = LoadMenuA(PanelInstance(), MAKEINTRESOURCEA(kContextMenu));
  if (!menu) return;
  HMENU popup = GetSubMenu(menu, 0);
  if (HMENU list = popup ? GetSubMenu(popup, 0) : nullptr) {
    // The placeholder has to go before the devices are appended, or it would remain at the top of
    // the list.
    RemoveMenu(list, 0, MF_BYPOSITION);
    int shown = 0;
    for (std::size_t d = 0; d < devices.size() && shown < kMaxMenuDevices; ++d) {
      // An empty slot is skipped, but its number is not reused: with slot 1 empty, the entries are
      // 500 and 502. OnCommand turns the number straight back into the slot.
      if (!devices[d]) continue;
      AppendMenuA(list, MF_STRING | (static_cast<int>(d) == Device ? MF_CHECKED : MF_UNCHECKED),
                  static_cast<UINT_PTR>(kDeviceFirst + static_cast<int>(d)), devices[d]->szPname);
      ++shown;
    }
  }
  HWND top = GetAncestor(Handle(), 2 /* GA_ROOT */);
  // The choice arrives later as WM_COMMAND, which carries just the number, so the menu can be
  // destroyed right after this call.
  if (popup) TrackPopupMenu(popup, TPM_RIGHTBUTTON, x, y, 0, top ? top : Handle(), nullptr);
  DestroyMenu(menu);
}

// Runs a command from a button, a menu or the code itself. The ranges are tested before the single
// commands. False means unknown here, so that IDOK and IDCANCEL reach the base class and from
// there OnOK and OnCancel.
bool CVntMixDlg::OnCommand(UINT id) {
  if (id >= static_cast<UINT>(kSelectBox) && id < static_cast<UINT>(kSelectBox + kMaxColumns)) {
    OnSelectBox(static_cast<int>(id) - kSelectBox);
    return true;
  }
  if (id >= static_cast<UINT>(kStateFirst) && id <= static_cast<UINT>(kStateFirst + 7)) {
    RestoreState(static_cast<int>(id) - kStateFirst, true);
    return true;
  }
  if (id >= static_cast<UINT>(kDeviceFirst) && id <= static_cast<UINT>(kDeviceLast)) {
    const std::size_t n = id - static_cast<UINT>(kDeviceFirst);
    // A number beyond the device list is accepted but changes nothing.
    if (n < devices.size()) {
      Device = static_cast<int>(n);
      OpenMixer();
      RefreshPanel(false);
    }
    return true;
  }
  switch (id) {
    case kDevices: {
      // The dialog works on copies, so Cancel leaves the current device and destination as they
      // are.
      int device = Device, destination = Destination;
      if (RunDevicesDialog(Handle(), RegistryRoot(), device, destination)) {
        Device = device, Destination = destination;
        OpenMixer();
        RefreshPanel(false);
      }
      return true;
    }
    case kSettings: {
      // The values are given in the order of the struct's fields; a new field has to be added here
      // and in the assignment below.
      SettingsValues v{AutoSave, dB, MuteSelectOnly, OnTop, dBLimits};
      if (RunSettingsDialog(Handle(), v)) {
        AutoSave = v.autoSave, dB = v.dB, MuteSelectOnly = v.muteSelectOnly, OnTop = v.onTop, dBLimits = v.dBLimits;
        RefreshPanel(false);
      }
      return true;
    }
    case kPlayRecord: {
      const int remembered = Destination;
      // From the speakers this looks for a destination of kind 1, from any other for kind 0. If
      // the new one does not open, the remembered one is opened again, and the program ends just
      // when that fails as well.
      Destination = FindDestination(static_cast<UINT>(Device), destinationKind == 0 ? 1 : 0);
      if (!OpenMixer()) {
        Destination = remembered;
        if (!OpenMixer()) {
          MessageBoxA(Handle(), "Fatal error: Can not switch to next Destination.", "Zumdex", MB_ICONERROR);
          PostQuitMessage(0);
          return true;
        }
      }
      RefreshPanel(false);
      return true;
    }
    case kDecibels:
      dB = !dB;
      RefreshPanel(false);
      return true;
    case kOnTop:
      OnTop = !OnTop;
      // The topmost state changes no column, so a full refresh is not needed.
      ApplyOnTop();
      return true;
    case kSaveState: {
      int state = 0, muteSelect = MuteSelectOnly;
      if (RunSaveStateDialog(Handle(), RegistryRoot(), state, muteSelect)) {
        if (!SaveState(state, muteSelect != 0))
          MessageBoxA(Handle(), "Error Saving State", "Vamtor Mixer", MB_ICONERROR);
        // Done even if saving failed, because the dialog itself may have stored a new name.
        SetStateTooltips();
      }
      return true;
    }
    case kAbout:
      RunAboutDialog(Handle());
      return true;
    case kHelp:
      WinHelpA(Handle(), ProgramHelpFile().c_str(), HELP_CONTENTS, 0);
      return true;
    // SendMessageA returns after the close is done, and with auto-delete on the object may then be
    // gone. No member may be used between it and the return.
    case kExit:
      // The application's exit: the panel is asked to close.
      SendMessageA(Handle(), WM_CLOSE, 0, 0);
      return true;
    case kNoAction:
      return true;
    default:
      return false;
  }
}

INT_PTR CVntMixDlg::OnCustomDraw(NMHDR* hdr) {
  auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(hdr);
  // Asking for item notifications here is what makes the control report its thumb; without it the
  // next branch would not be reached.
  if (cd->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  // Without a thumb icon the control draws its own thumb.
  if (cd->dwDrawStage == CDDS_ITEMPREPAINT && cd->dwItemSpec == TBCD_THUMB && thumbIcon) {
    const RECT& r = cd->rc;
    // Centres the 32 pixel icon on the thumb, overlapping it when the thumb is smaller: from 10 to
    // 30 it starts at 10 + (20 - 32) / 2 = 4.
    const int x = r.left + (r.right - r.left - 32) / 2, y = r.top + (r.bottom - r.top - 32) / 2;
    const bool live = IsWindowEnabled(hdr->hwndFrom) && IsWindowVisible(hdr->hwndFrom);
    DrawStateA(cd->hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(thumbIcon), 0, x, y, 32, 32,
               DST_ICON | (live ? DSS_NORMAL : DSS_DISABLED));
    return CDRF_SKIPDEFAULT;
  }
  return CDRF_DODEFAULT;
}

// ---- control values -------------------------------------------------------------

bool CVntMixDlg::ReadValues(const MIXERCONTROLA& control, DWORD channels, DWORD items, std::vector<LONG>& values) {
  // Plain values use items 0 and need one slot per channel, lists need one per item: two channels
  // with 0 items give 2 slots, one channel with 4 items gives 4. The vector has this size even
  // when the read fails.
  values.assign(static_cast<std::size_t>(channels) * std::max<DWORD>(items, 1), 0);
  return Details(control, channels, items, values, false);
}

// The caller must supply the full number of values, channels times items or one per channel when
// items is 0, because the API reads them through a raw pointer.
bool CVntMixDlg::WriteValues(const MIXERCONTROLA& control, DWORD channels, DWORD items, std::vector<LONG>& values) {
  return Details(control, channels, items, values, true);
}

bool CVntMixDlg::Details(const MIXERCONTROLA& control, DWORD channels, DWORD items, std::vector<LONG>& values,
                         bool write) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = control.dwControlID;
  d.cChannels = channels;
  d.cMultipleItems = items;
  // Volume, switch and selection values are all 32 bits wide, so one LONG buffer serves every type
  // used here.
  d.cbDetails = sizeof(LONG);
  d.paDetails = values.data();
  // The API takes a general object handle; the HMIXER flag tells it that this one is an open
  // mixer.
  auto* object = reinterpret_cast<HMIXEROBJ>(mixer);
  const MMRESULT r = write ? mixerSetControlDetails(object, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)
                           : mixerGetControlDetailsA(object, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
  return r == MMSYSERR_NOERROR;
}

bool CVntMixDlg::ReadTexts(const MIXERCONTROLA& control, std::vector<MIXERCONTROLDETAILS_LISTTEXTA>& texts) {
  // At least one entry is allocated so that the buffer pointer is valid; the list is cut back to
  // the real count after the call.
  texts.assign(std::max<DWORD>(control.cMultipleItems, 1), MIXERCONTROLDETAILS_LISTTEXTA{});
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = control.dwControlID;
  d.cChannels = 1;
  d.cMultipleItems = control.cMultipleItems;
  d.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXTA);
  d.paDetails = texts.data();
  const bool ok = mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(mixer), &d,
                                          MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT) == MMSYSERR_NOERROR;
  texts.resize(control.cMultipleItems);
  return ok;
}

// Finds the column, line and control behind a control number, or nothing if the panel does not
// show it. The returned pointer leads into the model's lists, so it must not be kept across
// OpenMixer.
std::optional<CVntMixDlg::Found> CVntMixDlg::FindControl(DWORD controlId) {
  int column = 0;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const ControlList& list = *controls[li];
    if (lines[li]->visible) {
      for (DWORD c = 0; c < list.header.cControls; ++c) {
        const MIXERCONTROLA& control = list.controls[c];
        if (control.dwControlID != controlId) continue;
        // A line may have a switch that did not get the box, because a mute or the selector took
        // it. Such a switch is refused, so its changes do not alter a box that stands for
        // something else.
        if (IsSwitch(control.dwControlType) && column < kMaxColumns &&
            UserData(selectBoxes[static_cast<std::size_t>(column)].Handle()) != controlId)
          return std::nullopt;
        return Found{column, li, &control};
      }
      ++column;
    } else if (li == 0) {
      // A destination without a column still has its selector, since that drives the sources'
      // boxes. It is reported as column 0, as it would be if the line were visible; its other
      // controls have no window.
      for (DWORD c = 0; c < list.header.cControls; ++c) {
        const MIXERCONTROLA& control = list.controls[c];
        if (control.dwControlID != controlId) continue;
        if (IsSelector(control.dwControlType)) return Found{0, 0, &control};
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// Returns an index into `lines`, not a column. An unknown line and a hidden one both give -1.
int CVntMixDlg::FindVisibleLine(DWORD lineId) {
  for (std::size_t li = 0; li < lines.size(); ++li)
    if (lines[li]->line.dwLineID == lineId) return lines[li]->visible ? static_cast<int>(li) : -1;
  return -1;
}

void CVntMixDlg::ShowVolume(int column, const MIXERCONTROLA& control, DWORD value, bool stereo) {
  int slider = 0, spin = 0;
  if (dB) {
    // A vertical trackbar has its lowest value at the top, so the slider is mirrored and the
    // up-down is not. With a limit of -60, a level of -20 dB gives slider -60 + 20 = -40.
    const int d = ToDecibels(value, control.Bounds.dwMinimum, control.Bounds.dwMaximum, dBLimits);
    slider = dBLimits - d, spin = d;
  } else {
    const int p = PercentOf(value, control.Bounds.dwMaximum - control.Bounds.dwMinimum, stereo);
    // Likewise 70 percent puts the slider at 30 and the up-down at 70.
    slider = 100 - p, spin = p;
  }
  SendItem(kVolumeSlider + column, TBM_SETPOS, TRUE, slider);
  SendItem(kVolumeSpin + column, UDM_SETPOS32, 0, spin);
}

void CVntMixDlg::SetupVolume(int column, const LineRecord& line, const MIXERCONTROLA& control) {
  // The first volume control of a line that can be read gets the column; later ones are ignored.
  if (Bound(Item(kVolumeSlider + column))) return;
  std::vector<LONG> v;
  const DWORD channels = line.line.cChannels;
  // A line without channels or with an unreadable value leaves the column disabled and unbound.
  if (channels == 0 || !ReadValues(control, channels, 0, v)) return;
  for (int id : {kVolumeSlider, kVolumeSpin, kVolumeEdit}) EnableWindow(Item(id + column), TRUE);
  // Both sliders carry the number because OnScroll looks it up on the slider of the pair that was
  // moved.
  SetWindowLongPtrA(Item(kVolumeSlider + column), GWLP_USERDATA, control.dwControlID);
  SetWindowLongPtrA(Item(kBalanceSlider + column), GWLP_USERDATA, control.dwControlID);
  if (channels == 1) {
    for (int id : {kBalanceSlider, kBalanceSpin, kBalanceEdit}) EnableWindow(Item(id + column), FALSE);
    ShowVolume(column, control, static_cast<DWORD>(v[0]), false);
  } else if (channels == 2) {
    for (int id : {kBalanceSlider, kBalanceSpin, kBalanceEdit}) EnableWindow(Item(id + column), TRUE);
    const DWORD l = static_cast<DWORD>(v[0]), r = static_cast<DWORD>(v[1]);
    // The louder channel counts as the volume, and the difference between the two becomes the
    // balance.
    ShowVolume(column, control, std::max(l, r), true);
    const int b = SetupBalance(l, r, control.Bounds.dwMinimum);
    // The slider is shifted by 100: a balance of -25 is position 75, while the up-down shows -25
    // itself.
    SendItem(kBalanceSlider + column, TBM_SETPOS, TRUE, 100 + b);
    SendItem(kBalanceSpin + column, UDM_SETPOS32, 0, b);
  }
}

void CVntMixDlg::SetSelectIcons(CHoverButton& box, DWORD type) {
  // The lamps are green for destination 0 and red for any other.
  const int a = Destination == 0 ? 157 : 158, c = Destination == 0 ? 229 : 228;
  // A set mute means silence, so its state 1 gets the dark lamp and state 0 the lit one; for the
  // other types it is the reverse.
  if (type == MIXERCONTROL_CONTROLTYPE_MUTE) box.SetIcons(a, 156, c, 227, kSelectIconSize, kSelectIconSize);
  else box.SetIcons(156, a, 227, c, kSelectIconSize, kSelectIconSize);
}

void CVntMixDlg::SetupMute(int column, const LineRecord& line, const MIXERCONTROLA& control) {
  std::vector<LONG> v;
  // If the value cannot be read, the box stays hidden and unbound, as RefreshPanel left it.
  if (!ReadValues(control, 1, 0, v)) return;
  CHoverButton& box = selectBoxes[static_cast<std::size_t>(column)];
  if (!box.Handle()) return;
  EnableWindow(box.Handle(), TRUE);
  box.SetTooltipText(std::string("Select ") + line.line.szName + SwitchSuffix(control.dwControlType, v[0]));
  SetSelectIcons(box, control.dwControlType);
  // With this binding FindControl accepts the switch, both for clicks and for change messages.
  SetWindowLongPtrA(box.Handle(), GWLP_USERDATA, control.dwControlID);
  box.SetState(v[0] ? 1 : 0);
  ShowWindow(box.Handle(), SW_SHOW);
}

// The select boxes of the selector's items whose lines have a column; a
// set-up also binds, enables and shows them.
void CVntMixDlg::UpdateSelectItems(const MIXERCONTROLA& control, const std::vector<LONG>& values,
                                   const std::vector<MIXERCONTROLDETAILS_LISTTEXTA>& texts, bool setup) {
  for (std::size_t k = 0; k < texts.size() && k < values.size(); ++k) {
    // A list entry's first parameter is the number of the source line it stands for, which leads
    // from the entry to a column.
    const int li = FindVisibleLine(texts[k].dwParam1);
    if (li < 0) continue;
    const int column = lines[static_cast<std::size_t>(li)]->column;
    if (column < 0 || column >= kMaxColumns) continue;
    CHoverButton& box = selectBoxes[static_cast<std::size_t>(column)];
    if (!box.Handle()) continue;
    // Outside a set-up the box is already bound and visible, so its text and state are all that
    // change.
    if (setup) EnableWindow(box.Handle(), TRUE);
    box.SetTooltipText(std::string("Select ") + texts[k].szName + SelectSuffix(values[k]));
    if (setup) {
      SetSelectIcons(box, control.dwControlType);
      SetWindowLongPtrA(box.Handle(), GWLP_USERDATA, control.dwControlID);
    }
    box.SetState(values[k] != 0);
    if (setup) ShowWindow(box.Handle(), SW_SHOW);
  }
}

void CVntMixDlg::SetupSelect(const MIXERCONTROLA& control) {
  std::vector<LONG> values;
  std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts;
  if (!ReadValues(control, 1, control.cMultipleItems, values) || !ReadTexts(control, texts)) return;
  UpdateSelectItems(control, values, texts, true);
  // Set last and just on success: if the selector cannot be read, the sources keep their own
  // switches.
  selectMode = true;
}

// Turns a move of a slider or up-down into a write to the mixer. Volume and balance are always
// written together, so whichever was moved, the other one is read from its control. The sibling
// controls are not moved here; they follow in UpdateVolume when the change message arrives.
bool CVntMixDlg::OnScroll(UINT msg, HWND control) {
  const int id = GetDlgCtrlID(control);
  // The cast restores the sign from the low 16 bits: -6 is read as 0xFFFA and becomes -6 again.
  auto spinPos = [this](int spinId) { return static_cast<short>(SendItem(spinId, UDM_GETPOS32) & 0xFFFF); };
  auto sliderPos = [this](int sliderId) { return static_cast<int>(SendItem(sliderId, TBM_GETPOS)); };
  const bool db = dB != 0;
  int i = -1, amount = 0, balance = 0, deadZone = 0;
  HWND bound = nullptr;
  if (msg == WM_VSCROLL && id >= kVolumeSlider && id < kVolumeSlider + kMaxColumns) {
    i = id - kVolumeSlider;
    bound = Item(kVolumeSlider + i);
    // In decibels the mirrored position is turned back into a level: with a limit of -60, position
    // -40 gives -20. In percent the raw position is passed on, with 0 at the top.
    amount = db ? dBLimits - sliderPos(kVolumeSlider + i) : sliderPos(kVolumeSlider + i);
    balance = sliderPos(kBalanceSlider + i) - 100;
  } else if (msg == WM_VSCROLL && id >= kVolumeSpin && id < kVolumeSpin + kMaxColumns) {
    i = id - kVolumeSpin;
    bound = Item(kVolumeSlider + i);
    // The up-down counts upwards, so in percent it is converted to a slider position: 70 becomes
    // 30.
    amount = db ? spinPos(kVolumeSpin + i) : 100 - spinPos(kVolumeSpin + i);
    balance = sliderPos(kBalanceSlider + i) - 100;
  } else if (msg == WM_VSCROLL && id >= kBalanceSpin && id < kBalanceSpin + kMaxColumns) {
    i = id - kBalanceSpin;
    bound = Item(kBalanceSlider + i);
    amount = db ? dBLimits - sliderPos(kVolumeSlider + i) : sliderPos(kVolumeSlider + i);
    balance = spinPos(kBalanceSpin + i);
  } else if (msg == WM_HSCROLL && id >= kBalanceSlider && id < kBalanceSlider + kMaxColumns) {
    i = id - kBalanceSlider;
    bound = Item(kBalanceSlider + i);
    amount = db ? spinPos(kVolumeSpin + i) : 100 - spinPos(kVolumeSpin + i);
    balance = sliderPos(kBalanceSlider + i) - 100;
    // Just the balance slider passes a dead zone on to VolumeValues; the balance up-down passes 0,
    // so its single steps count.
    deadZone = 5;
  } else {
    return false;
  }
  // An unbound slider yields a number that no control is expected to have, and the move is
  // dropped.
  const auto found = FindControl(UserData(bound));
  if (!found || found->column != i) return true;  // dropped
  if (dB)
    SetVolumeDecibels(i, found->line, *found->control, amount, balance, deadZone);
  else
    SetVolumePercent(i, found->line, *found->control, amount, balance, deadZone);
  return false;
}

void CVntMixDlg::SetVolumePercent(int column, std::size_t line, const MIXERCONTROLA& control, int position, int balance,
                                  int deadZone) {
  // `position` is the mirrored slider position, not the percentage: 0 is the loudest.
  const DWORD range = control.Bounds.dwMaximum - control.Bounds.dwMinimum;
  WriteVolume(column, line, control, PercentSliderValue(range, position), balance, deadZone, false);
}

void CVntMixDlg::SetVolumeDecibels(int column, std::size_t line, const MIXERCONTROLA& control, int decibels, int balance,
                                   int deadZone) {
  const DWORD u =
      static_cast<DWORD>(FromDecibels(decibels, control.Bounds.dwMinimum, control.Bounds.dwMaximum, dBLimits));
  WriteVolume(column, line, control, u, balance, deadZone, true);
}

// The common end of both scales. It spreads the volume over the line's channels according to the
// balance and writes one value per channel.
void CVntMixDlg::WriteVolume(int, std::size_t line, const MIXERCONTROLA& control, DWORD u, int balance, int deadZone,
                             bool decibels) {
  const DWORD channels = lines[line]->line.cChannels;
  const std::vector<DWORD> out = VolumeValues(u, channels, balance, deadZone, decibels);
  if (out.empty()) return;  // only one- and two-channel lines are written
  std::vector<LONG> values(out.begin(), out.end());
  WriteValues(control, channels, 0, values);
}

void CVntMixDlg::SetSwitch(const MIXERCONTROLA& control, LONG state) {
  // One channel is written, matching the single channel that SetupMute and UpdateMute read.
  std::vector<LONG> v{state};
  WriteValues(control, 1, 0, v);
}

// Handles a click on column i's box. The box changes at once, then the mixer control bound to it
// decides what is written: a line's own switch, or the destination's selector with i naming the
// source.
void CVntMixDlg::OnSelectBox(int i) {
  CHoverButton& box = selectBoxes[static_cast<std::size_t>(i)];
  const int state = box.GetState() ? 0 : 1;
  box.SetState(state);
  const auto found = FindControl(UserData(box.Handle()));
  if (!found) return;
  const MIXERCONTROLA& control = *found->control;
  // A switch must belong to the clicked column, whereas a selector is always found at column 0,
  // wherever the click was.
  if (IsSwitch(control.dwControlType) && found->column == i) {
    box.SetTooltipText(std::string("Select ") + lines[found->line]->line.szName + SwitchSuffix(control.dwControlType, state));
    SetSwitch(control, state);
  } else if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX && found->column == 0) {
    SelectSource(i, control);
  } else if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MIXER && found->column == 0) {
    ToggleSource(i, control);
  }
}

// A MUX keeps exactly the clicked source selected; a MIXER toggles it only.
void CVntMixDlg::SelectSource(int i, const MIXERCONTROLA& control) { ChooseSource(i, control, false); }
// The item list is read again at each click, so the source is matched to its entry by line and not
// by position.
void CVntMixDlg::ToggleSource(int i, const MIXERCONTROLA& control) { ChooseSource(i, control, true); }

void CVntMixDlg::ChooseSource(int i, const MIXERCONTROLA& control, bool toggle) {
  std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts;
  if (!ReadTexts(control, texts)) return;
  // For a MUX these zeros are the starting point, and the clicked source alone becomes 1: clicking
  // the second of three gives {0, 1, 0}. For a MIXER the current values replace them, so {1, 0, 1}
  // becomes {1, 1, 1}.
  std::vector<LONG> values(std::max<std::size_t>(texts.size(), 1), 0);
  if (toggle && !ReadValues(control, 1, control.cMultipleItems, values)) return;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const int li = FindVisibleLine(texts[k].dwParam1);
    // An entry whose line is hidden never matches. A MUX therefore clears it, while a MIXER writes
    // it back unchanged.
    const bool mine = li >= 0 && lines[static_cast<std::size_t>(li)]->column == i;
    if (!toggle) values[k] = mine ? 1 : 0;
    else if (mine) values[k] = values[k] ? 0 : 1;
  }
  // The boxes are set from the new values before the write, which for a MUX also clears the
  // previously selected one.
  UpdateSelectItems(control, values, texts, false);
  WriteValues(control, 1, control.cMultipleItems, values);
}

// Brings the windows up to date after a control changed, whether through this panel or another
// program. The value is read from the mixer again, since the message carries just the number.
// False means the panel does not show the control.
bool CVntMixDlg::OnControlChange(DWORD controlId) {
  const auto found = FindControl(controlId);
  if (!found) return false;
  const MIXERCONTROLA& control = *found->control;
  const DWORD type = control.dwControlType;
  if (IsSwitch(type))
    UpdateMute(found->column, found->line, control);
  else if (type == MIXERCONTROL_CONTROLTYPE_VOLUME)
    UpdateVolume(found->column, found->line, control);
  else if (IsSelector(type))
    UpdateSelect(control);
  return true;
}

void CVntMixDlg::UpdateMute(int column, std::size_t line, const MIXERCONTROLA& control) {
  std::vector<LONG> v;
  // FindControl also counts visible lines beyond the last column, so the index is checked before
  // the array is used.
  if (!ReadValues(control, 1, 0, v) || column >= kMaxColumns) return;
  CHoverButton& box = selectBoxes[static_cast<std::size_t>(column)];
  box.SetTooltipText(std::string("Select ") + lines[line]->line.szName + SwitchSuffix(control.dwControlType, v[0]));
  box.SetState(v[0] ? 1 : 0);
}

void CVntMixDlg::UpdateVolume(int column, std::size_t line, const MIXERCONTROLA& control) {
  const DWORD channels = lines[line]->line.cChannels;
  std::vector<LONG> v;
  if (channels == 0 || !ReadValues(control, channels, 0, v)) return;
  if (channels == 1) {
    ShowVolume(column, control, static_cast<DWORD>(v[0]), false);
  } else if (channels == 2) {
    const DWORD l = static_cast<DWORD>(v[0]), r = static_cast<DWORD>(v[1]);
    ShowVolume(column, control, std::max(l, r), true);
    int b = 0;
    // The balance controls move just when NotifiedBalance yields a value; otherwise they keep the
    // position the user gave them.
    if (NotifiedBalance(l, r, control.Bounds.dwMinimum, b)) {
      SendItem(kBalanceSlider + column, TBM_SETPOS, TRUE, 100 + b);
      SendItem(kBalanceSpin + column, UDM_SETPOS32, 0, b);
    }
  }
  InvalidateRect(Item(kVolumeSlider + column), nullptr, TRUE);
}

void CVntMixDlg::UpdateSelect(const MIXERCONTROLA& control) {
  std::vector<LONG> values;
  std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts;
  // Both the values and the entries are needed to match states to columns, so if either read fails
  // the boxes stay as they are.
  if (ReadValues(control, 1, control.cMultipleItems, values) && ReadTexts(control, texts))
    UpdateSelectItems(control, values, texts, false);
}

}  // namespace vantor::mixer
