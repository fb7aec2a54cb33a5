// The single-instance guard between real processes, including a killed first one.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "vantor/testing/files.h"
#include "vantor/testing/temp_root.h"

extern char** environ;

namespace {

std::string Probe() { return vantor::testing::LibDir(".") + "/framework_instance_probe"; }

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's stdout
  int in = -1;   // the child's stdin
};

Child Spawn(const std::vector<std::string>& extraEnv) {
  int outPipe[2], inPipe[2];
  EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(inPipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& e : extraEnv) env.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = Probe();
  char* argv[] = {path.data(), nullptr};
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, path.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(outPipe[1]);
  close(inPipe[0]);
  c.out = outPipe[0];
  c.in = inPipe[1];
  return c;
}

std::string ReadLine(int fd) {
  std::string line;
  char ch;
  while (read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
  return line;
}

std::string ReadAll(int fd) {
  std::string all;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  return all;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a second start to its end: its exit code and what it printed.
std::pair<int, std::string> RunSecond(const std::vector<std::string>& env) {
  Child c = Spawn(env);
  close(c.in);
  std::string out = ReadAll(c.out);
  close(c.out);
  return {Wait(c.pid), out};
}

class FwOnlyOne : public ::testing::Test {
 protected:
  vantor::testing::TempRoot root_{"vantor-fw"};  // shared by the processes of one test through VANTOR_ROOT
};

TEST_F(FwOnlyOne, SecondStartIsRefusedAndAKilledFirstDoesNotBlock) {
  Child first = Spawn({});
  ASSERT_EQ(ReadLine(first.out), "first");

  auto [reachedCode, reachedOut] = RunSecond({"FW_PROBE_REACHABLE=1"});
  EXPECT_EQ(reachedCode, 0);
  EXPECT_EQ(reachedOut, "REACHED:TRynMainForm\n");

  auto [lostCode, lostOut] = RunSecond({});
  EXPECT_EQ(lostCode, 1);  // not a silent success
  EXPECT_NE(lostOut.find("BOX[Error]:framework_instance_probe is already running"), std::string::npos) << lostOut;
  EXPECT_EQ(lostOut.find("first"), std::string::npos);

  kill(first.pid, SIGKILL);
  EXPECT_EQ(Wait(first.pid), 128 + SIGKILL);
  close(first.out);
  close(first.in);

  Child next = Spawn({});
  EXPECT_EQ(ReadLine(next.out), "first");
  close(next.in);  // lets it end normally
  EXPECT_EQ(Wait(next.pid), 0);
  close(next.out);
}

TEST_F(FwOnlyOne, SeparateRootsDoNotMeet) {
  Child first = Spawn({});
  ASSERT_EQ(ReadLine(first.out), "first");
  vantor::testing::TempRoot other{"vantor-fw"};
  auto [code, out] = RunSecond({"VANTOR_ROOT=" + other.Root()});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "first\n");
  close(first.in);
  EXPECT_EQ(Wait(first.pid), 0);
  close(first.out);
}

// A link planted at the instance lock's name (to a file outside, or to one
// that is missing) is not followed: the program starts as the first, the
// file outside keeps its content and a missing one is not made.
TEST_F(FwOnlyOne, ALinkAtTheLocksNameIsNotFollowed) {
  const std::string run = root_.Root() + "/run", precious = root_.Root() + "/precious", absent = root_.Root() + "/absent";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ASSERT_TRUE(vantor::testing::WriteText(precious, "precious"));
  for (const std::string& target : {precious, absent}) {
    SCOPED_TRACE(target);
    unlink((run + "/TRynMainForm.lock").c_str());
    ASSERT_EQ(symlink(target.c_str(), (run + "/TRynMainForm.lock").c_str()), 0);
    auto [code, out] = RunSecond({});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "first\n");
    EXPECT_EQ(vantor::testing::ReadText(precious), "precious");
    EXPECT_NE(access(absent.c_str(), F_OK), 0);
  }
}

// The instance lock with another name too (a backup made with hard links):
// it is only locked, so it is taken as it is, and a second start is still
// found; the other name keeps what it had.
TEST_F(FwOnlyOne, ALockWithAnotherNameTooStillFindsTheFirst) {
  const std::string run = root_.Root() + "/run", lock = run + "/TRynMainForm.lock", backup = root_.Root() + "/backup";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ASSERT_TRUE(vantor::testing::WriteText(lock, ""));
  ASSERT_EQ(link(lock.c_str(), backup.c_str()), 0);
  Child first = Spawn({});
  ASSERT_EQ(ReadLine(first.out), "first");
  auto [code, out] = RunSecond({"FW_PROBE_REACHABLE=1"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "REACHED:TRynMainForm\n");
  close(first.in);
  EXPECT_EQ(Wait(first.pid), 0);
  close(first.out);
  EXPECT_EQ(vantor::testing::ReadText(backup), "");
  struct stat a {}, b {};
  ASSERT_EQ(stat(lock.c_str(), &a), 0);
  ASSERT_EQ(stat(backup.c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
}

}  // namespace
