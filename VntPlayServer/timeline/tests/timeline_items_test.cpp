// The timeline's pause and picture sources on the emulated board: what each
// writes, at which frames, as the board consumes it.
#include <gtest/gtest.h>

#include <vector>

#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/timeline/timeline_items.h"
#include "emu/board/tests/board_server_fixture.h"

namespace vnt::timeline {
namespace {

using vantor::com::ComPtr;
using vantor::emu::ConsumedBlock;
using vantor::emu::testing::BoardServerTest;
using vantor::emu::testing::Ref;

class TimelineItemsTest : public BoardServerTest {
 protected:
  // A fatal failure in the base SetUp only leaves that function, so it is wrapped to stop here
  // too. The player is opened on the FIFO before it is reset to frame 0.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardServerTest::SetUp());
    Ref<IVntFifo> fifo = NewFifo(2 << 20);
    // Exchanging the raw pointers hands the new FIFO's reference to the member without touching
    // the count; the local then releases whatever the member held before.
    std::swap(fifo_.p, fifo.p);
    ASSERT_TRUE(fifo_.p);
    ASSERT_EQ(player_.OpenFifoPlayer(fifo_, 2 << 20, 0, 2 << 20, kFifoAllImages, 0x137), S_OK);
    ASSERT_EQ(player_.Reset(0, kFifoAllImages), S_OK);
  }
  void TearDown() override {
    // The player works on a FIFO of the emulated board, so it is closed before the base class
    // takes the board down.
    player_.Close();
    BoardServerTest::TearDown();
  }
  // (frame, kind) of every consumed block but the fillers.
  static std::vector<std::pair<LONG, LONG>> Blocks() {
    std::vector<std::pair<LONG, LONG>> out;
    // Keeps the order in which the board consumed the blocks, so the tests can compare whole
    // sequences and not just counts.
    for (const ConsumedBlock& b : server().Consumed())
      if (b.kind != VntKindFiller) out.emplace_back(b.frame, b.kind);
    return out;
  }

