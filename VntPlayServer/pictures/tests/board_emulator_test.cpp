// The pictures on the emulated board: what Show writes into the banks and
// what PutImageDataToFifo queues comes out in the program output, a JPEG
// picture (colour and key) decoded by the board itself, also in the recording.
#include <gtest/gtest.h>

#include <fstream>

#include "formats/boardjpeg/frame.h"
#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "play_server_client.h"

namespace vnt::pictures::test {
namespace {

using vantor::emu::BoardServer;

// Each test gets a freshly reset emulated board with the blender on channel B, and an image object
// to fill through SetPicture. Output is then examined in the server's last frame after Step(1).
class BoardEmulatorTest : public PlayServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PlayServerTest::SetUp());
    // Board and server are process-wide instances, so whatever an earlier test left in them has to
    // be cleared before this one begins.
    vantor::emu::Board::Instance().Reset();
    // With the stepped clock the tests decide when a frame is made, so nothing depends on timing.
    server().SetClockMode(vantor::emu::ClockMode::Stepped);
    server().Reset();
    ASSERT_EQ(CoCreateInstance(CLSID_VntDriver, nullptr, CLSCTX_INPROC_SERVER, IID_IVntDriver, driver_.outVoid()),
              S_OK);
    ASSERT_EQ(driver_->GetBoard(0, board_.out()), S_OK);
    ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, img_), S_OK);
    // A second interface on the same object as img_: what is set through data_ is what img_ shows
    // or compresses.
    ASSERT_EQ(img_->QueryInterface(IID_IVntPlayYCrCbImageData, data_.outVoid()), S_OK);
    Ref<IVntBoardMixer> mixer;
    ASSERT_EQ(board_->QueryInterface(IID_IVntBoardMixer, mixer.outVoid()), S_OK);
    ASSERT_EQ(mixer->SetValue(vdc_mixer_blender, 1), S_OK);  // the program shows channel B
  }
  void TearDown() override {
    // The references go in the reverse of the order SetUp took them, before the server is reset
    // and the base fixture is torn down.
    data_.Reset();
    img_.Reset();
    board_.Reset();
    driver_.Reset();
    server().Reset();
    PlayServerTest::TearDown();
  }
  static BoardServer& server() { return BoardServer::Instance(); }

  // A 720 x 576 picture of smooth colour, with a key.
  void SetPicture(int type) {
    // The type's bits choose the planes: bit 1 adds two bytes per pixel of colour, bit 16 one byte
    // per pixel of key, in that order in one buffer.
    std::vector<std::uint8_t> d;
    if (type & 1)
      for (int i = 0; i < 2 * 720 * 576; ++i) {
        const int x = (i % 1440) / 2, line = (i / 1440) * 2 + (i >= 720 * 576);
        // Odd bytes are luma, rising from 40 at the left to 219 at x = 719; even bytes alternate
        // the two chroma samples.
        d.push_back(static_cast<std::uint8_t>(i % 2 ? 40 + x / 4 : (i % 4 == 0 ? 90 + line / 8 : 170 - line / 8)));
      }
    // The key is 0 for columns 0 to 359 and 255 from there on, so the keyed tests probe column 100
    // for one side and column 600 for the other.
    if (type & 16)
      for (int i = 0; i < 720 * 576; ++i) d.push_back(static_cast<std::uint8_t>(i % 720 < 360 ? 0 : 255));
    ASSERT_EQ(data_->SetImageData(static_cast<VntPlayDataType>(type), 720, 576, d.data(), static_cast<LONG>(d.size())),
              S_OK);
  }
  // The YCrCb plane of an image, checked against a composed frame.
  void ExpectFrameShows(IVntPlayYCrCbImageData* data, const vantor::emu::ComposedFrame& f, int tolerance) {
    std::vector<std::uint8_t> y(2 * 720 * 576);
    ASSERT_EQ(data->GetYCrCbData(y.data(), static_cast<LONG>(y.size())), S_OK);
    ASSERT_EQ(f.width, 720);
    // Only the largest difference is kept, so a bad frame gives one failure and not one for every
    // sample.
    int worst = 0;
    for (int line = 0; line < 576; ++line) {
      const std::uint8_t* l = y.data() + (line & 1) * 720 * 576 + (line / 2) * 1440;
      for (int x = 0; x < 720; ++x) {
        worst = std::max(worst, std::abs(f.Y(x, line) - l[2 * x + 1]));
        // Two pixels share four bytes, Cb Y Cr Y: pixel 5 has its Cb at byte 8, Cr at 10 and Y at
        // 11.
        worst = std::max(worst, std::abs(f.Cb(x, line) - l[4 * (x / 2)]));
        worst = std::max(worst, std::abs(f.Cr(x, line) - l[4 * (x / 2) + 2]));
      }
    }
    EXPECT_LE(worst, tolerance);
  }
  // EXPECT is used here and in Room because the ASSERT macros only work in functions that return
  // void.
  Ref<IVntFifo> NewFifo() {
    Ref<IVntPlay> play;
    EXPECT_EQ(board_->QueryInterface(IID_IVntPlay, play.outVoid()), S_OK);
    Ref<IVntFifo> fifo;
    LONG actual = 0;
    EXPECT_EQ(play->CreateFifo(8 << 20, 8 << 20, &actual, fifo.out()), S_OK);
    if (fifo.get()) {
      EXPECT_EQ(fifo->SetWindow(0, 0, 720, 576), S_OK);
    }
    return fifo;
  }
  // FIFO memory for `size` bytes at its write pointer.
  BYTE* Room(IVntFifo* fifo, LONG size) {
    // The caller fills the returned memory and queues it with the same size.
    BYTE* write = nullptr;
    LONG contiguous = 0;
    EXPECT_EQ(fifo->Allocate(size, 0, &contiguous, nullptr, &write, nullptr), S_OK);
    EXPECT_NE(write, nullptr);
    return write;
  }

  // The picture as a JPEG image at quality 1000, and what that decodes to
  // (the board's own decode must match it).
  struct Jpeg {
    Ref<IVntPlayJPEGImage> image;
    Ref<IVntPlayJPEGImageData> data;
    Ref<IVntPlayYCrCbImage> decoded;
    Ref<IVntPlayYCrCbImageData> decodedData;
  };
  // Needs SetPicture first, since it compresses img_. JPEG loses detail, so the decoded copy, not
  // the source picture, is the reference that allows an exact comparison. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE because an ASSERT in here ends only this helper.
  void CompressPicture(Jpeg& j) {
    ASSERT_EQ(Make(CLSID_VntPlayJPEGImage, IID_IVntPlayJPEGImage, j.image), S_OK);
    ASSERT_EQ(j.image->QueryInterface(IID_IVntPlayJPEGImageData, j.data.outVoid()), S_OK);
    ASSERT_EQ(j.image->CompressFromImage(img_.get(), 1000), S_OK);
    ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, j.decoded), S_OK);
    ASSERT_EQ(j.decoded->QueryInterface(IID_IVntPlayYCrCbImageData, j.decodedData.outVoid()), S_OK);
    ASSERT_EQ(j.image->DecompressToImage(j.decoded.get()), S_OK);
  }
  // Key values passed through unchanged in both fields.
  void AddIdentityAlphaLuts(IVntFifo* fifo) {
    std::vector<BYTE> identity(256);
    // Entry i holds i, so a key of 0 stays 0 and 255 stays 255.
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<BYTE>(i);
    for (LONG field : {0, 1}) ASSERT_EQ(fifo->AddData(0, field, VntKindAlphaLut, 256, identity.data()), S_OK);
  }

  Ref<IVntDriver> driver_;
  Ref<IVntBoard> board_;
  Ref<IVntPlayYCrCbImage> img_;
  Ref<IVntPlayYCrCbImageData> data_;
};

