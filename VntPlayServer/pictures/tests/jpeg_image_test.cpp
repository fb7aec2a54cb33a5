// VntPlayJPEGImage through COM: compressing and decompressing YCrCb images,
// the JPEG image file, the banks and the FIFO blocks it sends.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "formats/boardjpeg/frame.h"
#include "VntPlayServer/pictures/picture_files.h"
#include "play_server_client.h"

namespace vnt::pictures::test {
namespace {

// Drives the JPEG image object through its two COM interfaces, with a YCrCb image as the source to
// compress. A typical test fills img_ by SetPicture, calls CompressFromImage on jpeg_, and then
// looks at the frame through Frame(), a saved file, a FakeBoard or a FakeFifo. The frame is the
// magic "VNT1" followed by records, each with an 8-byte header of tag and size; ParseFrame splits
// it into colour and alpha records, one per field. A file is the same frame behind a 54-byte BMP
// header.
class JPEGImageTest : public PlayServerTest {
 protected:
  // A fatal failure in the base SetUp only returns from that function; the macro makes this one
  // stop too, before any object is made.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PlayServerTest::SetUp());
    ASSERT_EQ(Make(CLSID_VntPlayJPEGImage, IID_IVntPlayJPEGImage, jpeg_), S_OK);
    ASSERT_EQ(jpeg_->QueryInterface(IID_IVntPlayJPEGImageData, jdata_.outVoid()), S_OK);
    ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, img_), S_OK);
    ASSERT_EQ(img_->QueryInterface(IID_IVntPlayYCrCbImageData, data_.outVoid()), S_OK);
  }
  // The references are let go before the base class tears down. Left alone, they would last until
  // the fixture's destructor, which runs after TearDown.
  void TearDown() override {
    jdata_.Reset();
    jpeg_.Reset();
    data_.Reset();
    img_.Reset();
    PlayServerTest::TearDown();
  }
  // A smooth picture (and a key with a solid shape) that compresses well.
  HRESULT SetPicture(int type, int w, int h) {
    // Bit 1 of type asks for colour and bit 16 for the key. With both, the colour comes first and
    // the key follows in the same buffer, 2 * w * h + w * h bytes in all.
    std::vector<std::uint8_t> d;
    if (type & 1)
      for (int i = 0; i < 2 * w * h; ++i) {
        const int x = (i % (2 * w)) / 2, line = i / (2 * w);
        // Even bytes are colour difference, changing slowly down the picture; odd bytes are
        // brightness, rising from 30 to below 210 across it. At w = 720, x = 100 gives 30 + 25 =
        // 55, which the round-trip test relies on.
        d.push_back(static_cast<std::uint8_t>(i % 2 ? 30 + (x * 180) / w : 110 + (line * 40) / h));
      }
    // The key is a ramp of x / 2 up to the middle and 255 beyond it: at w = 64, x = 32 gives 16
    // and x = 33 gives 255. It is the same on each line, so the order of the fields does not
    // affect it. From width 1024 the ramp would no longer fit a byte.
    if (type & 16)
      for (int i = 0; i < w * h; ++i) d.push_back(static_cast<std::uint8_t>((i % w) > w / 2 ? 255 : (i % w) / 2));
    return data_->SetImageData(static_cast<VntPlayDataType>(type), w, h, d.data(), static_cast<LONG>(d.size()));
  }
  void ExpectInfo(int type, int w, int h) {
    VntPlayDataType t;
    LONG ww, hh, size;
    EXPECT_EQ(jpeg_->GetImageInfo(&t, &ww, &hh, &size), S_OK);
    EXPECT_EQ(t, type);
    EXPECT_EQ(ww, w);
    EXPECT_EQ(hh, h);
  }
  // Asks for the size first, passing null for the values it does not need, then copies exactly
  // that many bytes. An image must have been compressed or loaded before.
  std::vector<std::uint8_t> Frame() {
    LONG size = 0;
    jpeg_->GetImageInfo(nullptr, nullptr, nullptr, &size);
    std::vector<std::uint8_t> f(size);
    EXPECT_EQ(jdata_->GetCompressedData(f.data(), size), S_OK);
    return f;
  }
  // The caller gives the exact size: 3 * w * h for colour with alpha, as two bytes of colour and
  // one of key make up a pixel.
  std::vector<std::uint8_t> Pixels(IVntPlayYCrCbImageData* data, std::size_t size) {
    std::vector<std::uint8_t> d(size);
    EXPECT_EQ(data->GetImageData(d.data(), static_cast<LONG>(size)), S_OK);
    return d;
  }

  // jpeg_ and jdata_ are two interfaces of one object, so a frame compressed through the first is
  // read through the second.
  Ref<IVntPlayJPEGImage> jpeg_;
  Ref<IVntPlayJPEGImageData> jdata_;
  // Likewise one object: SetPicture writes through data_ what CompressFromImage reads through
  // img_.
  Ref<IVntPlayYCrCbImage> img_;
  Ref<IVntPlayYCrCbImageData> data_;
};

