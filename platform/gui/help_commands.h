// The commands WinHelpA takes, apart from the window layer so that the
// operator's program can name them without it.
#pragma once

#include "platform/win/types.h"

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTENTS = 0x0003;
inline constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr UINT HELP_COMMAND = 0x0102;
