/*
 * Keeps a table of program file names, mirrors it in a registry key and tells whether the running
 * program is listed. Attach comes first: it notes the module that holds the dialog and loads the
 * table, storing a default list when loading fails. The first empty entry ends the list for
 * loading, saving, matching and display alike. The dialog works on the rows of its list box and
 * copies them to the table and the registry only on OK. Table, module and control ids are
 * file-wide state shared by every caller.
 */
#include "codecs/common/yuv_defective.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "codecs/common/registry_key.h"
#include "codecs/common/host_name.h"
#include "platform/gui/commdlg.h"
#include "platform/gui/dialog.h"

namespace {

char gEntries[YuvDefectiveAppList::kEntries][YuvDefectiveAppList::kEntrySize];
HINSTANCE gListModule = nullptr;
// These initial ids fit kTemplate34; whoever changes them through SetDialogIds must register a
// template with the same button ids.
int gDialogId = 106, gAddId = 3, gDeleteId = 4;
constexpr int kListBox = 1015;
constexpr REGSAM kAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// toupper is defined only for unsigned char values and EOF, so a character above 0x7F must not
// arrive as a negative number.
void upperInPlace(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

bool equalNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  // The loop ends with the shorter text, so this holds only if both ended together: "A.EXE"
  // against "A.EXE2" compares the terminator with '2'.
  return *a == *b;
}

std::string listItem(HWND dialog, int index) {
  LRESULT len = SendDlgItemMessageA(dialog, kListBox, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len < 0) return {};
  // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence the extra byte. It is
  // cut off again below, since otherwise the result would never equal a plain name.
  std::string s(static_cast<size_t>(len) + 1, '\0');
  SendDlgItemMessageA(dialog, kListBox, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::strlen(s.c_str()));
  return s;
}

// The order matters: YuvDefectiveAppsTemplate changes the ids of items 3 and 4, the Add and Delete
// buttons. Ids 1 and 2 are IDOK and IDCANCEL.
const DialogItemTemplate kItems34[] = {
    {-1, "BUTTON", "List of defective application", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 7, 7, 226, 136},
    {-1, "STATIC",
     "Some applications incorrectly work with YUV formats. Codec works only in BGR(A) mode with following application.",
     WS_CHILD | WS_VISIBLE, 14, 18, 212, 26},
    {1015, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP, 14, 48, 150, 88},
    {3, "BUTTON", "Add...", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 172, 48, 54, 14},
    {4, "BUTTON", "Delete", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 172, 66, 54, 14},
    {1, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 122, 150, 54, 14},
    {2, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 180, 150, 54, 14},
};
DialogItemTemplate kItems1016[std::size(kItems34)];
const DialogTemplate kTemplate34 = {"List of defective application", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                    0, 0, 240, 170, kItems34, static_cast<int>(std::size(kItems34))};
DialogTemplate kTemplate1016;

}  // namespace

// Hands out the live table, so whoever writes to it must keep each entry terminated.
char (&YuvDefectiveAppList::Entries())[kEntries][kEntrySize] { return gEntries; }
HINSTANCE YuvDefectiveAppList::Module() { return gListModule; }
void YuvDefectiveAppList::SetDialogIds(int resourceId, int addId, int deleteId) {
  gDialogId = resourceId;
  gAddId = addId;
  gDeleteId = deleteId;
}
int YuvDefectiveAppList::DialogResource() { return gDialogId; }
int YuvDefectiveAppList::AddButton() { return gAddId; }
int YuvDefectiveAppList::DeleteButton() { return gDeleteId; }

bool YuvDefectiveAppList::Load() {
  RegistryKey key;
  if (!key.OpenOrCreate(HKEY_CLASSES_ROOT, kKeyPath, kAccess)) return false;
  // Cleared only after the key has opened: a failed open leaves the previous table as it was,
  // while a wrong state leaves it empty.
  std::memset(gEntries, 0, sizeof gEntries);
  DWORD state = 0;
  // No default is given, so a missing state is reported as failure and not created here.
  if (!key.QueryOrWriteDefault("Correct state", REG_DWORD, &state, sizeof state) || state != 1) return false;
  for (int i = 0; i < kEntries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Application%02X", i);
    // At most 260 bytes: the entry's last byte stays its terminator.
    if (!key.QueryOrWriteDefault(name, REG_SZ, gEntries[i], kEntrySize - 1)) {
      // Whatever a failed query may have left in the slot is cut off, so the entry marks the end
      // of the list.
      gEntries[i][0] = '\0';
      break;
    }
    upperInPlace(gEntries[i]);
  }
  return true;
}

void YuvDefectiveAppList::SetDefaults() {
  std::memset(gEntries, 0, sizeof gEntries);
  std::strcpy(gEntries[0], "WMPLAYER.EXE");
}

void YuvDefectiveAppList::Save() {
  // Removing the key first drops names left from a longer list. The result is ignored, as there
  // may be no key yet.
  RegDeleteKeyA(HKEY_CLASSES_ROOT, kKeyPath);
  RegistryKey key;
  if (!key.OpenOrCreate(HKEY_CLASSES_ROOT, kKeyPath, kAccess)) return;
  for (int i = 0; i < kEntries && gEntries[i][0]; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Application%02X", i);
    gEntries[i][kEntrySize - 1] = '\0';
    if (!key.SetValue(name, REG_SZ, gEntries[i], static_cast<DWORD>(std::strlen(gEntries[i]) + 1))) break;
  }
  // Written after the entries: if saving ends before this point, the key has no state and the next
  // Load fails, which brings back the defaults.
  DWORD one = 1;
  key.SetValue("Correct state", REG_DWORD, &one, sizeof one);
}

