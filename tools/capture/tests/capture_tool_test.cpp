// vantor-capture on a machine that vantor-register has just set up: it
// records frames of the emulated input into an AVI that ffprobe reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

class CaptureTool : public vantor::testing::SubfolderRootTest {
 protected:
  CaptureTool() : SubfolderRootTest("vantor-capture-tool") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SubfolderRootTest::SetUp());
    bin_ = vantor::testing::LibDir(".");
    const auto r = vantor::testing::RunProgram(bin_ + "/vantor-register", {"--root", Root(), bin_});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  vantor::testing::RunResult Capture(const std::vector<std::string>& args) {
    return vantor::testing::RunProgram(bin_ + "/vantor-capture", args,
                                       {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}});
  }
  static std::string Probe(const std::string& file, const std::string& entries) {
    return vantor::testing::RunProgram("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                            "-show_entries", entries, "-of", "csv=p=0", file})
        .output;
  }
  std::string bin_;
};

// One frame of a file as 8-bit grey, as ffmpeg decodes it.
std::string GreyFrame(const std::string& file) {
  return vantor::testing::RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo",
                                                         "-pix_fmt", "gray", "-"})
      .output;
}

TEST_F(CaptureTool, RecordsFiftyFramesThatFfprobeReads) {
  struct Case {
    const char* format;
    const char* size;
    const char* file;
    const char* probed;  // width,height,codec,frames as ffprobe prints them
  };
  const Case cases[] = {
      {"rgb24", "360x288", "rgb24.avi", "rawvideo,360,288,50\n"},
      {"uyvy", "176x144", "uyvy-small.avi", "rawvideo,176,144,50\n"},
      {"uyvy", "360x288", "uyvy.avi", "rawvideo,360,288,50\n"},
  };
  for (const Case& c : cases) {
    const std::string out = File(c.file);
    const auto r = Capture({"--out", out, "--frames", "50", "--format", c.format, "--size", c.size});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Probe(out, "stream=width,height,codec_name,nb_read_frames"), c.probed) << c.file;
  }
  // The picture stands the right way up: the caption's black box at the top
  // left, the white bar at the bottom left.
  const std::string grey = GreyFrame(File("rgb24.avi"));
  ASSERT_EQ(grey.size(), 360u * 288);
  EXPECT_LT(static_cast<unsigned char>(grey[21 * 360 + 21]), 40);
  EXPECT_GT(static_cast<unsigned char>(grey[280 * 360 + 21]), 150);
  // UYVY rows are top-down: any player shows the same picture as from RGB.
  const std::string uyvy = GreyFrame(File("uyvy.avi"));
  ASSERT_EQ(uyvy.size(), grey.size());
  double difference = 0;
  for (std::size_t i = 0; i < grey.size(); ++i)
    difference += std::abs(static_cast<unsigned char>(grey[i]) - static_cast<unsigned char>(uyvy[i]));
  EXPECT_LT(difference / static_cast<double>(grey.size()), 4.0);
}

