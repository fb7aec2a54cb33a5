// kvdv's dialogs (setup, configure, about), their templates and the string table.
#include <cstring>
#include <string>

#include "codecs/common/codec_artwork.h"
#include "codecs/DVCPRO50/dv_codec.h"
#include "codecs/common/dialog_helpers.h"
#include "codecs/common/dialog_lists.h"
#include "codecs/common/yuv_defective.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"

namespace {

// Ids only have to be unique within one dialog, so kAboutText can share 1012 with kFastDct.
constexpr int kListFourCC = 1001, kEditFourCC = 1002, kAddFourCC = 1003, kRemoveFourCC = 1004;
constexpr int kEditHost = 1005, kListHosts = 1007, kAddHost = 1008, kRemoveHost = 1009, kBrowse = 1010;
constexpr int kFastDct = 1012, kAboutButton = 1014, kFieldsOrder = 1016, kAdvanced = 3;
constexpr int kSetupAbout = 1017, kSetupDv = 1018, kSetupDvcpro = 1019, kSetupDvcpro50 = 1020;
constexpr int kAboutText = 1012;
// Equals the slots in each FourCC list and the rows of fullScreenApps. The loops below index those
// arrays up to this bound, so it can only change together with the settings block, whose layout is
// fixed.
constexpr int kMaxItems = 16;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;

// The button labelled OK carries IDCANCEL, so it and the close box end the dialog on one path.
// There is nothing to cancel here: each configure dialog has already had its own OK or Cancel.
const DialogItemTemplate kSetupItems[] = {
    {-1, "STATIC", "Korvane DV codecs", kChild, 10, 8, 160, 10},
    {kSetupDv, "BUTTON", "DV", kButton, 14, 24, 152, 14},
    {kSetupDvcpro, "BUTTON", "DVCPRO", kButton, 14, 42, 152, 14},
    {kSetupDvcpro50, "BUTTON", "DVCPRO50", kButton, 14, 60, 152, 14},
    {kSetupAbout, "BUTTON", "About", kButton, 7, 82, 60, 14},
    {IDCANCEL, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 113, 82, 60, 14},
};
const DialogTemplate kSetup = {"Configure your DV", kDialogStyle, 0, 0, 180, 104, kSetupItems,
                               static_cast<int>(std::size(kSetupItems))};

// The caption "#102" is how a bitmap control names its resource by number, so it has to follow
// IDB_DV_LOGO. The list boxes lack LBS_SORT, so entries keep the order in which they were added
// and are stored in that order on OK.
const DialogItemTemplate kConfigureItems[] = {
    {IDB_DV_LOGO, "STATIC", "#102", kChild | SS_BITMAP, 7, 4, 135, 30},
    {-1, "BUTTON", "DV names", kChild | BS_GROUPBOX, 7, 38, 120, 110},
    {-1, "STATIC", "FCC abbreviation of decompressing DV types:", kChild, 12, 48, 110, 18},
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
    {kFastDct, "BUTTON", "Fast DCT in compress", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 7, 154, 120, 10},
    {kFieldsOrder, "BUTTON", "Change fields order", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 133, 154, 120, 10},
    {kAdvanced, "BUTTON", "Advanced", kButton, 7, 172, 54, 14},
    {kAboutButton, "BUTTON", "About", kButton, 67, 172, 54, 14},
    {IDOK, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 179, 172, 54, 14},
    {IDCANCEL, "BUTTON", "Cancel", kButton, 239, 172, 54, 14},
};
const DialogTemplate kConfigure = {"Configure DV", kDialogStyle, 0, 0, 300, 194, kConfigureItems,
                                   static_cast<int>(std::size(kConfigureItems))};

const DialogItemTemplate kAboutItems[] = {
    {kAboutText, "STATIC", "", kChild, 7, 7, 226, 150},
    {IDOK, "BUTTON", "OK", kButton | BS_DEFPUSHBUTTON, 119, 164, 54, 14},
    {IDCANCEL, "BUTTON", "Cancel", kButton, 179, 164, 54, 14},
};
const DialogTemplate kAbout = {"About...", kDialogStyle, 0, 0, 240, 186, kAboutItems,
                               static_cast<int>(std::size(kAboutItems))};

#define KVDV_WEB "www.korvane.example"
// The arguments are pasted between adjacent string literals, so each must itself be a literal and
// not a variable.
#define KVDV_ABOUT(format, fourcc, other)                                                                          \
  "Driver for video in format " format ".\n\nThis driver decompresses video in format " format " (FOURCC is \"" \
  fourcc "\"). It can also decompress " format " video that has another FOURCC (for example \"" other            \
  "\"): other FOURCCs must be entered in the corresponding list.\nThe driver works via the Video For Windows "   \
  "manager with OS Windows 95/98/ME/NT/2k and handles only 720 x 576 and 720 x 480 frames.\nIt is a part of "   \
  "the software suite for the Vantor\u2122 video board and can play video in format " format " on this "         \
  "board.\n\n" KVDV_WEB
// The dialogs pick texts by number: 3, 8 and 9 are the about texts of the three kinds, 10 the one
// for no particular kind, and 11 to 13 the configure captions. Renumbering an entry means changing
// those choices too.
const StringResource kStrings[] = {
    {1, "Korvane DVCAM"},
    {2, "KVDV"},
    {3, KVDV_ABOUT("DV", "KVDV", "DVSD")},
    {4, "Korvane DVCPRO"},
    {5, "KV25"},
    {6, "Korvane DVCPRO50"},
    {7, "KV50"},
    {8, KVDV_ABOUT("DVCPRO", "KV25", "DV25")},
    {9, KVDV_ABOUT("DVCPRO50", "KV50", "DV50")},
    {10, "Drivers for video in formats DV, DVCAM, DVCPRO and DVCPRO50.\n\nThe drivers work via the Video For "
         "Windows manager with OS Windows 95/98/ME/NT/2k and handle only 720 x 576 and 720 x 480 frames.\nThey are "
         "a part of the software suite for the Vantor\u2122 video board and can play these formats on this "
         "board.\n\n" KVDV_WEB},
    {11, "Configure Korvane DVCAM"},
    {12, "Configure Korvane DVCPRO"},
    {13, "Configure Korvane DVCPRO50"},
};

// A missing string gives an empty text, because a count of zero or less becomes length 0.
std::string LoadText(UINT id) {
  char buf[4096];
  const int n = LoadStringA(DVCodecModule(), id, buf, sizeof buf);
  return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

// Returns the accepted-FourCC list that belongs to the block's own kind. KVDV, like any value
// other than KV50 and KV25, gets dvsdList. The pointer leads into g and lasts no longer than g
// does.
DWORD* KindList(DVCodecGlobals& g) {
  if (g.fourCC == kFourCC_KV50) return g.dv50List;
  if (g.fourCC == kFourCC_KV25) return g.dv25List;
  return g.dvsdList;
}

// The pointer that WM_INITDIALOG stored in the dialog; null when the dialog was opened without a
// block.
DVCodecGlobals* BlockOf(HWND dialog) { return reinterpret_cast<DVCodecGlobals*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

// What a configure dialog's OK hands back to the library's block: the switches,
// the host list and the list of the dialog's kind.
void CopyAccepted(const DVCodecGlobals& from, DVCodecGlobals& to) {
  to.FastCompress = from.FastCompress;
  to.ChangeFieldsOrder = from.ChangeFieldsOrder;
  std::memcpy(to.fullScreenApps, from.fullScreenApps, sizeof to.fullScreenApps);
  // The kind comes from the source block. The library's block is KVDV, so asking it would put a
  // KV25 or KV50 list into dvsdList.
  DWORD* list = from.fourCC == kFourCC_KV50 ? to.dv50List : from.fourCC == kFourCC_KV25 ? to.dv25List : to.dvsdList;
  // KindList takes a non-const block, so it is given a local copy.
  DVCodecGlobals source = from;
  std::memcpy(list, KindList(source), 16 * sizeof(DWORD));
}

// Gives 1 for OK and 0 for Cancel. A dialog that could not be created gives another value, so
// callers test for exactly 1 before they take over any settings. The block must outlive the call,
// since the dialog writes into it directly.
INT_PTR RunConfigure(HWND parent, DVCodecGlobals* block) {
  return DialogBoxParamA(DVCodecModule(), MAKEINTRESOURCEA(IDD_DV_CONFIGURE), parent, CodecConfigureDialog,
                         reinterpret_cast<LPARAM>(block));
}

}  // namespace

// Has to run before a dialog is opened or a string is loaded, because both are looked up by module
// and id. The module should be the one DVCodecModule() returns, which the dialogs here use.
void RegisterDVCodecResources(HINSTANCE module) {
  vantor::codecs::RegisterCodecBand(module, IDB_DV_LOGO, "DV", "DV  DVCPRO  DVCPRO50 CODEC", 0x1F7A55);
  VantorRegisterDialog(module, IDD_DV_SETUP, &kSetup);
  VantorRegisterDialog(module, IDD_DV_CONFIGURE, &kConfigure);
  VantorRegisterDialog(module, IDD_DV_ABOUT, &kAbout);
  VantorRegisterStrings(module, kStrings, static_cast<int>(std::size(kStrings)));
}

// Fills a fixed-size wide field, such as those of ICINFO. The whole field is zeroed first, so a
// failed load leaves it empty and a long text is cut at length - 1 with its terminator intact. The
// result is the length of the loaded string, which can exceed what was copied: a 20-character
// string in a field of 16 stores 15 and returns 20.
int LoadInfoString(HINSTANCE module, UINT id, WCHAR* field, int length) {
  if (!field || length <= 0) return 0;
  char buf[4096];
  const int n = LoadStringA(module, id, buf, sizeof buf);
  std::memset(field, 0, sizeof(WCHAR) * static_cast<size_t>(length));
  if (n <= 0) return n;
  // The step through unsigned char keeps codes above 127 from being sign-extended into 0xFFxx
  // characters.
  for (int i = 0; i < n && i < length - 1; ++i) field[i] = static_cast<WCHAR>(static_cast<unsigned char>(buf[i]));
  return n;
}

INT_PTR CodecAboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return AboutDialogMessage(dialog, message, wParam, lParam, kAboutText, [](LPARAM record) {
    const auto* block = reinterpret_cast<const DVCodecGlobals*>(record);
    // The setup dialog passes no block and gets the text that covers all the formats.
    UINT text = 10;
    if (block) text = block->fourCC == kFourCC_KV50 ? 9 : block->fourCC == kFourCC_KV25 ? 8 : 3;
    return LoadText(text);
  });
}

// Loads the controls from the block at WM_INITDIALOG and writes them back only on OK. Until then
// edits live in the list boxes alone, so Cancel leaves the block as it was.
INT_PTR CodecConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* block = reinterpret_cast<DVCodecGlobals*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    // The limits leave room for the terminator in the 5- and 64-byte buffers that read these
    // fields.
    SendDlgItemMessageA(dialog, kEditFourCC, EM_LIMITTEXT, 4, 0);
    SendDlgItemMessageA(dialog, kEditHost, EM_LIMITTEXT, 63, 0);
    if (!block) return TRUE;
    SetWindowTextA(dialog, LoadText(block->fourCC == kFourCC_KV50 ? 13 : block->fourCC == kFourCC_KV25 ? 12 : 11).c_str());
    SetCheck(dialog, kFastDct, block->FastCompress == 1);
    SetCheck(dialog, kFieldsOrder, block->ChangeFieldsOrder != 0);
    const DWORD* list = KindList(*block);
    // A list ends at its first 0, but a full one has no terminator, so the count has to bound the
    // loop as well.
    for (int i = 0; i < kMaxItems && list[i]; ++i)
      SendDlgItemMessageA(dialog, kListFourCC, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FourCCText(list[i]).c_str()));
    for (const auto& host : block->fullScreenApps) {
      // The entry is copied and terminated by force, since a row that fills all 64 bytes would
      // otherwise be read past its end.
      char name[64];
      std::memcpy(name, host, 64);
      name[63] = '\0';
      // Empty rows are skipped rather than ending the list. OK then writes the remaining names
      // without gaps.
      if (name[0])
        SendDlgItemMessageA(dialog, kListHosts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LowerText(name).c_str()));
    }
    SetDlgItemTextA(dialog, kEditFourCC, "");
    SetDlgItemTextA(dialog, kEditHost, "");
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  DVCodecGlobals* block = BlockOf(dialog);
  switch (LOWORD(wParam)) {
    case kAddFourCC:
      if (!ListFull(dialog, kListFourCC, "FCC abbreviation", kMaxItems)) {
        char text[5] = {};
        if (GetDlgItemTextA(dialog, kEditFourCC, text, sizeof text) > 0) {
          const DWORD fourCC = FourCCFromText(text);
          // The item is built from the four bytes of the converted code, so the duplicate check
          // compares the value that would be stored and not the raw typing.
          AddUniqueItem(dialog, kListFourCC, std::string(reinterpret_cast<const char*>(&fourCC), 4));
        }
      }
      SetDlgItemTextA(dialog, kEditFourCC, "");
      return TRUE;
    case kRemoveFourCC:
      RemoveSelectedItem(dialog, kListFourCC);
      SetDlgItemTextA(dialog, kEditFourCC, "");
      return TRUE;
    case kAddHost:
      if (!ListFull(dialog, kListHosts, "bad application", kMaxItems)) {
        char text[64] = {};
        if (GetDlgItemTextA(dialog, kEditHost, text, sizeof text) > 0) {
          // Reduces a typed path to the bare file name. A text that ends up empty, such as a path
          // with no file name, is not added.
          StripPath(text);
          if (text[0]) AddUniqueItem(dialog, kListHosts, LowerText(text));
        }
      }
      SetDlgItemTextA(dialog, kEditHost, "");
      return TRUE;
    case kRemoveHost:
      RemoveSelectedItem(dialog, kListHosts);
      SetDlgItemTextA(dialog, kEditHost, "");
      return TRUE;
    // Browsing only fills the edit field; the name enters the list when Add is pressed.
    case kBrowse: {
      char name[64] = {};
      if (ChooseApplicationName(dialog, name)) {
        StripPath(name);
        SetDlgItemTextA(dialog, kEditHost, LowerText(name).c_str());
      }
      return TRUE;
    }
    case kAdvanced:
      ShowYuvDefectiveAppsDialog(dialog);
      return TRUE;
    case kAboutButton:
      DialogBoxParamA(DVCodecModule(), MAKEINTRESOURCEA(IDD_DV_ABOUT), dialog, CodecAboutDialog,
                      reinterpret_cast<LPARAM>(block));
      return TRUE;
    case IDOK:
      // Without a block there is nowhere to store the choices, and the dialog just closes.
      if (block) {
        block->FastCompress = GetCheck(dialog, kFastDct) ? 1 : 0;
        block->ChangeFieldsOrder = GetCheck(dialog, kFieldsOrder) ? 1 : 0;
        DWORD* list = KindList(*block);
        const int fourCCs = ListCount(dialog, kListFourCC);
        // Slots past the last item are set to 0, which both ends the list and clears entries that
        // were removed. With three items, slots 3 to 15 become 0.
        for (int i = 0; i < kMaxItems; ++i) list[i] = i < fourCCs ? FourCCFromText(ListItemText(dialog, kListFourCC, i)) : 0;
        const int hosts = ListCount(dialog, kListHosts);
        for (int i = 0; i < kMaxItems; ++i) {
          // Clearing the row first leaves no remains of a longer old name in the state image, and
          // copying at most 63 characters keeps the last byte as terminator.
          std::memset(block->fullScreenApps[i], 0, 64);
          if (i < hosts) std::strncpy(block->fullScreenApps[i], ListItemText(dialog, kListHosts, i).c_str(), 63);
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

// Offers one button per kind, each opening the configure dialog on a temporary block. Accepted
// changes reach the library's block at once but are saved only when this dialog closes.
INT_PTR CodecSetupDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == kSetupDv || id == kSetupDvcpro || id == kSetupDvcpro50) {
    DVCodecGlobals copy = DVLibraryGlobals();
    // The kind set here selects the caption and the list to edit. It stays in the copy, as
    // CopyAccepted does not hand back fourCC.
    copy.fourCC = id == kSetupDv ? kFourCC_KVDV : id == kSetupDvcpro ? kFourCC_KV25 : kFourCC_KV50;
    // The switches and the host list are shared by the three kinds, so accepting them under one
    // kind changes them for the others too.
    if (RunConfigure(dialog, &copy) == 1) CopyAccepted(copy, DVLibraryGlobals());
    return TRUE;
  }
  if (id == kSetupAbout) {
    DialogBoxParamA(DVCodecModule(), MAKEINTRESOURCEA(IDD_DV_ABOUT), dialog, CodecAboutDialog, 0);
    return TRUE;
  }
  if (id == IDCANCEL) {  // "OK" and the close box
    DVCodec::SaveGlobals();
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// Edits this instance's own settings in place, so OK changes the open instance as well as the
// library's block and the saved settings. Without a parent window no dialog is shown.
LRESULT DVCodec::Configure(HWND parent) {
  if (!parent) return 0;
  if (RunConfigure(parent, &settings_) == 1) {
    CopyAccepted(settings_, DVLibraryGlobals());
    DVCodec::SaveGlobals();
  }
  return 0;
}

// Passing the settings block makes the dialog show the text for this instance's kind.
LRESULT DVCodec::About(HWND parent) {
  DialogBoxParamA(DVCodecModule(), MAKEINTRESOURCEA(IDD_DV_ABOUT), parent, CodecAboutDialog,
                  reinterpret_cast<LPARAM>(&settings_));
  return 0;
}
