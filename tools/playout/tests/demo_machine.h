// A test suite's own emulated machine for lists played on the demo's media: a
// fresh root with the system registered (vantor-register) and the demo's
// media made in its folder "demo/". A suite derives from DemoMachineTest and
// calls MakeDemoMachine from its SetUpTestSuite.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "emu/board/board_server.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "tools/playout/demo_media.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

class DemoMachineTest : public ::testing::Test {
 protected:
  static void MakeDemoMachine(const char* prefix) {
    root_ = new vantor::testing::TempRoot(prefix);
    unsetenv("VANTOR_BOARD");
    const std::string bin = vantor::testing::LibDir();
    const auto reg = vantor::testing::RunProgram(bin + "/vantor-register", {"--root", root_->Root(), bin});
    ASSERT_EQ(reg.exitCode, 0) << reg.output;
    DemoMedia demo;
    std::string error;
    ASSERT_TRUE(MakeDemoMedia(Demo(""), demo, error)) << error;
  }
  static void TearDownTestSuite() {
    vantor::emu::BoardServer::Instance().Reset();
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    if (!root_ || !std::filesystem::exists(Demo("crawl.spt"))) GTEST_SKIP() << "the demo media could not be made";
  }

  static std::string Demo(const std::string& name) { return root_->File("demo/" + name); }

  // Starts a helper program of the build that writes READY-FILE (demo/NAME.ready,
  // by default named after the program) once it is up.
  static HANDLE StartPeer(const std::string& program, std::vector<std::string> args, std::string name = "") {
    const std::string ready = Demo((name.empty() ? program : name) + ".ready");
    std::filesystem::remove(ready);
    args.insert(args.begin(), ready);
    vantor::win::SpawnOptions options;
    options.stdoutPath = "/dev/null";
    HANDLE peer = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/" + program, args, options);
    EXPECT_NE(peer, nullptr);
    for (int i = 0; i < 6000 && peer && !std::filesystem::exists(ready); ++i)  // a bound only a hang reaches
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(ready)) << program << " did not come up";
    return peer;
  }
  static void EndPeer(HANDLE peer) {
    TerminateProcess(peer, 9);
    WaitForSingleObject(peer, 5000);
    CloseHandle(peer);
  }

  inline static vantor::testing::TempRoot* root_ = nullptr;
};