TEST_F(JPEGImageTest, CompressesToSizesInWholeBlocksAndBack) {
  EXPECT_EQ(jpeg_->CompressFromImage(nullptr, 1000), E_POINTER);
  struct Case {
    int type, w, h;
    HRESULT expect;
    int jpegType, jw, jh;
  };
  // Sizes are cut down to whole blocks: 724 is 45 * 16 + 4 and becomes 720, and 578 lines become
  // 576. A width of 12 holds no block of 16, so it is refused.
  const Case cases[] = {
      {VntPlayYCrCbAlpha, 720, 576, S_OK, VntPlayCompressed, 720, 576},
      {VntPlayYCrCb, 724, 578, S_OK, VntPlayJPEG, 720, 576},
      {VntPlayAlpha, 64, 32, S_OK, VntPlayRLEAlpha, 64, 32},  // coded alpha alone decompresses alone
      {VntPlayYCrCb, 12, 32, kWrongForm, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetPicture(c.type, c.w, c.h), S_OK);
    ASSERT_EQ(jpeg_->CompressFromImage(img_.get(), 1000), c.expect) << c.w << "x" << c.h;
    if (c.expect != S_OK) continue;
    ExpectInfo(c.jpegType, c.jw, c.jh);
    Ref<IVntPlayYCrCbImage> out;
    Ref<IVntPlayYCrCbImageData> outData;
    ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, out), S_OK);
    ASSERT_EQ(out->QueryInterface(IID_IVntPlayYCrCbImageData, outData.outVoid()), S_OK);
    // Decompresses into a fresh image, so the type and size read back come from the frame and not
    // from the source picture.
    ASSERT_EQ(jpeg_->DecompressToImage(out.get()), S_OK);
    VntPlayDataType t;
    LONG w, h;
    out->GetImageInfo(&t, &w, &h);
    EXPECT_EQ(t, c.type);
    EXPECT_EQ(w, c.jw);
    // The alpha comes back exactly; the colour within the coding's loss.
    if (c.type & 16) {
      std::vector<std::uint8_t> a(w * h), b(w * h);
      ASSERT_EQ(outData->GetAlphaData(a.data(), w * h), S_OK);
      for (int line = 0; line < h; line += 7)
        for (int x = 0; x < w; x += 5)
          EXPECT_EQ(a[(line & 1) * w * h / 2 + (line / 2) * w + x], x > c.w / 2 ? 255 : x / 2) << x << "," << line;
    }
    if (c.type & 1) {
      std::vector<std::uint8_t> y(2 * w * h);
      ASSERT_EQ(outData->GetYCrCbData(y.data(), 2 * w * h), S_OK);
      // Byte 201 is the brightness at x = 100 of the first line: 55 for the width of 720, 54 for
      // 724. The tolerance of 3 covers the coding loss.
      EXPECT_NEAR(y[2 * 100 + 1], 30 + (100 * 180) / c.w, 3);
    }
  }
}

