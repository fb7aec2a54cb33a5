// The slide show on the emulated board: pictures placed in the region and
// rebuilt from the output (page rule included), the fade frames and levels,
// a held picture, the queueing rules and the alpha routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "VntPlayServer/titles/slide_pixels.h"
#include "VntPlayServer/titles/title_objects.h"
#include "title_fixture.h"

namespace vnt::titles {
namespace {

using testing::MakeImage;
using testing::Px;
using vantor::com::ComPtr;

TEST(SlidePixelsTest, EveryClassHasRoutinesAndTheLevelScalesAlpha) {
  // Two pixel pairs: Cb/Cr of a pair are averaged, alpha follows the level.
  const std::uint8_t px[16] = {10, 20, 30, 200, 51, 60, 71, 255, 200, 90, 0, 128, 101, 100, 255, 1};
  struct Case {
    int level;
    std::uint8_t a0, a1, a2, a3;
  };
  const Case cases[] = {{255, 200, 255, 128, 1}, {300, 200, 255, 128, 1}, {128, 100, 127, 64, 0},
                        {1, 0, 0, 0, 0},         {0, 0, 0, 0, 0},         {-7, 0, 0, 0, 0}};
  for (int cls : {0, 1, 3, 7, 15}) {
    const PixelKernels k = SlideKernelsFor(cls);
    for (const Case& c : cases) {
      std::uint8_t unit[12];
      k.For(c.level)(unit, px, 4, c.level);
      const std::uint8_t expected[12] = {30, 20, c.a0, 100, 50, 60, 127, c.a1, 150, 90, c.a2, c.a3};
      EXPECT_TRUE(std::equal(unit, unit + 12, expected)) << "class " << cls << " level " << c.level;
    }
  }
}

class SlideShowTest : public testing::TitleBoardTest {
 protected:
  ComPtr<IVntPlaySlideShow> Show(LONG x0, LONG y0, LONG dx, LONG dy, double maxBuffer = 1.0) {
    ComPtr<IVntPlaySlideShow> show;
    EXPECT_EQ(CreateSlideShow(board_, x0, y0, dx, dy, maxBuffer, 0.5, show.Out()), S_OK);
    return show;
  }
  static void Start(const ComPtr<IVntPlaySlideShow>& show) {
    ASSERT_EQ(show->put_State(VntPlaybackPrepared), S_OK);
    ASSERT_EQ(show->put_State(VntPlaybackPlaying), S_OK);
  }
  // Frame numbers of the slide blocks (field 0) the board took.
  static std::vector<LONG> SlideFrames() {
    std::vector<LONG> out;
    for (const auto& b : Server().Consumed())
      if (b.kind == VntKindSlidePage && b.field == 0) out.push_back(b.frame);
    return out;
  }
};

TEST_F(SlideShowTest, SetUpChecksTheRegion) {
  ComPtr<IVntPlaySlideShow> show;
  const LONG bad[][4] = {{2, 0, 64, 16}, {0, 1, 64, 16}, {0, 0, 66, 16}, {0, 0, 64, 15}, {704, 0, 32, 16},
                         {0, 570, 64, 16}, {-4, 0, 64, 16}};
  for (const auto& r : bad) EXPECT_EQ(CreateSlideShow(board_, r[0], r[1], r[2], r[3], 1, 0.5, show.Out()), E_INVALIDARG);
  EXPECT_EQ(CreateSlideShow(nullptr, 0, 0, 64, 16, 1, 0.5, show.Out()), E_POINTER);
  EXPECT_FALSE(show);
  show = Show(16, 32, 64, 16);
  LONG x0 = 0, y0 = 0, dx = 0, dy = 0;
  EXPECT_EQ(show->GetRegionArea(&x0, &y0, &dx, &dy), S_OK);
  EXPECT_EQ(x0 + y0 + dx + dy, 16 + 32 + 64 + 16);
}

TEST_F(SlideShowTest, SlidesAreCheckedWhenQueued) {
  auto show = Show(0, 0, 64, 16);
  auto image = MakeImage(8, 8, [](int, int) { return Px{128, 100, 128, 255}; });
  EXPECT_EQ(show->AddImageSoft(image.Get(), 1, 0.6, 0.6), E_INVALIDARG);
  EXPECT_EQ(show->AddImageSoft(image.Get(), 1, -0.002, 0), E_INVALIDARG);
  EXPECT_EQ(show->AddImageSoft(image.Get(), 1, -0.0005, 0.5), S_OK);  // taken as no fade
  EXPECT_EQ(show->AddImageSoft(nullptr, 1, 0, 0), E_POINTER);
  EXPECT_EQ(show->AddImageSoft(board_.p, 1, 0, 0), E_INVALIDARG);
  EXPECT_EQ(show->AddEmpty(2), S_OK);
  double t = 0;
  EXPECT_EQ(show->get_FullTime(&t), S_OK);
  EXPECT_EQ(t, 3);
  EXPECT_EQ(show->get_RestWorkingTime(&t), S_OK);
  EXPECT_EQ(t, 3);
  EXPECT_EQ(show->get_WorkingTime(&t), S_OK);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(show->get_FullTime(nullptr), E_POINTER);
  EXPECT_EQ(image->ExpandByColor(1, 1, 0, 0, 0), E_ACCESSDENIED);  // locked while queued

  auto empty = Show(0, 0, 64, 16);
  EXPECT_EQ(empty->put_State(VntPlaybackPreparing), E_FAIL);
  EXPECT_EQ(empty->put_State(VntPlaybackPlaying), E_INVALIDARG);
  EXPECT_EQ(empty->put_State(static_cast<VntPlaybackState>(9)), E_INVALIDARG);
  VntPlaybackState state{};
  EXPECT_EQ(empty->get_State(&state), S_OK);
  EXPECT_EQ(state, VntPlaybackStopped);
}

TEST_F(SlideShowTest, ANarrowLowPictureIsCentredOnAMultipleOfFour) {
  constexpr int kX0 = 100, kY0 = 200;
  // Picture 101 x 60 in a region of 200 x 100: its first column is left out,
  // 100 columns from x 48; 20 blank lines above it.
  auto image = MakeImage(101, 60, [](int x, int y) {
    return Px{128, static_cast<std::uint8_t>(50 + x), static_cast<std::uint8_t>(40 + 2 * y), 255};
  });
  auto show = Show(kX0, kY0, 200, 100);
  ASSERT_EQ(show->AddImage(image.Get(), 0), S_OK);  // held until something else comes
  ASSERT_NO_FATAL_FAILURE(Start(show));
  Server().Step(3);
  const auto out = Server().LastFrame();
  for (int row = 0; row < 60; ++row) {
    for (int c = 1; c <= 100; ++c) {
      ASSERT_EQ(out.Y(kX0 + 48 + c - 1, kY0 + 20 + row), 50 + c) << "row " << row << " column " << c;
      ASSERT_EQ(out.Cr(kX0 + 48 + c - 1, kY0 + 20 + row), 40 + 2 * row);  // top line first
    }
  }
  const int background = out.Y(10, 10);
  for (int line : {0, 19, 80, 99}) EXPECT_EQ(out.Y(kX0 + 60, kY0 + line), background) << line;
  EXPECT_EQ(out.Y(kX0 + 47, kY0 + 40), background);
  EXPECT_EQ(out.Y(kX0 + 148, kY0 + 40), background);
  EXPECT_EQ(SlideFrames(), std::vector<LONG>{0});  // sent once
}

TEST_F(SlideShowTest, RowsCrossingPagesOfFifoMemoryComeOutWhole) {
  // 720 pixels a row: 2160 bytes, so rows run across the 4096-byte pages; a
  // higher picture shows its middle rows.
  auto image = MakeImage(720, 44, [](int x, int y) {
    return Px{128, static_cast<std::uint8_t>(20 + (x * 7 + y * 3) % 200), 128, 255};
  });
  auto show = Show(0, 300, 720, 40);
  ASSERT_EQ(show->AddImage(image.Get(), 0), S_OK);
  ASSERT_NO_FATAL_FAILURE(Start(show));
  Server().Step(2);
  const auto out = Server().LastFrame();
  for (int line = 0; line < 40; ++line)
    for (int x = 0; x < 720; ++x)
      ASSERT_EQ(out.Y(x, 300 + line), 20 + (x * 7 + (line + 2) * 3) % 200) << "line " << line << " x " << x;
}

TEST_F(SlideShowTest, FadesTakeTheirFramesAndTheHoldIsNotSent) {
  // 2 s with fades of 0.5 s at 25 frames a second: 13 fade-in frames, one
  // full frame, 23 frames not sent, 13 fade-out frames.
  auto image = MakeImage(16, 8, [](int, int) { return Px{128, 216, 128, 255}; });
  auto show = Show(0, 100, 16, 8, 3.0);
  ASSERT_EQ(show->AddImageSoft(image.Get(), 2, 0.5, 0.5), S_OK);
  ASSERT_NO_FATAL_FAILURE(Start(show));
  std::vector<int> field0, field1;  // luma keyed over the background, frame by frame
  for (int f = 0; f < 52; ++f) {
    Server().Step(1);
    const auto out = Server().LastFrame();
    field0.push_back(out.Y(4, 100));
    field1.push_back(out.Y(4, 101));
  }
  std::vector<LONG> expected;
  for (LONG f = 0; f <= 13; ++f) expected.push_back(f);
  for (LONG f = 37; f <= 49; ++f) expected.push_back(f);
  EXPECT_EQ(SlideFrames(), expected);
  for (int f = 0; f < 12; ++f) {
    EXPECT_LT(field0[f], field1[f]) << f;  // field 1 is one step further in
    EXPECT_LT(field1[f], field0[f + 1]) << f;
  }
  EXPECT_EQ(field0[13], 216);
  EXPECT_EQ(field0[36], 216);  // the full frame stays up while the hold is not sent
  for (int f = 37; f < 49; ++f) EXPECT_GT(field1[f], field0[f + 1]) << f;
  EXPECT_LT(field1[49], field0[40]);
}

TEST_F(SlideShowTest, EmptySlidesClearTheRegionAndTimesFollowTheBoard) {
  auto image = MakeImage(16, 8, [](int, int) { return Px{128, 216, 128, 255}; });
  auto show = Show(0, 100, 16, 8);
  ASSERT_EQ(show->AddImage(image.Get(), 0.2), S_OK);
  ASSERT_EQ(show->AddEmpty(0.2), S_OK);
  ASSERT_NO_FATAL_FAILURE(Start(show));
  Server().Step(2);
  EXPECT_EQ(Server().LastFrame().Y(4, 100), 216);
  Server().Step(5);  // frame 5 clears
  EXPECT_NE(Server().LastFrame().Y(4, 100), 216);
  EXPECT_EQ(SlideFrames(), (std::vector<LONG>{0, 5}));
  double t = 0;
  EXPECT_EQ(show->get_CurrentTime(&t), S_OK);
  EXPECT_DOUBLE_EQ(t, 7 / 25.0);
  EXPECT_EQ(show->get_RestPlaybackTime(&t), S_OK);
  EXPECT_NEAR(t, 0.4 - 7 / 25.0, 1e-9);
  EXPECT_EQ(show->put_State(VntPlaybackStopped), S_OK);
}

}  // namespace
}  // namespace vnt::titles
