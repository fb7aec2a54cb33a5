// The file-open and file-save common dialogs. An answer installed with
// SetOpenFileAnswer (headless.h) answers both on every host; without one the
// Qt host shows a real file dialog and the headless host cancels.
#pragma once

#include "platform/win/types.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of zero-terminated texts, ended by an empty text
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

inline constexpr DWORD OFN_READONLY = 0x1;
inline constexpr DWORD OFN_HIDEREADONLY = 0x4;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x8;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD OFN_EXPLORER = 0x80000;

extern "C" {
// Shows the file-open dialog; TRUE when a file was chosen. The chosen path goes to
// lpstrFile (truncated to nMaxFile with its terminator), its name part to lpstrFileTitle.
// lpstrFilter's patterns ("*.exe;*.com", "*.*") choose the files listed; nFilterIndex (1-based) the
// filter shown first, and on return the one chosen.
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
// The same for a file to write; OFN_OVERWRITEPROMPT asks before an existing file is chosen, and
// lpstrDefExt is added to a name typed without an extension.
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
DWORD CommDlgExtendedError();
}