TEST_F(BoardEmulatorTest, ShowWritesThePictureIntoBankB) {
  SetPicture(VntPlayYCrCb);
  ASSERT_EQ(img_->Show(board_.get(), VntPlayShowB), S_OK);
  server().Step(1);
  // No lossy step lies between the picture and the output, hence a tolerance of 0.
  ExpectFrameShows(data_.get(), server().LastFrame(), 0);
}

TEST_F(BoardEmulatorTest, PackedFieldsThroughTheFifoShowThePicture) {
  SetPicture(VntPlayYCrCbAlpha);
  auto fifo = NewFifo();
  LONG size = 0;
  ASSERT_EQ(data_->GetBufferSize(VntPlayYCrCbAlpha, &size), S_OK);
  ASSERT_EQ(data_->PutImageDataToFifo(VntPlayYCrCbAlpha, VntPlayShowB, fifo.get(), 0, Room(fifo.get(), size), size),
            S_OK);
  // The end-of-frame mark closes the picture's data before the FIFO is started; the step after
  // that makes the output frame.
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(1);
  ExpectFrameShows(data_.get(), server().LastFrame(), 0);
  // Kind 13: not for bank A.
  bool packed = false;
  // One consumed block with both this kind and this byte count is enough.
  for (const auto& b : server().Consumed()) packed |= b.kind == VntKindPacked && b.bytes == 622688;
  EXPECT_TRUE(packed);
}