TEST_F(JPEGImageTest, AlphaOnlyFramesCannotBeSavedOrShownAsColour) {
  ASSERT_EQ(SetPicture(VntPlayAlpha, 32, 32), S_OK);
  ASSERT_EQ(jpeg_->CompressFromImage(img_.get(), 1000), S_OK);
  ExpectInfo(VntPlayRLEAlpha, 32, 32);
  EXPECT_EQ(jpeg_->SaveToFile(Bstr(File("a.bmp"))), kWrongForm);
  FakeBoard board;
  // The frame has no colour records, so a request for colour fails, while the same frame shown as
  // alpha succeeds.
  EXPECT_EQ(jpeg_->Show(board.Unknown(), VntPlayShowB), E_FAIL);
  ASSERT_EQ(jpeg_->Show(board.Unknown(), VntPlayShowAlpha), S_OK);
  ASSERT_EQ(board.calls.size(), 1u);
  // Slot 11 is the call for alpha alone; the rectangle test finds 9 for colour alone and 10 for
  // both together.
  EXPECT_EQ(board.calls[0].slot, 11);
  EXPECT_EQ(board.calls[0].alpha1.size() % 4, 0u);
}

TEST_F(JPEGImageTest, FilesRoundTripAndBadHeadersAreRefused) {
  // Nothing has been compressed yet, so there is no frame to save.
  EXPECT_EQ(jpeg_->SaveToFile(Bstr(File("e.bmp"))), E_ACCESSDENIED);
  ASSERT_EQ(SetPicture(VntPlayYCrCbAlpha, 704, 32), S_OK);
  ASSERT_EQ(jpeg_->CompressFromImage(img_.get(), 2000), S_OK);
  const auto frame = Frame();
  ASSERT_EQ(jpeg_->SaveToFile(Bstr(File("p.bmp"))), S_OK);
  const auto file = vantor::testing::ReadBytes(File("p.bmp"));
  ASSERT_EQ(file.size(), frame.size() + 54);
  // Offsets 28 and 30 are the BMP header's bit count and compression fields; the second carries
  // the four letters VNTT in place of a standard compression number.
  EXPECT_EQ(Get16(&file[28]), 32);
  EXPECT_EQ(0, std::memcmp(&file[30], "VNTT", 4));
  EXPECT_EQ(0, std::memcmp(&file[54], frame.data(), frame.size()));

  Ref<IVntPlayJPEGImage> other;
  ASSERT_EQ(Make(CLSID_VntPlayJPEGImage, IID_IVntPlayJPEGImage, other), S_OK);
  ASSERT_EQ(other->LoadFromFile(Bstr(File("p.bmp"))), S_OK);
  VntPlayDataType t;
  LONG w, h, size;
  other->GetImageInfo(&t, &w, &h, &size);
  EXPECT_EQ(t, VntPlayCompressed);
  EXPECT_EQ(size, static_cast<LONG>(frame.size()));

  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    HRESULT expect;
  };
  // The edits write to BMP header fields by offset: 2 file size, 10 start of the data, 18 width,
  // 26 planes, 30 compression, 34 image size. Contradictions in the header give kWrongForm, while
  // data that ends too early, or starts beyond the end, gives kShortRead.
  const Case cases[] = {
      {"lower-case vntt", [](auto& f) { std::memcpy(&f[30], "vntt", 4); }, S_OK},
      {"frame further on", [](auto& f) {
         // Ten bytes go in between header and frame. The data offset becomes 54 + 10 = 64 and the
         // file size grows by 10, so the header stays consistent and the file must load.
         f.insert(f.begin() + 54, 10, 0);
         Put32(&f[10], 64);
         Put32(&f[2], Get32(&f[2]) + 10);
       }, S_OK},
      {"VNTD with 32 bits", [](auto& f) { std::memcpy(&f[30], "VNTD", 4); }, kWrongForm},
      {"width 704", [](auto& f) { Put32(&f[18], 704); }, S_OK},
      {"wider than the frame holds", [](auto& f) { Put32(&f[18], 704 * 16); }, kWrongForm},
      {"width 712", [](auto& f) { Put32(&f[18], 712); }, kWrongForm},
      {"not BM", [](auto& f) { f[0] = 'X'; }, kWrongForm},
      {"offset 50", [](auto& f) { Put32(&f[10], 50); }, kWrongForm},
      {"two planes", [](auto& f) { Put16(&f[26], 2); }, kWrongForm},
      {"file size short", [](auto& f) { Put32(&f[2], 60); }, kWrongForm},
      {"no image", [](auto& f) { Put32(&f[34], 0); }, kWrongForm},
      {"frame cut", [](auto& f) { f.resize(f.size() - 10); }, kShortRead},
      {"header cut", [](auto& f) { f.resize(30); }, kShortRead},
      {"no magic", [](auto& f) { f[54] = 'X'; }, kWrongForm},
      {"offset past the end", [](auto& f) { Put32(&f[10], 0x7FFFFFF0u); }, kShortRead},
  };
  // Each case edits a new copy of the good file, so the damage does not add up, while the same
  // object takes all the loads in turn.
  for (const Case& c : cases) {
    auto f = file;
    c.edit(f);
    ASSERT_TRUE(vantor::testing::WriteBytes(File("x.bmp"), f));
    EXPECT_EQ(other->LoadFromFile(Bstr(File("x.bmp"))), c.expect) << c.name;
  }
  // Failed loads left the last good one.
  other->GetImageInfo(&t, &w, &h, &size);
  EXPECT_EQ(w, 704);

  // A frame of alpha records alone loads as type 32.
  BoardJpegFrame v;
  // The records in v point into frame's own bytes, so frame must stay alive and unchanged while v
  // is used.
  ASSERT_TRUE(boardjpeg::ParseFrame(frame.data(), frame.size(), v));
  std::vector<std::uint8_t> alphaOnly = {'V', 'N', 'T', '1'};
  for (const auto& r : v.records)
    if (r.Kind() == VntKindRleAlpha) {
      // The old end is remembered as an index, because growing the vector may move its bytes. The
      // tag and size go into the 8 new bytes there, and the record's data follows them.
      const std::size_t at = alphaOnly.size();
      alphaOnly.resize(at + 8);
      Put32(&alphaOnly[at], r.tag);
      Put32(&alphaOnly[at + 4], r.size);
      alphaOnly.insert(alphaOnly.end(), r.data, r.data + r.size);
    }
  auto f = BmpHeader(704, 32, 32, static_cast<std::uint32_t>(alphaOnly.size()), Get32(reinterpret_cast<const std::uint8_t*>("VNTT")));
  f.insert(f.end(), alphaOnly.begin(), alphaOnly.end());
  ASSERT_TRUE(vantor::testing::WriteBytes(File("a.bmp"), f));
  ASSERT_EQ(other->LoadFromFile(Bstr(File("a.bmp"))), S_OK);
  other->GetImageInfo(&t, &w, &h, &size);
  EXPECT_EQ(t, VntPlayRLEAlpha);
  // An alpha-only frame can be loaded but not written: saving is refused just as it is for one
  // compressed here.
  EXPECT_EQ(other->SaveToFile(Bstr(File("b.bmp"))), kWrongForm);
}

