// Ticks, the local and system time, and the performance counter.
#pragma once

#include "platform/win/types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
using PSYSTEMTIME = SYSTEMTIME*;

// Milliseconds since an arbitrary start, monotonic; the 32-bit count wraps
// after 49.7 days, as on Windows.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTime(LPSYSTEMTIME lpSystemTime);  // UTC
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// A monotonic counter at 10 MHz.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

namespace vantor::win {

// Test hook: moves GetTickCount (not GetTickCount64) by `offset` milliseconds
// so that the 32-bit wrap can be reached. VANTOR_TICK_OFFSET (a decimal or
// 0x-prefixed number of milliseconds) sets the same offset for a whole
// process when it starts.
void SetTickCountOffset(DWORD offset);
DWORD TickCountOffset();

}  // namespace vantor::win
