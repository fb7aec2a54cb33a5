// A test suite's own emulated machine for lists played on the demo's media: a
// fresh root with the system registered (vantor-register) and the demo's
// media made in its folder "demo/". A suite derives from DemoMachineTest and
// calls MakeDemoMachine from its SetUpTestSuite.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "emu/board/board_server.h"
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

  inline static vantor::testing::TempRoot* root_ = nullptr;
};
