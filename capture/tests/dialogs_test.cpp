// The Video Source and Video Format dialogs on the headless host, opened as a
// capture client opens them (DVM_DIALOG) and driven by control id.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "capture/driver/dialogs.h"
#include "capture_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/driver.h"

namespace vantor::capture::testing {
namespace {

using namespace vantor::grab;
namespace gui = vantor::gui;

// Opens the driver's two dialogs by sending DVM_DIALOG to a channel, works their controls by id
// from a callback, and checks the driver's globals, the board's registers and the logged requests
// afterwards. OpenChannels comes first, since Show needs both channels and the cleared log makes
// Sent and GrabRequests report the dialog's own traffic. A test that needs another size list or
// other board capabilities sets them before that call. Show installs the callback and sends the
// message; the callback ends the dialog with OK or Cancel. TearDown removes the callback before
// the channels close, because it refers to locals of Show.
class Dialogs : public CaptureFixture {
 protected:
  void TearDown() override {
    gui::SetDialogDriver({});
    CaptureFixture::TearDown();
  }
  // Shows the dialog of the channel type and runs `drive` in it.
  void Show(DWORD type, std::function<void(HWND)> drive) {
    // The channel's type selects the dialog: the input channel brings up Video Format, the
    // external one Video Source.
    CHANNEL* c = type == VIDEO_IN ? in_ : source_;
    ASSERT_NE(c, nullptr);
    // The checks inside the callback would pass unnoticed if no dialog came up, so its run is
    // recorded and tested.
    bool ran = false;
    gui::SetDialogDriver([&](HWND dlg, int) {
      ran = true;
      drive(dlg);
    });
    // The message answers DV_ERR_OK after Cancel as well as after OK, so a test has to tell them
    // apart by the state they leave.
    EXPECT_EQ(Message(c, DVM_DIALOG, 0, 0), DV_ERR_OK);
    EXPECT_TRUE(ran);
  }
  void OpenChannels() {
    in_ = Open(VIDEO_IN);
    source_ = Open(VIDEO_EXTERNALIN);
    // A failed ASSERT leaves just this helper, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(in_ && source_);
    board().ClearLog();
  }
  // The values sent with input request `code` since the log was cleared.
  std::vector<LONG> Sent(DWORD group, DWORD code) const {
    std::vector<LONG> out;
    // Word 0 is the group, word 1 the code and word 2 the first value. Shorter records carry no
    // value and are passed over.
    for (const auto& r : board().Log())
      if (r.words.size() > 2 && r.words[0] == group && r.words[1] == code) out.push_back(vxd_word_value(r.words[2]));
    return out;
  }
  // Types into a number box and moves the focus on, as a user leaving it does.
  static void Type(HWND dlg, int box, const char* text, int next) {
    // The box needs the focus before it can lose it, and losing it is what makes the dialog take
    // and limit the number.
    gui::SetText(dlg, box, text);
    gui::Focus(dlg, box);
    gui::Focus(dlg, next);
  }

