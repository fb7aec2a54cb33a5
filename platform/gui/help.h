// Help files: WinHelpA opens a library's help file with the desktop's viewer,
// started by absolute path with the file as its one argument (no shell). The
// viewer is VANTOR_HELP_VIEWER when that is an absolute path, else xdg-open
// from the system's program folders. Without a viewer or a file the call fails
// and a message box says why and how to make help open (the request is also
// written to the debugger output); the box belongs to the window asking: a
// window held by a modal dialog asks through that dialog. While a viewer is
// still opening a file (until it ends, at most kHelpOpeningMs), or has failed
// and the person has not yet been told, the same request again starts no
// second one.
#pragma once

#include <string>

#include "platform/gui/help_commands.h"
#include "platform/gui/window.h"

extern "C" {
// HELP_CONTENTS, HELP_FINDER, HELP_CONTEXT and HELP_CONTEXTPOPUP (data: the context number) and
// HELP_COMMAND (data: the macro's text) open the file: a desktop viewer shows it whole, so the
// context or macro is only logged. A relative name is taken from the running program's folder.
// HELP_QUIT forgets the viewers started (help asked for afterwards is opened anew).
BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);
}

namespace vantor::gui {
// What WinHelpA does, without its message box, for a program that shows its own: true when the
// viewer started (with `viewerProcess`, its process, which the caller closes; `viewerUsed` and
// `fileUsed` name the viewer and the file it was given), and when one started for the same request
// is still opening it (no process then: nothing was started); else `why` says why help cannot open
// and how to make it open.
bool OpenHelpFile(const char* helpFile, UINT command, ULONG_PTR data, std::string& why,
                  HANDLE* viewerProcess = nullptr, std::string* viewerUsed = nullptr, std::string* fileUsed = nullptr);
// The viewer OpenHelpFile gave (`viewerProcess`) has been answered: it showed the file, or the person
// was told why it could not. Until then (or kHelpOpeningMs while it runs) the same request again
// starts nothing: one request, one viewer and at most one box about it.
void HelpViewerAnswered(HANDLE viewerProcess);
// What to tell a person when the viewer ended without showing the file (a non-zero exit code): it
// names the viewer that was run.
std::string HelpViewerFailed(const std::string& viewer, const std::string& file, DWORD exitCode);
// From the request until the viewer ends, for at most this long, the pointer shows that help is
// being opened (xdg-open may take this long on a loaded machine before it shows the page or fails).
inline constexpr DWORD kHelpOpeningMs = 30000;
}  // namespace vantor::gui
