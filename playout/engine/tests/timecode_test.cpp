// Timecode values: conversions at 25, 30, 100 and drop-frame rates.
#include <gtest/gtest.h>

#include "playout/engine/time/timecode.h"

namespace {

// Ninety frames at 30 a second are exactly 3 seconds; the sign is a bit of its own, so the fields
// read as a magnitude.
TEST(Timecode, FramesRoundTripWithSign) {
  const Timecode t = FramesToTimecode(-90, 30);
  EXPECT_TRUE(TimecodeNegative(t));
  EXPECT_EQ(TimecodeHours(t), 0u);
  EXPECT_EQ(TimecodeMinutes(t), 0u);
  EXPECT_EQ(TimecodeSeconds(t), 3u);
  EXPECT_EQ(TimecodeFrames(t), 0u);
  EXPECT_EQ(TimecodeToFrames(t, 30), -90);
  // The lowest 32-bit count stands for no time in both directions, whatever the rate.
  EXPECT_EQ(FramesToTimecode(static_cast<std::int32_t>(0x80000000u), 30), NoTime);
  EXPECT_EQ(TimecodeToFrames(NoTime, 25), static_cast<std::int32_t>(0x80000000u));
  // Hours wrap modulo 128.
  EXPECT_EQ(TimecodeHours(FramesToTimecode(129 * 3600 * 25, 25)), 1u);
}

TEST(Timecode, HundredthsOfMilliseconds) {
  // 3723450 ms are 372345 hundredths: 3723 whole seconds, or 1:02:03, with 45 left over.
  const Timecode t = FramesToTimecode(3723450 / 10, 100);
  EXPECT_EQ(t, MakeTimecode(1, 2, 3, 45));
}

TEST(Timecode, MillisecondsTable) {
  const struct {
    Timecode t;
    int rate;
    std::int32_t ms;
  } rows[] = {
      {MakeTimecode(0, 1, 0, 1), 0, 60000},         // frame 1 does not exist there: counts as frame 2
      {MakeTimecode(0, 1, 0, 2), 0, 60000},
      {MakeTimecode(0, 1, 0, 29), 0, 60000 + 964},
      {MakeTimecode(0, 10, 0, 15), 0, 600000 + 500},  // every tenth minute keeps all frames
      {MakeTimecode(0, 0, 1, 15), 0, 1500},
      {MakeTimecode(1, 0, 0, 12), 25, 3600000 + 480},
      {MakeTimecode(0, 0, 2, 0, true), 25, -2000},
      {NoTime, 25, static_cast<std::int32_t>(0x80000000u)},
  };
  // std::hex stays set for the rest of the message, so a failing row at rate 25 prints its rate as
  // 19.
  for (const auto& r : rows) EXPECT_EQ(TimecodeToMs(r.t, r.rate), r.ms) << std::hex << r.t << " rate " << r.rate;
}

}  // namespace
