// Shared by the end-to-end tests: a fresh machine root, and running the
// build's programs (no shell) in it.
#pragma once

#include <filesystem>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace e2e {

using vantor::testing::ReadBytes;
using vantor::testing::RunProgram;
using vantor::testing::RunResult;

inline std::string BinDir() { return vantor::testing::LibDir(); }

// A fresh machine root for one test, where the programs keep their files too.
class FreshRoot : public vantor::testing::TempRootTest {
 protected:
  FreshRoot() : TempRootTest("vantor-e2e") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    ASSERT_FALSE(BinDir().empty()) << "VANTOR_LIBDIR is not set";
  }

  RunResult Register() { return RunProgram(BinDir() + "/vantor-register", {"--root", Root(), BinDir()}); }
  // Registers the machine and gives it the capture driver's size list, as
  // a machine that captures has it in its system folder.
  void RegisterForCapture() {
    const auto r = Register();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::filesystem::create_directories(Root() + "/system");
    std::filesystem::copy_file(BinDir() + "/vntdgrab.res", Root() + "/system/vntdgrab.res");
  }
  RunResult Demo(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    std::map<std::string, std::string> all = env;
    all["VANTOR_ROOT"] = Root();
    return RunProgram(BinDir() + "/vantor-demo", args, all);
  }
};

}  // namespace e2e
