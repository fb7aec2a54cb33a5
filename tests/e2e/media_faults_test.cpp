// Movies and sounds the play server cannot play whole, played by the headless
// play-out from one-line lists over clips ffmpeg makes: a sound format it
// cannot play is named with its fault (the movie's picture plays without
// sound; a sound item is passed over), and a clip damaged on disk (bits
// flipped, or the file cut short while it plays) is named with what failed.
// Each is checked on the log book and on the recording.
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VntBoardSrv.h"
#include "avi_reader.h"
#include "e2e_support.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "vantor/testing/y4m.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 720, kHeight = 576;
constexpr std::size_t kWavHeader = 44;

// Where a RIFF file's chunk `id` (searched from `from`) has its data.
std::size_t ChunkData(const std::vector<std::uint8_t>& file, const char* id, std::size_t from = 12) {
  const auto at = std::search(file.begin() + static_cast<long>(from), file.end(), id, id + 4);
  return at == file.end() ? 0 : static_cast<std::size_t>(at - file.begin()) + 8;
}

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// A notice as the log book has it: on one line.
std::string LoggedNotice(const std::string& caption, std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return "NOTICE [" + caption + "] " + text;
}

struct PlayOut {
  e2e::RunResult result;
  std::string log;          // the log book
  std::string recording;    // the Y4M; the WAV is beside it
};

