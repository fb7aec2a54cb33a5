/*
 * Exercises the private profile calls on .ini files under the fixture's root. Some tests write
 * through the calls and compare the file's exact bytes, others lay down a file by hand and read it
 * through the calls, so the writer and the reader are also checked apart from each other. The rest
 * cover list and buffer sizes, number parsing, refused names and paths, the system folders, and
 * several processes writing one file at once.
 */
#include <cstring>
#include <sys/wait.h>

#include "platform/win/error.h"
#include "platform/win/registry/profile.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::ReadText;
using vantor::testing::WriteText;

// Shared helpers for reading one value or a whole list; both keep the returned count, so a wrong
// count shows up as a wrong string.
class PrivateProfileTest : public vantor::testing::TempRootTest {
 protected:
  PrivateProfileTest() : TempRootTest("vantor-registry") {}
  std::string Get(const char* section, const char* key, const char* def = "", const char* file = "system.ini") {
    // Values of 512 characters or more would come back cut; the tests here stay far below that.
    char buf[512];
    DWORD n = GetPrivateProfileStringA(section, key, def, buf, sizeof buf, file);
    return std::string(buf, n);
  }
  // A whole double-NUL list as it came back, with the count it returned.
  std::pair<std::string, DWORD> List(const char* section, DWORD size, const char* file = "system.ini") {
    // The '#' filling shows which bytes the call wrote, and the whole buffer is returned so that
    // the closing NULs can be compared too.
    std::string buf(size, '#');
    DWORD n = GetPrivateProfileStringA(section, nullptr, "", buf.data(), size, file);
    return {buf, n};
  }
};

TEST_F(PrivateProfileTest, WritesReadBackFromTheRootWithCrlfLines) {
  ASSERT_TRUE(WritePrivateProfileStringA("vntdgrab.drv", "Hue", "128", "system.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("vntdgrab.drv", "VideoFormat", "3", "system.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "Key", "a value with = and ; inside", "system.ini"));
  // The entry keeps its place in the section but takes the new spelling of the key, so Hue=128
  // becomes hue=200, while the header keeps the spelling it was first written with.
  ASSERT_TRUE(WritePrivateProfileStringA("VNTDGRAB.DRV", "hue", "200", "system.ini"));  // replaces, any case

  EXPECT_EQ(ReadText(Root() + "/system.ini"),
            "[vntdgrab.drv]\r\nhue=200\r\nVideoFormat=3\r\n\r\n[Other]\r\nKey=a value with = and ; inside\r\n");
  EXPECT_EQ(Get("Vntdgrab.Drv", "HUE"), "200");
  EXPECT_EQ(Get("Other", "key"), "a value with = and ; inside");
  EXPECT_EQ(GetPrivateProfileIntA("vntdgrab.drv", "VideoFormat", 7, "system.ini"), 3u);
  // The same file through its full name, and through the folder the system reports.
  EXPECT_EQ(Get("Other", "Key", "", (Root() + "/system.ini").c_str()), "a value with = and ; inside");
  char win[512];
  ASSERT_GT(GetWindowsDirectoryA(win, sizeof win), 0u);
  // The joined name mixes "/" from the root with a "\" before the file name, so both must work as
  // separators in one path.
  EXPECT_EQ(Get("Other", "Key", "", (std::string(win) + "\\system.ini").c_str()), "a value with = and ; inside");
}

TEST_F(PrivateProfileTest, ReadingFollowsTheFileAsWritten) {
  // The text packs the odd cases into one file: a byte order mark before a comment, a key outside
  // any section, blanks inside the header and around "=", mixed line ends, quoted values, and a
  // line without "=".
  WriteText(Root() + "/test.ini",
            "\xEF\xBB\xBF; comment\n"
            "orphan=before any section\n"
            "[ Sizes ]\n"
            "  RecordsNumber = 2  \n"
            "line00=720,576,1\r\n"
            "quoted=\"  spaced  \"\n"
            "single='x'\n"
            ";line01=commented\n"
            "bare\n"
            "[Empty]\n");
  EXPECT_EQ(Get("Sizes", "RecordsNumber", "", "test.ini"), "2");
  EXPECT_EQ(Get("sizes", "line00", "", "test.ini"), "720,576,1");
  EXPECT_EQ(Get("Sizes", "quoted", "", "test.ini"), "  spaced  ");
  EXPECT_EQ(Get("Sizes", "single", "", "test.ini"), "x");
  // The line is commented out, so its key counts as missing and the default comes back.
  EXPECT_EQ(Get("Sizes", "line01", "48,32,0", "test.ini"), "48,32,0");
  EXPECT_EQ(Get("Sizes", "missing", "default   ", "test.ini"), "default");  // trailing blanks of a default go
  EXPECT_EQ(Get("Sizes", "missing", nullptr, "test.ini"), "");
  EXPECT_EQ(Get("Sizes", "orphan", "none", "test.ini"), "none");
  EXPECT_EQ(Get("Any", "Key", "absent file", "nothing.ini"), "absent file");

  auto [keys, n] = List("Sizes", 100, "test.ini");
  // The names with their NULs take 14 + 7 + 7 + 7 + 5 = 40 bytes, and the list's closing NUL makes
  // 41. The count leaves that last NUL out. The length is given to std::string because a plain
  // literal would end at its first NUL. "bare" is listed although it has no "=".
  EXPECT_EQ(keys.substr(0, n + 1), std::string("RecordsNumber\0line00\0quoted\0single\0bare\0\0", 41));
  EXPECT_EQ(n, 40u);
  auto [sections, m] = List(nullptr, 100, "test.ini");
  // 6 + 6 bytes of names and one closing NUL.
  EXPECT_EQ(sections.substr(0, m + 1), std::string("Sizes\0Empty\0\0", 13));
  auto [none, z] = List("Empty", 100, "test.ini");
  EXPECT_EQ(z, 0u);
  EXPECT_EQ(none[0], '\0');
}