TEST_F(JPEGImageTest, PicturesSavedWithTheEarlierKeyEntriesKeepTheirKey) {
  // Key records written before the entries counted from the body's first
  // word: the first entry skipped nothing. Files and clients' data of that
  // form load into the layout the board reads, and decode to the same key.
  ASSERT_EQ(SetPicture(VntPlayYCrCbAlpha, 704, 32), S_OK);
  ASSERT_EQ(jpeg_->CompressFromImage(img_.get(), 2000), S_OK);
  const auto frame = Frame();
  auto earlier = frame;
  BoardJpegFrame v;
  ASSERT_TRUE(boardjpeg::ParseFrame(frame.data(), frame.size(), v));
  int keys = 0;
  for (const auto& r : v.records)
    if (r.Kind() == VntKindRleAlpha) {
      // The record's pointer is turned into an offset into the frame so that it serves the copy as
      // well. The key's body starts after the first 1024 bytes of the record.
      const std::size_t body = static_cast<std::size_t>(r.data - frame.data()) + 1024;
      // The body's first word is a distance from the body's start; 4 bytes beyond that place lies
      // the skip count of the first entry.
      const std::size_t firstSkip = body + Get32(&frame[body]) + 4;
      // Finding 1 here proves that the right byte was located before it is set to 0, the value the
      // earlier form had.
      ASSERT_EQ(frame[firstSkip], 1);
      earlier[firstSkip] = 0;
      ++keys;
    }
  // One key record for each of the two fields; fewer would mean that a field was left in the
  // present form and not tested.
  ASSERT_EQ(keys, 2);
  Ref<IVntPlayYCrCbImage> want;
  Ref<IVntPlayYCrCbImageData> wantData;
  ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, want), S_OK);
  ASSERT_EQ(want->QueryInterface(IID_IVntPlayYCrCbImageData, wantData.outVoid()), S_OK);
  ASSERT_EQ(jpeg_->DecompressToImage(want.get()), S_OK);
  // 67584 bytes: two of colour and one of key for each of the 704 * 32 pixels.
  const std::size_t bytes = 3 * 704 * 32;

  auto file = BmpHeader(704, 32, 32, static_cast<std::uint32_t>(earlier.size()), Get32(reinterpret_cast<const std::uint8_t*>("VNTT")));
  file.insert(file.end(), earlier.begin(), earlier.end());
  ASSERT_TRUE(vantor::testing::WriteBytes(File("earlier.bmp"), file));
  // The earlier form can come in by a file or by SetCompressedData, and each way must convert it,
  // so both run against a new object.
  for (bool fromFile : {true, false}) {
    Ref<IVntPlayJPEGImage> other;
    Ref<IVntPlayJPEGImageData> otherData;
    ASSERT_EQ(Make(CLSID_VntPlayJPEGImage, IID_IVntPlayJPEGImage, other), S_OK);
    ASSERT_EQ(other->QueryInterface(IID_IVntPlayJPEGImageData, otherData.outVoid()), S_OK);
    if (fromFile) {
      ASSERT_EQ(other->LoadFromFile(Bstr(File("earlier.bmp"))), S_OK);
    } else {
      ASSERT_EQ(otherData->SetCompressedData(704, 32, earlier.data(), static_cast<LONG>(earlier.size())), S_OK);
    }
    Ref<IVntPlayYCrCbImage> got;
    Ref<IVntPlayYCrCbImageData> gotData;
    ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, got), S_OK);
    ASSERT_EQ(got->QueryInterface(IID_IVntPlayYCrCbImageData, gotData.outVoid()), S_OK);
    ASSERT_EQ(other->DecompressToImage(got.get()), S_OK) << (fromFile ? "file" : "data");
    EXPECT_EQ(Pixels(gotData.get(), bytes), Pixels(wantData.get(), bytes)) << (fromFile ? "file" : "data");
    // Sized from the present frame, since the two forms differ only in the value of one byte per
    // key and not in length.
    std::vector<std::uint8_t> now(frame.size());
    ASSERT_EQ(otherData->GetCompressedData(now.data(), static_cast<LONG>(now.size())), S_OK);
    EXPECT_EQ(now, frame) << "held in the layout the board reads";
  }
}

