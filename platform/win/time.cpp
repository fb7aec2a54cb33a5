/*
 * Answers the Win32 clock and calendar calls from two POSIX clocks. The tick counts and the
 * performance counter read CLOCK_MONOTONIC, while the system, local and file times read
 * CLOCK_REALTIME, so only the latter group follows changes of the wall clock. Conversions between
 * FILETIME and SYSTEMTIME join the two 32-bit halves into one 64-bit tick count and move between
 * the 1601 and 1970 epochs. The only shared state is the atomic tick offset, which GetTickCount
 * alone adds.
 */
#include "platform/win/time.h"

#include <time.h>

#include <atomic>
#include <cstdlib>

#include "platform/win/error.h"
#include "platform/win/file.h"

namespace vantor::win {
namespace {

// The environment is read once, on the first call; later changes to the variable have no effect.
// Text that is not a number gives 0, and larger values keep their low 32 bits.
std::atomic<DWORD>& Offset() {
  static std::atomic<DWORD> offset{[] {
    const char* v = std::getenv("VANTOR_TICK_OFFSET");
    return v ? static_cast<DWORD>(std::strtoull(v, nullptr, 0)) : DWORD{0};
  }()};
  return offset;
}

std::uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

constexpr std::int64_t kEpochDifference = 11644473600LL;  // 1601 → 1970, seconds

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 for a civil date.
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  // January and February count as months of the year before, which puts the leap day at the end of
  // the counted year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so
  // the result is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void Fill(const struct tm& t, long ms, SYSTEMTIME* st) {
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  st->wSecond = static_cast<WORD>(t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(ms);
}

std::uint64_t Ticks(const FILETIME* ft) {
  return (static_cast<std::uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
}

void SetTicks(FILETIME* ft, std::uint64_t ticks) {
  ft->dwLowDateTime = static_cast<DWORD>(ticks);
  ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// The wall clock now, broken down by `breakDown` (localtime_r or gmtime_r).
void Now(struct tm* (*breakDown)(const time_t*, struct tm*), LPSYSTEMTIME out) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  breakDown(&ts.tv_sec, &t);
  Fill(t, ts.tv_nsec / 1000000, out);
}

}  // namespace

void SetTickCountOffset(DWORD offset) { Offset() = offset; }
DWORD TickCountOffset() { return Offset(); }

}  // namespace vantor::win

using namespace vantor::win;

// The sum is taken modulo 2^32: 0x20 ms with an offset of 0xFFFFFFF0 gives 0x10.
DWORD GetTickCount() { return static_cast<DWORD>(MonotonicNs() / 1000000ull) + Offset().load(); }

ULONGLONG GetTickCount64() { return MonotonicNs() / 1000000ull; }

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime) Now(localtime_r, lpSystemTime);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime) Now(gmtime_r, lpSystemTime);
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
  if (!ft) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  *ft = FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::uint64_t ticks = Ticks(lpFileTime);
  // Tick counts with the top bit set are refused, as Windows does.
  if (ticks >= 0x8000000000000000ull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The fraction is split off before the epoch moves, so dates before 1970 get negative seconds
  // but still a millisecond part from 0 to 999.
  std::int64_t secs = static_cast<std::int64_t>(ticks / 10000000ull) - kEpochDifference;
  long ms = static_cast<long>((ticks % 10000000ull) / 10000ull);
  time_t tt = static_cast<time_t>(secs);
  struct tm t;
  if (!gmtime_r(&tt, &t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Fill(t, ms, lpSystemTime);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME lpFileTime) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays. The comparison adds 1 to February in leap years,
  // and wDayOfWeek is ignored.
  if (!st || !lpFileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > kDays[st->wMonth - 1] + (st->wMonth == 2 && IsLeap(st->wYear)) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay);
  // 1601-01-01 gives -134774 days, or -11644473600 seconds, which the epoch difference brings to
  // exactly 0.
  std::int64_t secs = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond + kEpochDifference;
  SetTicks(lpFileTime, static_cast<std::uint64_t>(secs) * 10000000ull + st->wMilliseconds * 10000ull);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::uint64_t ticks = Ticks(lpFileTime);
  time_t tt = static_cast<time_t>(static_cast<std::int64_t>(ticks / 10000000ull) - kEpochDifference);
  struct tm t;
  localtime_r(&tt, &t);
  // tm_gmtoff is the offset in force at the converted time, not now. One hour east of UTC adds
  // 3600 * 10000000 ticks.
  std::int64_t shifted = static_cast<std::int64_t>(ticks) + static_cast<std::int64_t>(t.tm_gmtoff) * 10000000LL;
  SetTicks(lpLocalFileTime, static_cast<std::uint64_t>(shifted));
  return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  std::uint64_t x = Ticks(a), y = Ticks(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return FALSE;
  // Units of 100 ns must stay in step with the 10000000 per second that QueryPerformanceFrequency
  // reports.
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(MonotonicNs() / 100ull);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return FALSE;
  lpFrequency->QuadPart = 10000000;
  return TRUE;
}
