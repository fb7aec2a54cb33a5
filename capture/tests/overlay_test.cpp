// The overlay preview: the RGB555 table, and the emulated input drawn into a
// client's window by the driver's hidden window (headless, and on the Qt host
// saved as an offscreen PNG).
#include <gtest/gtest.h>

#include <cstdlib>

#include "capture/driver/overlay.h"
#include "capture/driver/stream.h"
#include "capture_fixture.h"
#include "platform/gui/driver.h"
#include "platform/gui/gdi.h"
#ifdef VANTOR_TEST_QT
#include "vantor/testing/qt_process.h"
#include "vantor/testing/run_program.h"
VANTOR_QT_TEST_PROCESS();
#endif

namespace vantor::capture::testing {
namespace {

constexpr DWORD kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');

TEST(Rgb555, TableVectors) {
  const std::uint16_t* t = W555FromLame();
  // The index holds Y, U and V with five bits each, Y on top: 0x7C00 is Y 31 with no chroma. The
  // result packs 72 >> 3 = 9, 255 >> 3 = 31 and 26 >> 3 = 3 as 0x2400 + 0x3E0 + 3 = 0x27E3.
  EXPECT_EQ(t[0x7C00], 0x27E3) << "Y 248, U = V = 0: R 72, G clamped to 255, B 26";
  // Y, U and V of 128 each shorten to 16, giving the index 0x4210; grey has equal parts too, so
  // index and colour are the same number.
  EXPECT_EQ(t[0x4210], 0x4210) << "mid grey";
  EXPECT_EQ(t[0], 0x0000 | (0 << 10) | ((134 >> 3) << 5) | 0) << "Y 0, U = V = 0: only green, 90 + 44";
  // The index function takes full 8-bit values and drops their low three bits: 248 >> 3 = 31,
  // shifted by 10.
  EXPECT_EQ(Rgb555Index(248, 0, 0), 0x7C00u);
  // UYVY stores U, Y0, V, Y1. The first four bytes are two pixels of Y 128 and 248 with neutral
  // chroma, the last four two pixels of Y 248 and 0 with U = V = 0.
  const std::uint8_t uyvy[8] = {128, 128, 128, 248, 0, 248, 0, 0};
  std::uint16_t out[4] = {};
  yuv_to_rgb555(uyvy, sizeof uyvy, out);
  EXPECT_EQ(out[0], 0x4210);
  EXPECT_EQ(out[1], t[Rgb555Index(248, 128, 128)]);
  EXPECT_EQ(out[2], 0x27E3) << "the pixel of Y0 first";
  EXPECT_EQ(out[3], t[0]);
  EXPECT_EQ(uyvy[1], 128) << "the frame itself is left as it was";
}

// Leaves every message to the default handling, so this window draws no picture itself and the
// pixels tested come from the driver.
LRESULT CALLBACK_Plain(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Plays the client of the preview: Start opens the channels and the window, Update names that
// window to the driver, and DrawnUpright steps a shot and pumps messages until it appears.
class Overlay : public CaptureFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CaptureFixture::SetUp());
    WNDCLASSA wc{};
    wc.lpfnWndProc = CALLBACK_Plain;
    wc.lpszClassName = "CaptureClientWindow";
    RegisterClassA(&wc);
  }
  void TearDown() override {
    // A window class cannot be unregistered while one of its windows exists, so the window goes
    // first.
    if (window_) DestroyWindow(window_);
    UnregisterClassA("CaptureClientWindow", nullptr);
    CaptureFixture::TearDown();
  }
  // Opens the overlay and input channels with a 176 x 144 format and a client window of that size.
  void Start(DWORD compression, WORD bits, DWORD style = 0) {
    in_ = Open(VIDEO_IN);
    out_ = Open(VIDEO_EXTERNALOUT);
    ASSERT_TRUE(in_ && out_);
    // The format is set on the input channel, although the overlay channel is the one that draws.
    BITMAPINFOHEADER h{40, 176, 144, 1, bits, compression, 0, 0, 0, 0, 0};
    ASSERT_EQ(Configure(in_, DVM_FORMAT, VIDEO_CONFIGURE_SET, &h, sizeof h), DV_ERR_OK);
    window_ = CreateWindowExA(0, "CaptureClientWindow", "preview", WS_OVERLAPPEDWINDOW | style, 0, 0, 176, 144,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(Message(out_, DVM_STREAM_INIT), DV_ERR_OK);
  }
  void Update() {
    HDC dc = GetDC(window_);
    // This message hands the driver both the client's window and a device context for it; the
    // context is released as soon as the call returns.
    EXPECT_EQ(Message(out_, DVM_UPDATE, reinterpret_cast<LPARAM>(window_), reinterpret_cast<LPARAM>(dc)), DV_ERR_OK);
    ReleaseDC(window_, dc);
  }
  // The plain mean of red, green and blue, leaving out the alpha byte; enough to tell a black
  // place from a white one.
  static int Grey(std::uint32_t argb) { return (((argb >> 16) & 255) + ((argb >> 8) & 255) + (argb & 255)) / 3; }
  // Shots drawn by the hidden window, pumped on this thread (the driver's loading thread).
  bool DrawnUpright() {
    grabber().StepShots(1);
    bool ok = false;
    // Pumping lets the hidden window receive its messages, and the condition ends it early. The
    // width is tested before any pixel is read. An upside-down picture would exchange the dark and
    // the bright place, so both together prove its orientation.
    vantor::gui::PumpMessages(60000, [&] {  // the bound only ends a hang
      const auto px = vantor::gui::WindowPixels(window_);
      // The caption's black box at the top left, the white bar at the bottom left.
      ok = px.width == 176 && Grey(px.at(11, 11)) < 40 && Grey(px.at(11, 140)) > 150;
      return ok;
    });
    return ok;
  }

  CHANNEL* in_ = nullptr;
  CHANNEL* out_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(Overlay, DrawsTheInputIntoTheClientsWindow) {
  struct Case {
    const char* what;
    DWORD compression;
    WORD bits;
    int displayBits;
  };
  // An 8-bit display takes the turned copy of every shot, whatever the board can do.
  for (const Case& c : {Case{"RGB24", BI_RGB, 24, 32}, Case{"UYVY through RGB555", kUYVY, 16, 32},
                        Case{"RGB24 on an 8-bit display", BI_RGB, 24, 8}}) {
    SCOPED_TRACE(c.what);
    // Has to precede Start, because the driver takes note of the display depth while the channels
    // are being set up.
    vantor::gui::SetDisplayBitsPerPixel(c.displayBits);
    ASSERT_NO_FATAL_FAILURE(Start(c.compression, c.bits));
    EXPECT_EQ(gfSerface_8_bit, c.displayBits == 8);
    Update();
    EXPECT_TRUE(DrawnUpright());
    vantor::gui::SetDisplayBitsPerPixel(32);
    ASSERT_EQ(Message(out_, DVM_STREAM_FINI), DV_ERR_OK);
    ASSERT_EQ(Close(out_), 1);
    ASSERT_EQ(Close(in_), 1);
    DestroyWindow(window_);
    // Cleared so that the tear-down does not destroy the same window again.
    window_ = nullptr;
  }
}

TEST_F(Overlay, TheWindowIsForgottenWhenTheOverlayIsSwitched) {
  ASSERT_NO_FATAL_FAILURE(Start(BI_RGB, 24));
  Update();
  EXPECT_EQ(hOverlayWnd.load(), window_) << "remembered though nothing was ready to draw";
  ASSERT_EQ(Message(out_, DVM_STREAM_FINI), DV_ERR_OK);
  EXPECT_EQ(hOverlayWnd.load(), nullptr);
  ASSERT_EQ(Message(out_, DVM_STREAM_INIT), DV_ERR_OK);
  EXPECT_EQ(hOverlayWnd.load(), nullptr);
  // A shot is now available and the messages are pumped, but without a window it must stay unread:
  // one shot remains ready.
  grabber().StepShots(1);
  vantor::gui::PumpMessages(200);
  EXPECT_EQ(grabber().ReadyShots(), 1) << "nothing is drawn until the client names its window";
}

TEST_F(Overlay, DuringACaptureStreamUpdatesDrawNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(BI_RGB, 24));
  VIDEO_STREAM_INIT_PARMS p{40000, 0, 0, 0, 0};
  ASSERT_EQ(Message(in_, DVM_STREAM_INIT, reinterpret_cast<LPARAM>(&p), sizeof p), DV_ERR_OK);
  ASSERT_EQ(Message(in_, DVM_STREAM_START), DV_ERR_OK);
  grabber().StepShots(1);
  ASSERT_TRUE(WaitFor([] { return grabber().ReadyShots() == 0 && !grabber().HasCurrentShot(); }))
      << "the capture tick takes the shot";
  // Cleared after the capture tick has finished with its shot, so that its own request for that
  // shot is not blamed on the update.
  board().ClearLog();
  Update();
  EXPECT_EQ(hOverlayWnd.load(), window_);
  for (const auto& g : GrabRequests()) EXPECT_NE(g[0], vantor::grab::GRAB_SET_CURR_FRAME) << "no shot taken";
  ASSERT_EQ(Message(in_, DVM_STREAM_STOP), DV_ERR_OK);
  ASSERT_EQ(Message(in_, DVM_STREAM_FINI), DV_ERR_OK);
}

#ifdef VANTOR_TEST_QT
TEST_F(Overlay, DrawsOnTheQtHostIntoAnOffscreenPng) {
  // Visible this time, because the host has to show the window before it can be saved.
  ASSERT_NO_FATAL_FAILURE(Start(BI_RGB, 24, WS_VISIBLE));
  ASSERT_TRUE(vantor::gui::IsShownByHost(window_));
  Update();
  EXPECT_TRUE(DrawnUpright());
  const std::string png = File("overlay.png");
  ASSERT_TRUE(vantor::gui::SaveWindowPng(window_, png));
  // The saved picture, read back by ffmpeg: the same two places as on the surface.
  const std::string grey = vantor::testing::RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", png, "-f", "rawvideo",
                                                                         "-pix_fmt", "gray", "-"})
                               .output;
  // One grey byte a pixel makes 176 x 144 = 25344 bytes. If ffmpeg failed, the output printed here
  // is whatever it said instead.
  ASSERT_EQ(grey.size(), 176u * 144) << grey;
  // A pixel lies at y * 176 + x, so 11, 11 is byte 1947 and 11, 140 is byte 24651.
  EXPECT_LT(static_cast<unsigned char>(grey[11 * 176 + 11]), 40);
  EXPECT_GT(static_cast<unsigned char>(grey[140 * 176 + 11]), 150);
}
#endif

}  // namespace
}  // namespace vantor::capture::testing
