// The capture settings dialogs: 300 "Video Source" and 200 "Video Format".
#pragma once

#include "platform/gui/window.h"

namespace vantor::capture {

inline constexpr int kVideoSourceDialog = 300;
inline constexpr int kVideoFormatDialog = 200;
// The private message that refreshes every control from the working values.
inline constexpr UINT WM_REFRESH_CONTROLS = WM_USER + 200;

void RegisterDialogs(HINSTANCE module);
INT_PTR VideoSourceDialog(HWND parent);
INT_PTR VideoFormatDialog(HWND parent);

INT_PTR VideoSourceDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR VideoFormatDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace vantor::capture
