// Faults that lose data, on the headless play-out. Killed while it records,
// the recording it leaves must read, in ffmpeg, up to its last whole frame,
// and the sound beside it must read too. Started on a damaged registry hive,
// it stops with an error naming the file and leaves the file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::BinDir;
using e2e::RunProgram;

constexpr std::uintmax_t kFrameBytes = 6 + 720 * 576 * 2;  // "FRAME\n" and a 4:2:2 picture

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// The frames ffmpeg decodes from the file, or -1 when it reports an error.
int DecodedFrames(const std::string& path) {
  const auto r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                 "-show_entries", "stream=nb_read_frames", "-of",
                                                 "default=noprint_wrappers=1:nokey=1", path});
  return r.exitCode == 0 ? std::atoi(r.output.c_str()) : -1;
}

class KilledRecording : public e2e::FreshRoot {};

TEST_F(KilledRecording, LeavesAY4mAndAWavThatReadUpToTheLastWholeFrame) {
  if (RunProgram("/usr/bin/ffprobe", {"-version"}).exitCode != 0) GTEST_SKIP() << "ffprobe is not installed";
  ASSERT_EQ(Register().exitCode, 0);
  const std::string dir = Root() + "/demo", video = dir + "/program.y4m", audio = dir + "/program.wav";
  const std::string program = BinDir() + "/vntryno-headless";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("VANTOR_ROOT", Root().c_str(), 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    execl(program.c_str(), program.c_str(), "--quiet", "--demo", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed once a few frames are out, wherever the writer is then.
  int status = 0;
  bool ended = false;
  while (SizeOf(video) < 20 * kFrameBytes) {
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  ASSERT_FALSE(ended) << "the play-out ended before it could be killed (exit " << status << ")";

  // The header line, then whole frames and perhaps a part of the next.
  const std::uintmax_t size = SizeOf(video);
  std::string header;
  std::ifstream in(video, std::ios::binary);
  ASSERT_TRUE(std::getline(in, header));
  ASSERT_EQ(header.rfind("YUV4MPEG2 ", 0), 0u) << header;
  const std::size_t headerBytes = header.size() + 1;
  const int whole = static_cast<int>((size - headerBytes) / kFrameBytes);
  EXPECT_GE(whole, 20);
  EXPECT_EQ(DecodedFrames(video), whole);

  // The sound's header never claims more than the file holds, and it decodes.
  const auto wav = RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", audio, "-f", "null", "-"});
  EXPECT_EQ(wav.exitCode, 0) << wav.output;
  EXPECT_EQ(wav.output.find("rror"), std::string::npos) << wav.output;
  const auto duration = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                        "default=noprint_wrappers=1:nokey=1", audio});
  ASSERT_EQ(duration.exitCode, 0) << duration.output;
  EXPECT_GT(std::atof(duration.output.c_str()), 0.0);
}

class DamagedHive : public e2e::FreshRoot, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedHive, StopsTheProgramWithAnErrorNamingTheFileAndKeepsTheFile) {
  ASSERT_EQ(Register().exitCode, 0);
  const std::string hive = Root() + "/registry/" + GetParam();
  ASSERT_TRUE(std::filesystem::exists(hive));
  // Cut in the middle of a record, with a line no hive holds after it.
  std::string text;
  {
    std::ifstream in(hive, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  text = text.substr(0, text.size() / 2) + "\ngarbage line\n";
  {
    std::ofstream out(hive, std::ios::binary | std::ios::trunc);
    out << text;
  }
  const auto run = RunProgram(BinDir() + "/vntryno-headless", {"--quiet", "--demo", Root() + "/demo"},
                              {{"VANTOR_ROOT", Root()}});
  EXPECT_EQ(run.exitCode, 1) << run.output;  // an error, not a signal
  EXPECT_NE(run.output.find("the hive file " + hive + " is damaged"), std::string::npos) << run.output;
  std::ifstream in(hive, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

INSTANTIATE_TEST_SUITE_P(Hives, DamagedHive, ::testing::Values("HKCR", "HKLM"));

}  // namespace
