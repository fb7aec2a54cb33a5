// Captured material played out without decoding: vntdgrab hands the board's
// capture frames (VNTD) to its client unchanged, and vntd's renderer sends
// them back to the board's playback FIFO. The capture tool writes the same
// frames into an AVI, whose fields vntd decodes. The deliverables are found
// through the registry of a freshly registered machine, as outside programs
// find them.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "formats/capture/board_capture_frame.h"
#include "avi_reader.h"
#include "e2e_support.h"
#include "emu/board/board.h"
#include "emu/board/capture.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/codec_host.h"

namespace {

class CapturePlayback : public e2e::FreshRoot {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot::SetUp());
    ASSERT_NO_FATAL_FAILURE(RegisterForCapture());
    vantor::emu::Board::Instance().Reset();
    vantor::emu::Board::Instance().SetManualClock(true);
    vantor::emu::Board::Instance().KeepShownData(true);
    vantor::emu::BoardCapture::Instance().Reset();
    vantor::emu::BoardCapture::Instance().SetManualClock(true);
  }
};

TEST_F(CapturePlayback, ACapturedFrameGoesBackToTheBoardAsItsTwoFields) {
  HVIDEO in = nullptr;
  ASSERT_EQ(videoOpen(&in, 0, VIDEO_IN), DV_ERR_OK);
  BITMAPINFOHEADER capture{40, 720, 576, 1, 24, MAKEFOURCC('V', 'N', 'T', 'D'), 0, 0, 0, 0, 0};
  ASSERT_EQ(videoConfigure(in, DVM_FORMAT, VIDEO_CONFIGURE_SET, nullptr, &capture, sizeof capture, nullptr, 0),
            DV_ERR_OK);
  std::vector<BYTE> frame(vntd::BoardCaptureFrameCapacity(720, 576));  // as the driver asks
  VIDEOHDR h{};
  h.lpData = frame.data();
  h.dwBufferLength = static_cast<DWORD>(frame.size());
  vantor::emu::BoardCapture::Instance().StepShots(1);
  ASSERT_EQ(videoFrame(in, &h), DV_ERR_OK);
  EXPECT_EQ(videoClose(in), DV_ERR_OK);
  vntd::BoardCaptureFields fields;
  ASSERT_TRUE(vntd::ReadBoardCaptureFrame(frame.data(), h.dwBytesUsed, fields)) << "a capture frame, unchanged";

  HIC hic = ICOpen(ICTYPE_VIDEO, MAKEFOURCC('V', 'N', 'T', 'T'), ICMODE_DRAW);
  ASSERT_NE(hic, nullptr);
  BITMAPINFOHEADER vntt{40, 720, 576, 1, 32, MAKEFOURCC('V', 'N', 'T', 'T'), 0, 0, 0, 0, 0};
  ASSERT_EQ(ICDrawBegin(hic, ICDRAW_FULLSCREEN, nullptr, nullptr, nullptr, 0, 0, 720, 576, &vntt, 0, 0, 720, 576, 25,
                        1),
            static_cast<DWORD>(ICERR_OK));
  ASSERT_EQ(ICSendMessage(hic, ICM_DRAW_START, 0, 0), ICERR_OK);
  vantor::emu::Board::Instance().ClearLog();
  ASSERT_EQ(ICDraw(hic, 0, &vntt, frame.data(), h.dwBytesUsed, 1), static_cast<DWORD>(ICERR_OK));
  vantor::emu::Board::Instance().StepFrames(4);
  const auto shown = vantor::emu::Board::Instance().ShownBlocks();
  ICSendMessage(hic, ICM_DRAW_END, 0, 0);
  ICClose(hic);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, 1);
  EXPECT_EQ(shown[0].field, 0);
  EXPECT_EQ(shown[0].data, std::vector<std::uint8_t>(fields.data[0], fields.data[0] + fields.size[0]));
  EXPECT_EQ(shown[1].kind, 1);
  EXPECT_EQ(shown[1].field, 1);
  EXPECT_EQ(shown[1].data, std::vector<std::uint8_t>(fields.data[1], fields.data[1] + fields.size[1]));
  EXPECT_EQ(shown[2].kind, 4);
}


// A board capture frame's two colour fields as a VNTT frame ("VNT1", then a
// kind-1 record a field, the second field's tag with the top bit set).
std::vector<std::uint8_t> VnttFromCaptureFrame(const vntd::BoardCaptureFields& fields) {
  std::vector<std::uint8_t> out = {'V', 'N', 'T', '1'};
  auto put32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (int f = 0; f < 2; ++f) {
    put32(1u | (f ? 0x80000000u : 0u));
    put32(fields.size[f]);
    out.insert(out.end(), fields.data[f], fields.data[f] + fields.size[f]);
  }
  return out;
}

