// The main job as a user runs it: a fresh root, registration, then
// vntryno-headless --demo, which makes the demo media, plays the demo list
// unthrottled and records the program output; ffprobe reads the recording
// with the list's length, and the log book holds every take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "vantor/testing/files.h"

namespace {

using e2e::BinDir;
using e2e::RunProgram;

double Duration(const std::string& file) {
  const auto r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                 "default=noprint_wrappers=1:nokey=1", file});
  return r.exitCode == 0 ? std::atof(r.output.c_str()) : -1;
}

// The log book's lines of a folder's day files, time stamps left out.
std::string LogBook(const std::string& dir) {
  std::string lines;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("vntryno-", 0) != 0) continue;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) lines += line.substr(std::min<std::size_t>(line.size(), 11)) + "\n";
  }
  return lines;
}

// ffmpeg's checksum of each video frame of a recording.
std::vector<std::string> FrameSums(const std::string& file) {
  const auto r = RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-"});
  std::vector<std::string> sums;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
  return sums;
}

class HeadlessDemo : public e2e::FreshRoot {};

TEST_F(HeadlessDemo, PlaysTheDemoListAndFfprobeReadsTheRecordingWithItsLength) {
  if (RunProgram("/usr/bin/ffprobe", {"-version"}).exitCode != 0) GTEST_SKIP() << "ffprobe is not installed";
  ASSERT_EQ(Register().exitCode, 0);
  const std::string dir = Root() + "/demo";
  const auto run =
      RunProgram(BinDir() + "/vntryno-headless", {"--quiet", "--demo", dir}, {{"VANTOR_ROOT", Root()}});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ::testing::HasSubstr("0 errors"));
  EXPECT_THAT(run.output, ::testing::HasSubstr("the list played to its end"));
  EXPECT_THAT(run.output, ::testing::HasSubstr("GPI output 3 pulse"));

  // The list is timed to end at 39 s by its wait time and the items after it.
  const auto video = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                                     "stream=codec_name,width,height,r_frame_rate", "-of",
                                                     "default=noprint_wrappers=1", dir + "/program.y4m"});
  ASSERT_EQ(video.exitCode, 0) << video.output;
  EXPECT_THAT(video.output, ::testing::HasSubstr("width=720"));
  EXPECT_THAT(video.output, ::testing::HasSubstr("height=576"));
  EXPECT_THAT(video.output, ::testing::HasSubstr("r_frame_rate=25/1"));
  EXPECT_NEAR(Duration(dir + "/program.y4m"), 39.0, 0.1);
  EXPECT_NEAR(Duration(dir + "/program.wav"), Duration(dir + "/program.y4m"), 0.05);

  // The log book's day file has every take.
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("vntryno-", 0) == 0) {
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      log += s.str();
    }
  }
  EXPECT_THAT(log, ::testing::HasSubstr("Program started"));
  EXPECT_THAT(log, ::testing::ContainsRegex(" List\\.Take:\\[picture 0:00:02\\.00 [^]]*/bars\\.422\\]"));
  EXPECT_THAT(log, ::testing::HasSubstr(" List.Take:[video1 0:00:01.00 ]"));
  // The mixer's entry, written in pieces, is one line.
  EXPECT_THAT(log, ::testing::HasSubstr(" SetVideoActive 1 ( VideoType 0, MuteAudio 0011)\r\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("Program finished"));

  // The list on disk replays with the plain command: its default pictures
  // come from the program's settings the demo left (the log book names them,
  // and an item without its picture would give a notice), and the log book is
  // the same, and so is every recorded frame (the board's clock is frame-exact). It records where
  // the machine's recording setting says, as --out would.
  EXPECT_THAT(log, ::testing::ContainsRegex(" Default picture 1: [^\n]*/default1\\.422"));
  EXPECT_THAT(log, ::testing::ContainsRegex(" Default picture 2: [^\n]*/default2\\.422"));
  const std::string again = Root() + "/again";
  std::filesystem::create_directories(again);
  const auto replay = RunProgram(BinDir() + "/vntryno-headless",
                                 {"--quiet", "--log", again, dir + "/demo.ryn"},
                                 {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_OUTPUT", again + "/program.y4m"}});
  ASSERT_EQ(replay.exitCode, 0) << replay.output;
  EXPECT_THAT(replay.output, ::testing::HasSubstr("0 errors, 0 notices"));
  EXPECT_EQ(LogBook(again), LogBook(dir));
  EXPECT_NEAR(Duration(again + "/program.y4m"), 39.0, 0.1);
  // Frame-exact, titles and animated logo included: the very same pictures and sound.
  const auto first = FrameSums(dir + "/program.y4m"), second = FrameSums(again + "/program.y4m");
  EXPECT_EQ(first.size(), 975u);
  EXPECT_TRUE(first == second) << "the replay's pictures differ";
  EXPECT_TRUE(vantor::testing::ReadBytes(dir + "/program.wav") == vantor::testing::ReadBytes(again + "/program.wav"))
      << "the replay's sound differs";
}

// Running out of room (a file-size limit, as a full disk does; or the
// recorder's own reserve of free space): the run fails, the log names the
// file and the reason, and no file that failed stands under its final name.
TEST_F(HeadlessDemo, RunningOutOfRoomFailsTheRunAndLeavesNoWholeLookingFile) {
  ASSERT_EQ(Register().exitCode, 0);
  const struct {
    const char* name;
    std::uint64_t limit;                 // bytes a file may hold
    std::map<std::string, std::string> env;
    const char* failed;                  // the file that could not be written
    const char* said;                    // the reason given
    const char* verb = "write";
  } cases[] = {
      // The media fit (the largest, the clip, is about 10 MB); the 39 s recording does not.
      {"recording", 15'000'000, {}, "program.y4m", "File too large"},
      {"reserve", 1ull << 40, {{"VANTOR_BOARD_OUTPUT_RESERVE", "1000000000"}}, "program.y4m", "MiB free"},
      {"demo clip", 2'000'000, {}, "clip.avi", "The file size exceeds the limit"},
      // A picture the play server cannot write whole: its one result code,
      // and why it failed, as the disk or the limit said, not a device.
      {"demo picture", 500'000, {}, "bars.422", "The file size exceeds the limit allowed and cannot be saved (0x8007001D)",
       "save"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Root() + "/" + c.name;
    std::map<std::string, std::string> env = c.env;
    env["VANTOR_ROOT"] = Root();
    const auto run = vantor::testing::RunProgramWithFileLimit(BinDir() + "/vntryno-headless",
                                                              {"--quiet", "--demo", dir}, c.limit, env);
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr(std::string("cannot ") + c.verb + " " + dir + "/" + c.failed + ": "));
    EXPECT_THAT(run.output, ::testing::HasSubstr(c.said));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("\x1b")));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("Watch it")));
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + c.failed));
  }
  // The recording's part files: the Y4M holds whole frames only, and the
  // WAV's header counts exactly the samples it holds.
  const std::string dir = Root() + "/recording";
  EXPECT_FALSE(std::filesystem::exists(dir + "/program.wav"));
  const auto wav = e2e::ReadBytes(dir + "/program.wav.part");
  ASSERT_GE(wav.size(), 44u);
  const std::uint32_t data = wav[40] | wav[41] << 8 | wav[42] << 16 | static_cast<std::uint32_t>(wav[43]) << 24;
  EXPECT_EQ(data, wav.size() - 44);
  EXPECT_GT(data, 0u);
  const auto y4m = e2e::ReadBytes(dir + "/program.y4m.part");
  const std::size_t header = std::string(y4m.begin(), y4m.begin() + 64).find('\n') + 1;
  const std::size_t frame = 6 + 720 * 576 * 2;
  EXPECT_EQ((y4m.size() - header) % frame, 0u) << y4m.size();
  EXPECT_GT(y4m.size(), header);
  // The log book has the failure too.
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("vntryno-", 0) == 0) {
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      log += text.str();
    }
  EXPECT_THAT(log, ::testing::HasSubstr("The recording stopped: cannot write " + dir + "/program.y4m: File too large"));
}