TEST_F(JPEGImageTest, CompressedDataChecks) {
  std::vector<std::uint8_t> buf(64);
  // Before there is a frame the two calls refuse with different codes, and both are pinned here.
  EXPECT_EQ(jdata_->GetCompressedData(buf.data(), 64), E_ACCESSDENIED);
  LONG size = 0;
  EXPECT_EQ(jdata_->GetBufferSize(VntPlayCompressed, &size), E_UNEXPECTED);
  ASSERT_EQ(SetPicture(VntPlayYCrCb, 32, 32), S_OK);
  ASSERT_EQ(jpeg_->CompressFromImage(img_.get(), 1000), S_OK);
  auto frame = Frame();
  // One byte less than the frame is already too small; the call does not hand out a part of it.
  EXPECT_EQ(jdata_->GetCompressedData(buf.data(), static_cast<LONG>(frame.size()) - 1), E_INVALIDARG);
  EXPECT_EQ(jdata_->GetCompressedData(nullptr, static_cast<LONG>(frame.size())), E_POINTER);
  // 24 is not a multiple of 16, so the width is refused although the frame itself is good.
  EXPECT_EQ(jdata_->SetCompressedData(24, 32, frame.data(), static_cast<LONG>(frame.size())), E_INVALIDARG);
  EXPECT_EQ(jdata_->SetCompressedData(32, 32, frame.data(), 0), E_INVALIDARG);
  // Spoils the first letter of the magic and then restores it, so the pair of calls differs in
  // that byte alone.
  frame[0] = 'X';
  EXPECT_EQ(jdata_->SetCompressedData(32, 32, frame.data(), static_cast<LONG>(frame.size())), kWrongForm);
  frame[0] = 'V';
  EXPECT_EQ(jdata_->SetCompressedData(32, 32, frame.data(), static_cast<LONG>(frame.size())), S_OK);
  // This picture was compressed without a key, so there are no alpha records to give a size for.
  EXPECT_EQ(jdata_->GetBufferSize(VntPlayRLEAlpha, &size), E_INVALIDARG);
  EXPECT_EQ(jdata_->GetBufferSize(VntPlayCompressed, &size), S_OK);
  // 4 bytes are the frame's magic and 16 the 8-byte headers of its two colour records, one per
  // field.
  EXPECT_EQ(size, static_cast<LONG>(frame.size()) - 4 - 16);  // records less their headers
}

