// The board capture frame: its layout read and written, hostile sizes, and
// a capture frame made from a compressed VNTT frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/VNTD/capture/board_capture_frame.h"
#include "codecs/VNTD/tests/test_formats.h"

namespace vntd {
namespace {

// Builds a header whose size words are independent of the buffer's real length, so a test can make
// them lie. The sizes go in little-endian at 16 and 20; everything else after the magic stays
// 0xEE, so the other header words hold junk. It writes up to byte 23 unchecked, so bytes must be
// at least 24.
std::vector<std::uint8_t> Frame(std::uint32_t size0, std::uint32_t size1, std::size_t bytes) {
  std::vector<std::uint8_t> f(bytes, 0xEE);
  std::memcpy(f.data(), "VNTD", 4);
  for (int i = 0; i < 4; ++i) {
    f[16 + i] = static_cast<std::uint8_t>(size0 >> (8 * i));
    f[20 + i] = static_cast<std::uint8_t>(size1 >> (8 * i));
  }
  return f;
}

TEST(BoardCaptureFrame, WrittenFrameReadsBackWithItsHeaderWords) {
  const std::vector<std::uint8_t> f0 = {1, 2, 3, 4, 5}, f1 = {9, 8, 7};
  CaptureFrameHeaderWords words;
  words.words[0] = 0x11223344;
  words.words[2] = 7;
  words.word24 = 0xCAFEBABE;
  // The header takes 28 bytes and the fields follow it without padding: 28 + 5 + 3 = 36.
  std::vector<std::uint8_t> out(BoardCaptureFrameBytes(5, 3));
  ASSERT_EQ(out.size(), 36u);
  ASSERT_EQ(WriteBoardCaptureFrame(out.data(), out.size(), f0.data(), 5, f1.data(), 3, words), 36u);
  EXPECT_EQ(std::memcmp(out.data(), "VNTD", 4), 0);
  // Words are stored low byte first: 0x11223344 puts 0x44 at offset 4, and word24 puts 0xBE at
  // offset 24.
  EXPECT_EQ(out[4], 0x44);
  EXPECT_EQ(out[16], 5);
  EXPECT_EQ(out[20], 3);
  EXPECT_EQ(out[24], 0xBE);
  EXPECT_EQ(out[28], 1);
  // Field 1 starts where field 0 ends, 28 + 5 = 33; no offset is stored, so a reader must derive
  // it from size 0.
  EXPECT_EQ(out[33], 9);
  BoardCaptureFields fields;
  ASSERT_TRUE(ReadBoardCaptureFrame(out.data(), out.size(), fields));
  EXPECT_EQ(std::vector<std::uint8_t>(fields.data[0], fields.data[0] + fields.size[0]), f0);
  EXPECT_EQ(std::vector<std::uint8_t>(fields.data[1], fields.data[1] + fields.size[1]), f1);
  // One byte short: nothing written.
  std::vector<std::uint8_t> small(35, 0);
  EXPECT_EQ(WriteBoardCaptureFrame(small.data(), small.size(), f0.data(), 5, f1.data(), 3), 0u);
  EXPECT_EQ(small, std::vector<std::uint8_t>(35, 0));
}

// The exact case is 28 + 100 + 50 = 178. In the wrapping case 0xFFFFFFFF + 2 is 1 in 32 bits, so a
// 32-bit sum would make the frame look 29 bytes long and let it through.
TEST(BoardCaptureFrame, SizesAreCheckedAgainstTheBuffer) {
  struct Case {
    const char* what;
    std::uint32_t size0, size1;
    std::size_t bytes;
    bool ok;
  } cases[] = {
      {"exact", 100, 50, 178, true},
      {"empty field 1", 100, 0, 128, true},
      {"both empty", 0, 0, 28, true},
      {"field 1 one byte past", 100, 51, 178, false},
      {"field 0 past", 200, 0, 178, false},
      {"sizes wrapping 32 bits", 0xFFFFFFFFu, 2, 178, false},
      {"short header", 0, 0, 27, false},
  };
  for (const auto& c : cases) {
    auto f = Frame(c.size0, c.size1, c.bytes);
    BoardCaptureFields fields;
    EXPECT_EQ(ReadBoardCaptureFrame(f.data(), f.size(), fields), c.ok) << c.what;
    if (!c.ok) {
      // A refused frame must leave no field pointer for the caller to follow.
      EXPECT_EQ(fields.data[0], nullptr) << c.what;
    }
  }
  auto f = Frame(0, 0, 28);
  // With both sizes zero these 28 bytes are otherwise the accepted "both empty" frame, so only the
  // changed magic can cause the refusal.
  f[3] = '1';
  BoardCaptureFields fields;
  EXPECT_FALSE(ReadBoardCaptureFrame(f.data(), f.size(), fields)) << "another magic";
  EXPECT_FALSE(ReadBoardCaptureFrame(nullptr, 28, fields));
}

TEST(BoardCaptureFrame, MadeFromAVnttFrameHoldsItsColourFields) {
  const int w = 64, h = 32;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w) * h * 4);
  // A row is 64 x 4 = 256 bytes, so i / 256 is the row number: row y starts with the value y, and
  // the two fields get different content.
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  const std::vector<std::uint8_t> vntt = test::CompressRgb32(w, h, bits);
  ASSERT_FALSE(vntt.empty());

  std::vector<VntdDecompressorRGBT::Record> records;
  ASSERT_TRUE(WalkVnttRecords(vntt.data(), vntt.size(), records));
  ASSERT_EQ(records.size(), 4u) << "colour and alpha of each field";
  std::vector<std::uint8_t> capture;
  ASSERT_TRUE(CaptureFrameFromVntt(vntt.data(), vntt.size(), capture));
  BoardCaptureFields fields;
  ASSERT_TRUE(ReadBoardCaptureFrame(capture.data(), capture.size(), fields));
  for (const auto& r : records) {
    // The top bit of a tag is the field number and the low 31 bits are the kind; alpha records are
    // passed over.
    if ((r.tag & 0x7FFFFFFF) != kKindColour) continue;
    const int f = r.tag >> 31;
    EXPECT_EQ(std::vector<std::uint8_t>(fields.data[f], fields.data[f] + fields.size[f]),
              std::vector<std::uint8_t>(r.data, r.data + r.size))
        << "field " << f;
  }
  // The total leaves no space for alpha: header and two colour fields only.
  EXPECT_EQ(capture.size(), 28 + fields.size[0] + fields.size[1]);

  // A record running past the container, or a field without colour, gives no frame.
  std::vector<std::uint8_t> cut(vntt.begin(), vntt.end() - 1);
  EXPECT_FALSE(CaptureFrameFromVntt(cut.data(), cut.size(), capture));
  // capture still held the good frame from above, so a failure has to empty it, not just return
  // false.
  EXPECT_TRUE(capture.empty());
  // Four container bytes, then eight bytes ahead of the first record's data. Cutting there leaves
  // one whole record, so at least one field has no colour.
  const std::size_t firstRecordEnd = 4 + 8 + records[0].size;
  std::vector<std::uint8_t> oneField(vntt.begin(), vntt.begin() + static_cast<long>(firstRecordEnd));
  EXPECT_FALSE(CaptureFrameFromVntt(oneField.data(), oneField.size(), capture));
}

}  // namespace
}  // namespace vntd
