#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/win/sync.h"
#include "vantor/testing/temp_root.h"
#include "platform/win/time.h"

namespace {

using vantor::testing::SubfolderRootTest;

class WinTimeTest : public SubfolderRootTest {
 protected:
  void TearDown() override {
    vantor::win::SetTickCountOffset(0);
    SubfolderRootTest::TearDown();
  }
};

TEST_F(WinTimeTest, TickCountWrapsAndDifferencesStayRight) {
  // Put the 32-bit count 200 ms short of the wrap (again, should the thread
  // have slept past it before reading the count). Each 32-bit reading lies
  // between the 64-bit readings around it: both count the same milliseconds.
  DWORD before = 0;
  ULONGLONG t0 = 0, t1 = 0;
  for (int i = 0; i < 1000; ++i) {
    vantor::win::SetTickCountOffset(0xFFFFFFFFu - 200u - static_cast<DWORD>(GetTickCount64()));
    t0 = GetTickCount64();
    before = GetTickCount();
    t1 = GetTickCount64();
    if (before >= 0xFFFFFFFFu - 200u) break;
  }
  ASSERT_GE(before, 0xFFFFFFFFu - 200u);
  // Until it wraps; the bound only ends a hang.
  while (GetTickCount() >= before && GetTickCount64() - t1 < 60000) Sleep(20);
  const ULONGLONG t2 = GetTickCount64();
  const DWORD after = GetTickCount();
  const ULONGLONG t3 = GetTickCount64();
  EXPECT_LT(after, before) << "the count wrapped";
  const DWORD elapsed = after - before;  // unsigned difference, as Windows code computes it
  EXPECT_GE(elapsed, t2 - t1);
  EXPECT_LE(elapsed, t3 - t0);
  // The 64-bit count does not move with the hook.
  EXPECT_GT(GetTickCount64(), 0u);
}

TEST_F(WinTimeTest, TicksAndCounterAreMonotonicAndAgree) {
  LARGE_INTEGER f, a, b;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 10000000);
  // Both come from one monotonic clock, so the counter's interval lies inside
  // the ticks' interval around it.
  const ULONGLONG t0 = GetTickCount64();
  QueryPerformanceCounter(&a);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  QueryPerformanceCounter(&b);
  const ULONGLONG t1 = GetTickCount64();
  const double counterMs = static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
  EXPECT_GE(counterMs, 50.0);
  EXPECT_LE(counterMs, static_cast<double>(t1 - t0) + 1.0);
}

TEST_F(WinTimeTest, LocalTimeMatchesTheSystemClock) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::time_t t = std::time(nullptr);
  std::tm lt;
  localtime_r(&t, &lt);
  EXPECT_EQ(st.wYear, lt.tm_year + 1900);
  EXPECT_EQ(st.wMonth, lt.tm_mon + 1);
  EXPECT_EQ(st.wDayOfWeek, lt.tm_wday);
  EXPECT_LT(st.wMilliseconds, 1000);
}

TEST_F(WinTimeTest, FileTimesConvertBothWays) {
  // 2000-02-29 12:34:56.789 UTC is a known instant: 946'684'800 s after 1970
  // for 2000-01-01, plus 59 days.
  SYSTEMTIME st{2000, 2, 0, 29, 12, 34, 56, 789};
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const std::uint64_t expected =
      (static_cast<std::uint64_t>(946684800 + 59 * 86400 + 12 * 3600 + 34 * 60 + 56) + 11644473600ull) * 10000000ull +
      789 * 10000ull;
  EXPECT_EQ(ticks, expected);
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, 2000);
  EXPECT_EQ(back.wDay, 29);
  EXPECT_EQ(back.wDayOfWeek, 2) << "a Tuesday";
  EXPECT_EQ(back.wMilliseconds, 789);
  SYSTEMTIME bad{2001, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft)) << "no 29 February in 2001";
}

}  // namespace
