// The framework's help viewer: the platform's WinHelp, which opens the help
// file with the desktop's viewer. Kept apart from the application's header,
// whose help command names are the framework's own.
#pragma once

#include <cstdint>
#include <string>

// command: HELP_FINDER, HELP_COMMAND (data: the macro), HELP_CONTEXT or
// HELP_CONTEXTPOPUP (data: the context number in decimal). False when the
// platform could not show it (no file, no viewer); a message box then says why
// and how to make help open, as it does when the viewer ends without showing
// the file.
bool ShowWinHelp(const std::string& file, std::uint32_t command, const std::string& data);