TEST_F(BoardEmulatorTest, BankAFieldsWithAlphaKeyThePictureOverChannelB) {
  SetPicture(VntPlayYCrCbAlpha);  // transparent left half, opaque right half
  auto fifo = NewFifo();
  LONG size = 0;
  ASSERT_EQ(data_->GetBufferSize(VntPlayYCrCbAlpha, &size), S_OK);
  ASSERT_EQ(data_->PutImageDataToFifo(VntPlayYCrCbAlpha, VntPlayShowA, fifo.get(), 0, Room(fifo.get(), size), size),
            S_OK);
  ASSERT_NO_FATAL_FAILURE(AddIdentityAlphaLuts(fifo.get()));
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  Ref<IVntBoardMixer> mixer;
  ASSERT_EQ(board_->QueryInterface(IID_IVntBoardMixer, mixer.outVoid()), S_OK);
  // Replaces the value 1 from SetUp. Bank B is never written in this test, so where the key is 0
  // the output is black, luma 16.
  ASSERT_EQ(mixer->SetValue(vdc_mixer_blender, 3), S_OK);  // A keyed over B
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(1);
  const auto f = server().LastFrame();
  std::vector<std::uint8_t> y(2 * 720 * 576);
  ASSERT_EQ(data_->GetYCrCbData(y.data(), static_cast<LONG>(y.size())), S_OK);
  for (int line : {0, 1, 301, 575}) {
    const std::uint8_t* l = y.data() + (line & 1) * 720 * 576 + (line / 2) * 1440;
    EXPECT_EQ(f.Y(100, line), 16) << "transparent: empty bank B, line " << line;
    EXPECT_EQ(f.Y(600, line), l[2 * 600 + 1]) << "opaque: the picture, line " << line;
  }
}

TEST_F(BoardEmulatorTest, JpegPictureInAFifoAppearsInTheRecordedOutput) {
  SetPicture(VntPlayYCrCbAlpha);
  Jpeg jpeg;
  ASSERT_NO_FATAL_FAILURE(CompressPicture(jpeg));

  // Recording has to be running before the step that makes the frame, and is stopped before the
  // file is read back.
  ASSERT_TRUE(server().StartRecording(File("out.y4m")));
  auto fifo = NewFifo();
  LONG size = 0;
  ASSERT_EQ(jpeg.data->GetBufferSize(VntPlayCompressed, &size), S_OK);
  // Unlike the keyed test below, this queues VntPlayJPEG, adds no alpha tables and leaves the
  // blender at 1, so the whole frame is compared with the decoded picture.
  ASSERT_EQ(jpeg.data->PutImageDataToFifo(VntPlayJPEG, fifo.get(), 0, Room(fifo.get(), size), size), S_OK);
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(1);
  server().StopRecording();
  ExpectFrameShows(jpeg.decodedData.get(), server().LastFrame(), 0);

  // The recording holds the same frame: planar 4:2:2 after the header and "FRAME".
  const auto y4m = vantor::testing::ReadBytes(File("out.y4m"));
  const std::string text(y4m.begin(), y4m.end());
  const std::size_t frameAt = text.find("FRAME\n");
  ASSERT_NE(frameAt, std::string::npos);
  // The 6 bytes are "FRAME" and its newline. A 4:2:2 frame is 414720 luma bytes plus two chroma
  // planes of 207360, together 829440.
  ASSERT_GE(y4m.size(), frameAt + 6 + 2 * 720 * 576);
  const std::uint8_t* planes = y4m.data() + frameAt + 6;
  const auto f = server().LastFrame();
  EXPECT_TRUE(std::equal(f.y.begin(), f.y.end(), planes));
  // The Cb plane starts right after the 720 * 576 luma bytes.
  EXPECT_TRUE(std::equal(f.cb.begin(), f.cb.end(), planes + 720 * 576));
}