  Ref<IVntFifo> fifo_;
  // Declared after the FIFO and therefore destroyed before it.
  FifoPlayer player_;
};

TEST_F(TimelineItemsTest, APictureOf25FramesIsWrittenOnceWith25EndMarks) {
  ComPtr<IVntPlayYCrCbImageData> data;
  ASSERT_EQ(vnt::pictures::CreateYCrCbImage(nullptr, IID_IVntPlayYCrCbImageData, data.OutVoid()), S_OK);
  std::vector<BYTE> plane = Field(720, 576, 200);
  ASSERT_EQ(data->SetImageData(VntPlayYCrCb, 720, 576, plane.data(), static_cast<LONG>(plane.size())), S_OK);
  SetMixer(vdc_mixer_blender, 1);  // the program shows bank B

  ImageTimelineItem item(data.Get(), VntPlayYCrCb, VntPlayShowB, 25);
  EXPECT_EQ(item.Fill(player_, 0, 25.0), S_FALSE);  // not prepared: nothing written
  ASSERT_EQ(player_.Prepare(), S_OK);
  ASSERT_EQ(item.Fill(player_, 0, 25.0), S_OK);
  // The item took frames 0 to 24, so the next one to be written is 25.
  EXPECT_EQ(player_.NextFrame(), 25);
  ASSERT_EQ(player_.Play(), S_OK);
  // Five steps more than the item has frames, so that every block is consumed before the list is
  // compared.
  server().Step(30);

  // The picture is written once, as two fields at frame 0; after that each of the 25 frames needs
  // only its end mark. That makes 27 blocks in all.
  std::vector<std::pair<LONG, LONG>> expected = {{0, VntKindField}, {0, VntKindField}};
  for (LONG f = 0; f < 25; ++f) expected.emplace_back(f, VntKindEndOfFrame);
  EXPECT_EQ(Blocks(), expected);
  const auto shown = server().LastFrame();
  ASSERT_GE(shown.boardFrame, 0);
  EXPECT_EQ(shown.Y(100, 100), 200);
  EXPECT_EQ(shown.Y(700, 501), 200);
}

TEST_F(TimelineItemsTest, ABoardJpegPictureIsDecodedByTheBoardAndStandsForItsFrames) {
  ComPtr<IVntPlayYCrCbImageData> data;
  ASSERT_EQ(vnt::pictures::CreateYCrCbImage(nullptr, IID_IVntPlayYCrCbImageData, data.OutVoid()), S_OK);
  std::vector<BYTE> plane = Field(720, 576, 90);
  ASSERT_EQ(data->SetImageData(VntPlayYCrCb, 720, 576, plane.data(), static_cast<LONG>(plane.size())), S_OK);
  ComPtr<IVntPlayJPEGImage> jpeg;
  ASSERT_EQ(vnt::pictures::CreateJPEGImage(nullptr, IID_IVntPlayJPEGImage, jpeg.OutVoid()), S_OK);
  ASSERT_EQ(jpeg->CompressFromImage(data.Get(), 1000), S_OK);
  SetMixer(vdc_mixer_blender, 1);

  ASSERT_EQ(player_.Prepare(), S_OK);
  JpegTimelineItem item(jpeg.Get(), VntPlayJPEG, 3);
  // The constructor is given no bank; the item chooses bank B itself, the one bank a JPEG
  // super-clip is accepted with.
  EXPECT_EQ(item.banks, VntPlayShowB);
  ASSERT_EQ(item.Fill(player_, 0, 25.0), S_OK);
  ASSERT_EQ(player_.Play(), S_OK);
  server().Step(5);
  // The compressed fields are written once at frame 0, and frames 1 and 2 get end marks alone, as
  // with an uncompressed picture.
  const std::vector<std::pair<LONG, LONG>> expected = {{0, VntKindJpegField}, {0, VntKindJpegField},
                                                       {0, VntKindEndOfFrame}, {1, VntKindEndOfFrame},
                                                       {2, VntKindEndOfFrame}};
  EXPECT_EQ(Blocks(), expected);
  // JPEG loses some precision, so the brightness of 90 is allowed to be off by 3.
  EXPECT_NEAR(server().LastFrame().Y(360, 300), 90, 3);
}

TEST_F(TimelineItemsTest, PausesWriteTheEmptyFrameWordAndAdvanceFillsUpToAFrame) {
  // Starting at frame 10 shows that the frame numbers come from the player's position and are not
  // counted from 0.
  ASSERT_EQ(player_.Reset(10, kFifoAllImages), S_OK);
  ASSERT_EQ(player_.Prepare(), S_OK);
  EmptyTimelineItem pause(3);
  ASSERT_EQ(pause.Fill(player_, 10, 25.0), S_OK);
  // The pause covers frames 10 to 12, so this adds 13, 14 and 15 and stops short of 16, which
  // stays the next frame to write.
  ASSERT_EQ(AdvanceFrames(player_, 16), S_OK);
  EXPECT_EQ(player_.NextFrame(), 16);
  ASSERT_EQ(player_.Play(), S_OK);
  server().Step(10);
  // Each frame of the pause has its own empty-frame word and end mark. Of the frames added by
  // AdvanceFrames, the first gets the word as well, and 14 and 15 get the mark alone.
  const std::vector<std::pair<LONG, LONG>> expected = {
      {10, VntKindEmptyFrame}, {10, VntKindEndOfFrame}, {11, VntKindEmptyFrame}, {11, VntKindEndOfFrame},
      {12, VntKindEmptyFrame}, {12, VntKindEndOfFrame}, {13, VntKindEmptyFrame}, {13, VntKindEndOfFrame},
      {14, VntKindEndOfFrame}, {15, VntKindEndOfFrame},
  };
  EXPECT_EQ(Blocks(), expected);
}

TEST_F(TimelineItemsTest, APictureWithoutItsDataInterfaceFailsUnexpected) {
  // An unprepared player makes Fill return S_FALSE, as shown above; preparing it first lets the
  // picture's own error come through.
  ASSERT_EQ(player_.Prepare(), S_OK);
  ComPtr<IUnknown> jpeg;
  ASSERT_EQ(vnt::pictures::CreateJPEGImage(nullptr, IID_IUnknown, jpeg.OutVoid()), S_OK);
  // A JPEG picture queued as a YCrCb one: the object is valid but lacks the interface the item
  // reads from.
  ImageTimelineItem wrong(jpeg.Get(), VntPlayYCrCb, VntPlayShowB, 1);
  EXPECT_EQ(wrong.Fill(player_, 0, 25.0), E_UNEXPECTED);
  ComPtr<IUnknown> empty;
  ASSERT_EQ(vnt::pictures::CreateYCrCbImage(nullptr, IID_IUnknown, empty.OutVoid()), S_OK);
  ImageTimelineItem unfilled(empty.Get(), VntPlayYCrCb, VntPlayShowB, 1);
  EXPECT_EQ(unfilled.Fill(player_, 0, 25.0), E_UNEXPECTED);  // no picture data to size
  // Neither failed Fill moved the player on, so no frame is counted for a picture that was not
  // written.
  EXPECT_EQ(player_.NextFrame(), 0);
}

}  // namespace
}  // namespace vnt::timeline