TEST_F(PrivateProfileTest, ShortBuffersAreCutAsThePlatformDoes) {
  ASSERT_TRUE(WritePrivateProfileStringA("First", "Alpha", "0123456789", "cut.ini"));
  ASSERT_TRUE(WritePrivateProfileStringA("Second", "Beta", "x", "cut.ini"));

  // Too small on purpose: the ten-character value has room for five characters and a NUL.
  char buf[6];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(GetPrivateProfileStringA("First", "Alpha", "", buf, sizeof buf, "cut.ini"), 5u);  // size - 1
  EXPECT_EQ(std::string(buf, 6), std::string("01234\0", 6));

  auto [sections, n] = List(nullptr, 8, "cut.ini");  // "First\0Second\0\0" needs 14
  EXPECT_EQ(n, 6u);                                  // size - 2
  // Six bytes are kept, "First" and its NUL, and the last two bytes are NULs that close the list;
  // nothing of "Second" gets in.
  EXPECT_EQ(sections, std::string("First\0\0\0", 8));
  auto [keys, k] = List("First", 4, "cut.ini");
  // A name may be cut in the middle: four bytes less the two closing NULs leave "Al" of "Alpha".
  EXPECT_EQ(k, 2u);
  EXPECT_EQ(keys, std::string("Al\0\0", 4));
  auto [exact, e] = List(nullptr, 14, "cut.ini");  // just fits
  // A list that fits returns its length without the last NUL, 14 - 1, and not size - 2 as a cut
  // one does.
  EXPECT_EQ(e, 13u);
  EXPECT_EQ(exact, std::string("First\0Second\0\0", 14));
  EXPECT_EQ(GetPrivateProfileStringA("First", "Alpha", "", buf, 0, "cut.ini"), 0u);
}

TEST_F(PrivateProfileTest, NullKeyDeletesTheSectionAndNullValueTheKey) {
  WriteText(Root() + "/system.ini",
            "; machine settings\r\n[boot]\r\nshell=x\r\n\r\n[vntdgrab.drv]\r\n; tuned by hand\r\nHue=1\r\nGain=2\r\n"
            "\r\n[drivers]\r\nwave=y\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("vntdgrab.drv", "Gain", nullptr, "system.ini"));
  EXPECT_EQ(Get("vntdgrab.drv", "Gain", "gone"), "gone");
  EXPECT_EQ(Get("vntdgrab.drv", "Hue"), "1");
  ASSERT_TRUE(WritePrivateProfileStringA("vntdgrab.drv", nullptr, nullptr, "system.ini"));
  // The section goes with its own comment line and the blank line after it, while the comment at
  // the top of the file and the neighbouring sections keep their bytes.
  EXPECT_EQ(ReadText(Root() + "/system.ini"),
            "; machine settings\r\n[boot]\r\nshell=x\r\n\r\n[drivers]\r\nwave=y\r\n");
  // Deleting what is not there changes nothing and does not make the file.
  EXPECT_TRUE(WritePrivateProfileStringA("nothing", nullptr, nullptr, "system.ini"));
  EXPECT_TRUE(WritePrivateProfileStringA("boot", "nothing", nullptr, "system.ini"));
  EXPECT_TRUE(WritePrivateProfileStringA("boot", nullptr, nullptr, "absent.ini"));
  EXPECT_NE(access((Root() + "/system.ini").c_str(), F_OK), -1);
  EXPECT_EQ(access((Root() + "/absent.ini").c_str(), F_OK), -1);
  // A new key goes after the section's last entry, before the blank line.
  ASSERT_TRUE(WritePrivateProfileStringA("boot", "mouse", "z", "system.ini"));
  EXPECT_EQ(ReadText(Root() + "/system.ini"),
            "; machine settings\r\n[boot]\r\nshell=x\r\nmouse=z\r\n\r\n[drivers]\r\nwave=y\r\n");
}

TEST_F(PrivateProfileTest, IntegersParseAsThePlatformDoes) {
  struct Case {
    const char* text;
    // Unsigned like the call's result, so "-5" is expected as 4294967291.
    UINT expected;
  };
  // Parsing stops at the first character that is no digit ("12abc" gives 12). Text with no number
  // at all gives 0, not the default of 99, since the key does exist.
  const Case cases[] = {
      {"42", 42},       {"  17  ", 17},  {"12abc", 12},          {"-5", static_cast<UINT>(-5)},
      {"0x1F", 31},     {"abc", 0},      {"4294967295", 4294967295u},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WritePrivateProfileStringA("n", "v", c.text, "int.ini"));
    EXPECT_EQ(GetPrivateProfileIntA("n", "v", 99, "int.ini"), c.expected) << c.text;
  }
  ASSERT_TRUE(WritePrivateProfileStringA("n", "v", "", "int.ini"));
  EXPECT_EQ(GetPrivateProfileIntA("n", "v", 99, "int.ini"), 99u);  // an empty value reads as the default
  // A negative default comes back with the same bits, as an unsigned number.
  EXPECT_EQ(GetPrivateProfileIntA("n", "missing", -3, "int.ini"), static_cast<UINT>(-3));
}