TEST_F(BoardEmulatorTest, JpegPictureWithAlphaInAFifoShowsKeyed) {
  SetPicture(VntPlayYCrCbAlpha);  // transparent left half, opaque right half
  Jpeg jpeg;
  ASSERT_NO_FATAL_FAILURE(CompressPicture(jpeg));
  // Expected values come from the decoded JPEG, as the original luma may differ from it.
  std::vector<std::uint8_t> y(2 * 720 * 576);
  ASSERT_EQ(jpeg.decodedData->GetYCrCbData(y.data(), static_cast<LONG>(y.size())), S_OK);

  auto fifo = NewFifo();
  LONG size = 0;
  ASSERT_EQ(jpeg.data->GetBufferSize(VntPlayCompressed, &size), S_OK);
  ASSERT_EQ(jpeg.data->PutImageDataToFifo(VntPlayCompressed, fifo.get(), 0, Room(fifo.get(), size), size), S_OK);
  ASSERT_NO_FATAL_FAILURE(AddIdentityAlphaLuts(fifo.get()));
  ASSERT_EQ(fifo->AddData(0, 0, VntKindEndOfFrame, 0, nullptr), S_OK);
  Ref<IVntBoardMixer> mixer;
  ASSERT_EQ(board_->QueryInterface(IID_IVntBoardMixer, mixer.outVoid()), S_OK);
  // The roles are the reverse of the bank A test: the picture is in B, and A is left empty to show
  // through where the key is 0.
  ASSERT_EQ(mixer->SetValue(vdc_mixer_blender, 2), S_OK);  // B keyed over an empty A
  ASSERT_EQ(fifo->SetState(VntFifoRun), S_OK);
  server().Step(1);
  const auto f = server().LastFrame();
  for (int line : {0, 1, 301, 575}) {
    const std::uint8_t* l = y.data() + (line & 1) * 720 * 576 + (line / 2) * 1440;
    EXPECT_EQ(f.Y(100, line), 16) << "key 0: nothing of the picture, line " << line;
    EXPECT_EQ(f.Y(600, line), l[2 * 600 + 1]) << "key 255: the picture, line " << line;
  }
}

TEST_F(BoardEmulatorTest, JpegShowDecodesIntoBankB) {
  SetPicture(VntPlayYCrCb);
  Ref<IVntPlayJPEGImage> jpeg;
  ASSERT_EQ(Make(CLSID_VntPlayJPEGImage, IID_IVntPlayJPEGImage, jpeg), S_OK);
  ASSERT_EQ(jpeg->CompressFromImage(img_.get(), 3000), S_OK);
  ASSERT_EQ(jpeg->Show(board_.get(), VntPlayShowB), S_OK);
  server().Step(1);
  // This overwrites the picture in img_, so data_ now gives the decoded JPEG for the comparison.
  // It must come after CompressFromImage, which reads the source from the same object.
  ASSERT_EQ(jpeg->DecompressToImage(img_.get()), S_OK);
  ExpectFrameShows(data_.get(), server().LastFrame(), 0);
}

}  // namespace
}  // namespace vnt::pictures::test
