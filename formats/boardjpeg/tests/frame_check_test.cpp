// What a reader asks of a frame in the board's formats before it sends it:
// whole, or what is wrong with it in words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/boardjpeg/alpha_field.h"
#include "formats/boardjpeg/colour_field.h"
#include "formats/boardjpeg/frame_check.h"
#include "formats/capture/board_capture_frame.h"

namespace vnt::boardjpeg {
namespace {

constexpr int kWidth = 64, kLines = 16;  // a 64 x 32 picture's field

std::vector<std::uint8_t> Field(int quality) {
  std::vector<std::uint8_t> lines(2 * kWidth * kLines);
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<std::uint8_t>(30 + (i * 7) % 190);
  std::vector<std::uint8_t> record(8192);
  record.resize(EncodeColourField({lines.data(), 2 * kWidth, kWidth, kLines}, quality, record.data(),
                                                  record.size()));
  return record;
}

std::vector<std::uint8_t> Capture(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second) {
  std::vector<std::uint8_t> frame(vntd::BoardCaptureFrameBytes(static_cast<std::uint32_t>(first.size()),
                                                               static_cast<std::uint32_t>(second.size())));
  vntd::WriteBoardCaptureFrame(frame.data(), frame.size(), first.data(), static_cast<std::uint32_t>(first.size()),
                               second.data(), static_cast<std::uint32_t>(second.size()));
  return frame;
}

// "VNT1" with records {tag, data}.
std::vector<std::uint8_t> Records(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& records) {
  std::vector<std::uint8_t> frame = {'V', 'N', 'T', '1'};
  for (const auto& [tag, data] : records) {
    const std::uint32_t head[2] = {tag, static_cast<std::uint32_t>(data.size())};
    frame.insert(frame.end(), reinterpret_cast<const std::uint8_t*>(head), reinterpret_cast<const std::uint8_t*>(head) + 8);
    frame.insert(frame.end(), data.begin(), data.end());
  }
  return frame;
}

// What a reader sends of the frames.
enum Sends { kColour = 1, kKey = 2, kNeither = 0 };

std::string Fault(const std::vector<std::uint8_t>& frame, int sends = kColour | kKey, long width = kWidth,
                  long height = 2 * kLines) {
  FrameCheck check((sends & kColour) != 0, (sends & kKey) != 0, width, height);
  return check.Fault(frame.data(), frame.size());
}

TEST(FrameCheck, WholeFramesPassAndEachFaultIsSaid) {
  const auto first = Field(3000), second = Field(6000);
  std::vector<std::uint8_t> key(kWidth * kLines, 255), alpha;
  EncodeAlphaField(key.data(), kWidth, kWidth, kLines, alpha);
  EXPECT_EQ(Fault(Capture(first, second)), "");
  EXPECT_EQ(Fault(Records({{1, first}, {0x80000001u, second}, {10, alpha}, {0x8000000Au, alpha}})), "");
  // Kinds the fill does not send are not its concern.
  EXPECT_EQ(Fault(Capture(first, {}), kNeither), "");

  auto damaged = second;
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 40; ++i) damaged[i] ^= 0xFF;
  auto cut = Capture(first, second);
  cut.resize(cut.size() - 1);
  auto shortKey = alpha;
  shortKey.resize(alpha.size() - 4);
  const struct {
    std::vector<std::uint8_t> frame;
    std::string fault;
  } cases[] = {
      {{'R', 'I', 'F', 'F', 0, 0}, "it is no board frame: it begins neither with VNT1 nor with VNTD"},
      {{'V', 'N', 'T', 'D', 0, 0}, "it ends inside its header, after 6 bytes"},
      {cut, "its fields (" + std::to_string(first.size()) + " bytes and " + std::to_string(second.size()) +
                " bytes) run past its end, after " + std::to_string(cut.size()) + " bytes"},
      {Capture(first, {}), "it holds no second field: a 64x32 picture needs both"},
      {Capture({}, second), "it holds no first field: a 64x32 picture needs both"},
      {Capture(first, damaged), "its second field is damaged at macroblock "},
      {Capture(std::vector<std::uint8_t>(100, 1), second), "its first field is too short to hold its quantiser tables"},
      {Records({{1, first}, {0x80000001u, std::vector<std::uint8_t>(second.begin(), second.begin() + 300)}}),
       "its second field ends at macroblock 0 of its 8 (a 64x16 field)"},
      {Records({{0x80000001u, first}, {10, shortKey}}), "its first key field does not decode to a 64x16 field"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fault(c.frame).substr(0, c.fault.size()), c.fault);
  // A record running past the frame's end.
  auto overlong = Records({{1, first}});
  const std::uint32_t length = 100000;
  std::memcpy(overlong.data() + 8, &length, 4);
  EXPECT_EQ(Fault(overlong), "its record at byte 4 (100000 bytes) runs past its end, after " +
                                 std::to_string(overlong.size()) + " bytes");
  // Fields of another picture size than the movie's.
  EXPECT_EQ(Fault(Capture(first, second), kColour, kWidth, 4 * kLines),
            "its first field ends at macroblock 8 of its 16 (a 64x32 field)");
  EXPECT_EQ(Fault(Capture(first, second), kColour, kWidth - 16, 2 * kLines),
            "its first field goes on after the 6 macroblocks of a 48x16 field");
}

// A file's header may give any picture size: one no board shows is said
// before anything is decoded or allocated for it, whichever fields a frame
// holds (a 2^30 x 2^30 header once overflowed the macroblock count to 0, and
// asked for an exabyte to check a key field).
TEST(FrameCheck, AHugeHeaderSizeIsRefusedBeforeAnythingIsAllocated) {
  const auto first = Field(3000), second = Field(6000);
  std::vector<std::uint8_t> key(kWidth * kLines, 255), alpha;
  EncodeAlphaField(key.data(), kWidth, kWidth, kLines, alpha);
  const long huge = 1L << 30;
  const std::string said = "its pictures are 1073741824x1073741824, larger than any the board shows";
  for (const auto& frame : {Records({{1, first}, {0x80000001u, second}}), Records({{10, alpha}, {0x8000000Au, alpha}}),
                            Capture(first, second)}) {
    EXPECT_EQ(Fault(frame, kColour | kKey, huge, huge), said);
    EXPECT_EQ(Fault(frame, kKey, huge, huge), said);
  }
  // Sizes a field holds, checked in whole: a key record too short for its
  // lines is said without decoding it into a field of that size.
  EXPECT_EQ(Fault(Records({{10, alpha}}), kKey, 8192, 8192), "its first key field does not decode to a 8192x4096 field");
  EXPECT_EQ(Fault(Records({{1, first}}), kColour, 8192, 8192),
            "its first field ends at macroblock 8 of its 262144 (a 8192x4096 field)");
}

TEST(FrameCheck, OnlyWholeMacroblocksOfBoardJpegAreShown) {
  EXPECT_EQ(FrameCheck(true, false, 720, 576).SizeFault(), "");
  EXPECT_EQ(FrameCheck(false, true, 176, 144).SizeFault(), "");
  EXPECT_EQ(FrameCheck(false, false, 360, 288).SizeFault(), "");  // uncompressed fields take any width
  for (const auto& [w, h] : {std::pair{360, 288}, {720, 280}, {0, 576}})
    EXPECT_EQ(FrameCheck(true, false, w, h).SizeFault(),
              "its pictures are " + std::to_string(w) + "x" + std::to_string(h) +
                  ", and the board shows board JPEG pictures only in whole macroblocks: width and height multiples "
                  "of 16");
}

}  // namespace
}  // namespace vnt::boardjpeg
