// DrawDib hands frames to the installed sink and refuses bad formats.
#include <gtest/gtest.h>

#include <vector>

#include "platform/vfw/drawdib.h"

namespace {

TEST(VfwDrawDib, FramesReachTheSinkAndBadFormatsAreRefused) {
  std::vector<vantor::vfw::DrawDibFrame> seen;
  vantor::vfw::SetDrawDibSink([&](const vantor::vfw::DrawDibFrame& f) { seen.push_back(f); });
  HDRAWDIB dd = DrawDibOpen();
  ASSERT_NE(dd, nullptr);
  BITMAPINFOHEADER b{};
  b.biSize = sizeof b;
  b.biWidth = 5;
  b.biHeight = -3;  // top-down
  b.biPlanes = 1;
  b.biBitCount = 24;
  // Five 24-bit pixels take 15 bytes, padded to a 16-byte row, so three rows need 48 bytes, the
  // figure the sink must report.
  std::vector<BYTE> bits(16 * 3);
  ASSERT_TRUE(DrawDibBegin(dd, nullptr, 10, 6, &b, 5, 3, 0));
  ASSERT_TRUE(DrawDibDraw(dd, nullptr, 0, 0, 10, 6, &b, bits.data(), 0, 0, 5, 3, 0));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].bytes, 48u) << "rows padded to 4 bytes";
  EXPECT_EQ(seen[0].dxDst, 10);
  EXPECT_EQ(seen[0].bits, bits.data());

  // DDF_DONTDRAW makes the call succeed without reaching the sink, so the count must stay at 1.
  EXPECT_TRUE(DrawDibDraw(dd, nullptr, 0, 0, 10, 6, &b, bits.data(), 0, 0, 5, 3, DDF_DONTDRAW));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(DrawDibDraw(dd, nullptr, 0, 0, 10, 6, nullptr, bits.data(), 0, 0, 5, 3, 0));
  EXPECT_FALSE(DrawDibDraw(dd, nullptr, 0, 0, 10, 6, &b, nullptr, 0, 0, 5, 3, 0));
  BITMAPINFOHEADER huge = b;
  // A row of 2^30 pixels at 3 bytes each is already about 3 GiB, and three rows overflow 32 bits,
  // so the size must be refused rather than wrapped.
  huge.biWidth = 1 << 30;
  EXPECT_FALSE(DrawDibDraw(dd, nullptr, 0, 0, 10, 6, &huge, bits.data(), 0, 0, 5, 3, 0));
  EXPECT_TRUE(DrawDibEnd(dd));
  EXPECT_TRUE(DrawDibClose(dd));
  // A closed handle is dead for closing again and for drawing alike.
  EXPECT_FALSE(DrawDibClose(dd));
  EXPECT_FALSE(DrawDibDraw(dd, nullptr, 0, 0, 10, 6, &b, bits.data(), 0, 0, 5, 3, 0));

  // The sink lambda holds seen by reference, so it is removed before seen goes out of scope.
  vantor::vfw::SetDrawDibSink(nullptr);
  HDRAWDIB quiet = DrawDibOpen();
  EXPECT_TRUE(DrawDibDraw(quiet, nullptr, 0, 0, 10, 6, &b, bits.data(), 0, 0, 5, 3, 0)) << "no sink: drawn nowhere";
  DrawDibClose(quiet);
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
