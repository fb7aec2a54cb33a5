// VANTOR_BOARD_OUTPUT names the file the board records its program output
// to from its first use on, with the audio beside it. Until the program ends
// normally the files are under their part names: a program that is killed
// leaves files that say they are partial.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "emu/board/board_server.h"
#include "vantor/testing/files.h"

namespace {

constexpr std::size_t kHeader = 41, kFrame = 6 + 720 * 576 * 2, kWavHeader = 44, kSamples = 1920 * 4;

// A program that opens the board with VANTOR_BOARD_OUTPUT set to `path`,
// puts out three frames and then ends normally or is killed. Run before the
// board is first used in this process, so that the child's board is its own.
int RecordThreeFramesAndEnd(const std::string& path, bool killed) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("VANTOR_BOARD_OUTPUT", path.c_str(), 1);
    auto& server = vantor::emu::BoardServer::Instance();
    server.SetClockMode(vantor::emu::ClockMode::Stepped);
    server.Step(3);
    server.FlushRecording();
    if (killed) raise(SIGKILL);
    std::exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(BoardOutputVariable, IsPartialUntilTheProgramEndsNormally) {
  const std::string dir = ::testing::TempDir() + "/board-output-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const int ended = RecordThreeFramesAndEnd(dir + "/ended.y4m", false);
  ASSERT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0);
  EXPECT_EQ(vantor::testing::ReadBytes(dir + "/ended.y4m").size(), kHeader + 3 * kFrame);
  EXPECT_EQ(vantor::testing::ReadBytes(dir + "/ended.wav").size(), kWavHeader + 3 * kSamples);
  EXPECT_FALSE(std::filesystem::exists(dir + "/ended.y4m.part"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/ended.wav.part"));

  const int killed = RecordThreeFramesAndEnd(dir + "/killed.y4m", true);
  ASSERT_TRUE(WIFSIGNALED(killed));
  EXPECT_FALSE(std::filesystem::exists(dir + "/killed.y4m"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/killed.wav"));
  EXPECT_EQ(vantor::testing::ReadBytes(dir + "/killed.y4m.part").size(), kHeader + 3 * kFrame);
  const auto wav = vantor::testing::ReadBytes(dir + "/killed.wav.part");
  ASSERT_EQ(wav.size(), kWavHeader + 3 * kSamples);
  const std::uint32_t data = wav[40] | wav[41] << 8 | wav[42] << 16 | static_cast<std::uint32_t>(wav[43]) << 24;
  EXPECT_EQ(data, 3 * kSamples);  // the header counts what the file holds
  std::filesystem::remove_all(dir);
}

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
