// The numbers of a panel column: decibels and percent both ways, the balance
// of a stereo line and the channel values a position writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mixer/model/control_values.h"

namespace {

using namespace vantor::mixer;
using ::testing::ElementsAre;

constexpr int kLimit = -55;

TEST(ControlValues, DecibelsBothWays) {
  struct Case {
    DWORD v;
    int db;
  };
  for (const Case c : {Case{65535, 0}, {32768, -6}, {116, -55}, {1, -55}, {0, -55}, {65534, 0}})
    EXPECT_EQ(ToDecibels(c.v, 0, 65535, kLimit), c.db) << c.v;
  for (const Case c : {Case{65535, 0}, {58408, -1}, {32845, -6}, {117, -55}, {0, -56}, {65535, 3}})
    EXPECT_EQ(FromDecibels(c.db, 0, 65535, kLimit), static_cast<int>(c.v)) << c.db;
  // The minimum is added on the way back but not taken off on the way in.
  EXPECT_EQ(FromDecibels(-6, 1000, 66535, kLimit), 33845);
  EXPECT_EQ(FromDecibels(-60, 1000, 66535, kLimit), 1000);
  // Another lower end of the scale.
  EXPECT_EQ(ToDecibels(116, 0, 65535, -96), -55);
  EXPECT_EQ(FromDecibels(-60, 0, 65535, -96), 66);
}

TEST(ControlValues, EmptyRangeNeitherDividesByZeroNorOverflows) {
  EXPECT_EQ(ToDecibels(5, 5, 5, kLimit), 0);
  EXPECT_EQ(ToDecibels(0, 0, 0, kLimit), kLimit);
  EXPECT_EQ(FromDecibels(-6, 5, 5, kLimit), 5);
  EXPECT_EQ(PercentOf(5, 0, false), 0);
  EXPECT_EQ(PercentOf(5, 0, true), 0);
  EXPECT_EQ(SetupBalance(0, 0, 0), 0);
}

TEST(ControlValues, Percent) {
  EXPECT_EQ(PercentOf(32768, 65535, false), 50);
  EXPECT_EQ(PercentOf(32768, 65535, true), 50);
  EXPECT_EQ(PercentOf(65535, 65535, false), 100);
  EXPECT_EQ(PercentSliderValue(65535, 25), 49152u);
  EXPECT_EQ(PercentSliderValue(65535, 0), 65535u);
  EXPECT_EQ(PercentSliderValue(65535, 100), 0u);
}

TEST(ControlValues, BalanceAtSetUpAndOnNotification) {
  EXPECT_EQ(SetupBalance(1000, 500, 0), -50);
  EXPECT_EQ(SetupBalance(500, 1000, 0), 50);
  EXPECT_EQ(SetupBalance(1000, 0, 0), -100);
  EXPECT_EQ(SetupBalance(700, 700, 0), 0);
  int b = 99;
  ASSERT_TRUE(NotifiedBalance(1000, 500, 0, b));
  EXPECT_EQ(b, -50);
  // Rounded quotients where the set-up truncates.
  EXPECT_EQ(SetupBalance(3, 2, 0), -34);
  ASSERT_TRUE(NotifiedBalance(3, 2, 0, b));
  EXPECT_EQ(b, -33);
  b = 42;
  EXPECT_FALSE(NotifiedBalance(1000, 0, 0, b));
  EXPECT_FALSE(NotifiedBalance(1000, 10, 10, b));
  EXPECT_EQ(b, 42);
}

TEST(ControlValues, ValuesWrittenWithBalanceAndDeadZone) {
  EXPECT_THAT(VolumeValues(1000, 1, 50, 0, false), ElementsAre(1000u));
  EXPECT_THAT(VolumeValues(1000, 2, 3, 5, false), ElementsAre(1000u, 1000u));  // inside the dead zone
  EXPECT_THAT(VolumeValues(1000, 2, 6, 5, false), ElementsAre(940u, 1000u));
  EXPECT_THAT(VolumeValues(1000, 2, 3, 0, false), ElementsAre(970u, 1000u));
  EXPECT_THAT(VolumeValues(1000, 2, -6, 5, false), ElementsAre(1000u, 940u));
  EXPECT_THAT(VolumeValues(1000, 2, -100, 0, false), ElementsAre(1000u, 0u));
  // Decibels round the lowered channel.
  EXPECT_THAT(VolumeValues(999, 2, 33, 0, true), ElementsAre(669u, 999u));
  EXPECT_THAT(VolumeValues(999, 2, -33, 0, true), ElementsAre(999u, 669u));
  EXPECT_THAT(VolumeValues(999, 2, 33, 0, false), ElementsAre(670u, 999u));
  EXPECT_TRUE(VolumeValues(1000, 4, 0, 0, false).empty());
}

}  // namespace
