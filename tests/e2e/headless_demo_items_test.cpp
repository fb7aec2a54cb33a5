// What the demo's recording shows while its titles and its animated logo are
// on air, each checked on the frames the log book gives for its take: the
// crawl moves left, the roll moves up, the animated logo changes from frame
// to frame and is keyed over the picture beneath it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/headless_runs.h"

namespace {

using Frame = std::vector<std::uint8_t>;  // UYVY, 720 x 576
constexpr int kW = 720, kH = 576;

int Luma(const Frame& f, int x, int y) { return f[(static_cast<std::size_t>(y) * kW + x) * 2 + 1]; }

// Where a frame differs from a reference (luma by more than a little): its
// bounding box, empty when nowhere.
struct Area {
  int x0 = kW, y0 = kH, x1 = -1, y1 = -1, pixels = 0;
  bool Empty() const { return pixels == 0; }
};

Area Changed(const Frame& f, const Frame& reference, int x0 = 0, int y0 = 0, int x1 = kW, int y1 = kH) {
  Area a;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (std::abs(Luma(f, x, y) - Luma(reference, x, y)) > 12) {
        a.x0 = std::min(a.x0, x), a.x1 = std::max(a.x1, x);
        a.y0 = std::min(a.y0, y), a.y1 = std::max(a.y1, y);
        ++a.pixels;
      }
  return a;
}

class HeadlessDemoItems : public e2e::HeadlessRuns {};

TEST_F(HeadlessDemoItems, TitlesCrawlAndRollAndTheAnimatedLogoIsKeyedOverThePicture) {
  const std::string dir = PlayDemo("demo");
  const int crawl = TakeFrame(dir, "title [^\\]]*crawl\\.spt");
  const int roll = TakeFrame(dir, "title [^\\]]*roll\\.spt");
  const int logo = TakeFrame(dir, "animlogo ");
  ASSERT_GT(crawl, 0);
  ASSERT_GT(roll, crawl);
  ASSERT_GT(logo, roll);
  // The recording from the frame before the crawl to the animated logo's 50th frame.
  const auto frames = vantor::testing::ReadY4m(dir + "/program.y4m", kW, kH, crawl - 1, logo + 50 - (crawl - 1));
  ASSERT_EQ(static_cast<int>(frames.size()), logo + 50 - (crawl - 1));
  const auto frame = [&](int f) -> const Frame& { return frames[static_cast<std::size_t>(f - (crawl - 1))]; };
  // The picture beneath every one of them ("TITLES"), alone on air just before the crawl.
  const Frame& picture = frame(crawl - 1);

  // The crawl: a band of the output whose left edge moves left frame by frame.
  {
    SCOPED_TRACE("crawl");
    std::vector<Area> areas;
    for (int f = crawl; f < roll; ++f) areas.push_back(Changed(frame(f), picture));
    int moves = 0, shown = 0;
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const Area& a = areas[i];
      if (a.Empty()) continue;
      ++shown;
      EXPECT_LE(a.y1 - a.y0, 64) << "frame " << crawl + static_cast<int>(i) << ": the crawl is one band";
      if (i > 0 && !areas[i - 1].Empty() && a.x0 > 0 && areas[i - 1].x0 > 0) {
        EXPECT_LT(a.x0, areas[i - 1].x0) << "frame " << crawl + static_cast<int>(i) << ": it moves left";
        ++moves;
      }
    }
    EXPECT_GT(shown, (roll - crawl) / 2);
    EXPECT_GE(moves, 10);
  }

  // The roll: a panel whose top edge moves up frame by frame.
  {
    SCOPED_TRACE("roll");
    std::vector<Area> areas;
    for (int f = roll; f < logo; ++f) areas.push_back(Changed(frame(f), picture));
    int moves = 0;
    for (std::size_t i = 1; i < areas.size(); ++i) {
      const Area &a = areas[i], &b = areas[i - 1];
      if (a.Empty() || b.Empty() || a.y0 == 0 || b.y0 == 0) continue;
      EXPECT_LT(a.y0, b.y0) << "frame " << roll + static_cast<int>(i) << ": it moves up";
      EXPECT_LE(a.x1 - a.x0, 400) << "frame " << roll + static_cast<int>(i) << ": the roll is one column";
      ++moves;
    }
    EXPECT_GE(moves, 10);
  }

  // The animated logo: its badge changes every frame (its frame number and a
  // disc going round), and outside the badge the picture beneath shows as it was.
  {
    SCOPED_TRACE("animated logo");
    constexpr int kBadgeX = 40, kBadgeY = 40, kBadgeW = 280, kBadgeH = 120;
    int changes = 0;
    for (int f = logo + 5; f < logo + 45; ++f) {
      const Frame& now = frame(f);
      const Area badge = Changed(now, picture, kBadgeX, kBadgeY, kBadgeX + kBadgeW, kBadgeY + kBadgeH);
      EXPECT_GT(badge.pixels, kBadgeW * kBadgeH / 2) << "frame " << f << ": the badge is on air";
      changes += !Changed(now, frame(f - 1), kBadgeX, kBadgeY, kBadgeX + kBadgeW,
                          kBadgeY + kBadgeH)
                      .Empty();
      // Beneath and around it the picture is keyed through unchanged.
      const Area below = Changed(now, picture, 0, kBadgeY + kBadgeH + 8, kW, kH);
      const Area right = Changed(now, picture, kBadgeX + kBadgeW + 8, 0, kW, kBadgeY + kBadgeH + 8);
      EXPECT_TRUE(below.Empty() && right.Empty()) << "frame " << f << ": the key lets the picture through";
    }
    EXPECT_GE(changes, 38) << "frames whose badge differs from the one before";
  }
}

}  // namespace
