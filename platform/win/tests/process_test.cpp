#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/process.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;
using vantor::testing::SubfolderRootTest;

class WinProcessTest : public SubfolderRootTest {
 protected:
  std::vector<std::string> ReadArgs(const std::string& file) {
    std::string s;
    EXPECT_TRUE(vantor::win::ReadWholeFile(file, s));
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
      std::size_t end = s.find('\0', pos);
      out.push_back(s.substr(pos, end - pos));
      pos = end + 1;
    }
    return out;
  }
  DWORD RunToEnd(HANDLE h) {
    EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    DWORD code = 12345;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    CloseHandle(h);
    return code;
  }
};

TEST_F(WinProcessTest, ArgumentsReachTheChildVerbatim) {
  const std::string out = File("args.bin");
  const std::vector<std::string> args = {"two words", "\"quoted\"", "back\\slash\\", "$HOME", "; rm -rf x", "*", ""};
  std::vector<std::string> all = {"args", out};
  all.insert(all.end(), args.begin(), args.end());
  HANDLE h = vantor::win::SpawnProcess("win_test_child", all);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(RunToEnd(h), 0u);
  EXPECT_EQ(ReadArgs(out), args);
}

TEST_F(WinProcessTest, CommandLinesSplitAsWindowsProgramsReadThem) {
  using V = std::vector<std::string>;
  EXPECT_EQ(vantor::win::SplitCommandLine("prog a  b"), (V{"prog", "a", "b"}));
  EXPECT_EQ(vantor::win::SplitCommandLine("\"C:\\Program Files\\x.exe\" -f \"a b\""),
            (V{"C:\\Program Files\\x.exe", "-f", "a b"}));
  EXPECT_EQ(vantor::win::SplitCommandLine(R"(a\\\"b "c\\" d\e)"), (V{"a\\\"b", "c\\", "d\\e"}));
  EXPECT_EQ(vantor::win::SplitCommandLine(R"("say ""hi""" x)"), (V{"say \"hi\"", "x"}));
  EXPECT_EQ(vantor::win::SplitCommandLine("  "), V{});

  const std::string out = File("cp.bin");
  std::string line = "win_test_child args " + out + " \"a b\" c\\d \"e\\\"f\"";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  EXPECT_NE(pi.dwProcessId, 0u);
  CloseHandle(pi.hThread);
  EXPECT_EQ(RunToEnd(pi.hProcess), 0u);
  EXPECT_EQ(ReadArgs(out), (V{"a b", "c\\d", "e\"f"}));
}

TEST_F(WinProcessTest, ExitCodesAndStillActive) {
  for (int code : {0, 3, 255}) EXPECT_EQ(RunToEnd(vantor::win::SpawnProcess("win_test_child", {"exit", std::to_string(code)})), static_cast<DWORD>(code));
  HANDLE h = vantor::win::SpawnProcess("win_test_child", {"sleep", "60000"});  // ended below, long before
  ASSERT_NE(h, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateProcess(h, 77));
  EXPECT_EQ(RunToEnd(h), 77u);
}

TEST_F(WinProcessTest, AProgramInTheCurrentFolderIsNeverChosen) {
  // A decoy of the same name in the current folder that would leave a mark.
  const std::string marker = File("decoy-ran");
  const std::string decoy = File("win_test_child");
  std::ofstream(decoy) << "#!/bin/sh\ntouch " << marker << "\nexit 9\n";
  chmod(decoy.c_str(), 0755);
  const fs::path old = fs::current_path();
  fs::current_path(Dir());
  HANDLE h = vantor::win::SpawnProcess("win_test_child", {"exit", "4"});
  HANDLE h2 = vantor::win::SpawnProcess("WIN_TEST_CHILD.EXE", {"exit", "5"});
  fs::current_path(old);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(RunToEnd(h), 4u);
  ASSERT_NE(h2, nullptr) << "a Windows program name finds the program beside us";
  EXPECT_EQ(RunToEnd(h2), 5u);
  EXPECT_FALSE(fs::exists(marker));
  // An explicit folder is honoured.
  vantor::win::SpawnOptions fromHere;
  fromHere.programFolder = Dir();
  EXPECT_EQ(RunToEnd(vantor::win::SpawnProcess("win_test_child", {}, fromHere)), 9u);
  EXPECT_TRUE(fs::exists(marker));
}

// A process's program is named whole, past the kernel's 15 characters, and
// still once its file was removed while it runs.
TEST_F(WinProcessTest, AProgramIsNamedWhole) {
  const std::string name = "a-child-program-with-a-long-name";
  fs::copy_file(vantor::win::ResolveProgram("win_test_child"), File(name));
  ASSERT_EQ(chmod(File(name).c_str(), 0755), 0);
  vantor::win::SpawnOptions here;
  here.programFolder = Dir();
  DWORD pid = 0;
  HANDLE h = vantor::win::SpawnProcess(name, {"sleep", "60000"}, here, &pid);  // ended below, long before
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vantor::win::ProcessProgramName(static_cast<long>(pid)), name);
  fs::remove(File(name));
  EXPECT_EQ(vantor::win::ProcessProgramName(static_cast<long>(pid)), name);
  EXPECT_TRUE(TerminateProcess(h, 0));
  RunToEnd(h);
  EXPECT_EQ(vantor::win::ProcessProgramName(0), "");
}

TEST_F(WinProcessTest, MissingProgramsFailClearly) {
  EXPECT_EQ(vantor::win::SpawnProcess("no_such_program_here", {}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::string line = "no_such_program_here x";
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  EXPECT_EQ(WinExec("no_such_program_here", SW_HIDE), 2u);
}

TEST_F(WinProcessTest, EnvironmentAndWorkingFolder) {
  vantor::win::SpawnOptions o;
  o.environment = {{"VANTOR_CHILD_TEST", "a value; with $x"}};
  EXPECT_EQ(RunToEnd(vantor::win::SpawnProcess("win_test_child", {"env", "VANTOR_CHILD_TEST", File("env.txt")}, o)), 0u);
  std::string s;
  vantor::win::ReadWholeFile(File("env.txt"), s);
  EXPECT_EQ(s, "a value; with $x");
  fs::create_directory(File("wd"));
  vantor::win::SpawnOptions w;
  w.workingFolder = File("wd");
  EXPECT_EQ(RunToEnd(vantor::win::SpawnProcess("win_test_child", {"cwd", File("cwd.txt")}, w)), 0u);
  vantor::win::ReadWholeFile(File("cwd.txt"), s);
  EXPECT_EQ(fs::canonical(s), fs::canonical(File("wd")));
}

TEST_F(WinProcessTest, RunProcessCapturesOutputAndEndsOverdueChildren) {
  DWORD code = 99;
  std::string out;
  ASSERT_TRUE(vantor::win::RunProcess("/bin/echo", {"a b", "$HOME"}, {}, 10000, &code, &out));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(out, "a b $HOME\n") << "arguments reach the tool untouched by any shell";
  ASSERT_TRUE(vantor::win::RunProcess("win_test_child", {"exit", "6"}, {}, 10000, &code));
  EXPECT_EQ(code, 6u);
  EXPECT_FALSE(vantor::win::RunProcess("win_test_child", {"sleep", "10000"}, {}, 100, &code, &out));
  EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
  EXPECT_FALSE(vantor::win::RunProcess("echo", {}, {}, 1000, &code)) << "no search path: a bare name is not /bin/echo";

  vantor::win::SpawnOptions files;
  files.stdoutPath = File("out.txt");
  ASSERT_TRUE(vantor::win::RunProcess("/bin/echo", {"to a file"}, files, 10000, &code));
  std::string s;
  vantor::win::ReadWholeFile(File("out.txt"), s);
  EXPECT_EQ(s, "to a file\n");
}

}  // namespace

namespace {

// The threads of this process that can still run its code. A thread that
// has been joined may stay listed for a moment while the kernel finishes its
// exit, but by then it has given up its address space (its size reads 0).
std::size_t ThreadsOfThisProcess() {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) continue;  // gone while it was read
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    for (int i = 3; i <= 23 && fields >> field; ++i) {}  // the 23rd field: its virtual size
    n += field != "0";
  }
  return n;
}

// A caller may fork as soon as RunProcess returns (a test killing a child at a
// chosen point does): no thread of the process layer may still be running then,
// or the forked child can inherit a lock that thread held and hang.
TEST(WinProcessThreads, RunProcessReturnsWithNoThreadOfItsOwnLeft) {
  const std::size_t before = ThreadsOfThisProcess();
  for (int i = 0; i < 50; ++i) {
    DWORD code = 99;
    std::string out;
    ASSERT_TRUE(vantor::win::RunProcess("/bin/true", {}, {}, 10000, &code, i % 2 ? &out : nullptr));
    ASSERT_EQ(ThreadsOfThisProcess(), before) << "run " << i;
  }
  DWORD code = 0;
  ASSERT_FALSE(vantor::win::RunProcess("win_test_child", {"sleep", "10000"}, {}, 50, &code));
  EXPECT_EQ(ThreadsOfThisProcess(), before) << "a child ended for running over";
}

// SIGTERM and SIGINT while a program answers requests to end: noted for its
// loop (a descriptor readable, the signal named), not its end; a second one
// ends it at once, as the signal does once the requests are no longer taken,
// unless the program finishes its close itself: then the second changes
// nothing (the request stays the first's).
TEST(WinEndRequests, ASignalIsARequestAndASecondEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGINT}) {
    vantor::win::EndRequests requests;
    EXPECT_EQ(requests.Asked(), 0);
    ASSERT_EQ(raise(signal), 0);
    EXPECT_EQ(requests.Asked(), signal);
    pollfd p{requests.Descriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);
    EXPECT_EXIT(raise(signal), ::testing::KilledBySignal(signal), "");
  }
  EXPECT_EXIT(raise(SIGTERM), ::testing::KilledBySignal(SIGTERM), "") << "taken once no longer asked for";
  {
    vantor::win::EndRequests closeOnce(vantor::win::EndRequests::Again::kCloseOnce);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(closeOnce.Asked(), SIGTERM);
    pollfd p{closeOnce.Descriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);
  }
}

// A signal sent before the program could take it (its starter blocked it) is
// taken as soon as the first requests are made; requests made while others
// live share them (one made at the program's start is still there for the
// run that answers it), and the signals go back to how they were only when
// the last goes, blocked as the starter had them.
TEST(WinEndRequests, ASignalSentBeforeIsTakenAndNestedRequestsShareIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &before), 0);
  ASSERT_EQ(raise(SIGTERM), 0);  // pending: blocked as the starter left it
  {
    vantor::win::EndRequests outer;
    EXPECT_EQ(outer.Asked(), SIGTERM) << "the signal sent before was not taken";
    {
      vantor::win::EndRequests inner;
      EXPECT_EQ(inner.Asked(), SIGTERM) << "a request made inside forgot the one made before";
      EXPECT_EQ(inner.Descriptor(), outer.Descriptor());
      pollfd p{inner.Descriptor(), POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 0), 1);
    }
    EXPECT_EXIT(raise(SIGINT), ::testing::KilledBySignal(SIGINT), "") << "the outer requests still end at once on a second";
  }
  sigset_t now;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &now), 0);
  EXPECT_EQ(sigismember(&now, SIGTERM), 1) << "blocked again, as the starter had it";
  EXPECT_EQ(sigismember(&now, SIGINT), sigismember(&before, SIGINT));
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
}

}  // namespace
