// Hand-written one-line lists over media that ffmpeg makes, played by the
// headless play-out: what the board cannot show is refused with a notice
// that names the file and says why, and the list still plays to its end;
// what it can show (DV of every kind, JPEG, PNG and run-length Targa
// pictures, sound-only PCM AVIs) plays without a word; what plays but not as
// the operator may expect (a logo without alpha, an animated logo without a
// key, a picture cut to the output) gets a notice.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "framework/app_services.h"
#include "framework/process_utils.h"
#include "tools/playout/headless.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;

struct Row {
  const char* what;
  const char* line;        // the list's line; %F stands for the medium's path
  const char* medium;      // file name in the test's folder
  const char* ffmpeg;      // how ffmpeg makes it (its output is the medium); null: nothing is made
  const char* notice;      // the notice, %F the path, %E the play server's bad-format code text; "" none
  int errors;              // failed items
};

// Each row's list has one item; the list must end whatever happens to it.
const Row kRows[] = {
    {"MPEG-2 4:2:2 intra video", "movie 0:00:01.00 %F", "mpeg2.avi",
     "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.4 -c:v mpeg2video -pix_fmt yuv422p "
     "-g 1 -c:a pcm_s16le",
     "VntPlayServer error\nMovieOpenFile\nReturn code:\n%E\n%F: video \"mpg2\" is not a board format", 1},
    {"M-JPEG video", "movie 0:00:01.00 %F", "mjpeg.avi",
     "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.4 -c:v mjpeg -pix_fmt yuvj422p "
     "-c:a pcm_s16le",
     "VntPlayServer error\nMovieOpenFile\nReturn code:\n%E\n%F: video \"MJPG\" is not a board format", 1},
    {"packed UYVY video", "movie 0:00:01.00 %F", "uyvy.avi",
     "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.2 -c:v rawvideo -pix_fmt uyvy422 "
     "-c:a pcm_s16le",
     "VntPlayServer error\nMovieOpenFile\nReturn code:\n%E\n%F: video \"UYVY\" is not a board format", 1},
    {"NTSC DV on the 625 board", "movie 0:00:01.00 %F", "ntsc.avi",
     "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 0.4 -c:v dvvideo -pix_fmt yuv411p",
     "Cannot load\n%F: 720x480 does not fit the 720x576 output", 1},
    {"a missing movie", "movie 0:00:01.00 %F", "missing.avi", nullptr, "Cannot load\n%F: file not found", 1},
    {"a raw DV file", "movie 0:00:01.00 %F", "raw.dv",
     "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv420p -f dv",
     "Cannot load\n%F: not an AVI or WAVE file", 1},
    {"24-bit WAVE", "sound 0:00:01.00 %F", "s24.wav", "-f lavfi -i sine=r=48000 -t 0.3 -c:a pcm_s24le",
     "VntPlayServer error\nMovieOpenFile\nReturn code:\n%E\n%F: 24-bit PCM is not supported", 1},
    {"a missing picture", "picture 0:00:00.20 %F", "missing.png", nullptr, "Cannot load\n%F: file not found", 1},
    {"a picture no reader knows", "picture 0:00:00.20 %F", "junk.bmp", nullptr,
     "Cannot load\n%F: it is not a readable BMP file", 1},
    {"a logo without alpha", "logo 0:00:00.20 %F", "opaque.png",
     "-f lavfi -i testsrc=size=720x576 -frames:v 1 -pix_fmt rgb24",
     "%F\nThe picture has no alpha: the logo is not seen", 0},
    // Two things to say of one picture: in the log book's one line they stay two sentences.
    {"a logo without alpha larger than the output", "logo 0:00:00.20 %F", "big-opaque.png",
     "-f lavfi -i testsrc=size=1280x720 -frames:v 1 -pix_fmt rgb24",
     "%F\nThe picture has no alpha: the logo is not seen.\nThe picture is 1280x720, larger than the 720x576 output: "
     "only its middle is seen",
     0},
    {"a default picture that is not set", "default1 0:00:00.20 ", "", nullptr,
     "Default picture 1 is not set: the output stays as it was", 0},
    {"float WAVE (extensible)", "sound 0:00:01.00 %F", "f32.wav", "-f lavfi -i sine=r=48000 -t 0.3 -c:a pcm_f32le",
     "VntPlayServer error\nMovieOpenFile\nReturn code:\n%E\n%F: 32-bit floating-point audio is not supported "
     "(only 8 or 16-bit PCM)",
     1},
    {"a picture larger than the output", "picture 0:00:00.20 %F", "big.png",
     "-f lavfi -i testsrc=size=1280x720 -frames:v 1",
     "%F\nThe picture is 1280x720, larger than the 720x576 output: only its middle is seen", 0},
    {"an animated logo from a movie without a key", "animlogo 0:00:01.00 %F", "dvlogo.avi",
     "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.3 -c:v dvvideo -pix_fmt yuv420p "
     "-c:a pcm_s16le",
     "%F\nThe movie has no alpha: the logo is not seen", 0},
    {"an animated logo from a movie without a key or sound", "animlogo 0:00:01.00 %F", "dvmute.avi",
     "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.3 -c:v dvvideo -pix_fmt yuv420p",
     "%F\nThe movie has no alpha: the logo is not seen", 0},
    // What plays, whatever the file calls it.
    {"DVCPRO50 tagged dvsd", "movie 0:00:01.00 %F", "dv50.avi",
     "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.3 -c:v dvvideo -pix_fmt yuv422p "
     "-c:a pcm_s16le",
     "", 0},
    {"DVCPRO tagged dvsd", "movie 0:00:01.00 %F", "dvcpro.avi",
     "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.3 -c:v dvvideo -pix_fmt yuv411p", "", 0},
    {"JPEG picture", "picture 0:00:00.20 %F", "p.jpg", "-f lavfi -i testsrc=size=720x576 -frames:v 1", "", 0},
    {"PNG picture with alpha as logo", "logo 0:00:00.20 %F", "a.png",
     "-f lavfi -i testsrc=size=720x576 -frames:v 1 -vf format=rgba,colorchannelmixer=aa=0.5", "", 0},
    {"run-length Targa picture", "picture 0:00:00.20 %F", "p.tga", "-f lavfi -i testsrc=size=720x576 -frames:v 1",
     "", 0},
    {"sound-only PCM AVI as a sound", "sound 0:00:01.00 %F", "tone.avi",
     "-f lavfi -i sine=r=48000 -t 0.3 -c:a pcm_s16le", "", 0},
    {"sound-only PCM AVI as a movie", "movie 0:00:01.00 %F", "tone-movie.avi",
     "-f lavfi -i sine=r=44100 -t 0.3 -ac 1 -c:a pcm_u8", "", 0},
};

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

class RefusedMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vantor::testing::RunProgram("/usr/bin/ffmpeg", {"-version"}).exitCode != 0)
      GTEST_SKIP() << "ffmpeg is not installed";
    root_ = std::make_unique<vantor::testing::TempRoot>("vntryno-refused");
    unsetenv("VANTOR_BOARD");
    const std::string lib = vantor::testing::LibDir(".") + "/VntPlayServer.so";
    handle_ = ::dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(handle_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }
  void TearDown() override {
    vantor::emu::BoardServer::Instance().Reset();
    if (handle_) ::dlclose(handle_);
    root_.reset();
  }

  std::unique_ptr<vantor::testing::TempRoot> root_;
  void* handle_ = nullptr;
};

TEST_F(RefusedMediaTest, EachListEndsWithTheNoticeItsMediumDeserves) {
  // The play server's bad-format result as the notice shows it: by its
  // number, the reason after it (the system's text for the code speaks of
  // loading a program).
  const std::string badFormat = "API error 2147942411";
  ASSERT_TRUE(vantor::testing::WriteBytes(root_->File("junk.bmp"), {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}));
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::string path = root_->File(row.medium);
    if (row.ffmpeg) {
      std::vector<std::string> args = {"-v", "error", "-y"};
      for (const std::string& w : Words(row.ffmpeg)) args.push_back(w);
      args.push_back(path);
      const auto made = vantor::testing::RunProgram("/usr/bin/ffmpeg", args);
      ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    const std::string list = root_->File("list.ryn");
    std::ofstream(list, std::ios::binary) << Replace(row.line, "%F", path) << "\r\n";

    vantor::emu::Board::Instance().Reset();
    vantor::emu::BoardServer::Instance().Reset();
    HeadlessOptions options;
    options.list = list;
    options.console = false;
    options.progress = false;
    options.maxSeconds = 20;
    const std::string logs = root_->File("logs-" + std::to_string(&row - kRows));
    options.logDir = logs;
    fs::create_directories(logs);
    HeadlessSummary summary;
    RunHeadless(options, summary);

    EXPECT_TRUE(summary.finished);
    EXPECT_EQ(summary.errors, row.errors);
    const std::string expected = Replace(Replace(row.notice, "%F", path), "%E", badFormat);
    if (expected.empty()) {
      EXPECT_TRUE(summary.noticeTexts.empty()) << summary.noticeTexts.front();
    } else {
      ASSERT_EQ(summary.noticeTexts.size(), 1u);
      EXPECT_EQ(summary.noticeTexts[0], expected);
      EXPECT_EQ(summary.noticeTexts[0].find("An attempt was made to load a program"), std::string::npos);
      // The log book has it on one line, its lines joined by blanks.
      std::string day;
      for (const auto& e : fs::directory_iterator(logs)) day += vantor::testing::ReadText(e.path().string());
      EXPECT_NE(day.find("NOTICE [Error] " + Replace(expected, "\n", " ") + "\r\n"), std::string::npos) << day;
    }
  }
}

}  // namespace
