// The full file name of the host process's program, always terminated.
#pragma once

#include "platform/win/types.h"

// Writes at most `capacity` characters and a terminator (the buffer holds capacity + 1).
bool HostProgramPath(char* buffer, DWORD capacity);
// True when the host program's file name (what follows the last '\', '/' or
// ':' of its path) equals, ignoring case, one of the non-empty slots of a
// codec's full-screen list (slots of 64 bytes, read as at most 63 characters).
bool HostInAppList(const char (*slots)[64], int count);
