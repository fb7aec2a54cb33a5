// The board's grabber: shots of the live input in the capture formats, the
// shot queue, and refusals of reads the shot cannot honour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/boardjpeg/board_decoder.h"
#include "formats/boardjpeg/colour_field.h"
#include "board_fixture.h"
#include "formats/vxd/vxd_grab.h"
#include "formats/capture/board_capture_frame.h"
#include "emu/board/capture.h"
#include "emu/board/server/server_model.h"

namespace vantor::emu::testing {
namespace {

using namespace vantor::grab;

class Grabber : public BoardFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardFixture::SetUp());
    grabber().Reset();
    grabber().SetManualClock(true);
  }
  void TearDown() override {
    grabber().Reset();
    BoardFixture::TearDown();
  }
  static BoardCapture& grabber() { return BoardCapture::Instance(); }

  // Zooms and starts grabbing; answers the shots the buffer holds.
  LONG Zoom(LONG w, LONG h, LONG lineBytes, LONG both, LONG format) {
    shotSize_ = shots_ = -1;
    EXPECT_TRUE(Send({VXD_GRAB, GRAB_ZOOM, V(w), V(h), V(lineBytes), V(both), V(format), 0, A(&shotSize_), A(&shots_)}));
    EXPECT_TRUE(Send({VXD_GRAB, GRAB_START_IN_MEM}));
    return shots_;
  }
  // Grabs one shot and reads it whole.
  std::vector<std::uint8_t> Shot(Shot_Info* infoOut = nullptr) {
    grabber().StepShots(1);
    Shot_Info info{};
    EXPECT_TRUE(Send({VXD_GRAB, GRAB_SET_CURR_FRAME, A(&info)}));
    EXPECT_GT(info.shotNumber, 0);
    std::vector<std::uint8_t> data(info.size);
    EXPECT_TRUE(Send({VXD_GRAB, GRAB_READ_DATA, 0, V(static_cast<LONG>(info.size)), A(data.data())}));
    EXPECT_EQ(std::memcmp(data.data(), reinterpret_cast<const void*>(info.address), info.size), 0)
        << "the shot's address shows the same data";
    EXPECT_TRUE(Send({VXD_GRAB, GRAB_FREE_FRAME}));
    if (infoOut) *infoOut = info;
    return data;
  }
  LONG shotSize_ = 0, shots_ = 0;
};

TEST_F(Grabber, UyvyShotsShowTheMovingPatternOfTheInput) {
  ASSERT_GT(Zoom(720, 576, 1440, 1, GRAB_UYVY), 1);
  EXPECT_EQ(shotSize_, 720 * 576 * 2);
  Shot_Info first{}, second{};
  const auto a = Shot(&first);
  const auto b = Shot(&second);
  EXPECT_EQ(second.shotNumber, first.shotNumber + 1);
  // Line 300, below the caption: colour bars, the white stripe 8 pixels a shot further on.
  std::vector<std::uint8_t> want(720 * 2);
  server::LiveInputLine(2, first.shotNumber, 720, 300, want);  // composite input: IN2
  EXPECT_EQ(std::vector<std::uint8_t>(a.begin() + 300 * 1440, a.begin() + 301 * 1440), want);
  EXPECT_NE(std::vector<std::uint8_t>(b.begin() + 300 * 1440, b.begin() + 301 * 1440), want);
}

TEST_F(Grabber, NegativeLineBytesTurnThePicture) {
  ASSERT_GT(Zoom(160, 120, 480, 0, GRAB_RGB24), 0);
  const auto upright = Shot();
  ASSERT_GT(Zoom(160, 120, -480, 0, GRAB_RGB24), 0);
  const auto turned = Shot();
  ASSERT_EQ(upright.size(), 160u * 120 * 3);
  ASSERT_EQ(turned.size(), upright.size());
  // The right half of the bottom line, away from the moving stripe: the colour bars.
  EXPECT_EQ(std::vector<std::uint8_t>(turned.begin() + 240, turned.begin() + 480),
            std::vector<std::uint8_t>(upright.begin() + 119 * 480 + 240, upright.begin() + 120 * 480));
  // Bar 4 of 8 (x = 80-99) is magenta: blue and red high, green low.
  const std::uint8_t* magenta = &upright[119 * 480 + 90 * 3];
  EXPECT_GT(magenta[0], 150);
  EXPECT_LT(magenta[1], 60);
  EXPECT_GT(magenta[2], 150);
}

