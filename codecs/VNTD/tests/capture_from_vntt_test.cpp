// A board capture frame made from the VNTT frames vntd compresses: it holds
// their colour fields unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/VNTD/tests/test_formats.h"
#include "formats/capture/board_capture_frame.h"

namespace vntd {
namespace {

// Takes the colour records straight from the compressed container and compares them byte for byte
// with what the capture frame gives back, so any recoding or reordering of the fields would show.
TEST(BoardCaptureFrame, MadeFromAVnttFrameHoldsItsColourFields) {
  const int w = 64, h = 32;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  const std::vector<std::uint8_t> vntt = test::CompressRgb32(w, h, bits);
  ASSERT_FALSE(vntt.empty());

  std::vector<VntdDecompressorRGBT::Record> records;
  ASSERT_TRUE(WalkVnttRecords(vntt.data(), vntt.size(), records));
  // Colour and alpha for two fields; fewer records would let the loop below pass without comparing
  // both fields.
  ASSERT_EQ(records.size(), 4u) << "colour and alpha of each field";
  std::vector<std::uint8_t> capture;
  ASSERT_TRUE(CaptureFrameFromVntt(vntt.data(), vntt.size(), capture));
  BoardCaptureFields fields;
  ASSERT_TRUE(ReadBoardCaptureFrame(capture.data(), capture.size(), fields));
  for (const auto& r : records) {
    // Bit 31 of the tag is masked off before the kind is compared, since it carries the field
    // number used as the index below.
    if ((r.tag & 0x7FFFFFFF) != VntKindJpegField) continue;
    const int f = r.tag >> 31;
    EXPECT_EQ(std::vector<std::uint8_t>(fields.data[f], fields.data[f] + fields.size[f]),
              std::vector<std::uint8_t>(r.data, r.data + r.size))
        << "field " << f;
  }
  EXPECT_EQ(capture.size(), 28 + fields.size[0] + fields.size[1]);

  // A record running past the container, or a field without colour, gives no frame.
  std::vector<std::uint8_t> cut(vntt.begin(), vntt.end() - 1);
  // Losing the last byte makes only the final record overrun, yet the whole frame is refused and
  // the earlier result cleared.
  EXPECT_FALSE(CaptureFrameFromVntt(cut.data(), cut.size(), capture));
  EXPECT_TRUE(capture.empty());
  // The first record ends at 4 + 8 + its data size.
  const std::size_t firstRecordEnd = 4 + 8 + records[0].size;
  std::vector<std::uint8_t> oneField(vntt.begin(), vntt.begin() + static_cast<long>(firstRecordEnd));
  EXPECT_FALSE(CaptureFrameFromVntt(oneField.data(), oneField.size(), capture));
}

}  // namespace
}  // namespace vntd
