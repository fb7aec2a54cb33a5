/*
 * Wraps the list-box messages and text conversions that a configure dialog needs to edit lists of
 * FourCCs and application names. The list box itself holds the state: each function asks it afresh
 * and keeps nothing between calls.
 */
#include "codecs/common/dialog_lists.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/gui/commdlg.h"
#include "platform/gui/dialog.h"

std::string ListItemText(HWND dialog, int list, int index) {
  const LRESULT len = SendDlgItemMessageA(dialog, list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // A bad index answers with a negative length, which would otherwise become a huge allocation.
  if (len < 0) return {};
  // The extra byte receives the terminator that LB_GETTEXT writes; the resize below drops it
  // again.
  std::string s(static_cast<size_t>(len) + 1, '\0');
  SendDlgItemMessageA(dialog, list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::strlen(s.c_str()));
  return s;
}

int ListCount(HWND dialog, int list) { return static_cast<int>(SendDlgItemMessageA(dialog, list, LB_GETCOUNT, 0, 0)); }

std::string FourCCText(DWORD fourCC) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    // The first character sits in the lowest byte, so shifts of 0, 8, 16 and 24 read the code in
    // text order.
    const char c = static_cast<char>((fourCC >> (8 * i)) & 0xFF);
    if (!c) break;
    s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

DWORD FourCCFromText(std::string s) {
  // Resizing also cuts longer texts: "yv" becomes "YV" and two blanks, "divx5" becomes "DIVX".
  s.resize(4, ' ');
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return MAKEFOURCC(s[0], s[1], s[2], s[3]);
}

std::string LowerText(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void AddUniqueItem(HWND dialog, int list, const std::string& text) {
  // Starting at -1 searches the whole list from its first item.
  if (SendDlgItemMessageA(dialog, list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(text.c_str())) != LB_ERR)
    return;
  const LRESULT at = SendDlgItemMessageA(dialog, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendDlgItemMessageA(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

void RemoveSelectedItem(HWND dialog, int list) {
  const LRESULT sel = SendDlgItemMessageA(dialog, list, LB_GETCURSEL, 0, 0);
  if (sel == LB_ERR) return;
  SendDlgItemMessageA(dialog, list, LB_DELETESTRING, static_cast<WPARAM>(sel), 0);
  const LRESULT count = SendDlgItemMessageA(dialog, list, LB_GETCOUNT, 0, 0);
  // The count is taken after the deletion. Removing item 2 of three leaves 2, so item 1 is
  // selected; removing item 0 keeps position 0.
  if (count > 0) SendDlgItemMessageA(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(sel < count ? sel : count - 1), 0);
}

bool ListFull(HWND dialog, int list, const char* what, int limit) {
  if (ListCount(dialog, list) < limit) return false;
  char text[80];
  std::snprintf(text, sizeof text, "Max count of %s is %d", what, limit);
  MessageBoxA(dialog, text, "Non critical error", MB_OK | MB_ICONWARNING);
  return true;
}

bool ChooseApplicationName(HWND owner, char* name) {
  char path[MAX_PATH] = "*.exe";
  char title[65] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  // The explicit zero plus the literal's own terminator form the double zero that ends a filter
  // list.
  ofn.lpstrFilter = "Applications (*.exe)\0*.exe\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = 64;
  ofn.lpstrTitle = "Choose Application";
  ofn.lpstrDefExt = "EXE";
  ofn.Flags = OFN_FILEMUSTEXIST;
  // On cancel or failure the caller's name is left untouched.
  if (!GetOpenFileNameA(&ofn)) return false;
  title[64] = '\0';
  std::strncpy(name, title, 63);
  // strncpy adds no terminator when the source fills all 63 characters, so the last byte is set
  // here.
  name[63] = '\0';
  return true;
}
