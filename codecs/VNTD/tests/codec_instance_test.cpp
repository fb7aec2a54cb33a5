// The codec instance: its state block, its info, the format queries and the
// field-order shift around the engines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/VNTD/tests/test_formats.h"
#include "codecs/VNTD/vntd_codec.h"
#include "codecs/common/cpu_class.h"
#include "codecs/common/cpu_features.h"

namespace {

using namespace vntd;

using test::Header;

// Null or short blocks have fixed meanings here: GetState with null returns the 12 bytes needed, a
// short block returns 0, and SetState with null restores the defaults.
TEST(VntdCodecInstance, StateInfoAndQuality) {
  BoardFormatCodec codec;
  EXPECT_EQ(codec.GetState(nullptr, 0), 12);
  std::uint8_t block[12];
  EXPECT_EQ(codec.GetState(block, 11), 0);
  ASSERT_EQ(codec.GetState(block, 12), 12);
  EXPECT_EQ(std::memcmp(block, "VNTT", 4), 0);
  // 'vntt' is accepted; a short block changes nothing.
  BoardFormatCodecState lower{MAKEFOURCC('v', 'n', 't', 't'), 5000, 0, 1, 0, 1};
  // Eleven bytes are refused whole: the quality stays at its default 8000 and not the 5000 in the
  // block.
  EXPECT_EQ(codec.SetState(&lower, 11), 0);
  EXPECT_EQ(codec.State().quality, 8000u);
  EXPECT_EQ(codec.SetState(&lower, 12), 12);
  EXPECT_EQ(codec.State().quality, 5000u);
  EXPECT_EQ(codec.State().ChangeFieldsOrder, 1);
  BoardFormatCodecState other = lower;
  other.fourCC = MAKEFOURCC('K', 'V', 'M', 'J');
  // A foreign fourCC is refused even though the rest of the block is valid.
  EXPECT_EQ(codec.SetState(&other, 12), 0);
  // The reset is visible because the quality was 5000 until now.
  EXPECT_EQ(codec.SetState(nullptr, 0), 12);
  EXPECT_EQ(codec.State().quality, 8000u);
  EXPECT_EQ(codec.State().FastDCT, 1);

  ICINFO info{};
  // 568 is the size of ICINFO: six 32-bit words (24) and 272 wide characters (544).
  EXPECT_EQ(codec.GetInfo(nullptr, 0), 568);
  EXPECT_EQ(codec.GetInfo(&info, 567), 0);
  // dwVersionICM is filled in beforehand to show that GetInfo leaves it alone.
  info.dwVersionICM = 0x1234;
  ASSERT_EQ(codec.GetInfo(&info, 568), 568);
  EXPECT_EQ(info.dwVersionICM, 0x1234u);
  EXPECT_EQ(info.dwVersion, 0x104u);
  // The board flag is shared by the process and read at each GetInfo call; it adds 0x10 to the
  // flags. It is set back to false below so that later tests start without a board.
  VntdBoardPresent() = false;
  codec.GetInfo(&info, 568);
  EXPECT_EQ(info.dwFlags, 1u);
  VntdBoardPresent() = true;
  codec.GetInfo(&info, 568);
  EXPECT_EQ(info.dwFlags, 0x11u);
  VntdBoardPresent() = false;
  EXPECT_EQ(info.szName[0], 'V');

  DWORD q = 0;
  // A null pointer is accepted and still returns ICERR_OK.
  EXPECT_EQ(BoardFormatCodec::GetDefaultQuality(nullptr), ICERR_OK);
  BoardFormatCodec::GetDefaultQuality(&q);
  EXPECT_EQ(q, 8000u);
}

// The bit count has to fit the format: 24 or 32 for RGB, 24 for Y16A, 16 for UYVY. A height of
// 568, not a multiple of 16, is refused, while a negative height passes.
TEST(VntdCodecInstance, FormatQueries) {
  BoardFormatCodec codec;
  struct Case {
    BITMAPINFOHEADER in;
    LRESULT compress;
  } inputs[] = {
      {Header(720, 576, BI_RGB, 24), ICERR_OK},         {Header(720, 576, BI_RGB, 32), ICERR_OK},
      {Header(720, 568, BI_RGB, 24), ICERR_BADFORMAT},  {Header(720, -576, BI_RGB, 24), ICERR_OK},
      {Header(720, 576, kFourCCY16A, 16), ICERR_BADFORMAT}, {Header(720, 576, kFourCCY16A, 24), ICERR_OK},
      {Header(720, 576, kFourCCUyvy, 24), ICERR_BADFORMAT}, {Header(720, 576, kFourCCUyvy, 16), ICERR_OK},
      {Header(720, 576, BI_RGB, 16), ICERR_BADFORMAT},
  };
  for (const Case& c : inputs) {
    EXPECT_EQ(codec.CompressQuery(&c.in, nullptr), c.compress) << c.in.biCompression << " " << c.in.biHeight;
  }
  const BITMAPINFOHEADER in = Header(720, 576, BI_RGB, 24);
  BITMAPINFOHEADER out{};
  ASSERT_EQ(codec.CompressGetFormat(&in, &out), ICERR_OK);
  EXPECT_EQ(out.biCompression, kFourCCVntt);
  EXPECT_EQ(out.biBitCount, 32);
  // Twice the size of the 24-bit picture, 2,488,320 bytes here; callers size the output buffer
  // from it, as the round trip below does.
  EXPECT_EQ(out.biSizeImage, 2u * 720 * 576 * 3);
  EXPECT_EQ(codec.CompressQuery(&in, &out), ICERR_OK);
  BITMAPINFOHEADER lower = out;
  lower.biCompression = MAKEFOURCC('v', 'n', 't', 't');
  EXPECT_EQ(codec.CompressQuery(&in, &lower), ICERR_OK);
  EXPECT_EQ(codec.DecompressQuery(&lower, nullptr), ICERR_OK);
  BITMAPINFOHEADER rgb{};
  ASSERT_EQ(codec.DecompressGetFormat(&out, &rgb), ICERR_OK);
  EXPECT_EQ(rgb.biCompression, BI_RGB);
  EXPECT_EQ(rgb.biBitCount, 32);
  EXPECT_EQ(codec.DecompressQuery(&out, &rgb), ICERR_OK);
  rgb.biBitCount = 24;
  EXPECT_EQ(codec.DecompressQuery(&out, &rgb), ICERR_BADFORMAT) << "no 24-bit output";
  BITMAPINFOHEADER y16a = Header(720, 576, kFourCCY16A, 24);
  EXPECT_EQ(codec.DecompressQuery(&out, &y16a), ICERR_OK);
  // The output must keep the compressed frame's width; 704 for 720 is refused, not scaled.
  y16a.biWidth = 704;
  EXPECT_EQ(codec.DecompressQuery(&out, &y16a), ICERR_BADFORMAT);
  // DecompressQuery accepts a missing output format, but DecompressBegin needs one. As it fails,
  // no engine exists and Decompress returns an error even for a null request.
  EXPECT_EQ(codec.DecompressBegin(&out, nullptr), ICERR_BADFORMAT);
  EXPECT_EQ(codec.Decompress(nullptr), ICERR_ERROR) << "no engine";
}

// With ChangeFieldsOrder the compressed fields trade places, and the
// decompressor puts them back: the round trip is the plain one.
TEST(VntdCodecInstance, FieldOrderShiftRoundTrips) {
  const int w = 32, h = 32;
  BITMAPINFOHEADER in = Header(w, h, kFourCCYuy2, 16);
  std::vector<std::uint8_t> pixels(w * h * 2);
  // Each line has one value of its own, from 40 to 40 + 5 x 31 = 195, so no byte wraps and a
  // misplaced line can be told by its value.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 2 * w; ++x) pixels[y * 2 * w + x] = static_cast<std::uint8_t>(40 + 5 * y);
  std::vector<std::uint8_t> shifted(pixels.size()), back(pixels.size());
  ShiftFieldOrder(shifted.data(), pixels.data(), 2 * w, h, false, false);
  EXPECT_EQ(shifted[0], 45) << "line 1 moves up";
  EXPECT_EQ(shifted[(h - 1) * 2 * w], 40) << "line 0 wraps to the bottom";
  // The last argument selects the inverse shift; the one before it selects another variant, which
  // is checked below only by its round trip.
  ShiftFieldOrder(back.data(), shifted.data(), 2 * w, h, false, true);
  EXPECT_EQ(back, pixels);
  ShiftFieldOrder(shifted.data(), pixels.data(), 2 * w, h, true, false);
  ShiftFieldOrder(back.data(), shifted.data(), 2 * w, h, true, true);
  EXPECT_EQ(back, pixels);

  for (BYTE change : {0, 1}) {
    BoardFormatCodec codec;
    codec.SetEngineOptions({kCpuSse2, kFeaturesSse2, 2});
    // Starting from the current state keeps the fourCC valid, without which SetState would refuse
    // the block.
    BoardFormatCodecState state = codec.State();
    state.ChangeFieldsOrder = change;
    state.quality = 10000;
    ASSERT_EQ(codec.SetState(&state, 12), 12);
    BITMAPINFOHEADER out{};
    ASSERT_EQ(codec.CompressGetFormat(&in, &out), ICERR_OK);
    ASSERT_EQ(codec.CompressBegin(&in, &out), ICERR_OK);
    std::vector<std::uint8_t> frame(out.biSizeImage);
    ICCOMPRESS c{};
    c.lpbiInput = &in, c.lpInput = pixels.data(), c.lpbiOutput = &out, c.lpOutput = frame.data(), c.dwQuality = 10000;
    ASSERT_EQ(codec.Compress(&c), ICERR_OK);
    BITMAPINFOHEADER yuv = in;
    // The same instance decompresses, so both directions see the same ChangeFieldsOrder.
    ASSERT_EQ(codec.DecompressBegin(&out, &yuv), ICERR_OK);
    std::vector<std::uint8_t> picture(pixels.size());
    ICDECOMPRESS d{};
    d.lpbiInput = &out, d.lpInput = frame.data(), d.lpbiOutput = &yuv, d.lpOutput = picture.data();
    ASSERT_EQ(codec.Decompress(&d), ICERR_OK);
    // Neighbouring lines differ by 5, so a tolerance of 2 absorbs coding loss but still catches a
    // picture left one line out of place.
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_NEAR(picture[i], pixels[i], 2) << "change " << int(change) << " byte " << i;
  }
}

}  // namespace
