// kvif's dialogs (setup, configure, about), its dialog templates and string table.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "codecs/common/codec_artwork.h"
#include "codecs/MPEG2/mpeg2_codec.h"
#include "codecs/common/dialog_helpers.h"
#include "codecs/common/yuv_defective.h"
#include "platform/gui/commdlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"
#include "platform/win/module.h"

#if __has_include("platform/win/version.h")
#include "platform/win/version.h"
// Without this macro specialBuild returns an empty string and the About text says "not
// available.".
#define KVIF_HAVE_VERSION 1
#endif

namespace {

constexpr int kListFourCC = 1004, kEditFourCC = 1005, kAddFourCC = 1006, kRemoveFourCC = 1007;
constexpr int kListHosts = 1008, kEditHost = 1009, kAddHost = 1010, kRemoveHost = 1011, kBrowse = 1012;
// kAdvanced must stay clear of IDOK (1) and IDCANCEL (2), which share the Configure dialog's
// WM_COMMAND switch with it.
constexpr int kAboutButton = 1013, kFieldsOrder = 1014, kAdvanced = 3;
constexpr int kIFramesOnly = 1001, kSetupAbout = 1002, kAboutText = 1000;
// Limits both lists, and is also the number of slots IDOK writes in each array of the settings
// block, so it must not exceed the size of those arrays.
constexpr int kMaxItems = 16;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;

// The button labelled OK carries IDCANCEL, so CodecSetupDialog needs only that one case to save
// and close.
const DialogItemTemplate kSetupItems[] = {
    {-1, "STATIC", "Korvane MPEG2 codecs", kChild, 10, 8, 160, 10},
    {-1, "BUTTON", "MPEG2 codecs configure", kChild | BS_GROUPBOX, 7, 22, 166, 40},
    {kIFramesOnly, "BUTTON", "I frames only", kButton, 14, 36, 152, 14},
    {kSetupAbout, "BUTTON", "About", kButton, 7, 70, 60, 14},
    {IDCANCEL, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 113, 70, 60, 14},
};
const DialogTemplate kSetup = {"Configure your MPEG2", kDialogStyle, 0, 0, 180, 92, kSetupItems,
                               static_cast<int>(std::size(kSetupItems))};

// The text "#104" names the logo by resource number, so it has to agree with the id the artwork is
// registered under. The order of the items is also the tab order.
const DialogItemTemplate kConfigureItems[] = {
    {IDB_LOGO, "STATIC", "#104", kChild | SS_BITMAP, 7, 4, 135, 30},
    {-1, "BUTTON", "MPEG2 names", kChild | BS_GROUPBOX, 7, 38, 120, 110},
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
const DialogTemplate kConfigure = {"Configure MPEG2", kDialogStyle, 0, 0, 300, 194, kConfigureItems,
                                   static_cast<int>(std::size(kConfigureItems))};

// The text control starts empty; CodecAboutDialog supplies its content when the dialog runs.
const DialogItemTemplate kAboutItems[] = {
    {kAboutText, "STATIC", "", kChild, 7, 7, 226, 150},
    {IDOK, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 119, 164, 54, 14},
    {IDCANCEL, "BUTTON", "Cancel", kButton, 179, 164, 54, 14},
};
const DialogTemplate kAbout = {"About...", kDialogStyle, 0, 0, 240, 186, kAboutItems,
                               static_cast<int>(std::size(kAboutItems))};

#define KVIF_WEB "www.korvane.example"
// The handlers below load these by bare number: 1 and 2 are the About texts, 3 the Configure title
// and 6 the label before the build. Renumbering means changing those calls too.
const StringResource kStrings[] = {
    {1, "Drivers for video in format MPEG2.\n\nDrivers work via manager Video For Windows\nwith OS Windows "
        "95/98/ME/NT/2k.\nThese drivers are part of software suite for Vantor\u2122 video board\nand can play video in "
        "format MPEG2 on this board.\n\n" KVIF_WEB},
    {2, "Driver for video in format MPEG2 I-frames only.\n\nThis driver decompresses video in format MPEG2 I-frames "
        "(FOURCC is \"KVIF\"). Also it can decompress video in format MPEG2 I-frames, which have other FOURCC (for "
        "example \"MMES\"). Other FOURCC must be entered in corresponding listbox.\nDriver is compatible with \"Matrox "
        "MPEG2 I-frames\" codec.\n Driver works via manager Video For Windows with OS Windows 95/98/ME/NT/2k. This "
        "driver is a part of software suite for Vantor\u2122 video board and can plays video in format MPEG2 on this "
        "board.\n\n" KVIF_WEB},
    {3, "Configure Korvane MPEG2 I-frames"},
    {4, "Korvane MPEG2 I-frames"},
    {5, "KVIF"},
    {6, "Build"},
};

// An unknown id gives an empty string, and a text longer than the buffer is cut to fit.
std::string loadString(UINT id) {
  char buf[4096];
  int n = LoadStringA(CodecModule(), id, buf, sizeof buf);
  return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

// A bad index makes LB_GETTEXTLEN return a negative value, which becomes an empty string. The
// extra byte takes the terminator that LB_GETTEXT writes, and the final resize drops it again.
std::string itemText(HWND dialog, int list, int index) {
  LRESULT len = SendDlgItemMessageA(dialog, list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len < 0) return {};
  std::string s(static_cast<size_t>(len) + 1, '\0');
  SendDlgItemMessageA(dialog, list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::strlen(s.c_str()));
  return s;
}

// Reads the characters from the lowest byte up, so 0x4649564B gives "KVIF". A zero byte ends the
// text early, while padding spaces are kept.
std::string fourCCText(DWORD fourCC) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((fourCC >> (8 * i)) & 0xFF);
    if (!c) break;
    s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

// A FourCC text padded with spaces to four characters and upper-cased.
DWORD fourCCFromText(std::string s) {
  // Resizing both pads and cuts: "dv" becomes "DV" and two spaces, and anything after a fourth
  // character is lost.
  s.resize(4, ' ');
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return MAKEFOURCC(s[0], s[1], s[2], s[3]);
}

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 can be.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Starting from -1 searches the whole list, and LB_FINDSTRINGEXACT ignores case. A duplicate
// leaves list and selection alone; a new entry becomes the selected one.
void addUnique(HWND dialog, int list, const std::string& text) {
  if (SendDlgItemMessageA(dialog, list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(text.c_str())) != LB_ERR)
    return;
  LRESULT at = SendDlgItemMessageA(dialog, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendDlgItemMessageA(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

void removeSelected(HWND dialog, int list) {
  LRESULT sel = SendDlgItemMessageA(dialog, list, LB_GETCURSEL, 0, 0);
  if (sel == LB_ERR) return;
  SendDlgItemMessageA(dialog, list, LB_DELETESTRING, static_cast<WPARAM>(sel), 0);
  LRESULT count = SendDlgItemMessageA(dialog, list, LB_GETCOUNT, 0, 0);
  // After a deletion the same index holds the following item, so the selection stays in place. If
  // the last of three items goes, index 2 no longer exists and 1 is selected instead.
  if (count > 0) SendDlgItemMessageA(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(sel < count ? sel : count - 1), 0);
}

// True from 16 entries on, after telling the user, so the add handlers can skip the insertion on
// this result alone.
bool listFull(HWND dialog, int list, const char* what) {
  if (SendDlgItemMessageA(dialog, list, LB_GETCOUNT, 0, 0) <= kMaxItems - 1) return false;
  char text[64];
  std::snprintf(text, sizeof text, "Max count of %s is %d", what, kMaxItems);
  MessageBoxA(dialog, text, "Non critical error", MB_OK | MB_ICONWARNING);
  return true;
}

// The pointer CodecConfigureDialog stores at WM_INITDIALOG. The dialog does not own the block; it
// belongs to whoever opened the dialog and must outlive it. It can be null.
Mpeg2CodecGlobals* blockOf(HWND dialog) { return reinterpret_cast<Mpeg2CodecGlobals*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

// Goes from the module's path to the size of its version data, then the data, then the special
// build text. A failure at any step leaves `build` as the empty string it started as.
std::string specialBuild() {
  char build[1024] = "";
#ifdef KVIF_HAVE_VERSION
  char path[MAX_PATH + 1] = {};
  if (GetModuleFileNameA(CodecModule(), path, MAX_PATH)) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    // Zero means the file has no version data; the upper bound of 1 MiB keeps an implausible size
    // from being allocated.
    if (size > 0 && size < (1u << 20)) {
      std::string block(size, '\0');
      if (GetFileVersionInfoA(path, 0, size, block.data())) GetSpecialBuild(build, block.data(), sizeof build);
    }
  }
#endif
  return build;
}

}  // namespace

// Has to run before any dialog here is opened or any string loaded, and with the same module that
// CodecModule() returns, since the lookups go by that module and these ids.
void RegisterCodecResources(HINSTANCE module) {
  vantor::codecs::RegisterCodecBand(module, IDB_LOGO, "MPEG-2", "I-FRAME VIDEO CODEC", 0x2050A0);
  VantorRegisterDialog(module, IDD_SETUP, &kSetup);
  VantorRegisterDialog(module, IDD_CONFIGURE, &kConfigure);
  VantorRegisterDialog(module, IDD_ABOUT, &kAbout);
  VantorRegisterStrings(module, kStrings, static_cast<int>(std::size(kStrings)));
}

// Returns the length of the loaded text, not of what was stored: string 4 has 22 characters, so a
// field of 16 gets 15 and a terminator while the result is 22. A null field or a capacity of zero
// gives 0; an id that fails to load leaves the field cleared.
int LoadInfoString(HINSTANCE module, UINT id, WCHAR* field, int capacity) {
  if (!field || capacity <= 0) return 0;
  char buf[4096];
  const int n = LoadStringA(module, id, buf, sizeof buf);
  std::memset(field, 0, sizeof(WCHAR) * static_cast<size_t>(capacity));
  if (n <= 0) return n;
  // Texts of the string table are plain ASCII; the field always ends with its terminator.
  for (int i = 0; i < n && i < capacity - 1; ++i) field[i] = static_cast<WCHAR>(static_cast<unsigned char>(buf[i]));
  return n;
}

// `name` must have room for 64 bytes. It receives the file name without its folder, and is left
// untouched when the user cancels or the dialog fails.
bool ChooseApplication(HWND owner, char* name) {
  char path[MAX_PATH] = "*.exe";
  char title[65] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  // The filter list has to end in two zero bytes; the second is the literal's own terminator.
  ofn.lpstrFilter = "Applications (*.exe)\0*.exe\0";
  ofn.nFilterIndex = 1;
  // The buffer goes in as the initial pattern and comes back as the full path, which is not used.
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = 64;
  ofn.lpstrTitle = "Choose Application";
  ofn.lpstrDefExt = "EXE";
  ofn.Flags = OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameA(&ofn)) return false;
  title[64] = '\0';
  // strncpy adds no terminator when it fills its limit, hence the explicit one in the last byte.
  std::strncpy(name, title, 63);
  name[63] = '\0';
  return true;
}

// The opener passes a FourCC in lParam. KVIF selects string 2 and any other value, including the 0
// sent by the Setup dialog, the general string 1; the build line follows either way.
INT_PTR CodecAboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return AboutDialogMessage(dialog, message, wParam, lParam, kAboutText, [](LPARAM fourCC) {
    const std::string build = specialBuild();
    return loadString(static_cast<DWORD>(fourCC) == kFourCC_KVIF ? 2 : 1) + "\n\n" + loadString(6) + ": " +
           (build.empty() ? "not available." : build);
  });
}

// Works on the settings block passed in lParam: WM_INITDIALOG fills the controls from it, the
// buttons change only the controls, and IDOK copies them back. The result is 1 for OK and 0 for
// Cancel, which CodecSetupDialog relies on to decide whether to keep its copy.
INT_PTR CodecConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* block = reinterpret_cast<Mpeg2CodecGlobals*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    SetWindowTextA(dialog, loadString(3).c_str());
    // The limits match the buffers of the add handlers, char[5] and char[64], each with one byte
    // for the terminator.
    SendDlgItemMessageA(dialog, kEditFourCC, EM_LIMITTEXT, 4, 0);
    SendDlgItemMessageA(dialog, kEditHost, EM_LIMITTEXT, 63, 0);
    // Without a block the dialog still opens with empty lists, and IDOK later has nothing to write
    // to.
    if (!block) return TRUE;
    SetCheck(dialog, kFieldsOrder, block->ChangeFieldsOrder != 0);
    // Zero marks an unused slot, so gaps in the array do not show up as blank lines.
    for (DWORD fourCC : block->acceptedFourCC)
      if (fourCC)
        SendDlgItemMessageA(dialog, kListFourCC, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fourCCText(fourCC).c_str()));
    for (auto& host : block->fullScreenHosts) {
      // Ends the name even if the stored bytes fill the whole array, because the loop and the list
      // box both read up to a zero. The lower-casing also changes the block itself, not a copy.
      host[sizeof host - 1] = '\0';
      if (!host[0]) continue;
      for (char* c = host; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
      SendDlgItemMessageA(dialog, kListHosts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(host));
    }
    SendDlgItemMessageA(dialog, kListFourCC, LB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, kListHosts, LB_SETCURSEL, 0, 0);
    SetDlgItemTextA(dialog, kEditFourCC, "");
    SetDlgItemTextA(dialog, kEditHost, "");
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  Mpeg2CodecGlobals* block = blockOf(dialog);
  switch (LOWORD(wParam)) {
    case kAddFourCC:
      if (!listFull(dialog, kListFourCC, "FCC abbreviation")) {
        char text[5] = {};
        if (GetDlgItemTextA(dialog, kEditFourCC, text, sizeof text) > 0) {
          const DWORD fourCC = fourCCFromText(text);
          // On a little-endian machine the DWORD's bytes are the four characters in order. Taking
          // all four keeps the padding, so the entry matches one that fourCCText made from the
          // same stored code and addUnique sees the duplicate.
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
        char text[64] = {};
        if (GetDlgItemTextA(dialog, kEditHost, text, sizeof text) > 0) {
          StripPath(text);
          // Nothing is added if StripPath leaves no name. Lower case matches the names put in the
          // list at start-up.
          if (text[0]) addUnique(dialog, kListHosts, lower(text));
        }
      }
      SetDlgItemTextA(dialog, kEditHost, "");
      return TRUE;
    case kRemoveHost:
      removeSelected(dialog, kListHosts);
      SetDlgItemTextA(dialog, kEditHost, "");
      return TRUE;
    case kBrowse: {
      char name[64] = {};
      // Only fills the edit field; the name enters the list when the user presses Add.
      if (ChooseApplication(dialog, name)) {
        StripPath(name);
        SetDlgItemTextA(dialog, kEditHost, lower(name).c_str());
      }
      return TRUE;
    }
    case kAdvanced:
      ShowYuvDefectiveAppsDialog(dialog);
      return TRUE;
    case kAboutButton:
      DialogBoxParamA(CodecModule(), MAKEINTRESOURCEA(IDD_ABOUT), dialog, CodecAboutDialog,
                      block ? static_cast<LPARAM>(block->fourCC) : 0);
      return TRUE;
    case IDOK:
      if (block) {
        block->ChangeFieldsOrder = GetCheck(dialog, kFieldsOrder) ? 1 : 0;
        const int fourCCs = static_cast<int>(SendDlgItemMessageA(dialog, kListFourCC, LB_GETCOUNT, 0, 0));
        // Goes through all 16 slots rather than the listed ones, so slots beyond the count are
        // zeroed and removed codes do not linger in the block.
        for (int i = 0; i < kMaxItems; ++i)
          block->acceptedFourCC[i] = i < fourCCs ? fourCCFromText(itemText(dialog, kListFourCC, i)) : 0;
        const int hosts = static_cast<int>(SendDlgItemMessageA(dialog, kListHosts, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < kMaxItems; ++i) {
          // Clearing first and copying at most 63 characters keeps the rest of the slot zero,
          // including its terminator, and empties the slots past the end of the list.
          std::memset(block->fullScreenHosts[i], 0, sizeof block->fullScreenHosts[i]);
          if (i < hosts) std::strncpy(block->fullScreenHosts[i], itemText(dialog, kListHosts, i).c_str(), 63);
        }
      }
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
    case kIFramesOnly: {
      // Configure edits a copy, so the library's settings change only on OK. The copy poses as
      // KVIF so that the About button inside Configure shows the I-frames text.
      Mpeg2CodecGlobals copy = LibraryGlobals();
      copy.fourCC = kFourCC_KVIF;
      // Both Cancel (0) and a dialog that could not be opened (-1) fail this test and leave the
      // library's settings alone.
      if (DialogBoxParamA(CodecModule(), MAKEINTRESOURCEA(IDD_CONFIGURE), dialog, CodecConfigureDialog,
                          reinterpret_cast<LPARAM>(&copy)) == 1) {
        // Puts the library's own FourCC back before the whole block is assigned, or the KVIF set
        // above would replace it.
        copy.fourCC = LibraryGlobals().fourCC;
        LibraryGlobals() = copy;
      }
      return TRUE;
    }
    case kSetupAbout:
      DialogBoxParamA(CodecModule(), MAKEINTRESOURCEA(IDD_ABOUT), dialog, CodecAboutDialog, 0);
      return TRUE;
    case IDCANCEL:
      // Configure's OK has only changed the settings in memory, so they are saved here, once,
      // after all edits of this session.
      CMPEG2Codec::SaveGlobals();
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

// Hands over this instance's own settings_, not a copy and not LibraryGlobals(), so OK takes
// effect on this codec directly. The return value is the dialog's result.
LRESULT CMPEG2Codec::Configure(HWND parent) {
  return DialogBoxParamA(CodecModule(), MAKEINTRESOURCEA(IDD_CONFIGURE), parent, CodecConfigureDialog,
                         reinterpret_cast<LPARAM>(&settings_));
}

// The instance's FourCC decides which of the two About texts appears.
LRESULT CMPEG2Codec::About(HWND parent) {
  return DialogBoxParamA(CodecModule(), MAKEINTRESOURCEA(IDD_ABOUT), parent, CodecAboutDialog,
                         static_cast<LPARAM>(settings_.fourCC));
}
