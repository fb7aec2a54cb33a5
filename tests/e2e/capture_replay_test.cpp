// A clip captured in the board's own format (VNTD) plays back through the
// headless play-out with each field where it was captured: both fields of
// every replayed frame as an uncompressed (UYVY) capture of the same input
// shows them, at every size the capture tool takes; a size the board cannot
// capture is refused by the tool at once, and a capture the board cannot
// show is refused by the play-out, naming the file and why.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "avi_reader.h"
#include "e2e_support.h"
#include "vantor/testing/files.h"
#include "vantor/testing/y4m.h"

namespace {

constexpr int kOutWidth = 720, kOutHeight = 576;
// Two captures of the live input begin at shots of it up to a capture buffer
// apart (at most 32 shots): the grabber takes shots from the moment the driver
// is opened until its buffer is full, and the capture begins with the first
// shot after its format is set, which a busy machine delays. Captures of
// kFrames share kShared moments or more, however far apart they begin.
constexpr int kShared = 10, kFrames = kShared + 32;

// Where a picture of w x h stands in the program output: centred.
struct Place {
  int x, y, w, h;
};

// Mean luma of one field (0 top, 1 bottom) of a picture at `p` in a UYVY
// frame `stride` pixels wide.
double FieldMean(const std::vector<std::uint8_t>& uyvy, int stride, const Place& p, int field) {
  double sum = 0;
  for (int y = field; y < p.h; y += 2)
    for (int x = 0; x < p.w; ++x) sum += uyvy[(static_cast<std::size_t>(p.y + y) * stride + p.x + x) * 2 + 1];
  return sum / (p.w * (p.h / 2.0));
}

// Luma of pixel (x, y) of the picture at `p` in a UYVY frame `stride` pixels wide.
int Luma(const std::vector<std::uint8_t>& uyvy, int stride, const Place& p, int x, int y) {
  return uyvy[(static_cast<std::size_t>(p.y + y) * stride + p.x + x) * 2 + 1];
}

// Mean luma difference, a pixel, between one field of the recorded picture
// and the same field of a captured one.
double FieldDifference(const std::vector<std::uint8_t>& recorded, const Place& p,
                       const std::vector<std::uint8_t>& captured, int field) {
  const Place whole{0, 0, p.w, p.h};
  double sum = 0;
  for (int y = field; y < p.h; y += 2)
    for (int x = 0; x < p.w; ++x) sum += std::abs(Luma(recorded, kOutWidth, p, x, y) - Luma(captured, p.w, whole, x, y));
  return sum / (p.w * (p.h / 2.0));
}

// Where the input's white stripe stands in one field: the middle column of
// those whose mean luma, below the caption, is white rather than a bar (the
// brightest bar is 180); -1 when there is none. The stripe moves 8 input
// pixels a frame.
double Stripe(const std::vector<std::uint8_t>& uyvy, int stride, const Place& p, int field) {
  double columns = 0, sum = 0;
  int from = p.h / 5 + field;
  from -= (from - field) % 2;
  for (int x = 0; x < p.w; ++x) {
    double mean = 0;
    int n = 0;
    for (int y = from; y < p.h; y += 2, ++n) mean += Luma(uyvy, stride, p, x, y);
    if (mean / n > 205) columns += 1, sum += x;
  }
  return columns ? sum / columns : -1;
}

struct Replay {
  e2e::RunResult run;
  std::vector<std::vector<std::uint8_t>> frames;
};

class CaptureReplay : public e2e::FreshRoot {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot::SetUp());
    ASSERT_NO_FATAL_FAILURE(RegisterForCapture());
  }

  e2e::RunResult Capture(const std::string& format, const std::string& size, const std::string& out) {
    return e2e::RunProgram(e2e::BinDir() + "/vantor-capture",
                           {"--format", format, "--size", size, "--frames", std::to_string(kFrames), "--out", out},
                           {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}});
  }

  Replay Play(const std::string& clip) {
    const std::string name = std::filesystem::path(clip).stem().string();
    const std::string list = Root() + "/" + name + ".ryn", recording = Root() + "/" + name + ".y4m";
    std::ofstream(list, std::ios::binary) << "movie 0:00:02.00 " << clip << "\r\n";  // longer than the clip
    Replay r;
    r.run = e2e::RunProgram(e2e::BinDir() + "/vntryno-headless", {"--quiet", "--out", recording, list},
                            {{"VANTOR_ROOT", Root()}});
    r.frames = vantor::testing::ReadY4m(recording, kOutWidth, kOutHeight);
    return r;
  }
};

