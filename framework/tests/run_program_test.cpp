// The program runner with real child programs.
#include "framework/run_program.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "vantor/testing/temp_root.h"

namespace {

std::string Probe() { return vantor::testing::LibDir(".") + "/framework_instance_probe"; }

bool Alive(DWORD pid) {
  // A zombie counts as gone: it has ended and only waits to be reaped.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, comm, state;
  if (!(stat >> pidText >> comm >> state)) return false;
  return state != "Z" && state != "X";
}

class FwRunProgram : public ::testing::Test {
 protected:
  void SetUp() override { setenv("FW_PROBE_SECONDS", "30", 1); }
  void TearDown() override { unsetenv("FW_PROBE_SECONDS"); }
  vantor::testing::TempRoot root_{"vantor-fw"};
};

TEST_F(FwRunProgram, StartsAndStopsARealChildWithinASecond) {
  TRunProgram run;
  ASSERT_TRUE(run.Start(aStrd("\"" + Probe() + "\" --no-guard"), true, 0));
  EXPECT_TRUE(run.IsRunning());
  DWORD pid = run.ProcessId();
  EXPECT_TRUE(Alive(pid));
  auto t0 = std::chrono::steady_clock::now();
  run.Stop();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_FALSE(run.IsRunning());
  EXPECT_FALSE(Alive(pid));
}

TEST_F(FwRunProgram, WithoutQuitOnStopTheChildKeepsRunning) {
  DWORD pid = 0;
  {
    TRunProgram run(aStrd(Probe() + " --no-guard"), false, 0);
    ASSERT_TRUE(run.IsRunning());
    pid = run.ProcessId();
  }
  EXPECT_TRUE(Alive(pid));
  kill(static_cast<pid_t>(pid), SIGKILL);
  for (int i = 0; i < 12000 && Alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(Alive(pid));
}

TEST_F(FwRunProgram, NoShellAndNoSearchPath) {
  std::string marker = root_.File("marker");
  TRunProgram run;
  // A shell would create the marker; "sh" is not in the program's folder and PATH is never searched.
  EXPECT_FALSE(run.Start(aStrd("sh -c \"touch " + marker + "\""), true, 0));
  EXPECT_FALSE(run.IsRunning());
  EXPECT_FALSE(run.Start(aStrd(root_.File("missing-program")), true, 0));
  EXPECT_FALSE(run.Start(aStrd(""), true, 0));
  EXPECT_FALSE(run.StartProgram("/bin/true; touch " + marker, {}, true));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(FwRunProgram, ArgumentsArriveUnchanged) {
  // /bin/sh given by absolute path is an ordinary program: its arguments are not re-read by another shell.
  std::string out = root_.File("out.txt");
  TRunProgram run;
  ASSERT_TRUE(run.StartProgram("/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "$HOME", "x;y"}, false));
  for (int i = 0; i < 12000 && run.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(vantor::testing::ReadText(out), "a b|$HOME|x;y|");
}

}  // namespace