TEST_F(Grabber, JpegShotsAreCaptureFramesOfTwoFields) {
  ASSERT_GT(Zoom(320, 240, 1, 1, GRAB_VNTD), 0);
  const auto shot = Shot();
  vntd::BoardCaptureFields fields;
  ASSERT_TRUE(vntd::ReadBoardCaptureFrame(shot.data(), shot.size(), fields));
  ASSERT_GT(fields.size[0], 260u);
  ASSERT_GT(fields.size[1], 260u);
  EXPECT_EQ(shot.size(), vntd::BoardCaptureFrameBytes(fields.size[0], fields.size[1]));
  std::vector<std::uint8_t> field(320 * 120 * 2);
  ASSERT_TRUE(vnt::boardjpeg::DecodeColourFieldForBoard(fields.data[0], fields.size[0], 320, 120, field.data()));
  // The leftmost bar of the bottom field line is 75% white.
  EXPECT_NEAR(field[119 * 640 + 1], 180, 12);
  EXPECT_NEAR(field[119 * 640 + 0], 128, 12);
}

// A picture grabbed from one input field (both fields off, as at 352 x 288)
// is still coded as the two fields of the picture, its even and its odd
// lines: the capture frame is shown as those two fields.
TEST_F(Grabber, AJpegShotOfOneInputFieldHoldsThePicturesTwoFields) {
  ASSERT_GT(Zoom(352, 288, 704, 0, GRAB_UYVY), 0);
  const auto uyvy = Shot();
  ASSERT_EQ(uyvy.size(), 352u * 288 * 2);
  grabber().Reset();
  grabber().SetManualClock(true);
  ASSERT_GT(Zoom(352, 288, 0, 0, GRAB_VNTD), 0);
  const auto shot = Shot();
  vntd::BoardCaptureFields fields;
  ASSERT_TRUE(vntd::ReadBoardCaptureFrame(shot.data(), shot.size(), fields));
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    std::vector<std::uint8_t> field(352 * 144 * 2);
    ASSERT_TRUE(vnt::boardjpeg::CheckColourField(fields.data[f], fields.size[f], 352, 144)) << "a whole 352x144 field";
    ASSERT_TRUE(vnt::boardjpeg::DecodeColourFieldForBoard(fields.data[f], fields.size[f], 352, 144, field.data()));
    double difference = 0;
    for (int line = 0; line < 144; ++line)
      for (int x = 0; x < 352; ++x)
        difference += std::abs(field[line * 704 + x * 2 + 1] - uyvy[(2 * line + f) * 704 + x * 2 + 1]);
    EXPECT_LT(difference / (352.0 * 144), 1.5);
  }
}