TEST_F(CaptureReplay, VntdCapturesOfEverySizeReplayAsUyvyCapturesShowThemOrAreRefused) {
  const struct {
    int w, h;
    bool taken;  // false: the board cannot capture it in its own format
  } sizes[] = {
      {720, 576, true}, {704, 576, true},  {640, 480, true},  {720, 480, true},  {352, 288, true},
      {720, 288, true}, {176, 144, true},  {320, 240, true},  {360, 288, false},
      {768, 576, false}, {96, 72, false},  {720, 600, false},
  };
  for (const auto& s : sizes) {
    const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
    SCOPED_TRACE(size);
    const std::string vntd = Root() + "/vntd-" + size + ".avi", uyvy = Root() + "/uyvy-" + size + ".avi";
    const auto captured = Capture("vntd", size, vntd);
    if (!s.taken) {
      EXPECT_EQ(captured.exitCode, 1) << captured.output;
      EXPECT_NE(captured.output.find("the board cannot capture " + size + " vntd: "), std::string::npos)
          << captured.output;
      EXPECT_FALSE(std::filesystem::exists(vntd));
      continue;
    }
    ASSERT_EQ(captured.exitCode, 0) << captured.output;
    const auto reference = Capture("uyvy", size, uyvy);
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    const e2e::AviContents want = e2e::ReadAvi(e2e::ReadBytes(uyvy));
    ASSERT_TRUE(want.problem.empty()) << want.problem;
    ASSERT_EQ(want.chunks.size(), static_cast<std::size_t>(kFrames));

    const Replay replay = Play(vntd);
    ASSERT_EQ(replay.run.exitCode, 0) << replay.run.output;
    EXPECT_NE(replay.run.output.find("1 items played, 0 errors, 0 notices"), std::string::npos) << replay.run.output;
    const Place p{(kOutWidth - s.w) / 2, (kOutHeight - s.h) / 2, s.w, s.h}, whole{0, 0, s.w, s.h};
    // The clip begins with the first frame whose picture is not black.
    std::size_t first = 0;
    while (first < replay.frames.size() && FieldMean(replay.frames[first], kOutWidth, p, 0) < 20) ++first;
    ASSERT_LE(first + kFrames, replay.frames.size()) << "the clip's frames are in the recording";
    // A replayed field is compared with the captured frame of the same
    // moment, the one whose stripe stands where it stands (a place it takes
    // again only 80 shots or more later, after what the captures hold).
    const double step = 8.0 * s.w / 720;
    int compared = 0;
    for (int f = 0; f < kFrames; ++f) {
      const auto& frame = replay.frames[first + f];
      double at[2];
      for (int field = 0; field < 2; ++field) {
        SCOPED_TRACE("frame " + std::to_string(f) + ", field " + std::to_string(field));
        at[field] = Stripe(frame, kOutWidth, p, field);
        ASSERT_GE(at[field], 0) << "the input's stripe is in the field";
        // Moving: a stripe's step on from the frame before.
        if (f > 0) {
          const double moved = std::fmod(at[field] - Stripe(replay.frames[first + f - 1], kOutWidth, p, field) + s.w, s.w);
          EXPECT_NEAR(moved, step, 1.5);
        }
        for (int g = 0; g < kFrames; ++g) {
          if (std::abs(Stripe(want.chunks[g].data, s.w, whole, field) - at[field]) > 1.0) continue;
          EXPECT_LT(FieldDifference(frame, p, want.chunks[g].data, field), 1.0) << "captured frame " << g;
          ++compared;
          break;
        }
      }
      EXPECT_NEAR(at[0], at[1], 1.5) << "frame " << f << ": both fields show the same moment";
    }
    EXPECT_GE(compared, 2 * kShared) << "both fields of the moments the captures share";
  }
}

// A capture whose frames do not hold the picture its file says (made by a
// program that let the board capture one field alone, or a picture wider
// than the board's) is refused as it is loaded: named with its file, the
// frame and why, counted as a failed item; nothing of it reaches the air.
TEST_F(CaptureReplay, ACaptureTheBoardCannotShowIsRefusedNamingTheFileAndWhy) {
  const std::string made = Root() + "/made.avi";
  const auto captured = Capture("vntd", "720x576", made);
  ASSERT_EQ(captured.exitCode, 0) << captured.output;
  const std::vector<std::uint8_t> original = e2e::ReadBytes(made);
  // The stream format's width (the 40-byte header after "strf" and its size).
  const std::string strf = "strf";
  const auto at = std::search(original.begin(), original.end(), strf.begin(), strf.end());
  ASSERT_NE(at, original.end());
  const std::size_t width = static_cast<std::size_t>(at - original.begin()) + 8 + 4;
  ASSERT_EQ(e2e::Le32At(original, width), 720u);

  auto put32 = [](std::vector<std::uint8_t>& b, std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // Every frame's second field taken away: a capture of one field.
  auto oneField = original;
  for (const auto& [data, bytes] : e2e::VideoFrames(original)) put32(oneField, data + 20, 0);
  auto wider = original, notWhole = original;
  put32(wider, width, 768);
  put32(notWhole, width, 360);

  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string why;
  } cases[] = {
      {"one-field", oneField, "its frame 0 cannot be decoded: it holds no second field: a 720x576 picture needs both"},
      {"wider", wider, "its frame 0 cannot be decoded: its first field ends at macroblock "},
      {"not-whole", notWhole,
       "its pictures are 360x576, and the board shows board JPEG pictures only in whole macroblocks: width and "
       "height multiples of 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = Root() + "/" + c.name + ".avi";
    ASSERT_TRUE(vantor::testing::WriteBytes(clip, c.bytes));
    const Replay replay = Play(clip);
    EXPECT_EQ(replay.run.exitCode, 1) << replay.run.output;
    EXPECT_NE(replay.run.output.find(clip + ": " + c.why), std::string::npos) << replay.run.output;
    EXPECT_NE(replay.run.output.find("0 items played, 1 errors, 1 notices"), std::string::npos) << replay.run.output;
    ASSERT_FALSE(replay.frames.empty());
    for (const auto& frame : replay.frames) EXPECT_EQ(frame, replay.frames.front()) << "nothing of the clip is shown";
  }
}

}  // namespace
