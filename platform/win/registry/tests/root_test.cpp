/*
 * Checks how the vantor root functions choose, name and create the folder tree of the emulated
 * machine. The tests point VANTOR_ROOT, or the variables consulted when it is unset, below the
 * fixture's Root(), then compare returned strings and, in some tests, the folders on disk. The
 * environment and working directory belong to the whole process, so these tests must not run in
 * parallel threads.
 */
#include <sys/stat.h>

#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::WriteText;

bool IsFolder(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets or clears an environment variable for one test and restores it after.
class EnvGuard {
 public:
  // The old value is copied into old_ before setenv runs, since the pointer from getenv may not
  // survive the change. had_ keeps an unset variable apart from an empty one.
  EnvGuard(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvGuard() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

class MachineRootTest : public vantor::testing::TempRootTest {
 protected:
  MachineRootTest() : TempRootTest("vantor-registry") {}
};

TEST_F(MachineRootTest, FoldersLiveBelowTheRootAndAreMadeOnFirstUse) {
  std::string sub = Root() + "/machine";
  setenv("VANTOR_ROOT", sub.c_str(), 1);
  // Without this check, finding the folder after MachineRoot() would not prove that the call made
  // it.
  EXPECT_FALSE(IsFolder(sub));
  EXPECT_EQ(vantor::MachineRootPath(), sub);
  EXPECT_FALSE(IsFolder(sub)) << "named, not made";
  EXPECT_EQ(vantor::MachineRoot(), sub);
  EXPECT_TRUE(IsFolder(sub));
  EXPECT_EQ(vantor::RegistryFolder(), sub + "/registry");
  EXPECT_EQ(vantor::SystemFolder(), sub + "/system");
  EXPECT_EQ(vantor::BoardFolder(), sub + "/board");
  EXPECT_EQ(vantor::SystemIniPath(), sub + "/system.ini");
  for (const char* f : {"/registry", "/system", "/board"}) EXPECT_TRUE(IsFolder(sub + f)) << f;
}

TEST_F(MachineRootTest, ChangedVariableIsFollowedAndRemovedRootIsMadeAgain) {
  std::string a = Root() + "/a", b = Root() + "/b";
  setenv("VANTOR_ROOT", a.c_str(), 1);
  EXPECT_EQ(vantor::MachineRoot(), a);
  setenv("VANTOR_ROOT", b.c_str(), 1);
  EXPECT_EQ(vantor::MachineRoot(), b);
  // rmdir takes only an empty folder, so this relies on MachineRoot() having put nothing inside b.
  rmdir(b.c_str());
  EXPECT_EQ(vantor::MachineRoot(), b);
  EXPECT_TRUE(IsFolder(b));
}

TEST_F(MachineRootTest, DefaultsToXdgDataHomeThenHome) {
  EnvGuard noRoot("VANTOR_ROOT", nullptr);
  {
    EnvGuard xdg("XDG_DATA_HOME", (Root() + "/xdg").c_str());
    EXPECT_EQ(vantor::MachineRoot(), Root() + "/xdg/vantor");
  }
  {
    // XDG_DATA_HOME must be unset here, since it would win over HOME.
    EnvGuard xdg("XDG_DATA_HOME", nullptr);
    EnvGuard home("HOME", (Root() + "/home").c_str());
    EXPECT_EQ(vantor::MachineRootPath(), Root() + "/home/.local/share/vantor");
    EXPECT_EQ(vantor::MachineRoot(), Root() + "/home/.local/share/vantor");
    EXPECT_TRUE(IsFolder(Root() + "/home/.local/share/vantor"));
  }
}

TEST_F(MachineRootTest, RelativeRootIsMadeAbsolute) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(Root().c_str()), 0);
  setenv("VANTOR_ROOT", "rel/machine", 1);
  // The path is fetched while Root() is the working directory, then the old directory is restored
  // before the comparison.
  std::string got = vantor::MachineRoot();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(got, Root() + "/rel/machine");
}

TEST_F(MachineRootTest, UnusableRootGivesEmptyPaths) {
  std::string file = Root() + "/plain-file";
  WriteText(file, "x");
  setenv("VANTOR_ROOT", file.c_str(), 1);
  // A regular file cannot become a folder. The derived paths must be empty too, not "/registry" at
  // the top of the file system.
  EXPECT_EQ(vantor::MachineRoot(), "");
  EXPECT_EQ(vantor::RegistryFolder(), "");
  EXPECT_EQ(vantor::SystemIniPath(), "");
}

}  // namespace