// Each wrong value is named with its option and what the option takes before
// the usage is shown; nothing is captured.
TEST_F(CaptureTool, RefusesBadArgumentsAndMissingDrivers) {
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--frames", "5"}, "--out FILE.avi is missing"},
      {{"--out", ""}, "bad value for --out:  (a file name)"},
      {{"--out", File("x.avi"), "--format", "mpeg"},
       "bad value for --format: mpeg (rgb24, rgb32, rgb16, uyvy, grey or vntd)"},
      {{"--out", File("x.avi"), "--format", "xyz"}, "bad value for --format: xyz ("},
      {{"--out", File("x.avi"), "--frames", "lots"}, "bad value for --frames: lots (a whole number of frames"},
      {{"--out", File("x.avi"), "--frames", "0"}, "bad value for --frames: 0 (a whole number of frames from 1 to"},
      {{"--out", File("x.avi"), "--frames", "1000001"}, "bad value for --frames: 1000001 ("},
      {{"--out", File("x.avi"), "--seconds", "2s"}, "bad value for --seconds: 2s (seconds from 0.04 to 40000)"},
      {{"--out", File("x.avi"), "--seconds", "0.01"}, "bad value for --seconds: 0.01 ("},
      {{"--out", File("x.avi"), "--seconds", "40001"}, "bad value for --seconds: 40001 ("},
      {{"--out", File("x.avi"), "--size", "360x288x2"}, "bad value for --size: 360x288x2 (WxH, each from 1 to 4096)"},
      {{"--out", File("x.avi"), "--size", "100000x2"}, "bad value for --size: 100000x2 ("},
      {{"--out", File("x.avi"), "--size", "0x288"}, "bad value for --size: 0x288 ("},
      {{"--out", File("x.avi"), "--size", "-360x288"}, "bad value for --size: -360x288 ("},
      {{"--out", File("x.avi"), "--device", "one"}, "bad value for --device: one (a device number from 0 to 9)"},
      {{"--out", File("x.avi"), "--device", "10"}, "bad value for --device: 10 (a device number from 0 to 9)"},
      {{"--out", File("x.avi"), "--fast"}, "unknown option or missing value: --fast"},
      // Said before anything is captured: a folder cannot take the file's name at the end.
      {{"--out", File("dir"), "--frames", "3"}, "bad value for --out: " + File("dir") + " (a file name, not a folder)"},
      {{"--out", File("none/x.avi")}, "(a file in a folder that exists; there is no folder " + File("none") + ")"},
      {{"--out", File("x.avi"), "--frames", "5", "--seconds", "2"},
       "--frames and --seconds both give the capture's length: give one of them"},
  };
  std::filesystem::create_directories(File("dir"));
  for (const auto& c : cases) {
    const auto r = Capture(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.said;
    const std::size_t said = r.output.find(c.said), usage = r.output.find("usage:");
    EXPECT_NE(said, std::string::npos) << r.output;
    EXPECT_LT(said, usage) << r.output;  // the reason first, then the usage
  }
  EXPECT_FALSE(std::filesystem::exists(File("x.avi.avrix-part")));
  EXPECT_FALSE(std::filesystem::exists(File("dir.avrix-part")));
  // A device that is not installed is named, with the ones that are.
  const auto r = Capture({"--out", File("x.avi"), "--device", "7"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("cannot open capture device 7: no capture driver is installed as device 7 (installed: "
                          "device 0 (" + bin_ + "/vntdgrab.so))"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(std::filesystem::exists(File("x.avi")));
}

// A size the board cannot capture is refused at once, before a file is
// made: its header would promise frames of a size that never come, or
// (vntd) fields the board could not show whole again.
TEST_F(CaptureTool, RefusesASizeTheBoardCannotCapture) {
  const struct {
    const char* size;
    const char* format;
    const char* said;
  } cases[] = {
      // Larger than the board's picture: the size and the largest it takes are said.
      {"1920x1080", "rgb24", "the board cannot capture 1920x1080 rgb24: the capture driver refuses that format (the "
                             "board cannot capture 1920x1080: the largest picture it takes is 720x576)"},
      {"768x576", "uyvy", "the board cannot capture 768x576 uyvy: the capture driver refuses that format (the board "
                          "cannot capture 768x576: the largest picture it takes is 720x576)"},
      {"720x578", "grey", "(the board cannot capture 720x578: the largest picture it takes is 720x576)"},
      {"720x578", "vntd", "the board cannot capture 720x578 vntd: "},
      // The driver's own words, passed on.
      {"360x288", "vntd",
       "the board cannot capture 360x288 vntd: the capture driver refuses that format (the board cannot capture "
       "360x288 VNTD: it codes its JPEG fields in whole macroblocks, so width and height must be multiples of 16)"},
      {"96x72", "vntd", "the capture driver refuses that format (the board cannot capture 96x72 VNTD: it codes its JPEG "
                        "fields in whole macroblocks"},
      {"359x288", "uyvy", "the capture driver refuses that format (UYVY pictures are coded in pairs of pixels, so the "
                          "width must be even, not 359)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const std::string out = File("refused.avi");
    const auto r = Capture({"--out", out, "--frames", "3", "--size", c.size, "--format", c.format});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("captured"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".avrix-part"));
  }
}

// A capture that is killed leaves what it wrote under the part name its
// README gives, FILE.avi.avrix-part (once it was left under that name twice
// over), and nothing under the name asked for.
TEST_F(CaptureTool, AKilledCaptureLeavesItsPartUnderThePartName) {
  const std::string out = File("killed.avi");
  vantor::win::SpawnOptions spawn;
  spawn.stdinPath = "/dev/null";
  spawn.stdoutPath = spawn.stderrPath = "/dev/null";
  spawn.environment = {{"VANTOR_ROOT", Root()}};
  // The board's own pace: the capture runs until it is killed.
  const HANDLE capture = vantor::win::SpawnProcess(
      bin_ + "/vantor-capture", {"--out", out, "--frames", "1000000", "--size", "176x144", "--format", "grey"}, spawn);
  ASSERT_NE(capture, nullptr);
  // The files the capture has made, by name, with their sizes. Read while it
  // runs: a file that goes between the listing and the look at its size (a
  // version's temporary name, renamed meanwhile) is left out, not a failure.
  auto made = [&] {
    std::map<std::string, std::uintmax_t> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator entry(std::filesystem::path(out).parent_path(), ec), end;
         !ec && entry != end; entry.increment(ec)) {
      const std::string name = entry->path().filename().string();
      std::error_code gone;
      const std::uintmax_t size = entry->file_size(gone);
      if (name.rfind("killed.avi", 0) == 0 && !gone) files[name] = size;
    }
    return files;
  };
  // Killed once a few frames are written (the bound only keeps a stuck start from hanging).
  auto written = [&] {
    for (const auto& [name, size] : made())
      if (size >= 100000) return true;
    return false;
  };
  for (int i = 0; i < 3000 && !written(); ++i) ::usleep(10000);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(capture, &code) && code == STILL_ACTIVE);
  TerminateProcess(capture, 9);
  WaitForSingleObject(capture, INFINITE);
  CloseHandle(capture);
  const auto files = made();
  std::string names;
  for (const auto& [name, size] : files) names += name + " ";
  ASSERT_EQ(files.size(), 1u) << names;
  EXPECT_EQ(files.begin()->first, "killed.avi.avrix-part");
  EXPECT_GE(files.begin()->second, 100000u);
}

// A board frame lost on the way (the board's buffer overflowed on a busy
// machine) is counted and said with where the picture jumps, and the exit
// code says so; the file holds every frame asked for all the same.
TEST_F(CaptureTool, ALostBoardFrameIsCountedAndSaid) {
  const std::string out = File("lost.avi");
  const auto r = vantor::testing::RunProgram(
      bin_ + "/vantor-capture", {"--out", out, "--frames", "40", "--size", "176x144", "--format", "grey"},
      {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}, {"VANTOR_BOARD_CAPTURE_LOSE", "20"}});
  EXPECT_EQ(r.exitCode, 3) << r.output;
  // The frame the board lost, and any a busy machine lost besides.
  EXPECT_TRUE(std::regex_search(r.output, std::regex("captured 40 frames of 176x144 \\(grey\\) into .*lost\\.avi; "
                                                     "(1 board frame was|[0-9]+ board frames were) lost \\(the "
                                                     "picture jumps before output frames? [0-9]")))
      << r.output;
  EXPECT_EQ(Probe(out, "stream=nb_read_frames"), "40\n");
  const auto whole = Capture({"--out", File("whole.avi"), "--frames", "5", "--size", "176x144", "--format", "grey"});
  EXPECT_EQ(whole.exitCode, 0) << whole.output;
  EXPECT_NE(whole.output.find("; no board frame was lost"), std::string::npos) << whole.output;
}

