// Small helpers of the codecs' dialogs.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win/types.h"

// Replaces a path, in place, by what follows its last '\', '/' or ':'.
void StripPath(char* text);
bool GetCheck(HWND dialog, int control);
void SetCheck(HWND dialog, int control, int state);  // checked when the low byte is non-zero
// Copies the "SpecialBuild" text of the version block's U.S. English / Unicode
// translation (040904b0) into `buffer` (of `capacity` bytes, 1024 in the codecs);
// leaves the buffer as it was when there is none.
void GetSpecialBuild(char* buffer, const void* versionBlock, size_t capacity = 1024);
// The same for the version block of a loaded module's own file; the buffer
// keeps its contents when the module, its block or the value is missing.
void GetModuleSpecialBuild(HINSTANCE module, char* buffer, size_t capacity = 1024);
// The about dialog's procedure: on WM_INITDIALOG `textControl` shows
// `text(lParam)`; OK ends the dialog with 1, Cancel with 0.
INT_PTR AboutDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int textControl,
                           std::string (*text)(LPARAM));
