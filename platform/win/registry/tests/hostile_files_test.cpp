// Hives and profiles that are not what they seem. A hive or a profile that
// never ends (a link to /proc/self/pagemap, whose size says 0), a FIFO, or
// a 2 GB sparse file is refused naming it, never read on or waited on; and
// a save never goes through a fixed temporary name, where a FIFO would block
// the writer (holding the hive's lock) and a link would have it write over
// the link's target. Each risky call runs in a child process given a time
// limit only a hang reaches, so that a hang fails the test instead of
// holding it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/win/error.h"
#include "platform/win/registry/profile.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;
using vantor::testing::ReadText;
using vantor::testing::WriteText;

constexpr int kHangSeconds = 60;

// Runs `step` in a child process; its result (0..255), or -1 when it was
// still running after the time limit (it hung, and is killed).
int InChild(const std::function<int()>& step) {
  const pid_t pid = fork();
  if (pid == 0) {
    vantor::ForgetRegistryCache();
    _exit(step());
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the three shapes of file that is not what it seems are made as.
struct Hostile {
  const char* what;
  void (*make)(const std::string& path);
};
const Hostile kHostile[] = {
    {"an endless file", [](const std::string& p) { ASSERT_EQ(::symlink("/proc/self/pagemap", p.c_str()), 0); }},
    {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"a 2 GB sparse file",
     [](const std::string& p) {
       WriteText(p, "");
       fs::resize_file(p, 2'000'000'000);
     }},
};

class HostileFilesTest : public vantor::testing::TempRootTest {
 protected:
  HostileFilesTest() : TempRootTest("vantor-hostile-files") {}
  std::string HivePath(const char* name) { return Root() + "/registry/" + name; }
};

// Each shape as the HKCU hive: a key cannot be opened (the hive is refused,
// not read as empty) and a value cannot be written; the file stays as it is.
TEST_F(HostileFilesTest, AHiveThatIsNoHiveIsRefusedNotReadOn) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.what);
    fs::remove_all(Root() + "/registry");
    fs::create_directories(Root() + "/registry");
    h.make(HivePath("HKCU"));
    struct stat before {};
    ASSERT_EQ(::lstat(HivePath("HKCU").c_str(), &before), 0);
    const int r = InChild([] {
      HKEY k = nullptr;
      const LONG open = RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k);
      const LONG create = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                          &k, nullptr);
      return (open == ERROR_CANTREAD || open == ERROR_BADDB) && create != ERROR_SUCCESS ? 0 : 1;
    });
    EXPECT_EQ(r, 0) << (r < 0 ? "it hung" : "it was read as a hive");
    struct stat after {};
    ASSERT_EQ(::lstat(HivePath("HKCU").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
  }
}

// The bytes this process has read so far (the kernel's count).
long long BytesRead() {
  const std::string io = ReadText("/proc/self/io");
  const std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// A hive whose read was refused (it never ends: its every read is the whole
// limit, 16 MiB) is not read again while the file is the same: every call
// read it whole once more, and registering a machine with such a hive ran
// for minutes on a busy machine. The kernel's count of the bytes the process
// read says how often it was read.
TEST_F(HostileFilesTest, AHiveWhoseReadWasRefusedIsNotReadAgainUntilItChanges) {
  fs::create_directories(Root() + "/registry");
  ASSERT_EQ(::symlink("/proc/self/pagemap", HivePath("HKCU").c_str()), 0);
  const int r = InChild([] {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k) != ERROR_CANTREAD) return 1;
    const long long before = BytesRead();
    for (int i = 0; i < 20; ++i)
      if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k) != ERROR_CANTREAD) return 1;
    return before >= 0 && BytesRead() - before < (16 << 20) ? 0 : 2;
  });
  EXPECT_EQ(r, 0) << (r < 0 ? "it hung" : r == 1 ? "the hive was not refused" : "the hive was read again");
}

// A FIFO or a link under the names the writers used to take (the hive's
// "HKCU.tmp", the profile's ".system.ini.tmp"): the value is saved, the
// writer never waits, and the link's target keeps its text.
TEST_F(HostileFilesTest, SavesNeverGoThroughAFixedTemporaryName) {
  const std::string precious = Root() + "/precious.txt";
  for (const char* kind : {"a FIFO", "a link"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(Root() + "/registry");
    fs::create_directories(Root() + "/registry");
    fs::remove(Root() + "/.system.ini.tmp");
    WriteText(precious, "precious");
    for (const std::string& name : {HivePath("HKCU.tmp"), Root() + "/.system.ini.tmp"}) {
      if (std::string(kind) == "a FIFO")
        ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
      else
        ASSERT_EQ(::symlink(precious.c_str(), name.c_str()), 0);
    }
    const int r = InChild([] {
      HKEY k = nullptr;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Saved", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr))
        return 1;
      const char text[] = "value";
      if (RegSetValueExA(k, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text)) return 2;
      RegCloseKey(k);
      return WritePrivateProfileStringA("section", "key", "value", "system.ini") ? 0 : 3;
    });
    ASSERT_EQ(r, 0) << (r < 0 ? "a writer hung" : "a save failed");
    EXPECT_EQ(ReadText(precious), "precious");
    EXPECT_NE(ReadText(HivePath("HKCU")).find("Saved"), std::string::npos);
    EXPECT_NE(ReadText(Root() + "/system.ini").find("key=value"), std::string::npos);
  }
}

// A hive's lock file that is a link (to a file outside, or to one that is
// missing) or a FIFO: the change is refused rather than made without the
// lock, nothing is written through the link (a missing target is not made),
// and the lock file is named.
TEST_F(HostileFilesTest, AHiveLockThatIsNoFileRefusesTheChangeAndIsLeftAlone) {
  const std::string precious = Root() + "/precious.txt", absent = Root() + "/absent";
  for (const char* kind : {"a link", "a dangling link", "a FIFO"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(Root() + "/registry");
    fs::create_directories(Root() + "/registry");
    WriteText(precious, "precious");
    const std::string lock = HivePath("HKCU.lock");
    if (std::string(kind) == "a FIFO")
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    else
      ASSERT_EQ(::symlink((std::string(kind) == "a link" ? precious : absent).c_str(), lock.c_str()), 0);
    testing::internal::CaptureStderr();
    const int r = InChild([] {
      HKEY k = nullptr;
      return RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Saved", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             nullptr) == ERROR_CANTWRITE
                 ? 0
                 : 1;
    });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0) << (r < 0 ? "it hung" : "the change was made");
    EXPECT_EQ(ReadText(precious), "precious");
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_FALSE(fs::exists(HivePath("HKCU")));
    EXPECT_NE(said.find("registry: the lock file " + lock + " cannot be used (it is a"), std::string::npos) << said;
  }
}

// Each shape as a profile: its readers get their defaults at once, and a
// write is refused, leaving the file as it is.
TEST_F(HostileFilesTest, AProfileThatIsNoFileGivesDefaultsAndIsNotWrittenOver) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.what);
    fs::remove(Root() + "/system.ini");
    h.make(Root() + "/system.ini");
    const int r = InChild([] {
      char buf[64];
      const DWORD n = GetPrivateProfileStringA("section", "key", "fallback", buf, sizeof buf, "system.ini");
      if (std::string(buf, n) != "fallback") return 1;
      return WritePrivateProfileStringA("section", "key", "value", "system.ini") ? 2 : 0;
    });
    EXPECT_EQ(r, 0) << (r < 0 ? "it hung" : "it was taken for a profile");
    struct stat st {};
    ASSERT_EQ(::lstat((Root() + "/system.ini").c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size == 0) << "written over";
  }
}

}  // namespace
