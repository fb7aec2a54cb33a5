// vantor-capture on a machine that vantor-register has just set up: it
// records frames of the emulated input into an AVI that ffprobe reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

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

TEST_F(CaptureTool, RefusesBadArgumentsAndMissingDrivers) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--frames", "5"}, "usage"},  // no output file
      {{"--out", File("x.avi"), "--format", "mpeg"}, "usage"},
      {{"--out", File("x.avi"), "--frames", "lots"}, "bad value for --frames: lots"},
      {{"--out", File("x.avi"), "--seconds", "2s"}, "bad value for --seconds: 2s"},
      {{"--out", File("x.avi"), "--size", "360x288x2"}, "bad value for --size: 360x288x2"},
      {{"--out", File("x.avi"), "--device", "one"}, "bad value for --device: one"},
      {{"--out", File("x.avi"), "--fast"}, "unknown option or missing value: --fast"},
  };
  for (const auto& c : cases) {
    const auto r = Capture(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.said;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
  }
  const auto r = Capture({"--out", File("x.avi"), "--device", "7"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("cannot open the capture driver"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(File("x.avi")));
}

// A size the board cannot capture is refused before a file is made: its
// header would promise frames of a size that never come.
TEST_F(CaptureTool, RefusesASizeTheBoardCannotCapture) {
  const std::string out = File("hd.avi");
  const auto r = Capture({"--out", out, "--frames", "3", "--size", "1920x1080"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("the board cannot capture 1920x1080"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out + ".avrix-part"));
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