// The part name taken while the capture is written (a file renamed over it,
// or a hard link to a file outside): the frames captured take the name asked
// for all the same, from what the writer made; the outside file is as it
// was, nothing is left under the part name, and the run says what happened.
TEST_F(CaptureTool, APartNameTakenWhileWrittenIsSaidAndTheFramesAreKept) {
  std::ofstream(File("outside"), std::ios::binary) << "outside";
  const struct {
    const char* what;
    std::function<void(const std::string&)> take;
  } rows[] = {
      {"a file renamed over it", [&](const std::string& part) {
         std::ofstream(File("planted"), std::ios::binary) << "planted";
         std::filesystem::rename(File("planted"), part);
       }},
      {"a hard link to a file outside", [&](const std::string& part) {
         std::filesystem::remove(part);
         ASSERT_EQ(::link(File("outside").c_str(), part.c_str()), 0);
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string out = File("taken.avi"), part = out + ".avrix-part";
    std::filesystem::remove(out);
    std::filesystem::remove(part);
    vantor::win::SpawnOptions spawn;
    spawn.stdinPath = "/dev/null";
    spawn.stdoutPath = File("taken.out");
    spawn.stderrPath = File("taken.err");
    spawn.environment = {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}};
    const HANDLE capture = vantor::win::SpawnProcess(
        bin_ + "/vantor-capture", {"--out", out, "--frames", "100", "--size", "176x144", "--format", "grey"}, spawn);
    ASSERT_NE(capture, nullptr);
    // Taken once the writer has made it (the bound only keeps a stuck start from hanging).
    for (int i = 0; i < 3000 && !std::filesystem::exists(part); ++i) ::usleep(10000);
    r.take(part);
    WaitForSingleObject(capture, INFINITE);
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(capture, &code));
    CloseHandle(capture);
    EXPECT_EQ(code, 0u);
    const std::string said = vantor::testing::ReadText(File("taken.err"));
    EXPECT_NE(said.find("the part name " + part + " was no longer the capture's file (something else took it while "
                        "it was written); what was captured is kept as " + out),
              std::string::npos)
        << said;
    EXPECT_EQ(Probe(out, "stream=nb_read_frames"), "100\n");
    EXPECT_EQ(vantor::testing::ReadText(File("outside")), "outside");
    EXPECT_FALSE(std::filesystem::exists(part));
  }
}

// Out of room (a file-size limit, as a full disk): the run fails, names the
// file and the reason, and what was captured stays under the part name.
TEST_F(CaptureTool, AFailedWriteIsReportedAndLeavesNoFinishedFile) {
  const std::string out = File("full.avi");
  const auto r = vantor::testing::RunProgramWithFileLimit(bin_ + "/vantor-capture", {"--out", out, "--frames", "50"},
                                                          2'000'000,
                                                          {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("cannot write frame"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(out + ": The file size exceeds"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(std::filesystem::exists(out + ".avrix-part"));
}

}  // namespace
