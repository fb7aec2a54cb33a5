// Faults that lose data, on the headless play-out. Killed while it records,
// the recording it leaves says it is partial (only part files, no file under
// a final name) and must read, in ffmpeg, up to its last whole frame, the
// sound beside it too; a recording that ends normally takes its final names.
// Started on a damaged registry hive, it stops with an error naming the file
// and leaves the file as it was.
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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "vantor/testing/log_book_folder.h"

namespace {

using e2e::BinDir;
using e2e::RunProgram;

constexpr std::uintmax_t kFrameBytes = 6 + 720 * 576 * 2;  // "FRAME\n" and a 4:2:2 picture

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// The frames ffmpeg decodes from the file, or -1 when it reports an error;
// its format given, as a part file's name says nothing of its kind.
int DecodedFrames(const std::string& path, const char* format) {
  const auto r = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-f", format, "-count_frames", "-select_streams",
                                                 "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                                                 "default=noprint_wrappers=1:nokey=1", path});
  return r.exitCode == 0 ? std::atoi(r.output.c_str()) : -1;
}

class KilledRecording : public e2e::FreshRoot {
 protected:
  // Starts `program` with `env` added, and kills it (SIGKILL) once `watched`
  // holds 20 frames, wherever the writer is then.
  void PlayAndKill(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& watched) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("VANTOR_ROOT", Root().c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    bool ended = false;
    while (SizeOf(watched) < 20 * kFrameBytes) {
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
  }

  // A killed recording: only the part files, which read up to the last whole
  // frame, the sound's header never claiming more than the file holds.
  void ExpectPartsOnly(const std::string& video, const std::string& audio) {
    EXPECT_FALSE(std::filesystem::exists(video)) << "a killed recording looks whole";
    EXPECT_FALSE(std::filesystem::exists(audio)) << "a killed recording looks whole";
    const std::string videoPart = video + ".part", audioPart = audio + ".part";
    const std::uintmax_t size = SizeOf(videoPart);
    std::string header;
    std::ifstream in(videoPart, std::ios::binary);
    ASSERT_TRUE(std::getline(in, header));
    ASSERT_EQ(header.rfind("YUV4MPEG2 ", 0), 0u) << header;
    const std::size_t headerBytes = header.size() + 1;
    const int whole = static_cast<int>((size - headerBytes) / kFrameBytes);
    EXPECT_GE(whole, 20);
    EXPECT_EQ(DecodedFrames(videoPart, "yuv4mpegpipe"), whole);
    const auto wav = RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-f", "wav", "-i", audioPart, "-f", "null", "-"});
    EXPECT_EQ(wav.exitCode, 0) << wav.output;
    EXPECT_EQ(wav.output.find("rror"), std::string::npos) << wav.output;
    const auto duration = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-f", "wav", "-show_entries",
                                                          "format=duration", "-of",
                                                          "default=noprint_wrappers=1:nokey=1", audioPart});
    ASSERT_EQ(duration.exitCode, 0) << duration.output;
    EXPECT_GT(std::atof(duration.output.c_str()), 0.0);
  }
};

TEST_F(KilledRecording, LeavesOnlyPartFilesThatReadUpToTheLastWholeFrame) {
  if (RunProgram("/usr/bin/ffprobe", {"-version"}).exitCode != 0) GTEST_SKIP() << "ffprobe is not installed";
  ASSERT_EQ(Register().exitCode, 0);
  const std::string dir = Root() + "/demo";
  ASSERT_NO_FATAL_FAILURE(
      PlayAndKill(BinDir() + "/vntryno-headless", {"--quiet", "--demo", dir}, {}, dir + "/program.y4m.part"));
  ExpectPartsOnly(dir + "/program.y4m", dir + "/program.wav");
}

// What VANTOR_BOARD_OUTPUT names is recorded by any program that opens the
// board: the operator's program, killed, leaves part files too.
TEST_F(KilledRecording, TheOperatorsProgramRecordingTheBoardLeavesOnlyPartFiles) {
  if (RunProgram("/usr/bin/ffprobe", {"-version"}).exitCode != 0) GTEST_SKIP() << "ffprobe is not installed";
  if (!std::filesystem::exists(BinDir() + "/vntryno")) GTEST_SKIP() << "vntryno is not built";
  ASSERT_EQ(Register().exitCode, 0);
  // Its log book in the machine's root rather than beside the program.
  ASSERT_TRUE(vantor::testing::StoreLogBookFolder(Root() + "/logs/"));
  const std::string out = Root() + "/board.y4m";
  ASSERT_NO_FATAL_FAILURE(PlayAndKill(BinDir() + "/vntryno", {},
                                      {{"VANTOR_BOARD_OUTPUT", out}, {"QT_QPA_PLATFORM", "offscreen"}}, out + ".part"));
  ExpectPartsOnly(out, Root() + "/board.wav");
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
