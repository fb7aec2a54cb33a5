// Window rectangles and placement, top-level windows made by a program, focus
// and the last active pop-up. On the headless host a window has no frame: its
// client area is the whole window; the screen is 1024 x 768 pixels; a dialog
// unit is a quarter of 6 pixels across and an eighth of 13 pixels down (the
// base units of the 8-point system font).
#pragma once

#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"
#include "platform/win/types.h"

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;

inline constexpr UINT GW_OWNER = 4;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

extern "C" {
// A top-level window of any class, without a window procedure (a program's
// main window as the dialogs it owns see it). Child windows are not made here.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HANDLE menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
// Screen coordinates of a top-level window or dialog (controls have none here).
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
int GetSystemMetrics(int index);
HWND GetDesktopWindow();
// GW_OWNER: the window that owns a dialog or top-level window (nullptr: none).
HWND GetWindow(HWND window, UINT relation);
// The newest open dialog owned by `owner`, else `owner` itself.
HWND GetLastActivePopup(HWND owner);
HWND SetFocus(HWND window);  // the window that had the focus
HWND GetFocus();
// Checks `check` and unchecks the other buttons first..last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
}

namespace vantor::gui::detail {
// The dialog layer reports each modal dialog it opens and closes.
void DialogOpened(HWND dialog, HWND owner, const DialogTemplate* dialogTemplate);
void WindowClosing(HWND window);
}  // namespace vantor::gui::detail
