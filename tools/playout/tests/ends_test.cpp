// The headless play-out's ends, through the program on the demo's media:
// SIGTERM while a clip's preparation waits for the disk another program
// holds (every disk turn of the machine), unthrottled, in real time and
// beside a crowd of programs on the play-out's endpoints, ends the run at
// once, as the list's end does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/registry/root.h"
#include "tools/playout/tests/demo_machine.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace {

namespace fs = std::filesystem;

class HeadlessEndsTest : public DemoMachineTest {
 protected:
  static void SetUpTestSuite() { MakeDemoMachine("vntryno-ends"); }
  void TearDown() override {
    // The machine's disk is let go again.
    vantor::testing::WriteText(vantor::BoardFolder() + "/disk_turns.txt", "");
  }
};

// Another program holds every disk turn of the machine (the machine's turns
// file names this test's process, alive, for the whole capacity): the
// preparation of the clip after the first picture waits for its first
// reading without end. SIGTERM then ends the run as the list's end does,
// within a fraction of a second at rest, unthrottled, in real time, and
// beside a crowd of 64 programs keeping idle connections on every endpoint
// of the play-out. The channel's stop waited for the preparation: the
// program never ended.
TEST_F(HeadlessEndsTest, SigtermEndsTheRunWhileAClipWaitsForTheDiskAnotherProgramHolds) {
  const int alone = open("/tmp/vantor-crowd-tests.lock", O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (alone >= 0) flock(alone, LOCK_EX);  // one crowd at a time on the machine
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) close(fd);
    }
  } unlock{alone};
  const struct {
    const char* name;
    bool realTime;
    int crowd;  // programs
  } rows[] = {{"unthrottled", false, 0}, {"real time", true, 0}, {"real time beside a crowd", true, 64}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const HANDLE crowd = row.crowd > 0 ? StartPeer("crowd_of_callers_peer",
                                                   {"idle", "12", "-", std::to_string(row.crowd), "every"}, "crowd")
                                       : nullptr;
    ASSERT_TRUE(vantor::testing::WriteText(vantor::BoardFolder() + "/disk_turns.txt",
                                           std::to_string(getpid()) + " 1 10\n"));
    ASSERT_TRUE(vantor::testing::WriteText(
        Demo("disk.ryn"), "picture 0:00:01.00 " + Demo("bars.422") + "\r\nmovie 0:00:03.00 " + Demo("clip.avi") +
                              "\r\npicture 0:10:00.00 " + Demo("bars.422") + "\r\n"));
    std::vector<std::string> args{"--out", Demo("disk.y4m"), "--log", Demo(""), Demo("disk.ryn")};
    if (row.realTime) args.insert(args.begin(), "--realtime");
    const std::string printed = Demo("disk.txt");
    fs::remove(printed);  // the row before's, until the program opens it anew
    const pid_t pid = vantor::testing::StartProgram(vantor::testing::LibDir() + "/vntryno-headless", args,
                                                    vantor::testing::EnvironmentWith({}), printed);
    ASSERT_GT(pid, 0);
    // The first picture taken, the clip's preparation under way (it takes milliseconds with the disk free).
    for (int i = 0; i < 6000 && vantor::testing::ReadText(printed).find("List.Take:[picture") == std::string::npos;
         ++i)  // a bound only a hang reaches
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string before = vantor::testing::ReadText(printed);
    kill(pid, SIGTERM);
    const auto asked = std::chrono::steady_clock::now();
    const int code = vantor::testing::AwaitChild(pid, 120000);  // then killed: the end never came
    const auto took = std::chrono::steady_clock::now() - asked;
    if (crowd) EndPeer(crowd);
    const std::string out = vantor::testing::ReadText(printed);
    EXPECT_NE(before.find("List.Take:[picture"), std::string::npos) << before;
    EXPECT_EQ(before.find("List.Take:[movie"), std::string::npos) << "the clip was read without a disk turn\n" << before;
    EXPECT_EQ(code, 1) << out;  // the list did not play to its end
    for (const char* said : {"Stopped: the program was asked to end (SIGTERM)", "Program finished",
                             "the list did NOT play to its end"})
      EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    // A fraction of a second at rest; the bound leaves a busy machine, the checked build and a crowd
    // their time, and the wait it ended has no end.
    EXPECT_LT(took, std::chrono::seconds(10)) << out;
  }
}

}  // namespace