// A run that cannot start says why, exits 2 and prints no summary and no
// "Watch it" for a recording that was never made; bad option values are
// refused, not read as 0; a root with no registered machine is refused
// before anything is made there, saying how to register one.
TEST_F(HeadlessDemo, ARunThatCannotStartSaysWhyAndNothingMore) {
  ASSERT_EQ(Register().exitCode, 0);
  const std::string list = Root() + "/short.ryn";
  {
    std::ofstream(list) << "wait follow\rpause 0:00:00.20\r";
  }
  const std::string out = Root() + "/never.y4m";
  const std::string missingRoot = Root() + "/no-such-machine", emptyRoot = Root() + "/empty-machine";
  std::filesystem::create_directories(emptyRoot);
  const struct {
    std::vector<std::string> args;
    std::string said;
    std::string root = {};  // VANTOR_ROOT, when not the registered one
  } cases[] = {
      {{"--out", out, list}, "no machine is registered in " + missingRoot + " (there is no such folder)", missingRoot},
      {{"--out", out, list}, "no machine is registered in " + emptyRoot + " (nothing is registered in it)", emptyRoot},
      {{"--demo", emptyRoot + "/demo"}, "register one first (as `make run` does):\n  " + BinDir() + "/vantor-register --root " + emptyRoot, emptyRoot},
      {{"--out", out, Root() + "/missing.ryn"}, "cannot read " },
      {{"--out", out, "--start", "banana", list}, "bad value for --start: \"banana\""},
      {{"--out", out, "--start", "25:00:00", list}, "bad value for --start: \"25:00:00\" (a time of day, HH:MM:SS: the hours are above 23)"},
      // Read as the list's times are, not by a check of its own.
      {{"--out", out, "--start", "12:99:00", list}, "bad value for --start: \"12:99:00\" (a time of day, HH:MM:SS: the minutes are above 59)"},
      {{"--out", out, "--start", "*01:00:00", list}, "bad value for --start: \"*01:00:00\" (a time of day, HH:MM:SS: the start is a time of today)"},
      // All three parts: a list line's "10:00" is ten past midnight, not ten o'clock.
      {{"--out", out, "--start", "10:00", list},
       "bad value for --start: \"10:00\" (a time of day, HH:MM:SS: the hours are missing: read as a list's time it would be 0:10:00.00)"},
      {{"--out", out, "--start", "600", list},
       "bad value for --start: \"600\" (a time of day, HH:MM:SS: it gives the seconds alone: read as a list's time it would be 0:10:00.00)"},
      // What the command line holds is shown escaped, as other outside text: it cannot drive the terminal.
      {{"--out", out, "--start", "\x1b[2J\a", list}, "bad value for --start: \"\\x1B[2J\\x07\" (a time of day"},
      {{"--out", out, "--\x1b[2J", list}, "--\\x1B[2J: unknown option"},
      {{"--out", out, "--max-seconds", "ten", list}, "bad value for --max-seconds: \"ten\""},
      {{"--out", out, "--loud", list}, "--loud: unknown option"},
      {{"--out", out, list, list}, "only one list can be played"},
      {{"--out", Root() + "/no/such/folder/x.y4m", list}, "cannot record to " },
      {{"--out", Root() + "/folder.y4m", list}, "/folder.y4m: it is a folder"},
  };
  std::filesystem::create_directories(Root() + "/folder.y4m");
  for (const auto& c : cases) {
    const auto run =
        RunProgram(BinDir() + "/vntryno-headless", c.args, {{"VANTOR_ROOT", c.root.empty() ? Root() : c.root}});
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr(c.said));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("\x1b")));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("Watch it")));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("Summary")));
    EXPECT_FALSE(std::filesystem::exists(out)) << c.said;
  }
  EXPECT_FALSE(std::filesystem::exists(missingRoot));
  EXPECT_TRUE(std::filesystem::is_empty(emptyRoot)) << "nothing made or recorded in a machine that is not one";
  const auto usage = RunProgram(BinDir() + "/vntryno-headless", {"--loud"});
  EXPECT_THAT(usage.output, ::testing::HasSubstr("[--quiet]"));
}

