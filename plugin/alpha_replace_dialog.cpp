/*
 * Runs the settings dialog of one effect. Opening it loads the stored mode into AlphaReplaceMode
 * and checks that mode's radio; OK reads the radios back and stores the result, while Cancel
 * reloads the stored mode. The effect handle comes with the opening message and stays in a single
 * variable, so the procedure serves one open dialog at a time.
 */
#include "plugin/alpha_replace_dialog.h"

#include <cstring>

#include "platform/gui/window.h"
#include "plugin/alpha_replace.h"
#include "plugin/host_services.h"

namespace {

Handle dialogEffect = nullptr;  // the effect the open dialog edits

SHORT CheckedMode(HWND dialog) {
  // Stops before the first radio, since blue is also the answer when nothing is checked; radio
  // 1004 gives 3.
  for (int id = kLastModeRadio; id > kFirstModeRadio; --id)
    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) return static_cast<SHORT>(id - kFirstModeRadio);
  return kModeBlue;
}

// Writes the mode into the effect's settings, asking the host for a 2-byte
// handle when the effect has none (or one too short to hold a mode).
void StoreMode(SHORT mode) {
  EffectRecord* record = EffectRecordOf(dialogEffect);
  if (!record) return;
  if (HandleSize(record->settings) < sizeof mode) {
    Handle fresh = HostNewHandle(sizeof mode);
    // Without a usable new handle the record keeps the settings it had.
    if (HandleSize(fresh) < sizeof mode) return;
    record->settings = fresh;
  }
  std::memcpy(*record->settings, &mode, sizeof mode);
}

Handle SettingsOf(Handle effect) {
  const EffectRecord* record = EffectRecordOf(effect);
  return record ? record->settings : nullptr;
}

}  // namespace

void CentreDialog(HWND dialog) {
  RECT area{}, own{};
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (!owner || !GetClientRect(owner, &area))
    area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (!GetWindowRect(dialog, &own)) return;
  const LONG W = area.right - area.left, H = area.bottom - area.top;
  const LONG w = own.right - own.left, h = own.bottom - own.top;
  // Integer arithmetic: 600 high with a 150 high dialog gives 2 * 450 / 6 = 150 from the top.
  SetWindowPos(dialog, nullptr, (W - w) / 2, 2 * (H - h) / 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR AlphaReplaceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      dialogEffect = reinterpret_cast<Handle>(lParam);
      AlphaReplaceMode = LoadAlphaReplaceMode(SettingsOf(dialogEffect));
      CheckDlgButton(dialog, kFirstModeRadio + AlphaReplaceMode, BST_CHECKED);
      SetFocus(GetDlgItem(dialog, kFirstModeRadio));
      CentreDialog(dialog);
      return FALSE;  // the focus is set
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        AlphaReplaceMode = CheckedMode(dialog);
        // The 1 becomes the dialog's result through WM_CLOSE, for OK and Cancel alike.
        SendMessageA(dialog, WM_CLOSE, 0, 1);
        StoreMode(AlphaReplaceMode);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        SendMessageA(dialog, WM_CLOSE, 0, 1);
        AlphaReplaceMode = LoadAlphaReplaceMode(SettingsOf(dialogEffect));
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, static_cast<SHORT>(lParam));
      return TRUE;
    default:
      return FALSE;
  }
}
