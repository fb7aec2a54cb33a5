// Shared by the tests that compare runs of the headless play-out: the demo
// played into a folder of the test's root, and what the recording shows
// while the demo's DV clip is on air.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "vantor/testing/files.h"
#include "vantor/testing/y4m.h"

namespace e2e {

class HeadlessRuns : public FreshRoot {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot::SetUp());
    ASSERT_EQ(Register().exitCode, 0);
  }

  // Makes the demo in Root()/name and plays it; the folder holds the recording.
  // `output`, when given, gets what the program printed.
  std::string PlayDemo(const std::string& name, bool realTime = false, std::string* output = nullptr) {
    const std::string dir = Root() + "/" + name;
    std::vector<std::string> args{"--quiet", "--demo", dir};
    if (realTime) args.insert(args.begin(), "--realtime");
    const auto run = RunProgram(BinDir() + "/vntryno-headless", args, {{"VANTOR_ROOT", Root()}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("0 errors"), std::string::npos) << run.output;
    if (output) *output = run.output;
    return dir;
  }

  // The log book's text (the day files of the run's folder, one after another).
  static std::string LogBook(const std::string& dir) {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename().string().rfind("vntryno-", 0) != 0) continue;
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }

  struct Played {
    int exitCode = -1;
    std::string output, log, dir;
  };
  // Plays the list's lines in Root()/name, recording there (program.y4m and
  // program.wav) and keeping the log book there.
  Played Play(const std::string& name, const std::vector<std::string>& lines) {
    Played p;
    p.dir = Root() + "/" + name;
    std::filesystem::create_directories(p.dir);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    const std::string list = p.dir + "/list.ryn";
    EXPECT_TRUE(vantor::testing::WriteText(list, text));
    const auto run = RunProgram(BinDir() + "/vntryno-headless", {"--out", p.dir + "/program.y4m", "--log", p.dir, list},
                                {{"VANTOR_ROOT", Root()}});
    p.exitCode = run.exitCode;
    p.output = run.output;
    p.log = LogBook(p.dir);
    return p;
  }

  // The output frame an item was taken on, from the log book's take line
  // (the channel clock starts at 10:00:00 and follows the board's frames).
  static int TakeFrame(const std::string& dir, const std::string& item) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename().string().rfind("vntryno-", 0) != 0) continue;
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      const std::regex take("10:(\\d\\d):(\\d\\d)\\.(\\d\\d) List\\.Take:\\[" + item);
      std::smatch m;
      const std::string text = s.str();
      if (std::regex_search(text, m, take))
        return (std::stoi(m[1]) * 60 * 100 + std::stoi(m[2]) * 100 + std::stoi(m[3])) / 4;
    }
    return -1;
  }

  // Checks the demo's 3-second DV clip (75 frames) in a recording: a new
  // picture every frame, and its tone in every frame's samples.
  static void ExpectCleanClip(const std::string& dir) {
    const int first = TakeFrame(dir, "movie ");
    ASSERT_GT(first, 0);
    // The frame before the clip and its 75 frames.
    const auto frames = vantor::testing::ReadY4m(dir + "/program.y4m", 720, 576, first - 1, 76);
    ASSERT_EQ(frames.size(), 76u);
    int repeats = 0;
    for (int f = 1; f <= 75; ++f) repeats += frames[f] == frames[f - 1];
    EXPECT_EQ(repeats, 0) << "frames of the clip that repeat the one before";

    const auto wav = vantor::testing::ReadBytes(dir + "/program.wav");
    constexpr std::size_t kHeader = 44, kFrameBytes = 1920 * 4;  // 48 kHz, 2 x 16 bits, 25 frames a second
    ASSERT_GE(wav.size(), kHeader + (first + 75) * kFrameBytes);
    int silent = 0;
    for (int f = first; f < first + 75; ++f) {
      const auto* at = wav.data() + kHeader + f * kFrameBytes;
      silent += std::all_of(at, at + kFrameBytes, [](std::uint8_t b) { return b == 0; });
    }
    EXPECT_EQ(silent, 0) << "40 ms windows of the clip without sound";
  }

  static void ExpectSameBytes(const std::string& a, const std::string& b) {
    const auto x = vantor::testing::ReadBytes(a), y = vantor::testing::ReadBytes(b);
    EXPECT_GT(x.size(), 0u) << a;
    EXPECT_EQ(x.size(), y.size()) << a << " and " << b;
    EXPECT_TRUE(x == y) << a << " and " << b << " differ";
  }
};

}  // namespace e2e
