/*
 * Runs four modal dialogs of the mixer: choosing a device and its visible lines, naming a saved
 * state, global settings, and the about box. Each is a constant table of controls that
 * RegisterDialogResources registers under the number the matching Run function opens, so
 * registering comes first. Apart from the about box, a Run function builds a state struct on its
 * stack, passes its address to the dialog procedure through WM_INITDIALOG, and copies results back
 * only when the dialog ends with IDOK. The device and state dialogs also store choices in the
 * registry below the given root path.
 */
#include "mixer/panel/dialogs.h"

#include <cstdio>
#include <vector>

#include "mixer/model/mixer_model.h"
#include "mixer/panel/resources.h"
#include "platform/gui/controls.h"
#include "platform/gui/help.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"
#include "platform/win/version.h"

namespace vantor::mixer {
namespace {

using namespace ids;

constexpr int kHelpButton = 57670;
// The radio ids are consecutive: destination i has kFirstRadio + i, so nine destinations, 0 to 8,
// can be offered.
constexpr int kDeviceCombo = 1001, kFirstRadio = 1010, kLastRadio = 1018, kLineList = 1030;
// The name edit of state s is kNameEdit + s. States 0 and 1 have none, so the ids in use are 802
// to 807.
constexpr int kNameEdit = 800, kMuteSelect = 2007, kAutoSave = 2009, kDecibelBox = 2010, kOnTopBox = 2011;
constexpr int kLimitEdit = 2012, kLimitSpin = 2013;
constexpr int kProduct = 2014, kLegal = 2015, kVersion = 2017;

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD kRadio = kChildStyle | BS_AUTORADIOBUTTON;

// The destination radios are wide enough for a destination's full name ("Recording Control").
const DialogItemTemplate kDevicesItems[] = {
    {-1, "STATIC", "Mixer device:", kChildStyle, 7, 7, 60, 8},
    {kDeviceCombo, "COMBOBOX", "", kChildStyle | CBS_DROPDOWNLIST | WS_TABSTOP, 7, 17, 250, 60},
    {-1, "BUTTON", "Adjust volume for", kChildStyle | BS_GROUPBOX, 7, 35, 250, 48},
    {kFirstRadio, "BUTTON", "Volume Control", kRadio | WS_GROUP, 12, 45, 78, 10},
    {kFirstRadio + 1, "BUTTON", "Recording Control", kRadio, 12, 57, 78, 10},
    {kFirstRadio + 2, "BUTTON", "AC97 Codec", kRadio, 12, 69, 78, 10},
    {kFirstRadio + 3, "BUTTON", "", kRadio, 94, 45, 78, 10},
    {kFirstRadio + 4, "BUTTON", "", kRadio, 94, 57, 78, 10},
    {kFirstRadio + 5, "BUTTON", "", kRadio, 94, 69, 78, 10},
    {kFirstRadio + 6, "BUTTON", "", kRadio, 176, 45, 78, 10},
    {kFirstRadio + 7, "BUTTON", "", kRadio, 176, 57, 78, 10},
    {kFirstRadio + 8, "BUTTON", "", kRadio, 176, 69, 78, 10},
    {-1, "STATIC", "Show the following volume controls:", kChildStyle, 7, 88, 150, 8},
    {kLineList, "LISTBOX", "", kChildStyle | LBS_NOTIFY | LBS_CHECKLIST | WS_VSCROLL | WS_TABSTOP, 7, 98, 250, 70},
    {IDOK, "BUTTON", "OK", kChildStyle | BS_DEFPUSHBUTTON | WS_TABSTOP, 263, 7, 50, 14},
    {IDCANCEL, "BUTTON", "Cancel", kChildStyle | WS_TABSTOP, 263, 24, 50, 14},
    {kHelpButton, "BUTTON", "Help", kChildStyle | WS_TABSTOP, 263, 41, 50, 14},
};
const DialogTemplate kDevicesDialog = {"Devices", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 320, 175,
                                       kDevicesItems, static_cast<int>(std::size(kDevicesItems))};

// Radio kStateFirst + k stands for state k, so the slots captioned 1 to 6 are states 2 to 7; slot
// 3 is state 4, with the edit kNameEdit + 4 beside it.
const DialogItemTemplate kSaveStateItems[] = {
    {-1, "BUTTON", "Save State As...", kChildStyle | BS_GROUPBOX, 7, 7, 150, 120},
    {kStateFirst, "BUTTON", "Recording", kRadio | WS_GROUP, 13, 18, 60, 10},
    {kStateFirst + 1, "BUTTON", "Playback", kRadio, 13, 30, 60, 10},
    {kStateFirst + 2, "BUTTON", "1", kRadio, 13, 44, 20, 10},
    {kNameEdit + 2, "EDIT", "", kChildStyle | ES_AUTOHSCROLL | WS_TABSTOP, 36, 43, 115, 12},
    {kStateFirst + 3, "BUTTON", "2", kRadio, 13, 58, 20, 10},
    {kNameEdit + 3, "EDIT", "", kChildStyle | ES_AUTOHSCROLL | WS_TABSTOP, 36, 57, 115, 12},
    {kStateFirst + 4, "BUTTON", "3", kRadio, 13, 72, 20, 10},
    {kNameEdit + 4, "EDIT", "", kChildStyle | ES_AUTOHSCROLL | WS_TABSTOP, 36, 71, 115, 12},
    {kStateFirst + 5, "BUTTON", "4", kRadio, 13, 86, 20, 10},
    {kNameEdit + 5, "EDIT", "", kChildStyle | ES_AUTOHSCROLL | WS_TABSTOP, 36, 85, 115, 12},
    {kStateFirst + 6, "BUTTON", "5", kRadio, 13, 100, 20, 10},
    {kNameEdit + 6, "EDIT", "", kChildStyle | ES_AUTOHSCROLL | WS_TABSTOP, 36, 99, 115, 12},
    {kStateFirst + 7, "BUTTON", "6", kRadio, 13, 114, 20, 10},
    {kNameEdit + 7, "EDIT", "", kChildStyle | ES_AUTOHSCROLL | WS_TABSTOP, 36, 113, 115, 12},
    {kMuteSelect, "BUTTON", "Save Mute/Select controls only", kChildStyle | BS_AUTOCHECKBOX | WS_TABSTOP, 7, 132, 150, 10},
    {IDOK, "BUTTON", "OK", kChildStyle | BS_DEFPUSHBUTTON | WS_TABSTOP, 165, 7, 50, 14},
    {IDCANCEL, "BUTTON", "Cancel", kChildStyle | WS_TABSTOP, 165, 24, 50, 14},
    {kHelpButton, "BUTTON", "Help", kChildStyle | WS_TABSTOP, 165, 41, 50, 14},
};
const DialogTemplate kSaveStateDialog = {"Save State", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 222, 148,
                                         kSaveStateItems, static_cast<int>(std::size(kSaveStateItems))};

// The spin control has to follow the limit edit directly: UDS_AUTOBUDDY pairs it with the control
// before it in the window order, and UDS_SETBUDDYINT writes its number there.
const DialogItemTemplate kSettingsItems[] = {
    {-1, "BUTTON", "Global Settings", kChildStyle | BS_GROUPBOX, 7, 7, 150, 80},
    {kMuteSelect, "BUTTON", "Save Mute/Select controls only", kChildStyle | BS_AUTOCHECKBOX | WS_TABSTOP, 13, 18, 140, 10},
    {kAutoSave, "BUTTON", "Auto save state when restore", kChildStyle | BS_AUTOCHECKBOX | WS_TABSTOP, 13, 31, 140, 10},
    {kOnTopBox, "BUTTON", "Always on top", kChildStyle | BS_AUTOCHECKBOX | WS_TABSTOP, 13, 44, 140, 10},
    {kDecibelBox, "BUTTON", "Show Volume in dB", kChildStyle | BS_AUTOCHECKBOX | WS_TABSTOP, 13, 57, 90, 10},
    {kLimitEdit, "EDIT", "", kChildStyle | ES_RIGHT | WS_TABSTOP, 105, 56, 30, 12},
    {kLimitSpin, UPDOWN_CLASSA, "", kChildStyle | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 135, 56, 11, 12},
    {IDOK, "BUTTON", "OK", kChildStyle | BS_DEFPUSHBUTTON | WS_TABSTOP, 165, 7, 50, 14},
    {IDCANCEL, "BUTTON", "Cancel", kChildStyle | WS_TABSTOP, 165, 24, 50, 14},
    {kHelpButton, "BUTTON", "Help", kChildStyle | WS_TABSTOP, 165, 41, 50, 14},
};
const DialogTemplate kSettingsDialog = {"Settings", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 222, 94,
                                        kSettingsItems, static_cast<int>(std::size(kSettingsItems))};

const DialogItemTemplate kAboutItems[] = {
    {-1, "STATIC", "#128", kChildStyle | SS_ICON, 10, 10, 20, 20},
    {kProduct, "STATIC", "Zumtone Volume Control", kChildStyle | SS_CENTER, 35, 10, 150, 8},
    {kVersion, "STATIC", "Version: 1.0", kChildStyle | SS_CENTER, 35, 22, 150, 8},
    {kLegal, "STATIC", "Copyright (C) Korvane", kChildStyle | SS_CENTER, 35, 34, 150, 8},
    {IDOK, "BUTTON", "Ok", kChildStyle | BS_DEFPUSHBUTTON | WS_TABSTOP, 80, 50, 50, 14},
};
const DialogTemplate kAboutDialog = {"About", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 195, 70,
                                     kAboutItems, static_cast<int>(std::size(kAboutItems))};

std::string HelpFile() {
  char path[1024]{};
  // The call fills path before the string is built, and its result is the length; a failure
  // returns 0 and gives an empty string.
  std::string p(path, GetModuleFileNameA(nullptr, path, sizeof path));
  const auto dot = p.rfind('.');
  if (dot != std::string::npos && dot > p.rfind('/')) p.resize(dot);
  return p + ".hlp";
}

// Cancel, and Help at the dialog's own context number.
void CancelOrHelp(HWND h, int id, int context) {
  // Esc and the close box also arrive as IDCANCEL, so they end the dialog here too. Other ids have
  // no effect.
  if (id == IDCANCEL) EndDialog(h, IDCANCEL);
  else if (id == kHelpButton) WinHelpA(h, HelpFile().c_str(), HELP_CONTEXT, static_cast<ULONG_PTR>(context));
}

// Gives the state struct of a dialog. WM_INITDIALOG brings its address in lp, and it is kept in
// DWLP_USER for later messages. A dialog gets some messages, such as WM_SETFONT, before that; the
// result is then null and the procedures return FALSE.
template <class T>
T* StateOf(HWND h, UINT msg, LPARAM lp) {
  if (msg == WM_INITDIALOG) SetWindowLongPtrA(h, DWLP_USER, lp);
  return reinterpret_cast<T*>(GetWindowLongPtrA(h, DWLP_USER));
}

// The mixer calls accept a device number in place of an open handle, so no mixer is opened here.
HMIXEROBJ ById(UINT device) { return reinterpret_cast<HMIXEROBJ>(static_cast<std::uintptr_t>(device)); }

// ---- Devices ------------------------------------------------------------------

struct CDevicesDlg {
  std::string root;
  // device is the mixer number, not the combo position; the two differ once a device is skipped.
  int device = 0, destination = 0;
  // One combo entry per readable device: its number and capabilities.
  std::vector<std::pair<UINT, MIXERCAPSA>> entries;
  struct Row {
    std::string name;
    bool checked;
  };
  std::vector<Row> rows;
  // Registry section of the rows now shown, device name and destination name joined; FillLines
  // sets it and Ok writes to it.
  std::string section;
  // Set when the current destination has a mux or mixer control; LineQualifies reads it for the
  // source lines that follow.
  bool selector = false;

