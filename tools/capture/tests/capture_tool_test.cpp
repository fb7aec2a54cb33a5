// vantor-capture on a machine that vantor-register has just set up: it
// records frames of the emulated input into an AVI that ffprobe reads back.
#include <gtest/gtest.h>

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

TEST_F(CaptureTool, RecordsFiftyFramesThatFfprobeReads) {
  struct Case {
    const char* format;
    const char* size;
    const char* probed;  // width,height,codec,frames as ffprobe prints them
  };
  const Case cases[] = {
      {"rgb24", "360x288", "rawvideo,360,288,50\n"},
      {"uyvy", "176x144", "rawvideo,176,144,50\n"},
  };
  for (const Case& c : cases) {
    const std::string out = File(std::string(c.format) + ".avi");
    const auto r = Capture({"--out", out, "--frames", "50", "--format", c.format, "--size", c.size});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Probe(out, "stream=width,height,codec_name,nb_read_frames"), c.probed) << c.format;
  }
  // The picture stands the right way up: the caption's black box at the top
  // left, the white bar at the bottom left.
  const std::string grey = vantor::testing::RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", File("rgb24.avi"),
                                                                         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                                                         "gray", "-"})
                               .output;
  ASSERT_EQ(grey.size(), 360u * 288);
  EXPECT_LT(static_cast<unsigned char>(grey[21 * 360 + 21]), 40);
  EXPECT_GT(static_cast<unsigned char>(grey[280 * 360 + 21]), 150);
}

TEST_F(CaptureTool, RefusesBadArgumentsAndMissingDrivers) {
  EXPECT_EQ(Capture({"--frames", "5"}).exitCode, 2) << "no output file";
  EXPECT_EQ(Capture({"--out", File("x.avi"), "--format", "mpeg"}).exitCode, 2);
  const auto r = Capture({"--out", File("x.avi"), "--device", "7"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("cannot open the capture driver"), std::string::npos) << r.output;
}

}  // namespace