TEST_F(JPEGImageTest, ShowTakesTheRectangleFromTheBoard) {
  ASSERT_EQ(SetPicture(VntPlayYCrCbAlpha, 720, 576), S_OK);
  ASSERT_EQ(jpeg_->CompressFromImage(img_.get(), 1000), S_OK);
  FakeBoard board;
  // The picture has 576 lines, so an output of 486 lines refuses it; with the height set to 576
  // the same call goes through.
  board.outHeight = 486;
  EXPECT_EQ(jpeg_->Show(board.Unknown(), VntPlayShowB), E_INVALIDARG);
  board.outHeight = 576;
  ASSERT_EQ(jpeg_->Show(board.Unknown(), VntPlayShowA), E_FAIL);  // bank A is never written
  ASSERT_EQ(jpeg_->Show(board.Unknown(), VntPlayShowB), S_OK);
  EXPECT_EQ(board.calls.back().slot, 9);
  EXPECT_EQ(board.calls.back().w, 720);
  board.windowMask = 2;
  // The four values are x, y, width and height. The next Show must pass on 16 and 8 as its
  // position.
  board.scale[0] = 16, board.scale[1] = 8, board.scale[2] = 720, board.scale[3] = 576;
  ASSERT_EQ(jpeg_->Show(board.Unknown(), static_cast<VntPlayShowType>(VntPlayShowB | VntPlayShowAlpha)), S_OK);
  // This refers to an element of board.calls, so no further Show may come before the checks below:
  // a new call could move the elements.
  const BankCall& c = board.calls.back();
  EXPECT_EQ(c.slot, 10);
  EXPECT_EQ(c.x, 16);
  EXPECT_EQ(c.y, 8);
  const auto frame = Frame();
  BoardJpegFrame v;
  ASSERT_TRUE(boardjpeg::ParseFrame(frame.data(), frame.size(), v));
  // Each field goes to the board as its own block: field2 is the second colour record and alpha1
  // the first alpha record.
  EXPECT_EQ(c.field2.size(), v.colour[1]->size);
  EXPECT_EQ(c.alpha1.size(), v.alpha[0]->size);  // with the first 1024 bytes
}

