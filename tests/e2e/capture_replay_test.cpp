// A clip captured in the board's own format (VNTD) plays back through the
// headless play-out with each field where it was captured: both fields of
// every replayed frame at the levels of an uncompressed (UYVY) capture of the
// same input.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "avi_reader.h"
#include "e2e_support.h"
#include "vantor/testing/y4m.h"

namespace {

constexpr int kWidth = 720, kHeight = 576, kFrames = 10;

// Mean luma of the top and the bottom field of a UYVY picture.
std::pair<double, double> FieldMeans(const std::vector<std::uint8_t>& uyvy) {
  double sum[2] = {0, 0};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) sum[y & 1] += uyvy[(static_cast<std::size_t>(y) * kWidth + x) * 2 + 1];
  const double n = kWidth * kHeight / 2.0;
  return {sum[0] / n, sum[1] / n};
}

class CaptureReplay : public e2e::FreshRoot {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot::SetUp());
    ASSERT_NO_FATAL_FAILURE(RegisterForCapture());
  }

  void Capture(const std::string& format, const std::string& out) {
    const auto r = e2e::RunProgram(e2e::BinDir() + "/vantor-capture",
                                   {"--format", format, "--size", "720x576", "--frames", std::to_string(kFrames),
                                    "--out", out},
                                   {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
};

TEST_F(CaptureReplay, AVntdCapturePlaysBothFieldsAsAUyvyCaptureShowsThem) {
  const std::string vntd = Root() + "/c.avi", uyvy = Root() + "/u.avi";
  ASSERT_NO_FATAL_FAILURE(Capture("vntd", vntd));
  ASSERT_NO_FATAL_FAILURE(Capture("uyvy", uyvy));
  const e2e::AviContents reference = e2e::ReadAvi(e2e::ReadBytes(uyvy));
  ASSERT_TRUE(reference.problem.empty()) << reference.problem;
  ASSERT_EQ(reference.chunks.size(), static_cast<std::size_t>(kFrames));

  const std::string list = Root() + "/replay.ryn", recording = Root() + "/replay.y4m";
  std::ofstream(list, std::ios::binary) << "movie 0:00:01.00 " << vntd << "\r\n";
  const auto run = e2e::RunProgram(e2e::BinDir() + "/vntryno-headless", {"--quiet", "--out", recording, list},
                                   {{"VANTOR_ROOT", Root()}});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("0 errors, 0 notices"), std::string::npos) << run.output;

  const auto frames = vantor::testing::ReadY4m(recording, kWidth, kHeight);
  // The clip begins with the first frame that is not black.
  std::size_t first = 0;
  while (first < frames.size() && FieldMeans(frames[first]).first < 20) ++first;
  ASSERT_LE(first + kFrames, frames.size()) << "the clip's frames are in the recording";
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_EQ(reference.chunks[f].data.size(), static_cast<std::size_t>(kWidth) * kHeight * 2);
    const auto [top, bottom] = FieldMeans(frames[first + f]);
    const auto [wantTop, wantBottom] = FieldMeans(reference.chunks[f].data);
    EXPECT_NEAR(top, wantTop, 2.0);
    EXPECT_NEAR(bottom, wantBottom, 2.0);
  }
}

}  // namespace
