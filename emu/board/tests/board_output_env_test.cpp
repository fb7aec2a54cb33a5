// VANTOR_BOARD_OUTPUT names the file the board records its program output
// to from its first use on, with the audio beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "emu/board/board_server.h"
#include "vantor/testing/files.h"

namespace {

TEST(BoardOutputVariable, RecordsFromTheBoardsFirstUse) {
  const std::string path = std::getenv("VANTOR_BOARD_OUTPUT");
  auto& server = vantor::emu::BoardServer::Instance();
  server.SetClockMode(vantor::emu::ClockMode::Stepped);
  server.Step(3);
  server.StopRecording();
  const auto y4m = vantor::testing::ReadText(path);
  const std::string header = "YUV4MPEG2 W720 H576 F25:1 It A59:54 C422\n";
  ASSERT_EQ(y4m.substr(0, header.size()), header);
  EXPECT_EQ(y4m.size(), header.size() + 3 * (6 + 720 * 576 * 2));
  const auto wav = vantor::testing::ReadBytes(path.substr(0, path.size() - 4) + ".wav");
  EXPECT_EQ(wav.size(), 44u + 3 * 1920 * 4);
}

}  // namespace