// vantor-capture --format vntd as the README runs it: the frames are the
// board's own (checked by their header and field sizes, not by the
// uncompressed size), ffprobe reads the file, and every frame decodes through
// vntd to the picture an RGB capture of the same input shows.
TEST_F(CapturePlayback, TheCaptureToolWritesBoardCaptureFramesThatVntdDecodes) {
  const std::map<std::string, std::string> env = {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}};
  const std::string out = Root() + "/vntd.avi", rgb = Root() + "/rgb.avi";
  auto r = e2e::RunProgram(e2e::BinDir() + "/vantor-capture", {"--format", "vntd", "--size", "720x576", "--frames", "10", "--out", out}, env);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = e2e::RunProgram(e2e::BinDir() + "/vantor-capture", {"--size", "720x576", "--frames", "1", "--out", rgb}, env);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto probed = e2e::RunProgram("/usr/bin/ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0",
                                                           "-show_entries", "stream=width,height,nb_read_packets",
                                                           "-of", "csv=p=0", out});
  EXPECT_EQ(probed.output, "720,576,10\n");

  const e2e::AviContents avi = e2e::ReadAvi(e2e::ReadBytes(out));
  ASSERT_TRUE(avi.problem.empty()) << avi.problem;
  ASSERT_EQ(avi.chunks.size(), 10u);
  const e2e::AviContents reference = e2e::ReadAvi(e2e::ReadBytes(rgb));
  ASSERT_EQ(reference.chunks.size(), 1u);
  const std::vector<std::uint8_t>& bgr = reference.chunks[0].data;  // bottom-up, 24 bits
  ASSERT_EQ(bgr.size(), 720u * 3 * 576);

  HIC hic = ICOpen(ICTYPE_VIDEO, MAKEFOURCC('V', 'N', 'T', 'T'), ICMODE_DECOMPRESS);
  ASSERT_NE(hic, nullptr);
  BITMAPINFOHEADER in{40, 720, 576, 1, 24, MAKEFOURCC('V', 'N', 'T', 'T'), 0, 0, 0, 0, 0};
  BITMAPINFOHEADER rgb32{40, 720, 576, 1, 32, BI_RGB, 720 * 4 * 576, 0, 0, 0, 0};
  ASSERT_EQ(ICDecompressBegin(hic, &in, &rgb32), ICERR_OK);
  std::vector<std::uint8_t> picture(rgb32.biSizeImage);
  for (std::size_t i = 0; i < avi.chunks.size(); ++i) {
    const auto& chunk = avi.chunks[i].data;
    vntd::BoardCaptureFields fields;
    ASSERT_TRUE(vntd::ReadBoardCaptureFrame(chunk.data(), chunk.size(), fields)) << "frame " << i;
    EXPECT_EQ(chunk.size(), vntd::BoardCaptureFrameBytes(fields.size[0], fields.size[1])) << "no padding is kept";
    std::vector<std::uint8_t> vntt = VnttFromCaptureFrame(fields);
    in.biSizeImage = static_cast<DWORD>(vntt.size());
    ASSERT_EQ(ICDecompress(hic, 0, &in, vntt.data(), &rgb32, picture.data()), static_cast<DWORD>(ICERR_OK))
        << "frame " << i;
    // The live input's picture, as the RGB capture has it: the decoder's
    // levels differ a little (and the stripe and the caption move on), so the
    // pictures are compared by their correlation.
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = 720.0 * 576;
    for (std::size_t p = 0; p < 720u * 576; ++p) {
      const double a = picture[p * 4] + picture[p * 4 + 1] + picture[p * 4 + 2];
      const double b = bgr[p * 3] + bgr[p * 3 + 1] + bgr[p * 3 + 2];
      sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
    }
    const double correlation = (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
    EXPECT_GT(correlation, 0.9) << "frame " << i;
    // The right way up (rows are bottom-up): the caption's dark box at the top left, grey below it.
    auto grey = [&picture](int x, int y) {
      const std::size_t at = (static_cast<std::size_t>(575 - y) * 720 + static_cast<std::size_t>(x)) * 4;
      return (picture[at] + picture[at + 1] + picture[at + 2]) / 3;
    };
    EXPECT_LT(grey(43, 43), 60) << "frame " << i;
    EXPECT_GT(grey(43, 530), 150) << "frame " << i;
  }
  ICDecompressEnd(hic);
  ICClose(hic);
}

