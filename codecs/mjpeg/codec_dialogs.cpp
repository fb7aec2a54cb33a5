// kvmj's dialogs (setup, configure, about), their templates and the string table.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "codecs/common/codec_artwork.h"
#include "codecs/common/codec_entry.h"
#include "codecs/common/dialog_helpers.h"
#include "codecs/common/yuv_defective.h"
#include "codecs/mjpeg/mjpeg_codec.h"
#include "platform/gui/commdlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"
#include "platform/win/module.h"

#if __has_include("platform/win/version.h")
#include "platform/win/version.h"
// Runs the codec's setup, configure and about dialogs from code-defined templates and strings.
// RegisterCodecResources ties these to resource ids under the module, and the dialogs are then
// opened by those ids. The configure dialog edits the MjpegCodecGlobals record whose pointer it is
// given: fillConfigure copies the record into the controls and storeConfigure copies them back on
// OK. Setup hands it a copy of the library's record and writes the registry when it closes, while
// MjpegCodec::Configure hands it the codec's own settings.
#define KVMJ_HAVE_VERSION 1
#endif

using namespace kvmj;

namespace {

// These ids link the template items to the cases in the dialog procedures, so an id must stay
// unique within its dialog.
constexpr int kAboutText = 1000, kSetupMjpeg = 1001, kSetupAbout = 1002, kPicture = 1003;
constexpr int kListFourCC = 1004, kEditFourCC = 1005, kAddFourCC = 1006, kRemoveFourCC = 1007;
constexpr int kListHosts = 1008, kEditHost = 1009, kAddHost = 1010, kRemoveHost = 1011, kBrowse = 1012;
constexpr int kAboutButton = 1013, kFieldsOrder = 1014, kAdvanced = 1018;
// Matches the slots that storeConfigure fills in both acceptedFourCC and fullScreenHosts; raising
// it alone would write past those arrays.
constexpr int kMaxItems = 16;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;

const DialogItemTemplate kSetupItems[] = {
    {-1, "STATIC", "Korvane M-JPEG codecs", kChild, 10, 8, 100, 10},
    {-1, "BUTTON", "M-JPEG codecs configure", kChild | BS_GROUPBOX, 7, 22, 106, 40},
    {kSetupMjpeg, "BUTTON", "M-JPEG", kButton, 14, 36, 92, 14},
    {kSetupAbout, "BUTTON", "About", kButton, 7, 70, 50, 14},
    {IDCANCEL, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 63, 70, 50, 14},
};
const DialogTemplate kSetup = {"Configure your M-JPEG", kDialogStyle, 0, 0, 120, 92, kSetupItems,
                               static_cast<int>(std::size(kSetupItems))};

// Items with id -1 are captions and frames that no handler addresses. Neither list box has
// LBS_SORT, so entries keep the order in which they were added, and that order is what gets
// stored.
const DialogItemTemplate kConfigureItems[] = {
    {kPicture, "STATIC", "#105", kChild | SS_BITMAP, 7, 4, 135, 30},
    {-1, "BUTTON", "M-JPEG names", kChild | BS_GROUPBOX, 7, 38, 120, 110},
    {-1, "STATIC", "FCC abbreviation of decompressing types:", kChild, 12, 48, 110, 18},
    {kListFourCC, "LISTBOX", "", kChild | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP, 12, 68, 60, 74},
    {kEditFourCC, "EDIT", "", kChild | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 78, 68, 42, 12},
    {kAddFourCC, "BUTTON", "&Add", kButton, 78, 86, 42, 14},
    {kRemoveFourCC, "BUTTON", "&Remove", kButton, 78, 104, 42, 14},
    {-1, "BUTTON", "Draw Settings", kChild | BS_GROUPBOX, 133, 38, 160, 110},
    {-1, "STATIC", "Always work in fullscreen mode with following applications:", kChild, 138, 48, 150, 18},
    {kListHosts, "LISTBOX", "", kChild | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP, 138, 68, 90, 74},
    {kEditHost, "EDIT", "", kChild | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 234, 68, 54, 12},
    {kAddHost, "BUTTON", "&Add", kButton, 234, 86, 54, 14},
    {kRemoveHost, "BUTTON", "&Remove", kButton, 234, 104, 54, 14},
    {kBrowse, "BUTTON", "&Browse", kButton, 234, 122, 54, 14},
    {kFieldsOrder, "BUTTON", "Change fields order", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 7, 154, 120, 10},
    {kAdvanced, "BUTTON", "Advanced", kButton, 7, 172, 54, 14},
    {kAboutButton, "BUTTON", "About", kButton, 67, 172, 54, 14},
    {IDOK, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 179, 172, 54, 14},
    {IDCANCEL, "BUTTON", "Cancel", kButton, 239, 172, 54, 14},
};
const DialogTemplate kConfigure = {"Configure", kDialogStyle, 0, 0, 300, 194, kConfigureItems,
                                   static_cast<int>(std::size(kConfigureItems))};

const DialogItemTemplate kAboutItems[] = {
    {kAboutText, "STATIC", "", kChild, 7, 7, 226, 150},
    {IDOK, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 119, 164, 54, 14},
    {IDCANCEL, "BUTTON", "Cancel", kButton, 179, 164, 54, 14},
};
const DialogTemplate kAbout = {"About...", kDialogStyle, 0, 0, 240, 186, kAboutItems,
                               static_cast<int>(std::size(kAboutItems))};

#define KVMJ_WEB "www.korvane.example"
// The code below asks for ids 3 to 6 by literal number: 3 and 4 are the two about texts, 5 the
// build label and 6 the configure title. Renumbering an entry means changing those calls too.
const StringResource kStrings[] = {
    {1, "Korvane M-JPEG"},
    {2, "KVMJ (MJPG)"},
    {3, "Driver for video in format M-JPEG.\n\nThis driver decompresses video in format M-JPEG (FOURCC is \"KVMJ\"). "
        "Also it can decompresses video in format M-JPEG, which have other FOURCC (for example \"MJPG\"). Other FOURCC "
        "must be entered in corresponding listbox.\nDriver is compatible with \"Matrox M-JPEG\" codec.\n Driver works "
        "via manager Video For Windows with OS Windows 5/98/ME/NT/2k. \n\n" KVMJ_WEB},
    {4, "Drivers for video in format M-JPEG.\n\nDrivers work via manager Video For Windows\nwith OS Windows "
        "95/98/ME/NT/2k.This Driver is fully compatible with ISO/IEC 10918-1 standart\n\n" KVMJ_WEB},
    {5, "Build"},
    {6, "Configure Korvane M-JPEG"},
};

std::string loadString(UINT id) {
  char buf[4096];
  // A missing string gives zero, which becomes an empty std::string; a text longer than the buffer
  // is cut to 4095 characters.
  const int n = LoadStringA(CodecModuleHandle(), id, buf, sizeof buf);
  return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

std::string itemText(HWND dialog, int list, int index) {
  const LRESULT len = SendDlgItemMessageA(dialog, list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // LB_ERR is negative, so an index outside the list yields an empty string instead of a huge
  // allocation.
  if (len < 0) return {};
  // LB_GETTEXTLEN does not count the terminator that LB_GETTEXT writes, hence the extra byte; the
  // resize below drops it again.
  std::string s(static_cast<size_t>(len) + 1, '\0');
  SendDlgItemMessageA(dialog, list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::strlen(s.c_str()));
  return s;
}

std::string lower(std::string s) {
  // The cast to unsigned char is required because tolower is undefined for negative values, which
  // a plain char above 127 can have.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A FourCC text padded with blanks to four characters and upper-cased.
DWORD fourCCFromText(std::string s) {
  // The resize also cuts longer text to four characters. For example "mjp" becomes "MJP " and
  // packs to 0x20504A4D, first character in the lowest byte.
  s.resize(4, ' ');
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return MAKEFOURCC(s[0], s[1], s[2], s[3]);
}

// Appends the text and selects it. LB_FINDSTRINGEXACT searches the whole list from -1 and ignores
// case, so a duplicate in another case is dropped too and the selection stays where it was.
void addUnique(HWND dialog, int list, const std::string& text) {
  if (SendDlgItemMessageA(dialog, list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(text.c_str())) != LB_ERR)
    return;
  const LRESULT at = SendDlgItemMessageA(dialog, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendDlgItemMessageA(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

void removeSelected(HWND dialog, int list) {
  const LRESULT sel = SendDlgItemMessageA(dialog, list, LB_GETCURSEL, 0, 0);
  if (sel == LB_ERR) return;
  SendDlgItemMessageA(dialog, list, LB_DELETESTRING, static_cast<WPARAM>(sel), 0);
  const LRESULT count = SendDlgItemMessageA(dialog, list, LB_GETCOUNT, 0, 0);
  // After the deletion the same index denotes the following item, which becomes selected. If the
  // last item was removed, the new last one is taken: with three items and index 2 deleted, count
  // is 2 and index 1 is selected. An emptied list gets no selection.
  if (count > 0) SendDlgItemMessageA(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(sel < count ? sel : count - 1), 0);
}

// Guards each Add: 15 entries still leave room for one, 16 bring up the message and return true.
// storeConfigure reads only the first 16 items, so an entry beyond them would be lost.
bool listFull(HWND dialog, int list, const char* what) {
  if (SendDlgItemMessageA(dialog, list, LB_GETCOUNT, 0, 0) <= kMaxItems - 1) return false;
  char text[64];
  std::snprintf(text, sizeof text, "Max count of %s is %d", what, kMaxItems);
  MessageBoxA(dialog, text, "Non critical error", MB_OK | MB_ICONWARNING);
  return true;
}

// Reads the build text from the version block of the module's own file. Every failure on the way,
// or building without the version header, leaves the buffer empty, which the about dialog shows as
// "not available."
std::string specialBuild() {
  char build[1024] = "";
#ifdef KVMJ_HAVE_VERSION
  char path[MAX_PATH + 1] = {};
  if (GetModuleFileNameA(CodecModuleHandle(), path, MAX_PATH)) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    // A zero size means the file has no version block; the upper bound of 1 MiB keeps an absurd
    // size from being allocated.
    if (size > 0 && size < (1u << 20)) {
      std::string block(size, '\0');
      if (GetFileVersionInfoA(path, 0, size, block.data())) GetSpecialBuild(build, block.data(), sizeof build);
    }
  }
#endif
  return build;
}

// Expects freshly created, empty list boxes, since it only appends. Empty slots are skipped, so
// list positions need not equal slot numbers.
void fillConfigure(HWND dialog, MjpegCodecGlobals* g) {
  SetCheck(dialog, kFieldsOrder, g->ChangeFieldsOrder != 0);
  for (DWORD fourCC : g->acceptedFourCC) {
    if (!fourCC) continue;
    // The fifth byte stays zero and terminates the four characters copied from the DWORD.
    char text[5] = {};
    std::memcpy(text, &fourCC, 4);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SendDlgItemMessageA(dialog, kListFourCC, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  for (auto& host : g->fullScreenHosts) {
    // Forces a terminator before the name is walked as a string, whatever the record holds.
    host[sizeof host - 1] = '\0';
    if (!host[0]) continue;
    // Lowers the name in the record itself, so "PREMIERE.EXE" is both shown and kept as
    // "premiere.exe", the same form in which Add enters names.
    for (char* c = host; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    SendDlgItemMessageA(dialog, kListHosts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(host));
  }
  SendDlgItemMessageA(dialog, kListFourCC, LB_SETCURSEL, 0, 0);
  SendDlgItemMessageA(dialog, kListHosts, LB_SETCURSEL, 0, 0);
  SetDlgItemTextA(dialog, kEditFourCC, "");
  SetDlgItemTextA(dialog, kEditHost, "");
}

// Rewrites every slot: list item i goes to slot i and the slots after the last item are zeroed.
// Gaps in the old record are thereby closed, and removed entries do not survive.
void storeConfigure(HWND dialog, MjpegCodecGlobals* g) {
  g->ChangeFieldsOrder = GetCheck(dialog, kFieldsOrder) ? 1 : 0;
  const int fourCCs = static_cast<int>(SendDlgItemMessageA(dialog, kListFourCC, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < kMaxItems; ++i) g->acceptedFourCC[i] = i < fourCCs ? fourCCFromText(itemText(dialog, kListFourCC, i)) : 0;
  const int hosts = static_cast<int>(SendDlgItemMessageA(dialog, kListHosts, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < kMaxItems; ++i) {
    // Clearing the slot first supplies the terminator, because strncpy writes none when the name
    // fills all 511 characters.
    std::memset(g->fullScreenHosts[i], 0, sizeof g->fullScreenHosts[i]);
    if (i < hosts) std::strncpy(g->fullScreenHosts[i], itemText(dialog, kListHosts, i).c_str(), 511);
  }
}

}  // namespace

void RegisterCodecResources(HINSTANCE module) {
  vantor::codecs::RegisterCodecBand(module, IDB_PICTURE, "M-JPEG", "MOTION JPEG VIDEO CODEC", 0xB05A18);
  // Templates and strings are handed over by pointer; they are static constants, so they stay
  // valid as long as the library is loaded.
  VantorRegisterDialog(module, IDD_SETUP, &kSetup);
  VantorRegisterDialog(module, IDD_CONFIGURE, &kConfigure);
  VantorRegisterDialog(module, IDD_ABOUT, &kAbout);
  VantorRegisterStrings(module, kStrings, static_cast<int>(std::size(kStrings)));
}

// Copies a string resource into a fixed WCHAR field whose capacity is counted in characters,
// terminator included. The result is the length of the loaded text, not of the copy: string 1 with
// a capacity of 8 stores 7 characters and returns 14.
int LoadInfoString(HINSTANCE module, UINT id, WCHAR* field, int capacity) {
  if (!field || capacity <= 0) return 0;
  char buf[4096];
  const int n = LoadStringA(module, id, buf, sizeof buf);
  // Clearing the whole field terminates the text and leaves no stale characters behind it.
  std::memset(field, 0, sizeof(WCHAR) * static_cast<size_t>(capacity));
  // The texts are plain ASCII; the field keeps its terminator.
  for (int i = 0; i < n && i < capacity - 1; ++i) field[i] = static_cast<WCHAR>(static_cast<unsigned char>(buf[i]));
  return n > 0 ? n : 0;
}

// The caller's buffer must hold at least 512 bytes, because the whole title array is copied
// however short the name is. On cancel or failure the result is false and the buffer is left
// untouched.
bool ChooseApplication(HWND owner, char* name) {
  char path[MAX_PATH] = "*.exe";
  char title[512] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  // The filter list must end in two null characters; the second is the literal's own terminator.
  ofn.lpstrFilter = "Applications (*.exe)\0*.exe\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.lpstrTitle = "Choose Application";
  ofn.lpstrDefExt = "EXE";
  ofn.Flags = OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameA(&ofn)) return false;
  title[511] = '\0';
  std::memcpy(name, title, sizeof title);
  return true;
}

// The lambda picks string 3 for KVMJ and string 4 for any other value, including the 0 that the
// setup dialog passes.
INT_PTR CodecAboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return AboutDialogMessage(dialog, message, wParam, lParam, kAboutText, [](LPARAM fourCC) {
    const std::string build = specialBuild();
    return loadString(static_cast<DWORD>(fourCC) == kFourCC_KVMJ ? 3 : 4) + "\n\n" + loadString(5) + ": " +
           (build.empty() ? "not available." : build);
  });
}

// lParam is the record to edit and must stay valid until the dialog closes. Additions and removals
// live in the list boxes until OK stores them, so Cancel discards them. The dialog ends with 1 for
// OK and 0 for Cancel, and CodecSetupDialog relies on that 1.
INT_PTR CodecConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Later messages do not carry the record, so its pointer is kept with the window. It may be
    // null: the lists then start empty, OK stores nothing and About receives 0.
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    SetWindowTextA(dialog, loadString(6).c_str());
    if (auto* g = reinterpret_cast<MjpegCodecGlobals*>(lParam)) fillConfigure(dialog, g);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  auto* g = reinterpret_cast<MjpegCodecGlobals*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (LOWORD(wParam)) {
    case kAddFourCC:
      if (!listFull(dialog, kListFourCC, "FCC abbreviation")) {
        // Room for four characters and the terminator, so GetDlgItemTextA cuts longer input to a
        // FourCC's length.
        char text[5] = {};
        if (GetDlgItemTextA(dialog, kEditFourCC, text, sizeof text) > 0) {
          const DWORD fourCC = fourCCFromText(text);
          // The length is given explicitly because the DWORD's four bytes have no terminator.
          // Going through fourCCFromText lists "mjpg" as "MJPG".
          addUnique(dialog, kListFourCC, std::string(reinterpret_cast<const char*>(&fourCC), 4));
        }
      }
      SetDlgItemTextA(dialog, kEditFourCC, "");
      return TRUE;
    case kRemoveFourCC:
      removeSelected(dialog, kListFourCC);
      SetDlgItemTextA(dialog, kEditFourCC, "");
      return TRUE;
    case kAddHost:
      if (!listFull(dialog, kListHosts, "bad application")) {
        char text[512] = {};
        if (GetDlgItemTextA(dialog, kEditHost, text, sizeof text) > 0) {
          StripPath(text);
          // The text is tested again because StripPath may leave nothing of it.
          if (text[0]) addUnique(dialog, kListHosts, lower(text));
        }
      }
      SetDlgItemTextA(dialog, kEditHost, "");
      return TRUE;
    case kRemoveHost:
      removeSelected(dialog, kListHosts);
      SetDlgItemTextA(dialog, kEditHost, "");
      return TRUE;
    // Only fills the edit box; the name enters the list when Add is pressed.
    case kBrowse: {
      char name[512] = {};
      if (ChooseApplication(dialog, name)) {
        StripPath(name);
        SetDlgItemTextA(dialog, kEditHost, lower(name).c_str());
      }
      return TRUE;
    }
    case kAdvanced:
      // That list belongs to YuvDefectiveAppList and is saved by its own dialog's OK, so
      // cancelling this dialog does not undo it.
      ShowYuvDefectiveAppsDialog(dialog);
      return TRUE;
    case kAboutButton:
      DialogBoxParamA(CodecModuleHandle(), MAKEINTRESOURCEA(IDD_ABOUT), dialog, CodecAboutDialog,
                      g ? static_cast<LPARAM>(g->fourCC) : 0);
      return TRUE;
    case IDOK:
      if (g) storeConfigure(dialog, g);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CodecSetupDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kSetupMjpeg: {
      // Editing a copy keeps the library's record unchanged unless the dialog returns 1. The
      // fourCC set here makes the nested About button show the KVMJ text.
      MjpegCodecGlobals copy = LibraryGlobals();
      copy.fourCC = kFourCC_KVMJ;
      // The copy back starts at byte 4, so the first four bytes of the library's record are left
      // as they were.
      if (DialogBoxParamA(CodecModuleHandle(), MAKEINTRESOURCEA(IDD_CONFIGURE), dialog, CodecConfigureDialog,
                          reinterpret_cast<LPARAM>(&copy)) == 1)
        std::memcpy(reinterpret_cast<std::uint8_t*>(&LibraryGlobals()) + 4, reinterpret_cast<std::uint8_t*>(&copy) + 4,
                    sizeof copy - 4);
      return TRUE;
    }
    case kSetupAbout:
      DialogBoxParamA(CodecModuleHandle(), MAKEINTRESOURCEA(IDD_ABOUT), dialog, CodecAboutDialog, 0);
      return TRUE;
    case IDCANCEL:  // the "OK" button, and closing the window
      // The only registry write for these settings in the dialogs: what Configure accepted stays
      // in memory until setup closes.
      MjpegCodec::SaveGlobals();
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

// A null owner opens nothing, and the result is 0 in both cases.
LRESULT RunSetupDialog(HWND owner) {
  if (owner) DialogBoxParamA(CodecModuleHandle(), MAKEINTRESOURCEA(IDD_SETUP), owner, CodecSetupDialog, 0);
  return 0;
}

// Edits settings_ directly, without a copy and without writing the registry. Returns the dialog's
// result, 1 for OK and 0 for Cancel.
LRESULT MjpegCodec::Configure(HWND owner) {
  return DialogBoxParamA(CodecModuleHandle(), MAKEINTRESOURCEA(IDD_CONFIGURE), owner, CodecConfigureDialog,
                         reinterpret_cast<LPARAM>(&settings_));
}

LRESULT MjpegCodec::About(HWND owner) {
  return DialogBoxParamA(CodecModuleHandle(), MAKEINTRESOURCEA(IDD_ABOUT), owner, CodecAboutDialog,
                         static_cast<LPARAM>(settings_.fourCC));
}
