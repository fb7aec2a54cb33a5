// The command-line editor against ffmpeg: ffmpeg makes images A and B (a
// run-length Targa and a 32-bit BMP), vantor-fxhost renders them in each mode,
// and ffmpeg reads the result back with A's colour and the mode's alpha.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::RunProgram;

constexpr int kWidth = 40, kHeight = 30;
const std::string kFfmpeg = "/usr/bin/ffmpeg";

class FxHostInterop : public vantor::testing::TempRootTest {
 protected:
  FxHostInterop() : TempRootTest("fxhost_interop") {}
  void SetUp() override {
    if (!std::filesystem::exists(kFfmpeg)) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
  }
  // ffmpeg draws a 32-bit picture whose four components follow the given expressions of X and Y.
  void Make(const std::string& file, const std::string& geq, int width = kWidth, int height = kHeight) {
    auto r = RunProgram(
        kFfmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                  "color=black:s=" + std::to_string(width) + "x" + std::to_string(height) + ",format=bgra,geq=" + geq,
                  "-frames:v", "1", "-pix_fmt", "bgra", File(file)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // ffmpeg's reading of a picture as blue, green, red, alpha bytes, top row first.
  std::vector<BYTE> Read(const std::string& file) {
    auto r = RunProgram(kFfmpeg, {"-v", "error", "-i", File(file), "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    EXPECT_EQ(r.exitCode, 0);
    return std::vector<BYTE>(r.output.begin(), r.output.end());
  }
  vantor::testing::RunResult Host(const std::vector<std::string>& args) {
    return RunProgram(vantor::testing::LibDir() + "/vantor-fxhost", args);
  }
};

BYTE Expected(int mode, const BYTE* b) {
  switch (mode) {
    case 0:
    case 1:
    case 2:
    case 3:
      return b[mode];
    case 4:
      return static_cast<BYTE>(255 - b[3]);
    default:
      return static_cast<BYTE>((77 * b[2] + 150 * b[1] + 29 * b[0]) >> 8);
  }
}

TEST_F(FxHostInterop, FfmpegReadsAWithTheModesAlpha) {
  // Every component of B varies on its own, so that each mode picks a different one.
  ASSERT_NO_FATAL_FAILURE(Make("a.tga", "r='X*6':g='Y*8':b='255-X*6':a='128+X'"));
  ASSERT_NO_FATAL_FAILURE(Make("b.bmp", "r='X*5+Y':g='Y*7+3':b='mod(X*Y,256)':a='250-X-Y*2'"));
  const std::vector<BYTE> a = Read("a.tga"), b = Read("b.bmp");
  ASSERT_EQ(a.size(), std::size_t{kWidth * kHeight * 4});
  ASSERT_EQ(b.size(), a.size());
  for (int mode = 0; mode <= 5; ++mode) {
    SCOPED_TRACE(mode);
    const std::string out = mode % 2 ? "out.tga" : "out.bmp";
    auto r = Host({File("a.tga"), File("b.bmp"), std::to_string(mode), File(out)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<BYTE> got = Read(out);
    ASSERT_EQ(got.size(), a.size());
    int wrong = 0;
    for (std::size_t i = 0; i < got.size(); i += 4) {
      const bool ok =
          got[i] == a[i] && got[i + 1] == a[i + 1] && got[i + 2] == a[i + 2] && got[i + 3] == Expected(mode, &b[i]);
      if (!ok && wrong++ < 3) ADD_FAILURE() << "pixel " << i / 4 << ": alpha " << int(got[i + 3]);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(FxHostInterop, PicturesOfDifferentSizesAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Make("a.bmp", "r='X':g='Y':b=0:a=255"));
  ASSERT_NO_FATAL_FAILURE(Make("small.tga", "r=0:g=0:b=0:a=9", kWidth, kHeight - 1));
  auto r = Host({File("a.bmp"), File("small.tga"), "3", File("out.tga")});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("refused"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(File("out.tga")));

  auto info = Host({"--info"});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_EQ(info.output, "Alpha Replace\nComponent of Image B replaces/adds alpha component of Image A.\n");
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{File("a.bmp"), File("a.bmp"), "x", File("o.bmp")},
        std::vector<std::string>{File("a.bmp"), File("a.bmp"), "1", File("o.png")},
        std::vector<std::string>{File("missing.bmp"), File("a.bmp"), "1", File("o.bmp")}}) {
    auto e = Host(bad);
    EXPECT_NE(e.exitCode, 0) << e.output;
  }
}

// A picture of another kind is named as such; a file-size limit (`ulimit -f`
// from a shell) fails the write with its reason instead of ending the program.
TEST_F(FxHostInterop, WrongFilesAndAFileSizeLimitAreReportedWithTheirReason) {
  ASSERT_NO_FATAL_FAILURE(Make("a.tga", "r='X':g='Y':b=0:a=255"));
  ASSERT_NO_FATAL_FAILURE(Make("b.png", "r=0:g=0:b=0:a=9"));
  auto png = Host({File("a.tga"), File("b.png"), "3", File("out.tga")});
  EXPECT_EQ(png.exitCode, 1) << png.output;
  EXPECT_NE(png.output.find(File("b.png") + ": not a Targa file (it is a PNG picture)"), std::string::npos)
      << png.output;

  auto limited = vantor::testing::RunProgramWithFileLimit(vantor::testing::LibDir() + "/vantor-fxhost",
                                                          {File("a.tga"), File("a.tga"), "3", File("out.tga")},
                                                          2000);
  EXPECT_EQ(limited.exitCode, 1) << limited.output;
  EXPECT_NE(limited.output.find("cannot write " + File("out.tga") + ": The file size exceeds the limit"),
            std::string::npos)
      << limited.output;
  EXPECT_FALSE(std::filesystem::exists(File("out.tga")));
  EXPECT_FALSE(std::filesystem::exists(File("out.tga") + ".part"));
}

}  // namespace
