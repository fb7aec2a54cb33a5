// The board is found wherever the platform layer is installed: a program
// built outside the build folder, run with no environment variable of the
// project, loads VntInter.so and the COM layer by absolute path and sees the
// emulated board through both faces.
#include <gtest/gtest.h>

#include "platform/win/process.h"
#include "vantor/testing/files.h"
#include "vantor/testing/temp_root.h"

namespace {

TEST(BoardStranger, AProgramElsewhereSeesTheBoardWithoutEnvironment) {
  vantor::testing::TempRoot home("vantor-stranger");
  const std::string bin = vantor::testing::LibDir();
  ASSERT_FALSE(bin.empty());
  vantor::win::SpawnOptions options;
  options.replaceEnvironment = true;
  options.environment = {{"HOME", home.Dir()}, {"PATH", "/usr/bin:/bin"}};
  options.stdinPath = "/dev/null";
  options.workingFolder = home.Dir();
  DWORD code = 99;
  std::string output;
  ASSERT_TRUE(vantor::win::RunProcess(STRANGER_CLIENT, {bin}, options, 60000, &code, &output)) << output;
  EXPECT_EQ(code, 0u) << output;
  EXPECT_EQ(output, "status 1 version 1073 driver 0 boards 1\n");
}

}  // namespace