// Any client reaches the driver through videoOpen, not only the capture
// tool: the driver itself refuses the VNTD sizes the board cannot code, and
// odd UYVY widths, saying why in its error text; and it asks for buffers that
// hold a whole capture frame, which at small sizes is more than the picture's
// samples (16x16 takes up to 1060 bytes, not 512).
TEST_F(CapturePlayback, TheDriverRefusesWhatTheBoardCannotCodeAndAsksForWholeFrames) {
  HVIDEO in = nullptr;
  ASSERT_EQ(videoOpen(&in, 0, VIDEO_IN), DV_ERR_OK);
  const struct {
    LONG width, height;
    DWORD compression;
    WORD bits;
    DWORD result;
    const char* words;
  } rows[] = {
      {96, 72, MAKEFOURCC('V', 'N', 'T', 'D'), 24, DV_ERR_BADFORMAT,
       "the board cannot capture 96x72 VNTD: it codes its JPEG fields in whole macroblocks, so width and height "
       "must be multiples of 16"},
      {360, 288, MAKEFOURCC('V', 'N', 'T', 'D'), 24, DV_ERR_BADFORMAT,
       "the board cannot capture 360x288 VNTD: it codes its JPEG fields in whole macroblocks, so width and height "
       "must be multiples of 16"},
      {359, 288, MAKEFOURCC('U', 'Y', 'V', 'Y'), 16, DV_ERR_BADFORMAT,
       "UYVY pictures are coded in pairs of pixels, so the width must be even, not 359"},
      {352, 288, MAKEFOURCC('V', 'N', 'T', 'D'), 24, DV_ERR_OK, ""},
      {16, 16, MAKEFOURCC('V', 'N', 'T', 'D'), 24, DV_ERR_OK, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    BITMAPINFOHEADER h{40, r.width, r.height, 1, r.bits, r.compression, 0, 0, 0, 0, 0};
    const DWORD result = videoConfigure(in, DVM_FORMAT, VIDEO_CONFIGURE_SET, nullptr, &h, sizeof h, nullptr, 0);
    EXPECT_EQ(result, r.result);
    char words[512];
    const DWORD said = videoGetErrorText(in, result, words, sizeof words);
    EXPECT_EQ(said == DV_ERR_OK ? std::string(words) : std::string(), r.words);
  }
  // At 16x16 (the last format set): a buffer of the picture's samples is
  // refused, not filled with a cut frame; one of the driver's size takes it whole.
  const std::size_t whole = vntd::BoardCaptureFrameCapacity(16, 16);
  ASSERT_EQ(whole, 1060u);
  std::vector<BYTE> frame(whole);
  VIDEOHDR h{};
  h.lpData = frame.data();
  h.dwBufferLength = 16 * 2 * 16;
  vantor::emu::BoardCapture::Instance().StepShots(1);
  EXPECT_NE(videoFrame(in, &h), DV_ERR_OK);
  h.dwBufferLength = static_cast<DWORD>(whole);
  vantor::emu::BoardCapture::Instance().StepShots(1);
  ASSERT_EQ(videoFrame(in, &h), DV_ERR_OK);
  vntd::BoardCaptureFields fields;
  EXPECT_TRUE(vntd::ReadBoardCaptureFrame(frame.data(), h.dwBytesUsed, fields)) << h.dwBytesUsed << " bytes";
  EXPECT_EQ(videoClose(in), DV_ERR_OK);
}

// The capture tool passes the driver's words on, and with no size asked
// captures at one its format takes.
TEST_F(CapturePlayback, TheCaptureToolSaysTheDriversWordsAndTakesAVntdSizeByItself) {
  const std::map<std::string, std::string> env = {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}};
  const std::string out = Root() + "/c.avi";
  auto r = e2e::RunProgram(e2e::BinDir() + "/vantor-capture", {"--format", "vntd", "--frames", "2", "--out", out}, env);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto probed = e2e::RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                           "stream=width,height", "-of", "csv=p=0", out});
  EXPECT_EQ(probed.output, "352,288\n");
  for (const auto& [format, size, words] :
       {std::tuple{"vntd", "360x288", "so width and height must be multiples of 16"},
        std::tuple{"uyvy", "359x288", "so the width must be even, not 359"}}) {
    r = e2e::RunProgram(e2e::BinDir() + "/vantor-capture",
                        {"--format", format, "--size", size, "--frames", "1", "--out", out}, env);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(words), std::string::npos) << r.output;
  }
}

}  // namespace
