#include "codecs/common/dialog_helpers.h"

#include <cstring>

#include "platform/gui/dialog.h"

void StripPath(char* text) {
  if (!text) return;
  char* last = nullptr;
  for (char* p = text; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') last = p;
  if (last) std::memmove(text, last + 1, std::strlen(last + 1) + 1);
}

bool GetCheck(HWND dialog, int control) { return IsDlgButtonChecked(dialog, control) == BST_CHECKED; }

void SetCheck(HWND dialog, int control, int state) {
  CheckDlgButton(dialog, control, (state & 0xFF) ? BST_CHECKED : BST_UNCHECKED);
}
