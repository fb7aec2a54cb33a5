// Captured material played out without decoding: vntdgrab hands the board's
// capture frames (VNTD) to its client unchanged, and vntd's renderer sends
// them back to the board's playback FIFO. Both deliverables are found through
// the registry of a freshly registered machine, as outside programs find them.
#include <filesystem>
#include <vector>

#include "formats/capture/board_capture_frame.h"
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
    const auto r = Register();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::filesystem::create_directories(Root() + "/system");
    std::filesystem::copy_file(e2e::BinDir() + "/vntdgrab.res", Root() + "/system/vntdgrab.res");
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
  std::vector<BYTE> frame(720 * 2 * 576);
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

}  // namespace
