// The recorded program output read back by ffmpeg: a scene of live input 1,
// then a bank picture, then a fade from the picture back to the input through
// kind-14 tables. The frames ffmpeg decodes are those the scene must show.
#include <cmath>

#include "emu/board/tests/board_server_fixture.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace vantor::emu::testing {
namespace {

constexpr int kW = 720, kH = 576;
constexpr std::size_t kFrameBytes = kW * kH * 2;  // yuv422p
// A point of the live input's green bar, away from its stripe and caption.
constexpr int kX = 300, kY = 300;
constexpr int kGreenY = 112, kGreenCb = 72, kGreenCr = 58;
constexpr int kPictureY = 170, kPictureCb = 60, kPictureCr = 200;

struct Yuv {
  int y, cb, cr;
};

Yuv At(const std::vector<std::uint8_t>& raw, int frame, int x, int line) {
  const std::size_t base = static_cast<std::size_t>(frame) * kFrameBytes;
  const std::size_t chroma = static_cast<std::size_t>(kW / 2) * kH;
  const std::size_t c = static_cast<std::size_t>(line) * (kW / 2) + static_cast<std::size_t>(x) / 2;
  return {raw[base + static_cast<std::size_t>(line) * kW + x], raw[base + kW * kH + c], raw[base + kW * kH + chroma + c]};
}

int Mix(int a, int b, int level) { return static_cast<int>(std::lround(a + (b - a) * level / 255.0)); }

TEST_F(BoardServerTest, RecordedSceneReadsBackThroughFfmpeg) {
  const std::string video = File("scene.y4m");
  ASSERT_TRUE(server().StartRecording(video));

  // Frames 0-9: live input 1 (input type 0) in channel A.
  Set<IVntBoardInput>(IID_IVntBoardInput, vdc_input_type, 0);
  SetMixer(vdc_source_a, 2);
  server().Step(10);
  // Frames 10-19: a picture written into bank B, channel B on air.
  Ref<IVntBoardBank> bank;
  ASSERT_EQ(board_.As(IID_IVntBoardBank, bank), S_OK);
  auto field = Field(kW, kH / 2, kPictureY, kPictureCb, kPictureCr);
  ASSERT_EQ(bank->WriteFields(field.data(), field.data(), static_cast<LONG>(field.size()), 1), S_OK);
  SetMixer(vdc_mixer_blender, 1);
  server().Step(10);
  // Frames 20-34: B over A by the tables, from full (the picture) to none (the
  // input) in 10 frames of levels 230, 205, ... 5, then 0.
  auto fifo = NewFadeFifo();
  ASSERT_TRUE(fifo);
  for (LONG k = 1; k <= 11; ++k) {
    std::vector<BYTE> table(256, static_cast<BYTE>(k <= 10 ? 255 - 25 * k : 0));
    for (LONG f : {0, 1}) ASSERT_EQ(fifo->AddData(k, f, VntKindAlphaLut, 256, table.data()), S_OK);
    ASSERT_EQ(fifo->AddData(k, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  }
  SetMixer(vdc_mixer_blender, 2);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(15);
  server().StopRecording();

  const std::string raw = File("scene.raw");
  auto run = vantor::testing::RunProgram(
      "/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", video, "-f", "rawvideo", "-pix_fmt", "yuv422p", raw});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto frames = vantor::testing::ReadBytes(raw);
  ASSERT_EQ(frames.size(), 35 * kFrameBytes);

  auto probe = vantor::testing::RunProgram(
      "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=width,height,pix_fmt,field_order,r_frame_rate",
                           "-of", "default=noprint_wrappers=1", video});
  ASSERT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_NE(probe.output.find("width=720"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("height=576"), std::string::npos);
  EXPECT_NE(probe.output.find("pix_fmt=yuv422p"), std::string::npos);
  EXPECT_NE(probe.output.find("field_order=tt"), std::string::npos);
  EXPECT_NE(probe.output.find("r_frame_rate=25/1"), std::string::npos);

  const struct {
    int frame;
    Yuv expected;
  } cases[] = {
      {0, {kGreenY, kGreenCb, kGreenCr}},
      {9, {kGreenY, kGreenCb, kGreenCr}},
      {10, {kPictureY, kPictureCb, kPictureCr}},
      {19, {kPictureY, kPictureCb, kPictureCr}},
      {20, {Mix(kGreenY, kPictureY, 230), Mix(kGreenCb, kPictureCb, 230), Mix(kGreenCr, kPictureCr, 230)}},
      {25, {Mix(kGreenY, kPictureY, 105), Mix(kGreenCb, kPictureCb, 105), Mix(kGreenCr, kPictureCr, 105)}},
      {30, {kGreenY, kGreenCb, kGreenCr}},
      {34, {kGreenY, kGreenCb, kGreenCr}},
  };
  for (const auto& c : cases) {
    for (int line : {kY, kY + 1}) {
      const Yuv got = At(frames, c.frame, kX, line);
      EXPECT_EQ(got.y, c.expected.y) << "frame " << c.frame << " line " << line;
      EXPECT_EQ(got.cb, c.expected.cb) << "frame " << c.frame;
      EXPECT_EQ(got.cr, c.expected.cr) << "frame " << c.frame;
    }
  }
  // The live input moves and carries its caption in every frame of it.
  EXPECT_NE(At(frames, 0, 4, 300).y, At(frames, 1, 4, 300).y);
  EXPECT_EQ(At(frames, 3, 50, 60).y, 16) << "the caption's black box";

  // The audio beside it is a WAV file of the board's format.
  auto wav = vantor::testing::RunProgram(
      "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                           "default=noprint_wrappers=1", File("scene.wav")});
  ASSERT_EQ(wav.exitCode, 0) << wav.output;
  EXPECT_NE(wav.output.find("codec_name=pcm_s16le"), std::string::npos) << wav.output;
  EXPECT_NE(wav.output.find("sample_rate=48000"), std::string::npos);
  EXPECT_NE(wav.output.find("channels=2"), std::string::npos);
}

}  // namespace
}  // namespace vantor::emu::testing
