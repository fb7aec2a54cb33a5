// Shared by the end-to-end tests: a fresh machine root, and running the
// build's programs (no shell) in it.
#pragma once

#include <filesystem>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/avi_reader.h"
#include "vantor/testing/files.h"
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
  // A 50-frame 720x576 capture in the board's format (vantor-capture) played
  // `times` over (ffmpeg copies it), with 2000 bytes inverted in the middle
  // of its frame `damaged`, at Root()/name. Fails the test when it cannot be made.
  void MakeDamagedCapture(const std::string& name, int times, std::size_t damaged) {
    const std::string made = Root() + "/" + name + ".made.avi", looped = Root() + "/" + name + ".looped.avi";
    const auto captured = RunProgram(BinDir() + "/vantor-capture",
                                     {"--format", "vntd", "--size", "720x576", "--frames", "50", "--out", made},
                                     {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}});
    ASSERT_EQ(captured.exitCode, 0) << captured.output;
    const auto copied = RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-stream_loop", std::to_string(times - 1),
                                                       "-i", made, "-c", "copy", looped});
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    std::vector<std::uint8_t> bytes = ReadBytes(looped);
    const auto frames = VideoFrames(bytes);
    ASSERT_EQ(frames.size(), 50u * static_cast<std::size_t>(times));
    ASSERT_LT(damaged, frames.size());
    const auto [at, size] = frames[damaged];
    for (std::size_t i = at + size / 2; i < at + size / 2 + 2000; ++i) bytes[i] ^= 0xFF;
    ASSERT_TRUE(vantor::testing::WriteBytes(Root() + "/" + name, bytes));
  }
  RunResult Demo(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    std::map<std::string, std::string> all = env;
    all["VANTOR_ROOT"] = Root();
    return RunProgram(BinDir() + "/vantor-demo", args, all);
  }
};

}  // namespace e2e
