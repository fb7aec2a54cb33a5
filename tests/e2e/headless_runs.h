// Shared by the tests that compare runs of the headless play-out: the demo
// played into a folder of the test's root, and what the recording shows
// while the demo's DV clip is on air.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "vantor/testing/files.h"
#include "vantor/testing/y4m.h"

namespace e2e {

class HeadlessRuns : public FreshRoot {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshRoot::SetUp());
    ASSERT_EQ(Register().exitCode, 0);
  }

  // Makes the demo in Root()/name and plays it; the folder holds the recording.
  // `output`, when given, gets what the program printed.
  // `environment` adds to the program's environment.
  // `passedOver` (when given) allows errors: the titles the run passed over, which it counts.
  std::string PlayDemo(const std::string& name, bool realTime = false, std::string* output = nullptr,
                       const std::map<std::string, std::string>& environment = {}, int* passedOver = nullptr) {
    const std::string dir = Root() + "/" + name;
    std::vector<std::string> args{"--quiet", "--demo", dir};
    if (realTime) args.insert(args.begin(), "--realtime");
    std::map<std::string, std::string> env = environment;
    env["VANTOR_ROOT"] = Root();
    const auto run = RunProgram(BinDir() + "/vntryno-headless", args, env);
    if (passedOver) {
      // A run with errors ends saying so.
      const std::string book = LogBook(dir);
      *passedOver = 0;
      for (const Take& take : Takes(book)) *passedOver += take.passedOver;
      EXPECT_EQ(run.exitCode, *passedOver > 0 ? 1 : 0) << run.output;
      EXPECT_NE(run.output.find(" " + std::to_string(*passedOver) + " errors"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_NE(run.output.find("0 errors"), std::string::npos) << run.output;
    }
    if (output) *output = run.output;
    return dir;
  }

  // The log book's text (the day files of the run's folder, one after another).
  static std::string LogBook(const std::string& dir) {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename().string().rfind("vntryno-", 0) != 0) continue;
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }

  struct Played {
    int exitCode = -1;
    std::string output, log, dir;
  };
  // Plays the list's lines in Root()/name, recording there (program.y4m and
  // program.wav) and keeping the log book there.
  Played Play(const std::string& name, const std::vector<std::string>& lines) {
    Played p;
    p.dir = Root() + "/" + name;
    std::filesystem::create_directories(p.dir);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    const std::string list = p.dir + "/list.ryn";
    EXPECT_TRUE(vantor::testing::WriteText(list, text));
    const auto run = RunProgram(BinDir() + "/vntryno-headless", {"--out", p.dir + "/program.y4m", "--log", p.dir, list},
                                {{"VANTOR_ROOT", Root()}});
    p.exitCode = run.exitCode;
    p.output = run.output;
    p.log = LogBook(p.dir);
    return p;
  }

  // The output frame an item was taken on, from the log book's take line
  // (the channel clock starts at 10:00:00 and follows the board's frames).
  static int TakeFrame(const std::string& dir, const std::string& item) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename().string().rfind("vntryno-", 0) != 0) continue;
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      const std::regex take("10:(\\d\\d):(\\d\\d)\\.(\\d\\d) List\\.Take:\\[" + item);
      std::smatch m;
      const std::string text = s.str();
      if (std::regex_search(text, m, take))
        return (std::stoi(m[1]) * 60 * 100 + std::stoi(m[2]) * 100 + std::stoi(m[3])) / 4;
    }
    return -1;
  }

  // Checks the demo's 3-second DV clip (75 frames) in a recording: a new
  // picture every frame, and its tone in every frame's samples.
  static void ExpectCleanClip(const std::string& dir) {
    const int first = TakeFrame(dir, "movie ");
    ASSERT_GT(first, 0);
    // The frame before the clip and its 75 frames.
    const auto frames = vantor::testing::ReadY4m(dir + "/program.y4m", 720, 576, first - 1, 76);
    ASSERT_EQ(frames.size(), 76u);
    int repeats = 0;
    for (int f = 1; f <= 75; ++f) repeats += frames[f] == frames[f - 1];
    EXPECT_EQ(repeats, 0) << "frames of the clip that repeat the one before";

    const auto wav = vantor::testing::ReadBytes(dir + "/program.wav");
    constexpr std::size_t kHeader = 44, kFrameBytes = 1920 * 4;  // 48 kHz, 2 x 16 bits, 25 frames a second
    ASSERT_GE(wav.size(), kHeader + (first + 75) * kFrameBytes);
    int silent = 0;
    for (int f = first; f < first + 75; ++f) {
      const auto* at = wav.data() + kHeader + f * kFrameBytes;
      silent += std::all_of(at, at + kFrameBytes, [](std::uint8_t b) { return b == 0; });
    }
    EXPECT_EQ(silent, 0) << "40 ms windows of the clip without sound";
  }

  // Where a real-time run's log book says it first put out other frames than
  // the unthrottled run (whose log book is `fastLog`): the output frame a
  // take came later than the unthrottled run's took it after its due (a take
  // the list's own times make late, such as a title loaded once the one
  // before it has ended, comes as late in both), a title it passed over was
  // due, or a frame shown before it was ready; -1 when it says nothing of the
  // kind.
  static long long FirstLateFrame(const std::string& log, const std::string& fastLog = "") {
    long long first = -1;
    auto note = [&first](long long frame) { first = first < 0 ? frame : std::min(first, frame); };
    const auto real = Takes(log), fast = Takes(fastLog);
    for (std::size_t i = 0; i < real.size(); ++i) {
      const long long fastLate = i < fast.size() ? fast[i].late : 0;
      if (real[i].passedOver) note(real[i].due);
      else if (real[i].late > fastLate) note(real[i].due + fastLate);
    }
    const std::regex shown(R"(Late: output frame (\d+) was shown before it was ready)");
    for (std::sregex_iterator m(log.begin(), log.end(), shown), end; m != end; ++m) note(std::stoll((*m)[1]));
    return first;
  }

  // The output frame of each take, in order, its item's line, how late the
  // log book says it came (said right after it) and the frame it was due at,
  // and how late the run says it had fallen behind by then (its late takes up
  // to it). A title passed over takes its place in the order, at the frame it
  // was due (its line says it), as though taken then.
  struct Take {
    long long frame, late = 0, saidLate = 0, due = 0;
    std::string item;
    bool passedOver = false;
  };
  static std::vector<Take> Takes(const std::string& log) {
    std::vector<Take> takes;
    long long said = 0;
    const std::regex line(
        R"(10:(\d\d):(\d\d)\.(\d\d) (List\.Take:\[([^\]\r\n]*)\]|Late: List\.Take:\[.*\] came (\d+) frames? late: due at output frame (\d+)|List\.Skip:\[([^\]\r\n]*)\][^\r\n]* \(due at output frame (\d+)\)))");
    for (std::sregex_iterator m(log.begin(), log.end(), line), end; m != end; ++m) {
      const long long frame = (std::stoll((*m)[1]) * 6000 + std::stoll((*m)[2]) * 100 + std::stoll((*m)[3])) / 4;
      if ((*m)[5].matched) {
        takes.push_back({frame, 0, said, frame, (*m)[5]});
      } else if ((*m)[8].matched) {
        const long long due = std::stoll((*m)[9]);
        takes.push_back({due, 0, said, due, (*m)[8], true});
      } else if ((*m)[6].matched && !takes.empty()) {
        takes.back().late = std::stoll((*m)[6]);
        takes.back().due = std::stoll((*m)[7]);
        takes.back().saidLate = said += takes.back().late;
      }
    }
    return takes;
  }

  // Which takes of a list (in the order they come) a "wait time" before them
  // sets the time of: the list's lines that are no wait are its takes.
  static std::vector<bool> TakesAtAWaitTime(const std::string& list) {
    std::vector<bool> fixed;
    std::istringstream in(vantor::testing::ReadText(list));
    bool afterWaitTime = false;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line.rfind("wait ", 0) == 0) {
        afterWaitTime = afterWaitTime || line.rfind("wait time", 0) == 0;
        continue;
      }
      fixed.push_back(afterWaitTime);
      afterWaitTime = false;
    }
    return fixed;
  }

  // Each take of the real-time run comes as much later than the take before
  // it did, against the unthrottled run's, as its line says it came later
  // than the unthrottled run's says that one came (a take the list's own
  // times make late comes as late in both), within a frame either way; none
  // comes before the unthrottled run's, nor later than the run says it had
  // fallen behind by then beyond the unthrottled run. A take a wait time sets
  // the time of (`atWaitTime`, by take) makes up what the wait allows: it
  // comes no later than said. The list's first take is the operator's start,
  // made once its item is ready: on a busy machine that may be a few frames
  // after the unthrottled run's, which is no late take, and the takes after
  // it are measured from it. Every item is taken, in the list's order, or (a
  // title) passed over; one passed over is measured at the frame it was due,
  // and from it on the list's plan is the run's own (the takes after it may
  // come before the unthrottled run's, none sooner than said).
  static void ExpectTakesAsLateAsSaid(const std::string& fastLog, const std::string& realLog,
                                      const std::vector<bool>& atWaitTime = {}) {
    const auto fast = Takes(fastLog), real = Takes(realLog);
    ASSERT_EQ(real.size(), fast.size()) << realLog;
    if (real.empty()) return;
    EXPECT_EQ(real[0].late, 0) << "the start said late\n" << realLog;
    const long long start = real[0].frame - fast[0].frame;
    // Behind at the take before; what a wait time made up (the start's frames first); whether a
    // title was passed over before it.
    long long before = start, from = -start;
    bool passedOver = false;
    for (std::size_t i = 0; i < real.size(); ++i) {
      const long long measured = real[i].frame - fast[i].frame;
      // How much later than the unthrottled run's its line, and the run up to it, say it came.
      const long long late = real[i].late - fast[i].late, saidLate = real[i].saidLate - fast[i].saidLate;
      // The same item (each run's media in its own folder).
      const std::regex folder(R"(\S*/)");
      EXPECT_EQ(std::regex_replace(real[i].item, folder, ""), std::regex_replace(fast[i].item, folder, ""))
          << "take " << i << "\n" << realLog;
      EXPECT_FALSE(fast[i].passedOver) << "take " << i << "\n" << fastLog;
      if (!passedOver && real[i].passedOver) {
        EXPECT_GE(measured + fast[i].late, 0) << "take " << i << " due before the unthrottled run's\n" << realLog;
      } else if (!passedOver) {
        EXPECT_GE(measured, 0) << "take " << i << " came before the unthrottled run's\n" << realLog;
      }
      if (i > 0 && real[i - 1].passedOver) {
        // After a title passed over the list's plan is not the unthrottled run's: its next item is
        // made ready once the title is passed over, not while it airs (the list's own pace, no late
        // take). No sooner than its line says; the takes after it are measured from it.
        EXPECT_GE(measured - before, late - 1) << "take " << i << " earlier than its line says\n" << realLog;
        from = saidLate - measured;
      } else {
        // Within a frame: a tick the real-time run waits at the list's own pace may fall a frame
        // apart from the unthrottled run's.
        EXPECT_LE(measured, saidLate - from + 1) << "take " << i << " later than said\n" << realLog;
        if (i < atWaitTime.size() && atWaitTime[i] && measured < before + late) {
          from = saidLate - measured;
        } else {
          EXPECT_LE(measured - before, late + 1) << "take " << i << " later than its line says\n" << realLog;
          EXPECT_GE(measured - before, late - 1) << "take " << i << " earlier than its line says\n" << realLog;
        }
      }
      passedOver = passedOver || real[i].passedOver;
      before = measured;
    }
  }

  // The first `bytes` bytes from `offset` on of one file and from `offsetB` on of another, compared
  // a block at a time.
  static void ExpectSamePrefix(const std::string& a, const std::string& b, std::size_t offset, std::size_t bytes,
                               std::size_t offsetB) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    x.seekg(static_cast<std::streamoff>(offset));
    y.seekg(static_cast<std::streamoff>(offsetB));
    std::vector<char> p(1 << 20), q(1 << 20);
    for (std::size_t done = 0; done < bytes;) {
      const std::size_t n = std::min(p.size(), bytes - done);
      ASSERT_TRUE(x.read(p.data(), static_cast<std::streamsize>(n))) << a << " ends before byte " << offset + done + n;
      ASSERT_TRUE(y.read(q.data(), static_cast<std::streamsize>(n))) << b << " ends before byte " << offsetB + done + n;
      ASSERT_TRUE(std::equal(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), q.begin()))
          << a << " from byte " << offset + done << " and " << b << " from byte " << offsetB + done << " differ within "
          << n << " bytes";
      done += n;
    }
  }

  // The frames a run's recording holds.
  static long long FramesIn(const std::string& dir) {
    std::ifstream in(dir + "/program.y4m", std::ios::binary);
    std::string header;
    if (!std::getline(in, header)) return 0;
    constexpr long long kFrameBytes = 6 + 720 * 576 * 2;
    return (static_cast<long long>(std::filesystem::file_size(dir + "/program.y4m")) -
            static_cast<long long>(header.size()) - 1) / kFrameBytes;
  }

  // A list's start: the first take's output frame in the run's log book.
  static long long StartFrame(const std::string& log) {
    const auto takes = Takes(log);
    return takes.empty() ? 0 : takes[0].frame;
  }

  // The recordings (video and sound) of two runs agree from each list's start
  // (its first take, `startA` and `startB`) up to output frame `frames` of the
  // second; before it both show what the channel shows before a list starts.
  static void ExpectSameRecordingUpTo(const std::string& a, const std::string& b, long long frames, long long startA = 0,
                                      long long startB = 0) {
    const long long before = std::min(startA, startB);
    ExpectSameFrames(a, b, 0, 0, before);
    ExpectSameFrames(a, b, startA, startB, std::max<long long>(frames - startB, 0));
  }

  // `count` frames and their sound from frame `fromA` of one run's recording and `fromB` of another's.
  static void ExpectSameFrames(const std::string& a, const std::string& b, long long fromA, long long fromB,
                               long long count) {
    std::ifstream header(a + "/program.y4m");
    std::string line;
    ASSERT_TRUE(std::getline(header, line));
    constexpr std::size_t kFrameBytes = 6 + 720 * 576 * 2, kWavHeader = 44, kSampleBytes = 1920 * 4;
    const std::size_t head = line.size() + 1, n = static_cast<std::size_t>(std::max<long long>(count, 0));
    const auto x = static_cast<std::size_t>(fromA), y = static_cast<std::size_t>(fromB);
    // The stream header with the first frames.
    ExpectSamePrefix(a + "/program.y4m", b + "/program.y4m", x == 0 && y == 0 ? 0 : head + x * kFrameBytes,
                     (x == 0 && y == 0 ? head : 0) + n * kFrameBytes, x == 0 && y == 0 ? 0 : head + y * kFrameBytes);
    ExpectSamePrefix(a + "/program.wav", b + "/program.wav", kWavHeader + x * kSampleBytes, n * kSampleBytes,
                     kWavHeader + y * kSampleBytes);
  }

  static void ExpectSameBytes(const std::string& a, const std::string& b) {
    const auto x = vantor::testing::ReadBytes(a), y = vantor::testing::ReadBytes(b);
    EXPECT_GT(x.size(), 0u) << a;
    EXPECT_EQ(x.size(), y.size()) << a << " and " << b;
    EXPECT_TRUE(x == y) << a << " and " << b << " differ";
  }
};

}  // namespace e2e
