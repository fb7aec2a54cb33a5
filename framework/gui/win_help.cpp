#include "framework/gui/win_help.h"

#include <cstdlib>

#include "platform/gui/help.h"

bool ShowWinHelp(const std::string& file, std::uint32_t command, const std::string& data) {
  ULONG_PTR argument = 0;
  if (command == HELP_COMMAND) argument = reinterpret_cast<ULONG_PTR>(data.c_str());
  if (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP)
    argument = static_cast<ULONG_PTR>(std::strtoul(data.c_str(), nullptr, 10));
  return WinHelpA(nullptr, file.c_str(), command, argument) != FALSE;
}
