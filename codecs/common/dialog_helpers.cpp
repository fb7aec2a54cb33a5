/*
 * Provides the codecs' dialogs with path trimming, check-box access, a shared about-box procedure
 * and the lookup of a version text. The module lookup loads the file's version block into a
 * temporary buffer and hands it to the block lookup, which copies the text out before the buffer
 * is released.
 */
#include "codecs/common/dialog_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gui/dialog.h"
#include "platform/win/module.h"

void StripPath(char* text) {
  if (!text) return;
  char* last = nullptr;
  for (char* p = text; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') last = p;
  // The ranges overlap, hence memmove; the extra byte carries the terminator. "C:\dir\a.exe"
  // becomes "a.exe", and a text ending in a separator becomes empty.
  if (last) std::memmove(text, last + 1, std::strlen(last + 1) + 1);
}

bool GetCheck(HWND dialog, int control) { return IsDlgButtonChecked(dialog, control) == BST_CHECKED; }

void SetCheck(HWND dialog, int control, int state) {
  // Only the low byte counts, so 0x100 clears the box.
  CheckDlgButton(dialog, control, (state & 0xFF) ? BST_CHECKED : BST_UNCHECKED);
}

INT_PTR AboutDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int textControl,
                           std::string (*text)(LPARAM)) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, textControl, text(lParam).c_str());
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

#if __has_include("platform/win/version.h")
#include "platform/win/version.h"

void GetSpecialBuild(char* buffer, const void* versionBlock, size_t capacity) {
  if (!buffer || !versionBlock || capacity == 0) return;
  void* table = nullptr;
  UINT tableSize = 0;
  if (!VerQueryValueA(versionBlock, "\\VarFileInfo\\Translation", &table, &tableSize) || !table) return;
  const auto* pairs = static_cast<const WORD*>(table);
  // The size is in bytes and each entry is two words, language then code page: 8 bytes give 4
  // words, read at i = 0 and 2.
  for (UINT i = 0; i + 1 < tableSize / 2; i += 2) {
    if (pairs[i] != 1033 || pairs[i + 1] != 1200) continue;
    char query[64];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\SpecialBuild", pairs[i], pairs[i + 1]);
    void* text = nullptr;
    UINT length = 0;
    if (VerQueryValueA(versionBlock, query, &text, &length) && text) {
      // Longer text is cut to leave room for the terminator.
      const size_t n = std::min<size_t>(std::strlen(static_cast<const char*>(text)), capacity - 1);
      std::memcpy(buffer, text, n);
      buffer[n] = '\0';
    }
    return;
  }
}

void GetModuleSpecialBuild(HINSTANCE module, char* buffer, size_t capacity) {
  // The zeroed extra byte keeps the path terminated even when it fills MAX_PATH characters.
  char path[MAX_PATH + 1] = {};
  if (!buffer || !module || !GetModuleFileNameA(module, path, MAX_PATH)) return;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  // Blocks of 1 MiB or more are refused before anything is allocated.
  if (size == 0 || size >= (1u << 20)) return;
  std::string block(size, '\0');
  if (GetFileVersionInfoA(path, 0, size, block.data())) GetSpecialBuild(buffer, block.data(), capacity);
}
#else
void GetModuleSpecialBuild(HINSTANCE, char*, size_t) {}
// Without version blocks on this platform there is no build text: the buffer stays as it was.
void GetSpecialBuild(char*, const void*, size_t) {}
#endif
