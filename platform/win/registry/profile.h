// Private profiles (INI files) and the system folders of the emulated machine.
//
// A profile name without a leading '/' lives in the machine's root, the way a
// bare name lives in the Windows folder ("system.ini" -> <root>/system.ini);
// '\' and '/' both separate folders. Names that climb out of the root ("..")
// or carry a drive letter are refused. Files are read with LF or CRLF lines
// and written with CRLF lines through a temporary file and a rename.
#pragma once

#include <string>

#include "platform/win/types.h"

extern "C" {

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName);
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);

// <root>/system and <root>; the length without the NUL, or the size needed
// (with the NUL) when the buffer is too small, or 0 on failure.
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);

}  // extern "C"

namespace vantor {

// The file a profile name stands for, or empty when the name is refused.
std::string ResolveProfilePath(const char* name);

}  // namespace vantor
