// The system's identity and the process environment: the Windows version the
// programs see, environment variables, the computer name, the command line.
#pragma once

#include "platform/win/types.h"

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The system reports itself as Windows XP (NT family, 5.1, build 2600).
// VANTOR_WINDOWS_FAMILY=95 makes it Windows 98 (95 family, 4.10, build 2222)
// so that the 95-family paths of the programs can be run. Fails with
// ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is too small.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
DWORD GetVersion();

// Results as on Windows: the length without the terminator, or the size
// needed (with it) when the buffer is too small; 0 with
// ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// lpValue nullptr removes the variable.
BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
// *nSize: in, the buffer size; out, the length copied (or the size needed).
BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
// The process's own command line, arguments quoted where they need it.
LPSTR GetCommandLineA();

// (a * b) / c rounded, with a 64-bit intermediate; -1 when c is 0 or the
// result does not fit in 32 bits.
int MulDiv(int nNumber, int nNumerator, int nDenominator);

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent in use
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;
// dwLength must be set to the record's size.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);

// Locale information of the user, from LC_ALL, LC_MESSAGES or LANG
// ("ru_RU.UTF-8"). Only LOCALE_ICOUNTRY is known: the country's telephone
// code ("7", "49"); "1" when the territory is missing or not in the table.
// Result as GetEnvironmentVariableA's opposite on Windows: the characters
// copied with the terminator, the size needed when cchData is 0, and 0 with
// ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_FLAGS otherwise.
using LCID = DWORD;
using LCTYPE = DWORD;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCTYPE LOCALE_ICOUNTRY = 0x0005;
LCID GetUserDefaultLCID();
int GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);