TEST_F(PrivateProfileTest, RefusesNamesAndValuesThatWouldForgeLinesOrLeaveTheRoot) {
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "v", "system.ini"));
  const std::string before = ReadText(Root() + "/system.ini");
  // Written as it stands, this value would end its line and add a section [evil] holding x=1.
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v\r\n[evil]\r\nx=1", "system.ini"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // This key would read back as "k" with the value "1=v", and the next one would look like a
  // section header.
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k=1", "v", "system.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA("s", "[x]", "v", "system.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA("s]x", "k", "v", "system.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA("s\nx", "k", "v", "system.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA("s", "", "v", "system.ini"));
  // Compared only after all the refusals above, so a partial write by one of them would show here.
  EXPECT_EQ(ReadText(Root() + "/system.ini"), before);

  EXPECT_EQ(vantor::ResolveProfilePath("..\\outside.ini"), "");
  // One ".." would only undo "sub"; the second climbs out of the root.
  EXPECT_EQ(vantor::ResolveProfilePath("sub/../../x.ini"), "");
  EXPECT_EQ(vantor::ResolveProfilePath("C:\\WINDOWS\\system.ini"), "");
  EXPECT_EQ(vantor::ResolveProfilePath("system\\vntdgrab.res"), Root() + "/system/vntdgrab.res");
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", "..\\outside.ini"));
  EXPECT_EQ(access((Root() + "/../outside.ini").c_str(), F_OK), -1);
  // A refused path reads like a missing file: the caller gets its default.
  EXPECT_EQ(Get("s", "k", "refused", "..\\system.ini"), "refused");
}

TEST_F(PrivateProfileTest, SystemFolderHoldsTheSizeList) {
  char buf[512];
  UINT n = GetSystemDirectoryA(buf, sizeof buf);
  // Seven characters for "/system"; the count leaves out the NUL.
  ASSERT_EQ(n, Root().size() + 7);
  EXPECT_EQ(std::string(buf), Root() + "/system");
  // A buffer of n bytes is one short, because the NUL needs a place as well.
  EXPECT_EQ(GetSystemDirectoryA(buf, n), n + 1);  // too small: the size needed with the NUL
  EXPECT_EQ(GetSystemDirectoryA(nullptr, 0), n + 1);
  n = GetWindowsDirectoryA(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), Root());

  // The capture driver's size list, named with the platform's separator.
  GetSystemDirectoryA(buf, sizeof buf);
  std::string sizes = std::string(buf) + "\\vntdgrab.res";
  WriteText(Root() + "/system/vntdgrab.res", "[PAL_SECAM_CCIR]\r\nRecordsNumber=1\r\nline00=720,576,1\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("PAL_SECAM_CCIR", "RecordsNumber", 0, sizes.c_str()), 1u);
  EXPECT_EQ(Get("PAL_SECAM_CCIR", "line00", "48,32,0", sizes.c_str()), "720,576,1");
}

TEST_F(PrivateProfileTest, WritersInSeveralProcessesLoseNothing) {
  // Each process adds keys of its own, p0k0 to p3k24, to one section, so an update lost between
  // reading and rewriting the file leaves a key missing at the end.
  constexpr int kProcs = 4, kEach = 25;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kEach; ++i) {
        std::string key = "p" + std::to_string(p) + "k" + std::to_string(i);
        if (!WritePrivateProfileStringA("shared", key.c_str(), std::to_string(i).c_str(), "system.ini")) _exit(1);
      }
      // _exit ends the child without running exit handlers or returning into its copy of the test
      // runner.
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string buf(8192, '\0');
  DWORD n = GetPrivateProfileStringA("shared", nullptr, "", buf.data(), static_cast<DWORD>(buf.size()), "system.ini");
  size_t count = 0;
  // Each key name in the list ends with one NUL and the list's closing NUL lies beyond n, so
  // counting NULs counts keys: 4 * 25 = 100. They take 560 bytes, well within the buffer.
  for (DWORD i = 0; i < n; ++i) count += buf[i] == '\0';
  EXPECT_EQ(count, static_cast<size_t>(kProcs * kEach));
}

}  // namespace