void YuvDefectiveAppList::Attach(HINSTANCE module) {
  gListModule = module;
  if (!Load()) {
    SetDefaults();
    Save();
  }
}

bool YuvDefectiveAppList::IsHostListed() {
  char path[MAX_PATH + 1] = {};
  if (!HostProgramPath(path, MAX_PATH)) return true;  // an unknown host gets the safe answer: RGB only
  // Moves past each separator, so "C:\Tools\Edit.exe" ends at "Edit.exe", and a path without any
  // is compared whole.
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  for (int i = 0; i < kEntries && gEntries[i][0]; ++i)
    if (equalNoCase(name, gEntries[i])) return true;
  return false;
}

const DialogTemplate* YuvDefectiveAppsTemplate(int addId, int deleteId) {
  if (addId == 3 && deleteId == 4) return &kTemplate34;
  // Only the two layouts the codecs use exist; any other pair gets the second.
  static const bool built = [] {
    for (size_t i = 0; i < std::size(kItems34); ++i) kItems1016[i] = kItems34[i];
    kItems1016[3].id = 1016;
    kItems1016[4].id = 1017;
    kTemplate1016 = kTemplate34;
    // The copied template still points at the first layout's items; without this its buttons would
    // keep ids 3 and 4.
    kTemplate1016.items = kItems1016;
    return true;
  }();
  (void)built;
  return &kTemplate1016;
}

INT_PTR YuvDefectiveAppsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  auto& entries = YuvDefectiveAppList::Entries();
  if (message == WM_INITDIALOG) {
    for (int i = 0; i < YuvDefectiveAppList::kEntries && entries[i][0]; ++i)
      SendDlgItemMessageA(dialog, kListBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i]));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == IDOK) {
    for (int i = 0; i < YuvDefectiveAppList::kEntries; ++i) {
      // Rows past the list's count are taken as empty, which clears entries left over from a
      // longer table.
      std::string item = i < SendDlgItemMessageA(dialog, kListBox, LB_GETCOUNT, 0, 0) ? listItem(dialog, i) : "";
      std::memset(entries[i], 0, YuvDefectiveAppList::kEntrySize);
      // The entry has just been zeroed and at most kEntrySize - 1 bytes are copied, so a long name
      // is cut but still terminated.
      std::strncpy(entries[i], item.c_str(), YuvDefectiveAppList::kEntrySize - 1);
    }
    YuvDefectiveAppList::Save();
    EndDialog(dialog, IDOK);
  } else if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
  } else if (id == YuvDefectiveAppList::AddButton()) {
    char file[MAX_PATH] = {}, title[MAX_PATH] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    // Pairs of label and pattern, each ended by a null; the literal's own terminator supplies the
    // second null that closes the list.
    ofn.lpstrFilter = "Executable files (*.exe)\0*.exe\0All files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    // Receives the file name without its folder, which is the form IsHostListed compares.
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = MAX_PATH;
    ofn.lpstrTitle = "Choose application";
    ofn.Flags = OFN_FILEMUSTEXIST;
    if (GetOpenFileNameA(&ofn)) {
      title[MAX_PATH - 1] = '\0';
      // Upper-cased before the search below, because that comparison is exact and loaded names are
      // in upper case.
      upperInPlace(title);
      const LRESULT count = SendDlgItemMessageA(dialog, kListBox, LB_GETCOUNT, 0, 0);
      bool present = false;
      for (LRESULT i = 0; i < count && !present; ++i) present = listItem(dialog, static_cast<int>(i)) == title;
      if (present)
        MessageBoxA(dialog, "This file already selected", "Multiple selection", MB_OK | MB_ICONERROR);
      else if (count >= YuvDefectiveAppList::kEntries)
        MessageBoxA(dialog, "Maximum application number is reached", "Maximum selection", MB_OK | MB_ICONERROR);
      else
        SendDlgItemMessageA(dialog, kListBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title));
    }
  } else if (id == YuvDefectiveAppList::DeleteButton()) {
    LRESULT sel = SendDlgItemMessageA(dialog, kListBox, LB_GETCURSEL, 0, 0);
    if (sel != LB_ERR) {
      SendDlgItemMessageA(dialog, kListBox, LB_DELETESTRING, static_cast<WPARAM>(sel), 0);
      // The same index now means the row that followed the deleted one; after deleting the last
      // row it lies past the end.
      SendDlgItemMessageA(dialog, kListBox, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
    }
  } else {
    // Other controls, such as the notifying list box, are reported as not handled.
    return FALSE;
  }
  return TRUE;
}

void ShowYuvDefectiveAppsDialog(HWND parent) {
  if (DialogBoxParamA(YuvDefectiveAppList::Module(), MAKEINTRESOURCEA(static_cast<WORD>(gDialogId)), parent,
                      YuvDefectiveAppsDialog, 0) == IDOK)
    YuvDefectiveAppList::Save();
}
