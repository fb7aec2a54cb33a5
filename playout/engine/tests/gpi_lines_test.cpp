// GPI lines on the emulated board: input events by the event counter, output
// pulses with their levels, tick wrap.
#include "playout/engine/board/board_object.h"
#include "playout/engine/board/gpi_lines.h"
#include "playout/engine/tests/board_test_support.h"

namespace {

using engine::testing::BoardTest;
using vantor::emu::Board;

class GpiTest : public BoardTest {};

TEST_F(GpiTest, InputReportsOneEventPerChangeOfTheCount) {
  VantorInterface board;
  Board::Instance().PulseGpiInput(3);  // before opening: never reported
  GPIWait line;
  ASSERT_TRUE(line.OpenInput(3));
  EXPECT_FALSE(line.Poll(0));
  Board::Instance().PulseGpiInput(3);
  Board::Instance().PulseGpiInput(3);
  EXPECT_TRUE(line.Poll(100));  // two events between polls count as one
  EXPECT_FALSE(line.Poll(200));
}

TEST_F(GpiTest, OutputPulseDrivesActiveThenInactiveLevel) {
  VantorInterface board;
  GPIWait line;
  ASSERT_TRUE(line.OpenOutput(2, 0, 300));
  line.StartPulse(0xFFFFFF00u);  // the tick counter wraps during the pulse
  line.Poll(0xFFFFFF00u + 200);
  EXPECT_TRUE(line.PulseOn());
  line.Poll(0x0000002Cu);  // 300 ms later, across the wrap
  EXPECT_FALSE(line.PulseOn());
  const auto levels = Board::Instance().GpiOutputs();
  ASSERT_GE(levels.size(), 3u);
  EXPECT_EQ(levels[levels.size() - 3].level, 1);  // opening drives the inactive level
  EXPECT_EQ(levels[levels.size() - 2].level, 0);
  EXPECT_EQ(levels[levels.size() - 1].level, 1);
}

TEST_F(GpiTest, ReopeningAsInputSetsTheLineBackFirst) {
  VantorInterface board;
  GPIWait line;
  ASSERT_TRUE(line.OpenOutput(1, 1, 100));
  Board::Instance().ClearLog();
  ASSERT_TRUE(line.OpenInput(1));
  EXPECT_FALSE(line.IsOutput());
  EXPECT_THAT(SentCalls(), ::testing::ElementsAre("vdc_SetGPIInfo 1", "vdc_FreeGPI 1", "vdc_SeizeGPI 1",
                                                  "vdc_SetGPIInfo 1", "vdc_GetGPIEventCnt 1"));
}

TEST_F(GpiTest, WithoutBoardNothingOpens) {
  UseLibraryFolder(TestLibFolder("none"));
  VantorInterface board;
  GPIWait line;
  EXPECT_FALSE(line.OpenInput(0));
  EXPECT_FALSE(line.Poll(0));
  EXPECT_EQ(line.Line(), -1);
}

}  // namespace
