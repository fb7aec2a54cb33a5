/*
 * Checks system queries (version, environment, computer name, memory, disk space, locale) and the
 * rounding of MulDiv against Windows conventions for sizes, return values and last errors. Several
 * tests steer the code under test through environment variables, which are read again at each
 * call, so a change made by setenv shows in the next query. These variables belong to the whole
 * process: the fixture removes its own after each test, while the locale test, which has no
 * fixture, puts LANG back itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/process.h"
#include "platform/win/system.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::SubfolderRootTest;

class WinSystemTest : public SubfolderRootTest {
 protected:
  // Runs even when a test stops at a failed ASSERT, so a forced Windows family cannot leak into
  // the next test.
  void TearDown() override {
    unsetenv("VANTOR_WINDOWS_FAMILY");
    unsetenv("VANTOR_SYSTEM_TEST");
    SubfolderRootTest::TearDown();
  }
};

TEST_F(WinSystemTest, VersionIsTheNtFamilyUnlessAskedOtherwise) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(v.dwMajorVersion, 5u);
  // The top bit of GetVersion is clear for the NT family and set for the Windows 95 one.
  EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
  setenv("VANTOR_WINDOWS_FAMILY", "95", 1);
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_NE(GetVersion() & 0x80000000u, 0u);
  v.dwOSVersionInfoSize = 4;
  EXPECT_FALSE(GetVersionExA(&v));
}

TEST_F(WinSystemTest, EnvironmentVariablesFollowWindowsSizes) {
  char buf[8];
  EXPECT_EQ(GetEnvironmentVariableA("VANTOR_SYSTEM_TEST", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  ASSERT_TRUE(SetEnvironmentVariableA("VANTOR_SYSTEM_TEST", "value-too-long"));
  // The text has 14 characters. A buffer too small gets the size needed with the terminator, 15; a
  // successful read returns the length without it, 14.
  EXPECT_EQ(GetEnvironmentVariableA("VANTOR_SYSTEM_TEST", buf, sizeof buf), 15u) << "size needed";
  char big[32];
  EXPECT_EQ(GetEnvironmentVariableA("VANTOR_SYSTEM_TEST", big, sizeof big), 14u);
  EXPECT_STREQ(big, "value-too-long");
  ASSERT_TRUE(SetEnvironmentVariableA("VANTOR_SYSTEM_TEST", nullptr));
  EXPECT_EQ(GetEnvironmentVariableA("VANTOR_SYSTEM_TEST", big, sizeof big), 0u);
}

TEST_F(WinSystemTest, NamesAndArithmetic) {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  // Goes in as the buffer size and comes back as the length of the name without its terminator.
  DWORD n = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &n));
  EXPECT_EQ(std::strlen(name), n);
  EXPECT_GT(n, 0u);
  auto args = vantor::win::SplitCommandLine(GetCommandLineA());
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("vantor_win_tests"), std::string::npos);

  EXPECT_EQ(MulDiv(10, 3, 4), 8);    // 7.5 rounds away from zero
  EXPECT_EQ(MulDiv(-10, 3, 4), -8);
  // 2^30 * 8 / 4 is 2^31, one more than an int holds. In the next case the product 2^32 overflows
  // 32 bits but the quotient 2^29 fits, so the product must be formed in a wider type.
  EXPECT_EQ(MulDiv(1 << 30, 8, 4), -1) << "does not fit";
  EXPECT_EQ(MulDiv(1 << 30, 4, 8), 1 << 29);
  EXPECT_EQ(MulDiv(5, 5, 0), -1);
}

TEST_F(WinSystemTest, MemoryAndDiskFiguresAreConsistent) {
  MEMORYSTATUSEX m{};
  EXPECT_FALSE(GlobalMemoryStatusEx(&m)) << "the length must be set";
  m.dwLength = sizeof m;
  ASSERT_TRUE(GlobalMemoryStatusEx(&m));
  EXPECT_GT(m.ullTotalPhys, 0u);
  EXPECT_LE(m.ullAvailPhys, m.ullTotalPhys);
  EXPECT_LE(m.dwMemoryLoad, 100u);
  ULARGE_INTEGER avail, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExA(Dir().c_str(), &avail, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // What the caller may use can be less than what is free, because of quotas or reserved blocks.
  EXPECT_LE(avail.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExA((Dir() + "/missing/x").c_str(), &avail, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace

namespace {
TEST(WinLocale, CountryCodeFollowsTheUserTerritory) {
  // The territory decides, with any charset or modifier after it ignored; "C" and an unknown
  // territory fall back to 1.
  struct Case {
    const char* lang;
    const char* code;
  } cases[] = {{"ru_RU.UTF-8", "7"}, {"de_DE", "49"}, {"C", "1"}, {"xx_ZZ", "1"}, {"pt_PT@euro", "351"}};
  const char* saved = std::getenv("LANG");
  // Copied, because the pointer from getenv may not survive the setenv calls below.
  std::string keep = saved ? saved : "";
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const Case& c : cases) {
    setenv("LANG", c.lang, 1);
    char buf[10];
    int n = GetLocaleInfoA(GetUserDefaultLCID(), LOCALE_ICOUNTRY, buf, sizeof buf);
    // The returned length counts the terminator: "7" gives 2 and "351" gives 4.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.code)) + 1) << c.lang;
    EXPECT_STREQ(buf, c.code) << c.lang;
  }
  char small[2];
  setenv("LANG", "de_DE", 1);
  // A size of 0 asks for the room needed: "49" and its terminator make 3, so the two-byte buffer
  // below is refused.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 3);
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, small, sizeof small), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x1234, small, sizeof small), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  if (saved) setenv("LANG", keep.c_str(), 1); else unsetenv("LANG");
}
}  // namespace