// The JPEG parameters come in percent: at the default 80 % and at 100 % a
// JPEG shot's fields keep the levels of the same shot taken uncompressed;
// at 1 % it is coarser, and smaller.
TEST_F(Grabber, JpegShotsKeepTheInputsLevelsAtThePercentAsked) {
  ASSERT_GT(Zoom(320, 240, 640, 1, GRAB_UYVY), 0);
  const auto uyvy = Shot();
  ASSERT_EQ(uyvy.size(), 320u * 240 * 2);
  struct Case {
    LONG quality;
    double tolerance;  // mean luma difference a pixel, in levels (unused at 1 %)
  };
  std::size_t sizeAt100 = 0;
  for (const Case c : {Case{80, 1.0}, Case{100, 0.5}, Case{1, 0.0}}) {
    SCOPED_TRACE(c.quality);
    grabber().Reset();
    grabber().SetManualClock(true);
    ASSERT_TRUE(Send({VXD_GRAB, GRAB_SET_JPEG_PARAMS, 8000, 50, V(c.quality)}));
    ASSERT_GT(Zoom(320, 240, 1, 1, GRAB_VNTD), 0);
    const auto shot = Shot();
    vntd::BoardCaptureFields fields;
    ASSERT_TRUE(vntd::ReadBoardCaptureFrame(shot.data(), shot.size(), fields));
    double difference = 0;
    for (int f = 0; f < 2; ++f) {
      std::vector<std::uint8_t> field(320 * 120 * 2);
      ASSERT_TRUE(vnt::boardjpeg::DecodeColourFieldForBoard(fields.data[f], fields.size[f], 320, 120, field.data()));
      for (int line = 0; line < 120; ++line)
        for (int x = 0; x < 320; ++x)
          difference += std::abs(field[line * 640 + x * 2 + 1] - uyvy[(2 * line + f) * 640 + x * 2 + 1]);
    }
    difference /= 320.0 * 240;
    if (c.quality == 1) {
      EXPECT_GT(difference, 3.0) << "1 % is coarse";
      EXPECT_LT(shot.size(), sizeAt100 / 2);
    } else {
      EXPECT_LT(difference, c.tolerance);
    }
    if (c.quality == 100) sizeAt100 = shot.size();
  }
}

TEST_F(Grabber, ShotQueueAndRefusedReads) {
  Shot_Info info{};
  ASSERT_TRUE(Send({VXD_GRAB, GRAB_SET_CURR_FRAME, A(&info)}));
  EXPECT_EQ(info.shotNumber, -1) << "nothing grabbed yet";
  ASSERT_GT(Zoom(96, 72, 192, 0, GRAB_UYVY), 3);
  grabber().StepShots(3);
  LONG ready = 0;
  ASSERT_TRUE(Send({VXD_GRAB, GRAB_SHOTS_IN_BUFFER, A(&ready)}));
  EXPECT_EQ(ready, 3);
  ASSERT_TRUE(Send({VXD_GRAB, GRAB_SET_CURR_FRAME, A(&info)}));
  std::vector<std::uint8_t> buffer(96 * 72 * 2 + 64, 0xAB);
  EXPECT_FALSE(Send({VXD_GRAB, GRAB_READ_DATA, 0, V(96 * 72 * 2 + 1), A(buffer.data())})) << "past the shot's end";
  EXPECT_FALSE(Send({VXD_GRAB, GRAB_READ_DATA_EXT, 71 * 192, 192, 192, 2, A(buffer.data())})) << "lines past the end";
  EXPECT_FALSE(Send({VXD_GRAB, GRAB_READ_DATA_EXT, 0, 192, V(-192), 2, A(buffer.data())})) << "lines before the start";
  EXPECT_FALSE(Send({VXD_GRAB, GRAB_READ_DATA, 0, 16, V(-4096)})) << "a negative value is no caller's address";
  EXPECT_FALSE(Send({VXD_GRAB, GRAB_SHOTS_IN_BUFFER, V(-1)}));
  EXPECT_EQ(buffer[0], 0xAB) << "a refused read writes nothing";
  EXPECT_TRUE(Send({VXD_GRAB, GRAB_READ_DATA_EXT, 71 * 192, 192, V(-192), 72, A(buffer.data())}));
  EXPECT_EQ(buffer[96 * 72 * 2], 0xAB) << "no more than the lines asked for";
}

TEST_F(Grabber, ABufferTooSmallHoldsNoShot) {
  grabber().SetBufferBytes(100000);
  EXPECT_EQ(Zoom(720, 576, 2880, 1, GRAB_RGB32), 0);
  EXPECT_EQ(Zoom(96, 72, 192, 0, GRAB_UYVY), 7);
  EXPECT_FALSE(Send({VXD_GRAB, GRAB_ZOOM, 0, 72, 0, 0, 7, 0, A(&shotSize_), A(&shots_)})) << "no width";
  EXPECT_FALSE(Send({VXD_GRAB, GRAB_ZOOM, 96, 72, 100, 0, 7, 0, A(&shotSize_), A(&shots_)})) << "short lines";
}

}  // namespace
}  // namespace vantor::emu::testing
