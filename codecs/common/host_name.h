// The full file name of the host process's program, always terminated.
#pragma once

#include "platform/win/types.h"

// Writes at most `capacity` characters and a terminator (the buffer holds capacity + 1).
bool HostProgramPath(char* buffer, DWORD capacity);