  // Both handles are also on the fixture's list, which closes them in TearDown.
  CHANNEL* in_ = nullptr;
  CHANNEL* source_ = nullptr;
};

TEST_F(Dialogs, VideoSourceScrollStepsAndClamping) {
  ASSERT_NO_FATAL_FAILURE(OpenChannels());
  Show(VIDEO_EXTERNALIN, [&](HWND dlg) {
    EXPECT_EQ(gui::Caption(dlg), "Video Source");
    EXPECT_EQ(gui::Text(dlg, 320), "0");
    // A page moves the hue by 30 and a line by 1, so the box goes 0, 30, 29. A thumb position is
    // taken as it is: 40 sets 40.
    gui::Scroll(dlg, 310, SB_PAGEDOWN);
    EXPECT_EQ(gui::Text(dlg, 320), "30");
    EXPECT_EQ(gui::Position(dlg, 310), 30);
    gui::Scroll(dlg, 310, SB_LINEUP);
    EXPECT_EQ(gui::Text(dlg, 320), "29");
    gui::Scroll(dlg, 311, SB_THUMBTRACK, 40);
    EXPECT_EQ(gui::Text(dlg, 321), "40");
    // Goes to 120 first so that the page after it would pass the limit of 127.
    gui::Scroll(dlg, 311, SB_THUMBTRACK, 120);
    gui::Scroll(dlg, 311, SB_PAGEDOWN);
    EXPECT_EQ(gui::Text(dlg, 321), "127") << "clamped to the board's saturation limit";
    Type(dlg, 322, "300", 323);
    EXPECT_EQ(gui::Text(dlg, 322), "255") << "a typed number is clamped too";
    EXPECT_FALSE(gui::IsEnabled(dlg, 347)) << "no tuner on this board";
    EXPECT_TRUE(gui::IsEnabled(dlg, 342));
    gui::Click(dlg, IDOK);
  });
  const auto hues = Sent(VXD_INPUT, 6);
  // The final hue is 29, so a 30 in the log can only come from a step sent while the dialog was
  // open.
  EXPECT_NE(std::find(hues.begin(), hues.end(), 30), hues.end()) << "the hue reaches the board at once";
  EXPECT_EQ(Sent(VXD_INPUT, 7).back(), 127);
  LONG hue = 0, brightness = 0;
  // Register numbers are one below the request codes: the hue is sent with code 6 and read from
  // register 5.
  board().ReadRegister(vantor::emu::Board::Registers::Input, 5, hue);
  board().ReadRegister(vantor::emu::Board::Registers::Input, 7, brightness);
  EXPECT_EQ(hue, 29);
  EXPECT_EQ(brightness, 255);
}

TEST_F(Dialogs, VideoSourceCancelSendsTheStartValuesBack) {
  ASSERT_NO_FATAL_FAILURE(OpenChannels());
  gwPrefilter = 1;
  Show(VIDEO_EXTERNALIN, [&](HWND dlg) {
    gui::Scroll(dlg, 310, SB_PAGEDOWN);
    gui::Click(dlg, 340);  // SECAM
    gui::Click(dlg, IDCANCEL);
  });
  // The last value counts, because the log also holds the 30 sent by the scroll.
  EXPECT_EQ(Sent(VXD_INPUT, 6).back(), 0) << "the hue of the dialog's start";
  EXPECT_EQ(Sent(VXD_INPUT, 1).back(), 1) << "the standard of the dialog's start";
  // Comparing the whole list also checks the count: the prefilter goes out once, on Cancel.
  EXPECT_EQ(Sent(VXD_INPUT, 4), std::vector<LONG>{1}) << "the prefilter as it was";
  LONG hue = -1;
  board().ReadRegister(vantor::emu::Board::Registers::Input, 5, hue);
  EXPECT_EQ(hue, 0);
}

TEST_F(Dialogs, VideoSourceDefaultKeepsPrefilterAndGain) {
  ASSERT_NO_FATAL_FAILURE(OpenChannels());
  gwPrefilter = 0;
  gwGain = 1;
  // Written straight to the board before the dialog opens; the 50 in the box shows that the dialog
  // starts from the board's value.
  ASSERT_TRUE(board().WriteRegister(vantor::emu::Board::Registers::Input, 5, 50));
  Show(VIDEO_EXTERNALIN, [&](HWND dlg) {
    EXPECT_EQ(gui::Text(dlg, 320), "50");
    gui::Click(dlg, 370);
    EXPECT_EQ(gui::Text(dlg, 320), "0") << "the board's default hue";
    gui::Click(dlg, IDOK);
  });
  // The default button resets the hue but leaves these two alone, even though OK follows.
  EXPECT_EQ(gwPrefilter, 0);
  EXPECT_EQ(gwGain, 1);
  EXPECT_TRUE(Sent(VXD_INPUT, 4).empty()) << "the prefilter is not sent";
}

TEST_F(Dialogs, NtscChosenInVideoSourceSwitchesTheSizesOfVideoFormat) {
  ASSERT_NO_FATAL_FAILURE(OpenChannels());
  Show(VIDEO_EXTERNALIN, [&](HWND dlg) {
    gui::Click(dlg, 342);
    gui::Click(dlg, IDOK);
  });
  // The standard belongs to the driver, not to one channel: chosen through the external channel,
  // it changes the size list shown by the input channel.
  EXPECT_FALSE(gfEurope);
  Show(VIDEO_IN, [&](HWND dlg) {
    EXPECT_EQ(gui::Caption(dlg), "Video Format");
    const auto sizes = gui::Items(dlg, 206);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes[0], "720 x 480");
    gui::Click(dlg, IDCANCEL);
  });
}

TEST_F(Dialogs, EveryRefreshWithTheTunerChosenStartsTheTunerProgram) {
  // The third mask is 7, so bit 2 offers the tuner input. It is set before the channels open, so
  // the driver finds it when it starts up.
  const LONG caps[4] = {1, 7, 7, 0x3FF};
  board().SetInputCaps(caps);
  int starts = 0, signals = 0;
  SetTunerActions([&](const std::string&) { ++starts; }, [&] { ++signals; });
  ASSERT_NO_FATAL_FAILURE(OpenChannels());
  Show(VIDEO_EXTERNALIN, [&](HWND dlg) {
    EXPECT_TRUE(gui::IsEnabled(dlg, 347));
    gui::Click(dlg, 347);
    EXPECT_EQ(starts, 1);
    // Changing the hue has nothing to do with the input type, but the refresh applies the type
    // again and so starts the program a second time.
    Type(dlg, 320, "5", 321);
    EXPECT_EQ(starts, 2) << "a number box refreshes the dialog";
    // Compares with a count taken just before the click, so earlier signals do not matter.
    const int before = signals;
    gui::Click(dlg, 346);
    EXPECT_EQ(signals, before + 1) << "leaving the tuner input signals the tuner program";
    gui::Click(dlg, IDOK);
  });
}

TEST_F(Dialogs, VideoFormatJpegBoxesAndCancel) {
  ASSERT_NO_FATAL_FAILURE(OpenChannels());
  // Data rate 8000, low quality 40 and quality 70 are the start values that Cancel has to restore.
  GRAB_set_jpeg_stream_param(8000, 40, 70);
  board().ClearLog();
  Show(VIDEO_IN, [&](HWND dlg) {
    EXPECT_EQ(gui::Text(dlg, 101), "70");
    Type(dlg, 101, "250", 104);
    EXPECT_EQ(gui::Text(dlg, 101), "100");
    // The slider follows the limited number, 100, not the typed 250.
    EXPECT_EQ(gui::Position(dlg, 102), 100);
    // Scrolling up lowers the value, here by one even for a page: 8000 becomes 7999.
    gui::Scroll(dlg, 105, SB_PAGEUP);
    EXPECT_EQ(gui::Text(dlg, 106), "7999");
    gui::Click(dlg, IDCANCEL);
  });
  bool qualitySent = false;
  for (const auto& g : GrabRequests())
    if (g[0] == GRAB_SET_JPEG_PARAMS && g[3] == 100) qualitySent = true;
  EXPECT_TRUE(qualitySent) << "quality 100 was sent when the box was left";
  const auto last = GrabRequests();
  // Overwritten at each matching request, so it ends with the last one sent, the one from Cancel.
  std::vector<LONG> jpeg;
  for (const auto& g : last)
    if (g[0] == GRAB_SET_JPEG_PARAMS) jpeg = {g[1], g[2], g[3]};
  EXPECT_EQ(jpeg, (std::vector<LONG>{8000, 40, 70})) << "Cancel sends the start values again";
}

TEST_F(Dialogs, VideoFormatSizeButtonsFollowTheSizeList) {
  // A list without half or eighth sizes.
  std::ofstream(Root() + "/system/vntdgrab.res")
      << "[PAL_SECAM_CCIR]\nRecordsNumber=3\nline00=720,576,1\nline01=320,240,0\nline02=176,144,4\n";
  ASSERT_NO_FATAL_FAILURE(OpenChannels());
  Show(VIDEO_IN, [&](HWND dlg) {
    EXPECT_EQ(gui::Items(dlg, 206), (std::vector<std::string>{"720 x 576", "320 x 240", "176 x 144"}));
    // The third number of a list line ties it to a button: 1 enables 202 and 4 enables 204. No
    // line carries the number for a half or an eighth, so 203 and 205 stay off.
    EXPECT_TRUE(gui::IsEnabled(dlg, 202));
    EXPECT_FALSE(gui::IsEnabled(dlg, 203));
    EXPECT_TRUE(gui::IsEnabled(dlg, 204));
    EXPECT_FALSE(gui::IsEnabled(dlg, 205)) << "1/8 cannot be chosen";
    for (int i = 0; i < 3; ++i) {
      gui::Select(dlg, 206, i);
      EXPECT_FALSE(gui::IsEnabled(dlg, 349)) << "no half size: Both Fields stays off for size " << i;
    }
    // A button selects the list entry with its number, so 204 jumps to 176 x 144 at index 2 and
    // 202 back to index 0.
    gui::Click(dlg, 204);
    EXPECT_EQ(gui::Selection(dlg, 206), 2);
    gui::Click(dlg, 202);
    EXPECT_EQ(gui::Selection(dlg, 206), 0);
    gui::Click(dlg, IDOK);
  });
  EXPECT_EQ(gwSizeIndex, 0);
  EXPECT_EQ(biWant.biWidth, 720);
  EXPECT_EQ(biWant.biHeight, 576);
}

TEST_F(Dialogs, VideoFormatBothFieldsReachTheBoardAndOkKeepsTheChoice) {
  ASSERT_NO_FATAL_FAILURE(OpenChannels());
  Show(VIDEO_IN, [&](HWND dlg) {
    gui::Select(dlg, 206, 1);  // 360 x 288, the half size
    ASSERT_TRUE(gui::IsEnabled(dlg, 349));
    // Cleared after the size is chosen, so that a zoom found below was caused by the check box.
    board().ClearLog();
    gui::Click(dlg, 349);
    const auto grabs = GrabRequests();
    // Word 0 of a zoom request is its code and word 4 the both-fields flag.
    bool zoomBoth = false;
    for (const auto& g : grabs)
      if (g[0] == GRAB_ZOOM) zoomBoth = g[4] == 1;
    EXPECT_TRUE(zoomBoth) << "the zoom is sent again with both fields";
    gui::Click(dlg, 371);
    gui::Select(dlg, 201, 5);  // "UYVU       16 bit"
    gui::Click(dlg, IDOK);
  });
  // Both boxes and the format were changed inside the dialog; these values show that OK kept them
  // for the driver after it closed.
  EXPECT_EQ(gwBoth_fields, 1);
  EXPECT_EQ(gwUYVY_VFlip, 1);
  EXPECT_EQ(biWant.biCompression, MAKEFOURCC('U', 'Y', 'V', 'Y'));
  EXPECT_EQ(biWant.biWidth, 360);
}

}  // namespace
}  // namespace vantor::capture::testing