  // The combo is unsorted, so its position is also the index in entries. With nothing selected
  // CB_GETCURSEL gives a negative value, the result is null and number stays untouched. The
  // pointer stays valid because entries grows only in Init.
  const MIXERCAPSA* Selected(HWND h, UINT& number) {
    const LRESULT at = SendDlgItemMessageA(h, kDeviceCombo, CB_GETCURSEL, 0, 0);
    if (at < 0 || static_cast<std::size_t>(at) >= entries.size()) return nullptr;
    number = entries[static_cast<std::size_t>(at)].first;
    return &entries[static_cast<std::size_t>(at)].second;
  }

  // Decides whether a line gets a row. The destination must be asked first, since its call resets
  // and sets selector for the sources. A volume or mute control qualifies either kind of line. A
  // source with no controls at all qualifies only if the destination can select or mix sources; a
  // destination with none does not.
  bool LineQualifies(UINT number, const MIXERLINEA& line, bool destinationLine) {
    if (destinationLine) selector = false;
    if (line.cControls == 0) return !destinationLine && selector;
    std::vector<MIXERCONTROLA> list(line.cControls);
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    lc.cControls = line.cControls;
    lc.cbmxctrl = sizeof(MIXERCONTROLA);
    lc.pamxctrl = list.data();
    if (mixerGetLineControlsA(ById(number), &lc, MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR) return false;
    bool qualifies = false;
    for (const auto& c : list) {
      const bool volumeOrMute = c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE || c.dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME;
      // A source is settled by its first match, but a destination's list is read to the end, as a
      // mux or mixer control may come after the volume.
      if (!destinationLine && volumeOrMute) return true;
      if (volumeOrMute) qualifies = true;
      if (destinationLine &&
          (c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX || c.dwControlType == MIXERCONTROL_CONTROLTYPE_MIXER))
        selector = true;
    }
    return qualifies;
  }

  void ShowRows(HWND h) {
    SendDlgItemMessageA(h, kLineList, LB_RESETCONTENT, 0, 0);
    for (const auto& r : rows) {
      // The list box is unsorted too, so a string's position equals the row's index, which Toggle
      // relies on.
      const LRESULT at = SendDlgItemMessageA(h, kLineList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.name.c_str()));
      SendDlgItemMessageA(h, kLineList, CLB_SETCHECK, static_cast<WPARAM>(at), r.checked ? BST_CHECKED : BST_UNCHECKED);
    }
  }

