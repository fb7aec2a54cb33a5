// Per-thread last error, the errno → Win32 error mapping and texts for Win32
// error codes.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/win/types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr DWORD MAKELANGID(WORD primary, WORD sub) { return static_cast<DWORD>((sub << 10) | primary); }
inline constexpr WORD LANG_NEUTRAL = 0;
inline constexpr WORD SUBLANG_DEFAULT = 1;

// Only FORMAT_MESSAGE_FROM_SYSTEM is served (inserts are never expanded). With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer receives a char* to release with
// LocalFree (heap.h). Returns the length written, without the terminator; 0 on
// failure.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                     DWORD nSize, va_list* Arguments);

namespace vantor::win {

// The system's text for a Win32 error code (an HRESULT of FACILITY_WIN32 is
// read as its code), without a trailing line break.
std::string Win32ErrorText(DWORD error);

// The Win32 error for an errno value. ENOENT maps to ERROR_FILE_NOT_FOUND;
// use the path form to tell a missing parent folder (ERROR_PATH_NOT_FOUND).
DWORD Win32ErrorFromErrno(int err);
DWORD Win32ErrorFromErrno(int err, const std::string& hostPath);

// SetLastError(Win32ErrorFromErrno(err[, path])) and returns the code.
DWORD SetLastErrorFromErrno(int err);
DWORD SetLastErrorFromErrno(int err, const std::string& hostPath);

}  // namespace vantor::win
