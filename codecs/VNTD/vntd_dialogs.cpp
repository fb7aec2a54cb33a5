// vntd's dialogs (configure, about), their templates and the string table.
#include <cstring>
#include <iterator>
#include <string>

#include "codecs/common/codec_artwork.h"
#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/VNTD/vntd_codec.h"
#include "codecs/common/codec_entry.h"
#include "codecs/common/dialog_helpers.h"
#include "codecs/common/dialog_lists.h"
#include "codecs/common/yuv_defective.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"

namespace {

// These ids link the template items to the command switch in VntdConfigureDialog. kAdvanced is 3
// because IDOK and IDCANCEL already take 1 and 2 in the same switch.
constexpr int kAdd = 1001, kRemove = 1002, kFastDct = 1003, kDontFilter = 1008, kList = 1014, kEdit = 1015;
constexpr int kBrowse = 1016, kAboutText = 1017, kFieldsOrder = 1018, kAdvanced = 3;
// Must equal the first dimension of FullScreenAppList, since StoreConfigure indexes that array up
// to this count.
constexpr int kSlots = 16;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;

// The caption "#101" names the bitmap that RegisterVntdResources registers under 101. The list box
// has no LBS_SORT style, so names keep the order in which they were added, and that order becomes
// the slot order on OK. The check boxes toggle themselves (BS_AUTOCHECKBOX), so the dialog
// procedure has no case for them and their state is read only on OK.
const DialogItemTemplate kConfigureItems[] = {
    {-1, "STATIC", "#101", kChild | SS_BITMAP, 7, 4, 135, 30},
    {-1, "BUTTON", "Always work in fullscreen mode with following applications:", kChild | BS_GROUPBOX, 7, 38, 200, 100},
    {kList, "LISTBOX", "", kChild | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP, 12, 52, 120, 80},
    {kEdit, "EDIT", "", kChild | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 138, 52, 64, 12},
    {kAdd, "BUTTON", "&Add", kButton, 138, 70, 64, 14},
    {kRemove, "BUTTON", "&Remove", kButton, 138, 88, 64, 14},
    {kBrowse, "BUTTON", "&Browse", kButton, 138, 106, 64, 14},
    {kDontFilter, "BUTTON", "&Don't filter alpha", kCheck, 7, 144, 120, 10},
    {kFastDct, "BUTTON", "Fast encode/decode", kCheck, 7, 158, 120, 10},
    {kFieldsOrder, "BUTTON", "Change fields order", kCheck, 7, 172, 120, 10},
    {IDOK, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 153, 144, 54, 14},
    {IDCANCEL, "BUTTON", "Cancel", kButton, 153, 162, 54, 14},
    {kAdvanced, "BUTTON", "Advanced", kButton, 153, 180, 54, 14},
};
const DialogTemplate kConfigure = {"Vantor Configure", kDialogStyle, 0, 0, 214, 200, kConfigureItems,
                                   static_cast<int>(std::size(kConfigureItems))};

const DialogItemTemplate kAboutItems[] = {
    {-1, "STATIC", "#103", kChild | SS_BITMAP, 7, 4, 135, 30},
    {kAboutText, "STATIC", "", kChild, 7, 38, 226, 120},
    {IDOK, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 93, 164, 54, 14},
};
const DialogTemplate kAbout = {"Vantor About", kDialogStyle, 0, 0, 240, 186, kAboutItems,
                               static_cast<int>(std::size(kAboutItems))};

// The about text is put together from ids 1, 7 and 8. The pointers VntdString hands out lead
// straight to these literals.
const StringResource kStrings[] = {
    {1, "Korvane JPEG + Alpha"},
    {2, "VNTT"},
    {3, "Korvane JPEG"},
    {4, "VNTD"},
    {5, "Korvane Uncompressed"},
    {6, "VNTU"},
    {7, "Driver for video in format VNTT, field-based JPEG with a key (alpha) channel.\n"
        "It compresses and decompresses RGB, RGB with alpha and 4:2:2 YUV video\n"
        "and plays VNTT and captured VNTD video straight on the board.\n"
        "The driver works via the Video For Windows manager with OS Windows 95/98/ME/NT/2k/XP.\n"
        "It is a part of the software suite for the Vantor\u2122 video board.\n"
        "www.korvane.example"},
    {8, "Build"},
};

// LoadStringA returns the number of characters copied and 0 for an id it can't find, which gives
// an empty string here. A text longer than 1023 characters would be cut to fit the buffer with its
// terminator.
std::string LoadText(UINT id) {
  char buffer[1024];
  const int n = LoadStringA(CodecModuleHandle(), id, buffer, sizeof buffer);
  return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// The pointer is the one WM_INITDIALOG stored. The dialog doesn't own the record, and it may be
// null.
BoardFormatCodecState* RecordOf(HWND dialog) {
  return reinterpret_cast<BoardFormatCodecState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Each slot is copied to a local buffer and its last byte forced to 0, so a slot with all 64 bytes
// in use still gives a terminated name of 63 characters. Empty slots are skipped, which closes
// gaps: names in slots 0 and 2 become list items 0 and 1, and OK then stores them in slots 0 and
// 1.
void FillConfigure(HWND dialog, const BoardFormatCodecState* record) {
  const auto& list = VntdGlobals().FullScreenAppList;
  for (const auto& slot : list) {
    char name[64];
    std::memcpy(name, slot, sizeof name);
    name[63] = '\0';
    if (name[0]) SendDlgItemMessageA(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  SendDlgItemMessageA(dialog, kList, LB_SETCURSEL, 0, 0);
  SetDlgItemTextA(dialog, kEdit, "");
  if (!record) return;
  SetCheck(dialog, kFastDct, record->FastDCT);
  SetCheck(dialog, kFieldsOrder, record->ChangeFieldsOrder);
  // The box is worded as a negation, so it is inverted both here and in StoreConfigure:
  // FiltrateAlpha 1 shows as a cleared box.
  SetCheck(dialog, kDontFilter, !record->FiltrateAlpha);
}

// The switches go to the library-wide settings first and are then copied to the record, so the
// edited instance and instances created later agree. The record's fourCC, quality and reserved
// byte stay as they were.
void StoreConfigure(HWND dialog, BoardFormatCodecState* record) {
  BoardFormatCodecGlobals& g = VntdGlobals();
  g.FiltrateAlpha = GetCheck(dialog, kDontFilter) ? 0 : 1;
  g.FastDCT = GetCheck(dialog, kFastDct) ? 1 : 0;
  g.ChangeFieldsOrder = GetCheck(dialog, kFieldsOrder) ? 1 : 0;
  if (record) {
    record->FiltrateAlpha = g.FiltrateAlpha;
    record->FastDCT = g.FastDCT;
    record->ChangeFieldsOrder = g.ChangeFieldsOrder;
  }
  const int items = ListCount(dialog, kList);
  // Runs over all sixteen slots, not just the listed names, so that removed names disappear: with
  // three items, slots 0 to 2 are filled and 3 to 15 are zeroed. Items past the sixteenth are not
  // stored.
  for (int i = 0; i < kSlots; ++i) {
    std::memset(g.FullScreenAppList[i], 0, sizeof g.FullScreenAppList[i]);
    // Copies at most 63 characters into a slot that was just zeroed, so byte 63 stays 0 and the
    // name is terminated at any length.
    if (i < items) std::strncpy(g.FullScreenAppList[i], ListItemText(dialog, kList, i).c_str(), 63);
  }
}

}  // namespace

// Has to run before either dialog is opened or LoadText is called, because those find their
// templates and strings by module and id. The band numbers 101 and 103 must match the "#101" and
// "#103" captions in the templates.
void RegisterVntdResources(HINSTANCE module) {
  vantor::codecs::RegisterCodecBand(module, 101, "VANTOR", "JPEG + ALPHA BOARD CODEC", 0x6A2C8C);
  vantor::codecs::RegisterCodecBand(module, 103, "VANTOR", "VIDEO BOARD FORMATS", 0x3A3F8C);
  VantorRegisterDialog(module, kVntdConfigureDialog, &kConfigure);
  VantorRegisterDialog(module, kVntdAboutDialog, &kAbout);
  VantorRegisterStrings(module, kStrings, static_cast<int>(std::size(kStrings)));
}

// Searches the table directly instead of going through LoadStringA, so it works before the
// resources are registered. The result is static text that the caller must not free.
const char* VntdString(UINT id) {
  for (const auto& s : kStrings)
    if (s.id == id) return s.text;
  return "";
}

// Add, Remove and Browse change only the controls; the settings and the record are written on OK
// alone, so Cancel drops those edits by simply closing. FALSE leaves a message to the dialog
// manager's default handling.
INT_PTR VntdConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Kept for the IDOK case, whose WM_COMMAND message doesn't carry the record.
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    // 63 characters plus the terminator fill a 64-byte slot exactly.
    SendDlgItemMessageA(dialog, kEdit, EM_LIMITTEXT, 63, 0);
    FillConfigure(dialog, reinterpret_cast<const BoardFormatCodecState*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // Only the control id is examined. Notifications from the edit and list boxes match no case and
  // end in the FALSE below.
  switch (LOWORD(wParam)) {
    case kAdd: {
      char text[64] = {};
      GetDlgItemTextA(dialog, kEdit, text, sizeof text);
      StripPath(text);
      // Tested after StripPath, so a text that is empty once its path is gone adds nothing.
      if (text[0]) AddUniqueItem(dialog, kList, text);
      SetDlgItemTextA(dialog, kEdit, "");
      return TRUE;
    }
    case kRemove:
      RemoveSelectedItem(dialog, kList);
      return TRUE;
    // Only fills the edit box; the name enters the list when Add is pressed. If no name is chosen,
    // the edit box keeps its text.
    case kBrowse: {
      char name[64] = {};
      if (ChooseApplicationName(dialog, name)) {
        StripPath(name);
        SetDlgItemTextA(dialog, kEdit, name);
      }
      return TRUE;
    }
    case kAdvanced:
      ShowYuvDefectiveAppsDialog(dialog);
      return TRUE;
    // StoreConfigure must come before SaveGlobals, which takes no arguments and saves the
    // library-wide settings as they then stand. The value given to EndDialog becomes the result of
    // RunVntdConfigure.
    case IDOK:
      StoreConfigure(dialog, RecordOf(dialog));
      BoardFormatCodec::SaveGlobals();
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

// The shared helper handles the messages, and the lambda supplies the text for the kAboutText
// control. The build buffer starts empty and the call's result is not looked at: if nothing was
// written, the last line reads "Build: not available."
INT_PTR VntdAboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return AboutDialogMessage(dialog, message, wParam, lParam, kAboutText, [](LPARAM) {
    char build[1024] = "";
    GetModuleSpecialBuild(CodecModuleHandle(), build, sizeof build);
    return LoadText(1) + "\n\n" + LoadText(7) + "\n\n" + LoadText(8) + ": " +
           (build[0] ? std::string(build) : std::string("not available."));
  });
}

// Modal, so the record has to stay alive only until this returns. The result is what the dialog
// procedure passed to EndDialog.
LRESULT RunVntdConfigure(HWND parent, BoardFormatCodecState* record) {
  return DialogBoxParamA(CodecModuleHandle(), MAKEINTRESOURCEA(kVntdConfigureDialog), parent, VntdConfigureDialog,
                         reinterpret_cast<LPARAM>(record));
}

// The dialog's own result is dropped; the caller gets ICERR_OK however the dialog was closed.
LRESULT RunVntdAbout(HWND parent) {
  DialogBoxParamA(CodecModuleHandle(), MAKEINTRESOURCEA(kVntdAboutDialog), parent, VntdAboutDialog, 0);
  return ICERR_OK;
}

// One record for the whole process. Its fourCC and quality (8000 at first) persist between calls,
// while the three switches are copied again from the library-wide settings on each call, which
// also overwrites them for anyone still holding an earlier reference.
BoardFormatCodecState& VntdGlobalRecord() {
  static BoardFormatCodecState record{vntd::kFourCCVntt, 8000, 1, 0, 1, 1};
  const BoardFormatCodecGlobals& g = VntdGlobals();
  record.FiltrateAlpha = g.FiltrateAlpha;
  record.ChangeFieldsOrder = g.ChangeFieldsOrder;
  record.FastDCT = g.FastDCT;
  return record;
}