  void FillDestinations(HWND h) {
    UINT number = 0;
    const MIXERCAPSA* caps = Selected(h, number);
    if (!caps) return;
    // Keeps the chosen destination within the new device: 2 on a device with two destinations
    // becomes 1.
    if (static_cast<DWORD>(destination) >= caps->cDestinations) destination = static_cast<int>(caps->cDestinations) - 1;
    int i = 0;
    for (; i <= kLastRadio - kFirstRadio && static_cast<DWORD>(i) < caps->cDestinations; ++i) {
      MIXERLINEA line{};
      line.cbStruct = sizeof line;
      line.dwDestination = static_cast<DWORD>(i);
      HWND radio = GetDlgItem(h, kFirstRadio + i);
      // A destination that cannot be read loses its radio but keeps its number, so later radios
      // still match theirs.
      if (mixerGetLineInfoA(ById(number), &line, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) {
        ShowWindow(radio, SW_HIDE);
        continue;
      }
      SetWindowTextA(radio, line.szName);
      ShowWindow(radio, SW_SHOW);
      CheckDlgButton(h, kFirstRadio + i, i == destination ? BST_CHECKED : BST_UNCHECKED);
    }
    for (; i <= kLastRadio - kFirstRadio; ++i) ShowWindow(GetDlgItem(h, kFirstRadio + i), SW_HIDE);
  }

  void FillLines(HWND h) {
    // The empty list is shown first, so an early return below does not leave rows of another
    // destination on screen.
    rows.clear();
    ShowRows(h);
    UINT number = 0;
    const MIXERCAPSA* caps = Selected(h, number);
    if (!caps) return;
    if (static_cast<DWORD>(destination) >= caps->cDestinations) destination = static_cast<int>(caps->cDestinations) - 1;
    MIXERLINEA dest{};
    dest.cbStruct = sizeof dest;
    dest.dwDestination = static_cast<DWORD>(destination);
    if (mixerGetLineInfoA(ById(number), &dest, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) return;
    section = std::string(caps->szPname) + "\\" + dest.szName;
    auto add = [&](const MIXERLINEA& line, bool destinationLine) {
      // A line without a stored value starts checked, as the default is 1, and only exactly 1
      // counts as checked. A line that does not qualify is stored as 0 right here, while the list
      // fills, and not on OK.
      if (LineQualifies(number, line, destinationLine))
        rows.push_back({line.szName, ReadProfileInt(root, section, line.szName, 1) == 1});
      else
        WriteProfileInt(root, section, line.szName, 0);
    };
    add(dest, true);
    for (WORD s = 0; s < static_cast<WORD>(dest.cConnections); ++s) {
      MIXERLINEA line{};
      line.cbStruct = sizeof line;
      line.dwDestination = static_cast<DWORD>(destination);
      line.dwSource = s;
      // A source that cannot be read is passed over without touching its stored value.
      if (mixerGetLineInfoA(ById(number), &line, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) continue;
      add(line, false);
    }
    ShowRows(h);
  }

  void Init(HWND h) {
    for (UINT n = 0; n < mixerGetNumDevs(); ++n) {
      MIXERCAPSA caps{};
      if (mixerGetDevCapsA(n, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
      entries.push_back({n, caps});
      SendDlgItemMessageA(h, kDeviceCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(caps.szPname));
    }
    // Each entry stands for its own device, also when an earlier device
    // could not be read and has no entry.
    std::size_t at = 0;
    bool found = false;
    // With devices 0 to 2 and device 1 unreadable, entries holds 0 and 2, so device 2 sits at
    // position 1. An unknown device falls back to the first entry.
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (static_cast<int>(entries[k].first) == device) at = k, found = true;
    if (!found) device = entries.empty() ? 0 : static_cast<int>(entries[0].first);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so both fills are called by hand.
    SendDlgItemMessageA(h, kDeviceCombo, CB_SETCURSEL, at, 0);
    FillDestinations(h);
    FillLines(h);
  }

  // A row clicked toggles its check; the last checked row stays checked.
  void Toggle(HWND h) {
    const LRESULT at = SendDlgItemMessageA(h, kLineList, LB_GETCURSEL, 0, 0);
    if (at < 0 || static_cast<std::size_t>(at) >= rows.size()) return;
    rows[static_cast<std::size_t>(at)].checked = !rows[static_cast<std::size_t>(at)].checked;
    bool any = false;
    for (const auto& r : rows) any |= r.checked;
    if (!any) rows[static_cast<std::size_t>(at)].checked = true;
    ShowRows(h);
    // Rebuilding the list dropped the selection; setting it again sends no LBN_SELCHANGE, so
    // Toggle is not entered twice.
    SendDlgItemMessageA(h, kLineList, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }

  void Ok(HWND h) {
    UINT number = 0;
    // Only the rows on screen are stored. Changing the device or destination reads the rows
    // afresh, so checks toggled before the change and not confirmed are gone.
    if (Selected(h, number))
      for (const auto& r : rows) WriteProfileInt(root, section, r.name, r.checked ? 1 : 0);
    EndDialog(h, IDOK);
  }

  static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = StateOf<CDevicesDlg>(h, msg, lp);
    if (!self) return FALSE;
    switch (msg) {
      case WM_INITDIALOG:
        self->Init(h);
        return TRUE;
      case WM_COMMAND: {
        const int id = LOWORD(wp);
        const WORD code = HIWORD(wp);
        if (id == kDeviceCombo && code == CBN_SELCHANGE) {
          UINT number = 0;
          if (self->Selected(h, number)) self->device = static_cast<int>(number);
          self->FillDestinations(h);
          self->FillLines(h);
        } else if (id >= kFirstRadio && id <= kLastRadio && code == BN_CLICKED) {
          self->destination = id - kFirstRadio;
          self->FillLines(h);
        } else if (id == kLineList && code == LBN_SELCHANGE) {
          self->Toggle(h);
        } else if (id == IDOK) {
          self->Ok(h);
        } else {
          CancelOrHelp(h, id, kDevicesTemplate);
        }
        return TRUE;
      }
      case WM_HELP:  // F1: what its Help button gives
        CancelOrHelp(h, kHelpButton, kDevicesTemplate);
        return TRUE;
      default:
        return FALSE;
    }
  }
};

// ---- Save State ---------------------------------------------------------------

struct CSaveStateDlg {
  std::string root;
  int state = 0;
  int muteSelect = 0;
  // names[k] belongs to state k + 2.
  std::string names[6];

  static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = StateOf<CSaveStateDlg>(h, msg, lp);
    if (!self) return FALSE;
    switch (msg) {
      case WM_INITDIALOG:
        // State 0 is selected at first and takes no name, so every edit starts disabled; selecting
        // a slot's radio enables its own.
        for (int k = 0; k < 6; ++k) {
          SendDlgItemMessageA(h, kNameEdit + 2 + k, EM_LIMITTEXT, 64, 0);
          SetDlgItemTextA(h, kNameEdit + 2 + k, self->names[k].c_str());
          EnableWindow(GetDlgItem(h, kNameEdit + 2 + k), FALSE);
        }
        CheckDlgButton(h, kMuteSelect, self->muteSelect ? BST_CHECKED : BST_UNCHECKED);
        CheckRadioButton(h, kStateFirst, kStateFirst + 7, kStateFirst + self->state);
        return TRUE;
      case WM_COMMAND: {
        const int id = LOWORD(wp);
        if (id >= kStateFirst && id <= kStateFirst + 7) {
          // The old edit is disabled before the new one is enabled, so choosing the same slot
          // again leaves its edit enabled.
          if (self->state >= 2) EnableWindow(GetDlgItem(h, kNameEdit + self->state), FALSE);
          self->state = id - kStateFirst;
          if (self->state >= 2) EnableWindow(GetDlgItem(h, kNameEdit + self->state), TRUE);
        } else if (id == IDOK) {
          self->muteSelect = IsDlgButtonChecked(h, kMuteSelect) == BST_CHECKED;
          char text[80]{};
          for (int k = 0; k < 6; ++k) {
            // 65 is the limit of 64 characters set above plus the terminator, which fits text.
            GetDlgItemTextA(h, kNameEdit + 2 + k, text, 65);
            self->names[k] = text;
          }
          if (self->state >= 2) {
            const std::string& name = self->names[self->state - 2];
            // A slot needs a name. The dialog stays open; the fields changed above reach the
            // caller only after a later OK.
            if (name.empty()) {
              MessageBeep(MB_ICONASTERISK);
              return TRUE;
            }
            HKEY key = nullptr;
            const std::string path = self->root + "\\Custom State";
            if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
                ERROR_SUCCESS) {
              char value[16];
              // The value name is the state number: slot 3 is stored under "4", the number
              // RunSaveStateDialog asks for. Names of the other slots are not written.
              std::snprintf(value, sizeof value, "%d", self->state);
              // A REG_SZ length counts the terminator, hence size() + 1.
              RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                             static_cast<DWORD>(name.size() + 1));
              RegCloseKey(key);
            }
          }
          EndDialog(h, IDOK);
        } else {
          CancelOrHelp(h, id, kSaveStateTemplate);
        }
        return TRUE;
      }
      case WM_HELP:  // F1: what its Help button gives
        CancelOrHelp(h, kHelpButton, kSaveStateTemplate);
        return TRUE;
      default:
        return FALSE;
    }
  }
};

// ---- Settings -----------------------------------------------------------------

struct CSettingsDlg {
  SettingsValues values;

  static void EnableLimit(HWND h) {
    // Runs at the start and when the box is clicked, so that the edit and the spin follow it
    // together.
    const BOOL on = IsDlgButtonChecked(h, kDecibelBox) == BST_CHECKED;
    EnableWindow(GetDlgItem(h, kLimitEdit), on);
    EnableWindow(GetDlgItem(h, kLimitSpin), on);
  }

  static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = StateOf<CSettingsDlg>(h, msg, lp);
    if (!self) return FALSE;
    SettingsValues& v = self->values;
    switch (msg) {
      case WM_INITDIALOG:
        CheckDlgButton(h, kAutoSave, v.autoSave ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(h, kDecibelBox, v.dB ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(h, kMuteSelect, v.muteSelectOnly ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(h, kOnTopBox, v.onTop ? BST_CHECKED : BST_UNCHECKED);
        // The range goes low end first, -96 in wParam and -24 in lParam, and matches the check on
        // OK, which is still needed because the edit takes typed text.
        SendDlgItemMessageA(h, kLimitSpin, UDM_SETRANGE32, static_cast<WPARAM>(-96), -24);
        SetDlgItemInt(h, kLimitEdit, static_cast<UINT>(v.dBLimits), TRUE);
        EnableLimit(h);
        return TRUE;
      case WM_COMMAND: {
        const int id = LOWORD(wp);
        if (id == kDecibelBox) {
          EnableLimit(h);
        } else if (id == IDOK) {
          BOOL ok = FALSE;
          const int limit = static_cast<int>(GetDlgItemInt(h, kLimitEdit, &ok, TRUE));
          // Text that is no integer clears ok. The check comes before the first write to v, so a
          // refused OK leaves the values as they were; it applies with the dB box clear too.
          if (!ok || limit < -96 || limit > -24) {
            MessageBoxA(h, "Please enter an integer between -96 and -24.", "Settings", MB_ICONEXCLAMATION);
            return TRUE;
          }
          v.autoSave = IsDlgButtonChecked(h, kAutoSave) == BST_CHECKED;
          v.dB = IsDlgButtonChecked(h, kDecibelBox) == BST_CHECKED;
          v.muteSelectOnly = IsDlgButtonChecked(h, kMuteSelect) == BST_CHECKED;
          v.onTop = IsDlgButtonChecked(h, kOnTopBox) == BST_CHECKED;
          v.dBLimits = limit;
          EndDialog(h, IDOK);
        } else {
          CancelOrHelp(h, id, kSettingsTemplate);
        }
        return TRUE;
      }
      case WM_HELP:  // F1: what its Help button gives
        CancelOrHelp(h, kHelpButton, kSettingsTemplate);
        return TRUE;
      default:
        return FALSE;
    }
  }
};

// ---- About --------------------------------------------------------------------

std::string VersionString(const std::vector<BYTE>& block, const char* name) {
  void* p = nullptr;
  UINT n = 0;
  const std::string key = std::string("\\StringFileInfo\\040904b0\\") + name;
  // Looks only in the 040904b0 string table. The pointer aims into block, so the text is copied
  // out; a missing name gives an empty string.
  return VerQueryValueA(block.data(), key.c_str(), &p, &n) && p ? std::string(static_cast<const char*>(p)) : std::string();
}

INT_PTR CALLBACK AboutProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    char path[1024]{};
    const std::string program(path, GetModuleFileNameA(nullptr, path, sizeof path));
    std::vector<BYTE> block;
    // Without a version block the texts of the template stay.
    if (vantor::win::ReadVersionBlock(program, block)) {
      SetDlgItemTextA(h, kProduct, VersionString(block, "ProductName").c_str());
      std::string version = "Version: " + VersionString(block, "ProductVersion");
      void* p = nullptr;
      UINT n = 0;
      // The root block holds the fixed file information, whose flags add to the text: with both
      // set, product version 1.0 shows as "Version: 1.0 (Beta) Debug".
      if (VerQueryValueA(block.data(), "\\", &p, &n) && p) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
        if (fixed->dwFileFlags & 0x2) version += " (Beta)";  // VS_FF_PRERELEASE
        if (fixed->dwFileFlags & 0x1) version += " Debug";   // VS_FF_DEBUG
      }
      SetDlgItemTextA(h, kVersion, version.c_str());
      SetDlgItemTextA(h, kLegal, VersionString(block, "LegalCopyright").c_str());
    }
    return TRUE;
  }
  // IDCANCEL has no button here but comes from Esc and the close box.
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(h, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// The tables are constants with static lifetime, so the pointers handed over stay valid for the
// whole run.
void RegisterDialogResources() {
  VantorRegisterDialog(PanelInstance(), kDevicesTemplate, &kDevicesDialog);
  VantorRegisterDialog(PanelInstance(), kSaveStateTemplate, &kSaveStateDialog);
  VantorRegisterDialog(PanelInstance(), kSettingsTemplate, &kSettingsDialog);
  VantorRegisterDialog(PanelInstance(), kAboutTemplate, &kAboutDialog);
}

// device and destination give the starting choice and are changed only on OK. They then hold what
// the dialog ended on, which may be a fallback if the given device or destination was not there.
bool RunDevicesDialog(HWND parent, const std::string& root, int& device, int& destination) {
  CDevicesDlg d;
  d.root = root, d.device = device, d.destination = destination;
  if (DialogBoxParamA(PanelInstance(), MAKEINTRESOURCEA(kDevicesTemplate), parent, &CDevicesDlg::Proc,
                      reinterpret_cast<LPARAM>(&d)) != IDOK)
    return false;
  device = d.device, destination = d.destination;
  return true;
}

// state is output only: the dialog opens on state 0 whatever the caller passes, while
// muteSelectOnly goes both ways.
bool RunSaveStateDialog(HWND parent, const std::string& root, int& state, int& muteSelectOnly) {
  CSaveStateDlg d;
  d.root = root, d.muteSelect = muteSelectOnly;
  for (int k = 0; k < 6; ++k) d.names[k] = ReadProfileString(root, "Custom State", std::to_string(k + 2));
  if (DialogBoxParamA(PanelInstance(), MAKEINTRESOURCEA(kSaveStateTemplate), parent, &CSaveStateDlg::Proc,
                      reinterpret_cast<LPARAM>(&d)) != IDOK)
    return false;
  state = d.state, muteSelectOnly = d.muteSelect;
  return true;
}

bool RunSettingsDialog(HWND parent, SettingsValues& values) {
  CSettingsDlg d{values};
  if (DialogBoxParamA(PanelInstance(), MAKEINTRESOURCEA(kSettingsTemplate), parent, &CSettingsDlg::Proc,
                      reinterpret_cast<LPARAM>(&d)) != IDOK)
    return false;
  values = d.values;
  return true;
}

void RunAboutDialog(HWND parent) {
  DialogBoxParamA(PanelInstance(), MAKEINTRESOURCEA(kAboutTemplate), parent, &AboutProc, 0);
}

}  // namespace vantor::mixer