class MediaFaults : public e2e::FreshRoot {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot::SetUp());
    if (e2e::RunProgram("/usr/bin/ffmpeg", {"-version"}).exitCode != 0) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_EQ(Register().exitCode, 0);
  }

  enum Source { kMovie, kWave, kMute };
  // ffmpeg's DV clip of `seconds` with a stereo 16-bit tone; the tone alone
  // in a WAVE file; or the DV clip without sound.
  std::string MakeClip(const std::string& name, double seconds, Source source = kMovie) {
    const std::string path = Root() + "/" + name;
    std::vector<std::string> args = {"-v", "error", "-y"};
    if (source != kWave) args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25"});
    if (source != kMute) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000"});
    args.insert(args.end(), {"-t", std::to_string(seconds)});
    if (source != kWave) args.insert(args.end(), {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-vtag", "dvsd"});
    if (source != kMute) args.insert(args.end(), {"-c:a", "pcm_s16le", "-ac", "2"});
    args.push_back(path);
    const auto made = e2e::RunProgram("/usr/bin/ffmpeg", args);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return path;
  }

  // Plays a one-line list through vntryno-headless, recording and logging into `name`.
  PlayOut Play(const std::string& name, const std::string& line) {
    const std::string dir = Root() + "/" + name;
    fs::create_directories(dir);
    PlayOut run;
    run.recording = dir + "/program.y4m";
    std::ofstream(dir + "/list.ryn", std::ios::binary) << line << "\r\n";
    run.result = e2e::RunProgram(e2e::BinDir() + "/vntryno-headless",
                                 {"--quiet", "--log", dir, "--out", run.recording, dir + "/list.ryn"},
                                 {{"VANTOR_ROOT", Root()}});
    run.log = LogBook(dir);
    return run;
  }

  static std::string LogBook(const std::string& dir) {
    std::string text;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().rfind("vntryno-", 0) != 0) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The recorded frames, and whether the recorded sound is silence throughout.
  static std::vector<std::vector<std::uint8_t>> Frames(const PlayOut& run) {
    return vantor::testing::ReadY4m(run.recording, kWidth, kHeight);
  }
  static bool Silent(const PlayOut& run) {
    const auto wav = e2e::ReadBytes(fs::path(run.recording).replace_extension(".wav").string());
    EXPECT_GT(wav.size(), kWavHeader);
    return std::all_of(wav.begin() + static_cast<long>(std::min(wav.size(), kWavHeader)), wav.end(),
                       [](std::uint8_t b) { return b == 0; });
  }
  static int Changes(const std::vector<std::vector<std::uint8_t>>& frames) {
    int n = 0;
    for (std::size_t f = 1; f < frames.size(); ++f) n += frames[f] != frames[f - 1];
    return n;
  }
};

// Every audio format the play server cannot play gets a notice naming the
// file and the format's fault. A movie's picture still plays, without sound
// (as it plays when it has no sound at all); a sound item has nothing to play
// and is passed over as failed items are.
TEST_F(MediaFaults, EachSoundFormatThatCannotPlayIsNamedWithItsFault) {
  const std::string avi = MakeClip("clip.avi", 0.4), wav = MakeClip("tone.wav", 0.4, kWave);
  const std::string mute = MakeClip("mute.avi", 0.2, kMute);
  const std::vector<std::uint8_t> aviBytes = e2e::ReadBytes(avi), wavBytes = e2e::ReadBytes(wav);
  // The audio stream's format: the "strf" after the "auds" stream header; the WAVE file's "fmt ".
  const std::size_t aviFormat = ChunkData(aviBytes, "strf", ChunkData(aviBytes, "auds"));
  const std::size_t wavFormat = ChunkData(wavBytes, "fmt ");
  ASSERT_GT(aviFormat, 0u);
  ASSERT_GT(wavFormat, 0u);
  ASSERT_EQ(aviBytes[aviFormat + 14], 16) << "16 bits a sample as made";

  struct Row {
    const char* what;
    Source source;
    const char* item;  // the list's keyword
    int offset;        // of the format's field changed (-1: none)
    std::uint32_t value;
    const char* notice;  // %F the file; "" none
    int errors;
  };
  const Row rows[] = {
      {"1 bit", kMovie, "movie", 14, 1, "%F\nIt plays without sound: 1-bit PCM is not supported", 0},
      {"0 bits", kMovie, "movie", 14, 0, "%F\nIt plays without sound: 0-bit PCM is not supported", 0},
      {"16400 bits", kMovie, "movie", 14, 16400, "%F\nIt plays without sound: 16400-bit PCM is not supported", 0},
      {"0 channels", kMovie, "movie", 2, 0, "%F\nIt plays without sound: 0-channel PCM is not supported", 0},
      {"66 channels", kMovie, "movie", 2, 66, "%F\nIt plays without sound: 66-channel PCM is not supported", 0},
      {"65535 channels", kMovie, "movie", 2, 65535, "%F\nIt plays without sound: 65535-channel PCM is not supported", 0},
      {"block size 0", kMovie, "movie", 12, 0,
       "%F\nIt plays without sound: a block size of 0 bytes does not fit 2-channel 16-bit PCM (4 bytes)", 0},
      {"rate 0", kMovie, "movie", 4, 0,
       "%F\nIt plays without sound: a sample rate of 0 Hz is not supported (only 1000 to 768000 Hz)", 0},
      {"the movie as made", kMovie, "movie", -1, 0, "", 0},
      {"a sound item, 1 bit", kMovie, "sound", 14, 1,
       "Cannot load\n%F: its sound cannot be played: 1-bit PCM is not supported", 1},
      {"a sound item, rate 0", kMovie, "sound", 4, 0,
       "Cannot load\n%F: its sound cannot be played: a sample rate of 0 Hz is not supported (only 1000 to 768000 Hz)",
       1},
      {"a sound item on a movie without sound", kMute, "sound", -1, 0, "Cannot load\n%F: it holds no sound", 1},
      {"WAVE, 1 bit", kWave, "sound", 14, 1, "Cannot load\n%F: 1-bit PCM is not supported", 1},
      {"WAVE, 66 channels", kWave, "sound", 2, 66,
       "VntPlayServer error\nMovieOpenFile\nReturn code:\nAPI error 2147942411\n%F: 66-channel PCM is not supported", 1},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::uint8_t> bytes = row.source == kWave ? wavBytes : row.source == kMute ? e2e::ReadBytes(mute) : aviBytes;
    if (row.offset >= 0) {
      const std::size_t at = (row.source == kWave ? wavFormat : aviFormat) + static_cast<std::size_t>(row.offset);
      const int width = row.offset == 4 ? 4 : 2;
      for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(row.value >> (8 * i));
    }
    const std::string name = "case" + std::to_string(++n);
    const std::string file = Root() + "/" + name + (row.source == kWave ? ".wav" : ".avi");
    ASSERT_TRUE(vantor::testing::WriteBytes(file, bytes));
    const PlayOut run = Play(name, std::string(row.item) + " 0:00:01.00 " + file);
    EXPECT_EQ(run.result.exitCode, row.errors ? 1 : 0) << run.result.output;
    EXPECT_NE(run.result.output.find(std::to_string(row.errors) + " errors"), std::string::npos) << run.result.output;
    const std::string notice = Replace(row.notice, "%F", file);
    if (notice.empty()) {
      EXPECT_EQ(Count(run.log, "NOTICE"), 0) << run.log;
    } else {
      EXPECT_EQ(Count(run.log, "NOTICE"), 1) << run.log;
      EXPECT_NE(run.log.find(LoggedNotice("Error", notice)), std::string::npos) << run.log;
    }
    if (row.errors) continue;
    // The movie's picture plays: a new one every frame of the clip; its sound only when it can.
    EXPECT_GE(Changes(Frames(run)), 9);
    EXPECT_EQ(Silent(run), !notice.empty());
  }
}

// A clip whose frames from the 50th (or the 3rd) on have a thousandth of
// their bits flipped (each frame's first among them, which leaves no DV frame
// there): it plays up to that frame, then the notice names the file, the frame
// and why; the board keeps the last picture. Damaged early, the clip's
// preparation meets the damage before it plays: it plays alike all the same.
TEST_F(MediaFaults, AClipWithFlippedBitsIsNamedWithTheFrameThatFailed) {
  const std::string made = MakeClip("made.avi", 2.4);
  const std::vector<std::uint8_t> original = e2e::ReadBytes(made);
  const auto frames = e2e::VideoFrames(original);
  ASSERT_EQ(frames.size(), 60u);
  for (const std::size_t damaged : {std::size_t{50}, std::size_t{3}}) {
    SCOPED_TRACE(damaged);
    std::vector<std::uint8_t> bytes = original;
    for (std::size_t f = damaged; f < frames.size(); ++f)
      for (std::size_t bit = 0; bit < frames[f].second * 8; bit += 1000)
        bytes[frames[f].first + bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    const std::string name = "flipped" + std::to_string(damaged), clip = Root() + "/" + name + ".avi";
    ASSERT_TRUE(vantor::testing::WriteBytes(clip, bytes));

    const PlayOut run = Play(name, "movie 0:00:01.00 " + clip);
    const std::string why = "its frame " + std::to_string(damaged) + " cannot be decoded: ";
    EXPECT_EQ(Count(run.log, "NOTICE"), 1) << run.log;
    EXPECT_NE(run.log.find(LoggedNotice("Vantor Server Error", clip + "\nThe clip stopped playing: " + why)),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("TLineSetStatePrepared"), std::string::npos) << run.log;
    EXPECT_EQ(run.result.exitCode, 1) << "a clip that failed while it played is a failed item";
    // Counted once: as an error, not as played too.
    EXPECT_NE(run.result.output.find("Summary: 0 items played, 1 errors, 1 notices"), std::string::npos)
        << run.result.output;
    const auto recorded = Frames(run);
    std::size_t first = 1;
    while (first < recorded.size() && recorded[first] == recorded[first - 1]) ++first;  // the clip's first frame
    ASSERT_GE(recorded.size(), first + 60);
    int changes = 0;
    for (std::size_t f = first + 1; f < first + damaged; ++f) changes += recorded[f] != recorded[f - 1];
    EXPECT_EQ(changes, static_cast<int>(damaged) - 1) << "frames 0 to " << damaged - 1 << " play";
    for (std::size_t f = first + damaged; f < first + 60; ++f)
      EXPECT_EQ(recorded[f], recorded[first + damaged - 1]) << f - first;
  }
}

// A clip in the board's own format (a capture of its JPEG fields) with
// bytes flipped or overwritten in its middle: the frames before the damage
// play, the frame the damage begins in is named once with the file, the clip
// counts as failed, and nothing broken of it reaches the air (the board would
// make up what it cannot decode): the frame before it is held.
TEST_F(MediaFaults, AVntdClipWithDamagedBytesIsNamedWithTheFrameThatFailed) {
  const std::string made = Root() + "/made-vntd.avi";
  const auto captured = e2e::RunProgram(e2e::BinDir() + "/vantor-capture",
                                        {"--format", "vntd", "--size", "720x576", "--frames", "50", "--out", made},
                                        {{"VANTOR_ROOT", Root()}, {"VANTOR_BOARD_CLOCK", "fast"}});
  ASSERT_EQ(captured.exitCode, 0) << captured.output;
  const std::vector<std::uint8_t> original = e2e::ReadBytes(made);
  const auto frames = e2e::VideoFrames(original);
  ASSERT_EQ(frames.size(), 50u);
  std::mt19937 random(53);
  for (const std::size_t run : {std::size_t{2000}, std::size_t{20000}}) {
    SCOPED_TRACE(run);
    std::vector<std::uint8_t> bytes = original;
    // The damage begins inside a frame's coded fields, never in the padding
    // after them: there it would be harmless, and the frame after it would be
    // the one named (the captured pictures, and so the frames' sizes, differ
    // from run to run).
    const std::size_t damaged = frames.size() / 2;
    const std::size_t from = frames[damaged].first + frames[damaged].second / 4;
    for (std::size_t i = from; i < from + run; ++i)
      bytes[i] = run == 2000 ? static_cast<std::uint8_t>(bytes[i] ^ 0xFF) : static_cast<std::uint8_t>(random());
    const std::string name = "vntd" + std::to_string(run), clip = Root() + "/" + name + ".avi";
    ASSERT_TRUE(vantor::testing::WriteBytes(clip, bytes));

    const PlayOut out = Play(name, "movie 0:00:02.00 " + clip);
    EXPECT_EQ(Count(out.log, "NOTICE"), 1) << out.log;
    EXPECT_NE(out.log.find(clip + " The clip stopped playing: its frame " + std::to_string(damaged) +
                           " cannot be decoded: its "),
              std::string::npos)
        << out.log;
    EXPECT_EQ(out.result.exitCode, 1);
    EXPECT_NE(out.result.output.find("Summary: 0 items played, 1 errors, 1 notices"), std::string::npos)
        << out.result.output;
    const auto recorded = Frames(out);
    ASSERT_FALSE(recorded.empty());
    // Frames 0 to damaged - 1 each come as a new picture, then the last of them is held.
    EXPECT_EQ(Changes(recorded), static_cast<int>(damaged));
  }
}

// A clip in the board's format damaged late (its frame 260 of 300, beyond
// what the play-out reads before the clip plays): the play server's reading
// meets the frame seconds before it is due, but the notice comes when it is
// due on air, naming that moment (its time and output frame) and what the
// output shows from then: the last frame sent, held for the rest of the
// clip's time. The recording shows the same.
TEST_F(MediaFaults, AClipDamagedLateIsSaidWhenItsFailureIsDueOnAir) {
  // Six times over, as it was captured.
  constexpr int kDamaged = 260;
  ASSERT_NO_FATAL_FAILURE(MakeDamagedCapture("late.avi", 6, kDamaged));
  const std::string clip = Root() + "/late.avi";

  const PlayOut run = Play("late", "movie 0:00:12.00 " + clip);
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
  const std::regex take(R"(10:(\d\d):(\d\d)\.(\d\d) List\.Take:\[movie)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.log, m, take)) << run.log;
  const int taken = (std::stoi(m[1]) * 6000 + std::stoi(m[2]) * 100 + std::stoi(m[3])) / 4;
  const int due = taken + kDamaged;
  char when[32];
  std::snprintf(when, sizeof when, "10:%02d:%02d.%02d", due * 4 / 6000, due * 4 / 100 % 60, due * 4 % 100);
  EXPECT_EQ(Count(run.log, "NOTICE"), 1) << run.log;
  const std::string said = std::string(when) + " " +
                           LoggedNotice("Vantor Server Error", clip + "\nThe clip stopped playing: its frame " +
                                                                  std::to_string(kDamaged) + " cannot be decoded: ");
  EXPECT_NE(run.log.find(said), std::string::npos) << said << "\n" << run.log;
  EXPECT_NE(run.log.find(std::string(" From ") + when + " (output frame " + std::to_string(due) +
                         ") the output holds the last frame it showed, for the 1.60 s left of the clip's time."),
            std::string::npos)
      << run.log;

  const auto recorded = vantor::testing::ReadY4m(run.recording, kWidth, kHeight, due - 2, 300 - kDamaged + 2);
  ASSERT_EQ(recorded.size(), static_cast<std::size_t>(300 - kDamaged + 2));
  EXPECT_NE(recorded[1], recorded[0]) << "the clip's frame " << kDamaged - 1 << " is a new picture";
  for (std::size_t f = 2; f < recorded.size(); ++f) EXPECT_EQ(recorded[f], recorded[1]) << "held at output frame " << due - 2 + f;
}

// A clip cut short while it plays. The order is fixed by the machine's disk
// turns: while this test holds a filling reader's turn, the play-out still
// fills the clip's buffer before it plays, but cannot read on once it plays
// (a playing reader needs the disk alone). The file is cut once the log book
// shows the clip taken, and the turn is handed back.
TEST_F(MediaFaults, AClipCutShortWhileItPlaysIsNamedWithWhereItEnds) {
  const std::string clip = MakeClip("cut.avi", 3.0);
  const auto frames = e2e::VideoFrames(e2e::ReadBytes(clip));
  ASSERT_EQ(frames.size(), 75u);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  vantor::com::ComPtr<IVntFileReader> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_VntFileReader, nullptr, CLSCTX_INPROC_SERVER, IID_IVntFileReader,
                             reader.OutVoid()),
            S_OK);
  LONG granted = 0;
  ASSERT_EQ(reader->ReadTurn(4, 1, &granted), S_OK);
  ASSERT_EQ(granted, 1);

  PlayOut run;
  std::thread play([&] { run = Play("cut", "movie 0:00:01.00 " + clip); });
  // Bounded only so that a broken play-out cannot hang the test.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool taken = false;
  while (!taken && std::chrono::steady_clock::now() < limit) {
    if (fs::exists(Root() + "/cut")) taken = LogBook(Root() + "/cut").find("List.Take:[movie") != std::string::npos;
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::size_t cut = frames[30].first;
  if (taken) fs::resize_file(clip, cut);
  reader->ReadTurn(4, 0, &granted);
  play.join();
  ASSERT_TRUE(taken) << run.log;

  const std::string said = LoggedNotice("Vantor Server Error", clip + "\nThe clip stopped playing: the file ends at byte " +
                                                                   std::to_string(cut) + ", before the end of its ");
  EXPECT_EQ(Count(run.log, "NOTICE"), 1) << run.log;
  EXPECT_NE(run.log.find(said), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("it was cut short after it was opened"), std::string::npos) << run.log;
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
  // What was read before the cut played; then the board keeps the last picture.
  const auto recorded = Frames(run);
  std::size_t first = 1;
  while (first < recorded.size() && recorded[first] == recorded[first - 1]) ++first;
  ASSERT_GE(recorded.size(), first + 75);
  EXPECT_EQ(recorded[first + 74], recorded[first + 73]) << "the last picture is held";
  int changes = 0;
  for (std::size_t f = first + 1; f < first + 75; ++f) changes += recorded[f] != recorded[f - 1];
  // Frames 0 to 29 lie before the cut; the read that failed may have held a few of them.
  EXPECT_GE(changes, 20) << "the frames read before the cut play";
  EXPECT_LT(changes, 30) << "the frames after the cut do not";
}

}  // namespace
