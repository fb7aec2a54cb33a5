// Small process-level services: texts of Win32 error codes, the one-box-at-a-
// time report of a failed Win32 result, and the full path of a file name.
#pragma once

#include <cstdint>

#include "framework/strings.h"
#include "platform/win/types.h"

// "API error <n>" and, when the system knows the code, ": " and its text.
// The text lies in the calling thread's ring.
aStrd ApiErrorText(DWORD code);

// 1 for code 0. Otherwise shows "<context>\nReturn code:\n<ApiErrorText>" once
// and returns 0; a failure reported while that box is open returns 0 at once.
std::int32_t CheckApiResult(DWORD code, const char* context, aStrd caption);

// The full path the system forms for the text, in the ring; empty when the
// text or the full path does not fit the 1000-byte buffers, or on failure.
aStrd FullPath(aStrd text);
