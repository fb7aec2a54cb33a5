// Help files: WinHelpA opens a library's help file with the desktop's viewer,
// started by absolute path with the file as its one argument (no shell). The
// viewer is VANTOR_HELP_VIEWER when that is an absolute path, else xdg-open
// from the system's program folders. Without a viewer or a file the request is
// written to the debugger output and the call fails.
#pragma once

#include "platform/gui/window.h"

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTENTS = 0x0003;
inline constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr UINT HELP_COMMAND = 0x0102;

extern "C" {
// HELP_CONTENTS, HELP_FINDER, HELP_CONTEXT and HELP_CONTEXTPOPUP (data: the context number) and
// HELP_COMMAND (data: the macro's text) open the file: a desktop viewer shows it whole, so the
// context or macro is only logged. A relative name is taken from the running program's folder.
// HELP_QUIT forgets the viewers started.
BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);
}