// A list whose lines end in CR alone plays; a line it cannot read is named.
TEST_F(HeadlessDemo, AListWithCrLinesPlaysAndItsUnknownLineIsNamed) {
  ASSERT_EQ(Register().exitCode, 0);
  const std::string list = Root() + "/cr.ryn";
  {
    std::ofstream(list) << "wait follow\rpause 0:00:00.20\rbanana\rpause 0:00:00.20\r";
  }
  const auto run = RunProgram(BinDir() + "/vntryno-headless", {"--quiet", "--out", Root() + "/cr.y4m", list},
                              {{"VANTOR_ROOT", Root()}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ::testing::HasSubstr("Play list " + list + " line 3: not a play-list item, left out: banana"));
  EXPECT_THAT(run.output, ::testing::HasSubstr("2 items played"));
  EXPECT_THAT(run.output, ::testing::HasSubstr("Watch it"));
}

// SIGTERM at any moment of the start ends the run as the list's end does:
// sent before the program could take it (its starter having blocked it), or
// while the demo media are made, each frame of its movies held to a second
// here (VANTOR_DEMO_FRAME_MS, a slow machine): the making stops at once, the
// movie under way goes, "Program finished", the summary (the list did not
// play to its end: exit code 1), and nothing it made is left behind (the
// checked build's leak check is clean). The first stayed blocked and the
// whole demo played; the second killed the program half-way through its
// media, and then waited for them all (here over two minutes).
TEST_F(HeadlessDemo, ASignalWhileItStartsEndsTheRunAsTheListsEndDoes) {
  ASSERT_EQ(Register().exitCode, 0);
  struct Case {
    const char* when;
    bool sentFirst;
  };
  for (const Case c : {Case{"sent before it could take it", true}, Case{"while it makes the demo media", false}}) {
    SCOPED_TRACE(c.when);
    const std::string dir = Root() + (c.sentFirst ? "/first" : "/making");
    const std::string printed = dir + ".txt";
    const pid_t pid = vantor::testing::StartProgram(
        BinDir() + "/vntryno-headless", {"--demo", dir},
        vantor::testing::EnvironmentWith({{"VANTOR_ROOT", Root()}, {"VANTOR_DEMO_FRAME_MS", "1000"}}), printed,
        c.sentFirst ? SIGTERM : 0);
    ASSERT_GT(pid, 0);
    if (!c.sentFirst) {
      // Its first movie begun (a file of its name, under whatever part name the writer gives it); the
      // rest of the media take it minutes more.
      auto begun = [&dir] {
        std::error_code ec;
        for (std::filesystem::directory_iterator e(dir, ec), end; !ec && e != end; e.increment(ec))
          if (e->path().filename().string().rfind("animlogo.avi", 0) == 0) return true;
        return false;
      };
      for (int i = 0; i < 6000 && !begun(); ++i)  // a bound only a hang reaches
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kill(pid, SIGTERM);
    }
    const auto asked = std::chrono::steady_clock::now();
    const int code = vantor::testing::AwaitChild(pid, 600000);  // a bound only a hang reaches
    const auto took = std::chrono::steady_clock::now() - asked;
    const std::string out = vantor::testing::ReadText(printed);
    EXPECT_EQ(code, 1) << out;
    EXPECT_THAT(out, ::testing::HasSubstr("Stopped: the program was asked to end (SIGTERM)"));
    EXPECT_THAT(out, ::testing::HasSubstr("Program finished"));
    EXPECT_THAT(out, ::testing::HasSubstr("the list did NOT play to its end"));
    EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("Sanitizer")));
    // The movie under way went, and nothing after it was made.
    for (const auto& e : std::filesystem::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().rfind("animlogo.avi", 0), std::string::npos) << e.path();
    for (const char* unmade : {"clip.avi", "demo.ryn"}) EXPECT_FALSE(std::filesystem::exists(dir + "/" + unmade)) << unmade;
    // A fraction of a second at rest; the bound is far below the media's minutes.
    EXPECT_LT(took, std::chrono::seconds(10)) << out;
  }
}

}  // namespace
