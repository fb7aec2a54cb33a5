// The board capture frame: its layout read and written, and hostile sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/capture/board_capture_frame.h"

namespace vntd {
namespace {

// Builds a frame with chosen sizes, whether or not they fit the buffer. The 0xEE filler stands for
// header words and field data. bytes must be at least 24, as the size words are written without a
// check.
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
  std::vector<std::uint8_t> out(BoardCaptureFrameBytes(5, 3));
  // 28 header bytes + 5 + 3.
  ASSERT_EQ(out.size(), 36u);
  ASSERT_EQ(WriteBoardCaptureFrame(out.data(), out.size(), f0.data(), 5, f1.data(), 3, words), 36u);
  EXPECT_EQ(std::memcmp(out.data(), "VNTD", 4), 0);
  // The low byte of 0x11223344 comes first, which shows the little-endian order; byte 24 checks
  // the same for word24.
  EXPECT_EQ(out[4], 0x44);
  EXPECT_EQ(out[16], 5);
  EXPECT_EQ(out[20], 3);
  EXPECT_EQ(out[24], 0xBE);
  EXPECT_EQ(out[28], 1);
  // Field 1 starts straight after field 0, at 28 + 5 = 33, with no padding to an even address.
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

// A 178-byte buffer leaves 150 after the header, so 100 + 50 just fits and 100 + 51 does not. The
// wrapping case would pass a check done in 32 bits, where its sum is 1. The 27-byte case has the
// right magic and is refused for its length alone.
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
    // Callers may rely on a refused frame giving no pointer into the buffer.
    if (!c.ok) {
      EXPECT_EQ(fields.data[0], nullptr) << c.what;
    }
  }
  auto f = Frame(0, 0, 28);
  // Turns the magic into VNT1, that of the container CaptureFrameFromVntt takes, so a container is
  // not mistaken for a capture frame.
  f[3] = '1';
  BoardCaptureFields fields;
  EXPECT_FALSE(ReadBoardCaptureFrame(f.data(), f.size(), fields)) << "another magic";
  EXPECT_FALSE(ReadBoardCaptureFrame(nullptr, 28, fields));
}

}  // namespace
}  // namespace vntd
