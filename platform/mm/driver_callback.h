// DriverCallback: how an installable driver (a capture driver, for one)
// tells its client about events, by the callback kind the client chose.
#pragma once

#include "platform/mm/mmsystem.h"

inline constexpr DWORD DCB_NULL = 0x0000;
inline constexpr DWORD DCB_WINDOW = 0x0001;
inline constexpr DWORD DCB_TASK = 0x0002;  // a thread id: the message is posted to its queue
inline constexpr DWORD DCB_FUNCTION = 0x0003;
inline constexpr DWORD DCB_EVENT = 0x0005;
inline constexpr DWORD DCB_TYPEMASK = 0x0007;
inline constexpr DWORD DCB_NOSWITCH = 0x0008;

// Client-side flags; their high 16 bits are the DCB_ kind.
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;
inline constexpr DWORD CALLBACK_TASK = 0x00020000;
inline constexpr DWORD CALLBACK_THREAD = CALLBACK_TASK;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
inline constexpr DWORD CALLBACK_EVENT = 0x00050000;

// A DCB_FUNCTION callback.
using LPDRVCALLBACK = void (*)(HDRVR device, UINT msg, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2);

extern "C" {
// DCB_FUNCTION: calls callback(device, msg, user, p1, p2) at once.
// DCB_EVENT: sets the event `callback`. DCB_TASK: posts msg (wParam = device,
// lParam = p1) to the thread whose id is `callback`. DCB_WINDOW: posts msg
// (wParam = device, lParam = p1) to the window through the poster installed
// by the window system. FALSE when nothing could be delivered.
BOOL DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD msg, DWORD_PTR user, DWORD_PTR p1,
                    DWORD_PTR p2);
}

namespace vantor::mm {
// The window system installs how a message reaches a window (PostMessageA).
using WindowPoster = BOOL (*)(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void SetWindowPoster(WindowPoster poster);
}  // namespace vantor::mm