TEST_F(JPEGImageTest, PutImageDataToFifoAlignsAlphaBlocks) {
  ASSERT_EQ(SetPicture(VntPlayYCrCbAlpha, 64, 32), S_OK);
  ASSERT_EQ(jpeg_->CompressFromImage(img_.get(), 1000), S_OK);
  const auto frame = Frame();
  BoardJpegFrame v;
  ASSERT_TRUE(boardjpeg::ParseFrame(frame.data(), frame.size(), v));
  // The number of bytes needed is asked for first; an offer of total - 1 is then refused and total
  // itself accepted.
  LONG total = 0;
  ASSERT_EQ(jdata_->GetBufferSize(VntPlayRLEAlpha, &total), S_OK);
  FakeFifo fifo;
  FifoMemory mem(1 << 16, 1024 + 300);  // 300 bytes past a 1024-byte boundary
  fifo.base = mem.start;
  EXPECT_EQ(jdata_->PutImageDataToFifo(VntPlayRLEAlpha, fifo.Unknown(), 5, mem.start, total - 1), E_INVALIDARG);
  ASSERT_EQ(jdata_->PutImageDataToFifo(VntPlayRLEAlpha, fifo.Unknown(), 5, mem.start, total), S_OK);
  ASSERT_GE(fifo.blocks.size(), 3u);
  EXPECT_EQ(fifo.blocks[0].kind, VntKindFiller);
  // The memory starts 300 bytes past a 1024-byte boundary, so a filler of 1024 - 300 = 724 bytes
  // brings the first alpha block to the next one.
  EXPECT_EQ(fifo.blocks[0].size, 724);
  EXPECT_EQ(fifo.blocks[1].kind, VntKindRleAlpha);
  // The first 1024 bytes of the record are left out for the FIFO, unlike in Show, so the block is
  // that much shorter and its data begins at byte 1024 of the record.
  EXPECT_EQ(fifo.blocks[1].size, static_cast<LONG>(v.alpha[0]->size - 1024));
  EXPECT_EQ(fifo.blocks[1].offset, 724);
  EXPECT_EQ(0, std::memcmp(fifo.blocks[1].data.data(), v.alpha[0]->data + 1024, fifo.blocks[1].data.size()));
  EXPECT_EQ(fifo.blocks.back().field, 1);
  // What counts is the address in memory and not the offset: 300 + 724 = 1024 is on a boundary,
  // though 724 alone is not.
  for (const auto& b : fifo.blocks)
    if (b.kind == VntKindRleAlpha) {
      EXPECT_EQ((reinterpret_cast<std::uintptr_t>(mem.start) + b.offset) % 1024, 0u);
    }

  // Emptied so that the indexes below count only the blocks of the second transfer.
  fifo.blocks.clear();
  LONG all = 0;
  ASSERT_EQ(jdata_->GetBufferSize(VntPlayCompressed, &all), S_OK);
  ASSERT_EQ(jdata_->PutImageDataToFifo(VntPlayJPEG, fifo.Unknown(), 5, mem.start, all), S_OK);
  // Colour needs no alignment: from the same uneven start there are just two blocks, one per
  // field, and no filler.
  ASSERT_EQ(fifo.blocks.size(), 2u);
  EXPECT_EQ(fifo.blocks[0].kind, VntKindJpegField);
  EXPECT_EQ(fifo.blocks[1].field, 1);
  EXPECT_EQ(fifo.blocks[1].size, static_cast<LONG>(v.colour[1]->size));
  EXPECT_EQ(jdata_->PutImageDataToFifo(VntPlayJPEG, nullptr, 5, mem.start, all), E_POINTER);
}

// Loads 300 randomly damaged copies of a good file and decompresses those that still load. A
// refusal at either step is fine as long as the result is one of the expected codes.
TEST_F(JPEGImageTest, DamagedFilesAreRefusedCleanly) {
  ASSERT_EQ(SetPicture(VntPlayYCrCbAlpha, 32, 32), S_OK);
  ASSERT_EQ(jpeg_->CompressFromImage(img_.get(), 1000), S_OK);
  ASSERT_EQ(jpeg_->SaveToFile(Bstr(File("good.bmp"))), S_OK);
  const auto good = vantor::testing::ReadBytes(File("good.bmp"));
  Ref<IVntPlayYCrCbImage> out;
  ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, out), S_OK);
  // A fixed seed, so each run damages the files in the same way.
  std::mt19937 rng(21);
  int loaded = 0;
  for (int n = 0; n < 300; ++n) {
    auto f = good;
    for (int e = 0, edits = 1 + static_cast<int>(rng() % 6); e < edits; ++e) {
      // Half the edits hit the headers, half anywhere.
      const std::size_t at = rng() % 2 ? rng() % 80 : rng() % f.size();
      // The first 80 bytes are the 54 of the BMP header and the first 26 of the frame, where its
      // magic and first record header lie.
      f[at] = static_cast<std::uint8_t>(rng());
    }
    // About one file in four is also cut, possibly down to nothing. This follows the edits, which
    // need bytes to write to.
    if (rng() % 4 == 0) f.resize(rng() % f.size());
    ASSERT_TRUE(vantor::testing::WriteBytes(File("f.bmp"), f));
    // A failed load keeps the object's former frame, so going on here would only decompress that
    // one again.
    if (jpeg_->LoadFromFile(Bstr(File("f.bmp"))) != S_OK) continue;
    ++loaded;
    const HRESULT hr = jpeg_->DecompressToImage(out.get());
    EXPECT_TRUE(hr == S_OK || hr == E_UNEXPECTED || hr == kWrongForm || hr == E_INVALIDARG) << std::hex << hr;
  }
  // Some damaged files must get past the loader, or DecompressToImage would not have been tried at
  // all.
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vnt::pictures::test
