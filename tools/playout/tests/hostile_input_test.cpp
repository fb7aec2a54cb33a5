// Hostile input through the headless play-out, on the demo's media: an AVI
// whose stream header gives any rate and scale, lists whose items wait on
// one another or on what never comes, wait times that are no time of day,
// and names that are no files (in lists and as registry hives). Every list
// ends, within its length; a long one that keeps moving is not cut; what
// cannot play is refused with a notice that names the file or the line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "platform/ipc/ipc.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "playout/engine/items/play_item.h"
#include "playout/engine/probes/media_probes.h"
#include "tools/playout/demo_media.h"
#include "tools/playout/headless.h"
#include "tools/playout/tests/demo_machine.h"
#include "vantor/testing/files.h"
#include "vantor/testing/raw_socket.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

constexpr std::size_t kWavHeader = 44, kFrameBytes = 1920 * 4;  // 48 kHz, 2 x 16 bits, 25 frames a second

class HostileInputTest : public DemoMachineTest {
 protected:
  static void SetUpTestSuite() {
    MakeDemoMachine("vntryno-hostile");
    if (HasFatalFailure()) return;
    // A 1-second DV clip with its tone, to relabel.
    std::string error;
    ASSERT_TRUE(WriteDemoClip(Demo("second.avi"), 25, error)) << error;
  }

  // Plays `lines` (CRLF added) as a list in the demo's folder, recording when `out` is given.
  static HeadlessSummary Play(const std::vector<std::string>& lines, double maxSeconds,
                              const std::string& out = "", bool realTime = false) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::ofstream(Demo("list.ryn"), std::ios::binary) << text;
    vantor::emu::Board::Instance().Reset();
    vantor::emu::BoardServer::Instance().Reset();
    HeadlessOptions options;
    options.list = Demo("list.ryn");
    options.output = out;
    options.console = false;
    options.progress = false;
    options.maxSeconds = maxSeconds;
    options.realTime = realTime;
    HeadlessSummary summary;
    RunHeadless(options, summary);
    return summary;
  }

  // How long a list line runs: a medium by its probe, anything else its time.
  static double Seconds(std::int32_t kind, const std::string& file, std::int32_t ms) {
    ChnItem item;
    item.Init(kind, 0, aStrd(file.c_str()));
    if (item.HasMediaDuration()) {
      EXPECT_TRUE(ProbeDuration(item, false)) << file;
      return item.duration / 1000.0;
    }
    return ms / 1000.0;
  }
};

// The demo's 1-second DV clip with its video stream header's scale and rate replaced.
std::string Relabel(const std::string& from, const std::string& to, std::uint32_t scale, std::uint32_t rate) {
  std::vector<std::uint8_t> bytes = vantor::testing::ReadBytes(from);
  const char strh[] = "strh";
  auto at = std::search(bytes.begin(), bytes.end(), strh, strh + 4);
  EXPECT_NE(at, bytes.end());
  EXPECT_EQ(std::memcmp(&*at + 8, "vids", 4), 0);
  std::memcpy(&*at + 8 + 20, &scale, 4);
  std::memcpy(&*at + 8 + 24, &rate, 4);
  EXPECT_TRUE(vantor::testing::WriteBytes(to, bytes));
  return to;
}

long MaxResidentKb() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

// 25 frames a second plays; 12.5 plays twice as long, its picture every
// other frame and its whole sound; a rate of 0 and one that stretches the
// 25 frames over years are refused, without the years' tables or waits.
TEST_F(HostileInputTest, AviStreamRateAndScaleTable) {
  const struct {
    std::uint32_t scale, rate;
    double clipSeconds;  // 0: refused
    const char* notice;  // %F the file
  } rows[] = {
      {0x80000000u, 25, 0,
       "Cannot load\n%F: its video header's rate of 25/2147483648 frames a second would make its 25 frames last "
       "longer than a day"},
      {0, 25, 0, "Cannot load\n%F: its video stream has no frame rate"},
      {1, 25, 1.0, ""},
      {2, 25, 2.0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.scale) + "/" + std::to_string(row.rate));
    const std::string clip = Relabel(Demo("second.avi"), Demo("relabelled.avi"), row.scale, row.rate);
    const long before = MaxResidentKb();
    const HeadlessSummary s = Play({"picture 0:00:01.00 " + Demo("bars.422"), "movie 0:00:01.00 " + clip,
                                    "picture 0:00:01.00 " + Demo("bars.422")},
                                   30, Demo("out.y4m"));
    EXPECT_TRUE(s.finished);
    EXPECT_LT(MaxResidentKb() - before, 256 * 1024) << "kB taken by the run";
    if (row.clipSeconds == 0) {
      EXPECT_EQ(s.errors, 1);
      ASSERT_EQ(s.noticeTexts.size(), 1u);
      std::string expected = row.notice;
      expected.replace(expected.find("%F"), 2, clip);
      EXPECT_EQ(s.noticeTexts[0], expected);
      EXPECT_LE(s.seconds, 3.0);
      continue;
    }
    EXPECT_EQ(s.errors, 0);
    EXPECT_TRUE(s.noticeTexts.empty()) << s.noticeTexts.front();
    // The last picture is taken once the clip has run to its end.
    EXPECT_GE(s.seconds, 2.0 + row.clipSeconds);
    EXPECT_LE(s.seconds, 2.0 + row.clipSeconds + 0.5);
    // Its whole sound (one second), in one piece.
    const auto wav = vantor::testing::ReadBytes(Demo("out.wav"));
    ASSERT_GT(wav.size(), kWavHeader);
    std::vector<int> sounding;
    for (std::size_t at = kWavHeader; at + kFrameBytes <= wav.size(); at += kFrameBytes)
      if (std::any_of(wav.begin() + at, wav.begin() + at + kFrameBytes, [](std::uint8_t b) { return b != 0; }))
        sounding.push_back(static_cast<int>((at - kWavHeader) / kFrameBytes));
    ASSERT_FALSE(sounding.empty());
    EXPECT_NEAR(static_cast<double>(sounding.size()), 25.0, 1.0);
    EXPECT_EQ(sounding.back() - sounding.front() + 1, static_cast<int>(sounding.size())) << "a gap in the sound";
  }
}

// What follows a title or an animated logo: each list ends within its length.
TEST_F(HostileInputTest, ListsAfterATitleOrAnAnimatedLogoEnd) {
  const struct {
    const char* line;
    const char* file;
  } firsts[] = {{"title 0:00:01.00 ", "crawl.spt"}, {"animlogo 0:00:01.00 ", "animlogo.avi"}};
  const struct {
    const char* line;
    std::int32_t kind;
    const char* file;
  } seconds[] = {{"logoOn 0:00:01.00 ", ikLogoOn, ""},
                 {"logoOff 0:00:01.00 ", ikLogoOff, ""},
                 {"movie 0:00:01.00 ", ikMovie, "clip.avi"}};
  for (const auto& first : firsts) {
    // How long the first item runs, alone before a picture: the title's time is the title engine's.
    const std::string a = Demo(first.file);
    const HeadlessSummary alone = Play({first.line + a, "picture 0:00:01.00 " + Demo("bars.422")}, 60);
    ASSERT_TRUE(alone.finished);
    for (const auto& second : seconds) {
      SCOPED_TRACE(std::string(first.line) + "then " + second.line);
      const std::string b = *second.file ? Demo(second.file) : "";
      const double length = alone.seconds + Seconds(second.kind, b, 1000);
      const HeadlessSummary s =
          Play({first.line + a, second.line + b, "picture 0:00:01.00 " + Demo("bars.422")}, length + 20);
      EXPECT_TRUE(s.finished);
      EXPECT_EQ(s.played, 3);
      EXPECT_EQ(s.errors, 0);
      EXPECT_TRUE(s.noticeTexts.empty()) << s.noticeTexts.front();
      EXPECT_LE(s.seconds, length + 0.5);
    }
  }
}

// Damaged frames of an animated logo (a frame of no known form, a record
// running past its frame, in some frames or in every one, whatever size the
// record claims) are not shown broken, nor taken for frames without a key:
// as a DV clip's, the first is named once with its file, the logo counts as
// a failed item, and the list goes on.
TEST_F(HostileInputTest, ADamagedAnimatedLogoIsNamedWithItsFrameAndTheListGoesOn) {
  const struct {
    const char* what;
    bool every;           // every frame's first record, not frames 0 and 10 alone
    std::uint32_t length;  // its length
    const char* said;
  } rows[] = {
      {"frame 0 of no known form", false, 0x7F7F7F7Fu,
       "its frame 0 cannot be decoded: it is no board frame: it begins neither with VNT1 nor with VNTD"},
      {"every frame's record at 2^31 bytes", true, 0x80000000u,
       "its frame 0 cannot be decoded: its record at byte 4 (2147483648 bytes) runs past its end"},
      {"every frame's record at 2^32-1 bytes", true, 0xFFFFFFFFu,
       "its frame 0 cannot be decoded: its record at byte 4 (4294967295 bytes) runs past its end"},
      {"every frame's record just below 2^31 bytes", true, 0x7FFFFFF0u,
       "its frame 0 cannot be decoded: its record at byte 4 (2147483632 bytes) runs past its end"},
  };
  const std::vector<std::uint8_t> logo = vantor::testing::ReadBytes(Demo("animlogo.avi"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::uint8_t> bytes = logo;
    int frame = 0;
    for (std::size_t at = 0; at + 24 < bytes.size(); ++at) {
      if (std::memcmp(&bytes[at], "00dc", 4) != 0 || std::memcmp(&bytes[at + 8], "VNT1", 4) != 0) continue;
      if (row.every || frame == 10) std::memcpy(&bytes[at + 8 + 8], &row.length, 4);  // the first record's length
      if (!row.every && frame == 0) std::memcpy(&bytes[at + 8], "XXXX", 4);
      ++frame;
    }
    ASSERT_GT(frame, 10);
    ASSERT_TRUE(vantor::testing::WriteBytes(Demo("damaged.avi"), bytes));
    const HeadlessSummary s = Play({"picture 0:00:01.00 " + Demo("bars.422"),
                                    "animlogo 0:00:02.00 " + Demo("damaged.avi"),
                                    "picture 0:00:01.00 " + Demo("bars.422")},
                                   30);
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.played, 2);
    EXPECT_EQ(s.errors, 1);
    ASSERT_EQ(s.noticeTexts.size(), 1u);
    EXPECT_NE(s.noticeTexts.front().find(Demo("damaged.avi") + ": " + row.said), std::string::npos)
        << s.noticeTexts.front();
  }
}

// A FIFO or a folder named in a list is refused at once, naming it (a FIFO's
// open would wait for a writer for ever); so is a medium of another kind
// under a title or a picture, and a line naming no file. The list goes on.
TEST_F(HostileInputTest, NamesThatAreNoMediumOfTheirKindAreRefusedNamingTheFile) {
  const std::string fifo = Demo("fifo.avi"), folder = Demo("folder.422");
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(folder);
  const struct {
    std::string line, notice;
  } rows[] = {
      {"movie 0:00:01.00 " + fifo, "Cannot load\n" + fifo + ": it is a FIFO, not a file"},
      {"picture 0:00:01.00 " + fifo, "Cannot load\n" + fifo + ": it is a FIFO, not a file"},
      {"picture 0:00:01.00 " + folder, "Cannot load\n" + folder + ": it is a folder, not a file"},
      {"title 0:00:01.00 " + folder, "Cannot load\n" + folder + ": it is a folder, not a file"},
      {"title 0:00:01.00 " + Demo("bars.422"),
       "Cannot load\n" + Demo("bars.422") + ": it is a 4:2:2 picture, not a title script"},
      {"title 0:00:01.00 " + Demo("clip.avi"),
       "Cannot load\n" + Demo("clip.avi") + ": it is an AVI file, not a title script"},
      {"title 0:00:01.00 " + Demo("tone.wav"),
       "Cannot load\n" + Demo("tone.wav") + ": it is a WAVE file, not a title script"},
      {"picture 0:00:01.00 ", "Cannot load\nthe item names no file"},
      {"picture 0:00:01.00 " + Demo("clip.avi"), "Cannot load\n" + Demo("clip.avi") + ": it is an AVI movie, not a picture"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    const HeadlessSummary s = Play({row.line, "picture 0:00:01.00 " + Demo("bars.422")}, 20);
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.errors, 1);
    EXPECT_EQ(s.played, 1);
    ASSERT_EQ(s.noticeTexts.size(), 1u);
    EXPECT_EQ(s.noticeTexts[0], row.notice);
  }
}

// vntryno-headless on a list written beside the demo's media, on the fixture's machine.
vantor::testing::RunResult RunHeadlessProgram(const std::string& list, const std::vector<std::string>& lines,
                                              std::vector<std::string> args = {}) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  EXPECT_TRUE(vantor::testing::WriteBytes(list, std::vector<std::uint8_t>(text.begin(), text.end())));
  args.push_back("--quiet");
  args.push_back(list);
  return vantor::testing::RunProgram(vantor::testing::LibDir() + "/vntryno-headless", args);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A program calling the play-out past its share while its list plays (here
// this one, through connections that send nothing): the notice is said on
// the thread serving the endpoint, which goes on at once, and written in the
// log book by the channel's thread, at its time; nothing of the channel is
// read from another thread (ThreadSanitizer runs it). Before, the serving
// thread wrote the line itself, reading the channel's clock as the channel
// moved it on, and waiting on the log book meanwhile.
TEST_F(HostileInputTest, AnEndpointsNoticeIsWrittenByTheChannelsThread) {
  std::atomic<bool> done{false};
  std::vector<int> held;
  std::thread crowd([&] {
    // Once the play-out's messager and title server are open: more connections
    // than a program's share to the messager (the first opened), for a second.
    std::vector<vantor::ipc::EndpointId> found;
    for (int i = 0; i < 6000 && found.size() < 2 && !done; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      found = vantor::ipc::FindEndpoints("TVantorMessager");
    if (found.size() < 2) return;
    const std::string path = vantor::ipc::EndpointFolder() + "/" + std::to_string(found.front()) + ".TVantorMessager";
    for (std::size_t i = 0; i < vantor::ipc::Endpoint::kShareComingIn + 4; ++i)
      if (const int fd = vantor::testing::ConnectToSocket(path, false); fd >= 0) held.push_back(fd);
  });
  const HeadlessSummary s = Play({"picture 0:00:08.00 " + Demo("bars.422"), "title 0:00:01.00 " + Demo("crawl.spt")},
                                 0, "", true);
  done = true;
  crowd.join();
  for (const int fd : held) ::close(fd);
  EXPECT_TRUE(s.finished);
  const std::string said = "The program hostile_input_tests (process " + std::to_string(getpid()) +
                           ") calls this program's endpoint TVantorMessager more than its share allows";
  EXPECT_EQ(std::count_if(s.noticeTexts.begin(), s.noticeTexts.end(),
                          [&](const std::string& text) { return text.rfind(said, 0) == 0; }),
            1)
      << ::testing::PrintToString(s.noticeTexts);
}

// A title's length in the list is its length on air: titles of several
// speeds (the demo's crawl at 3, 8 and 1000 pixels a field, the last held to
// 100) each run from their take to the next item's for the length the list's
// probe gives them, to the frame.
TEST_F(HostileInputTest, ATitlesLengthInTheListIsItsLengthOnAir) {
  const std::string speeds[] = {"3", "8", "1000"};
  std::vector<std::string> lines;
  std::vector<double> listed;
  for (const std::string& speed : speeds) {
    const std::string script = Demo("speed" + speed + ".spt");
    ASSERT_TRUE(vantor::testing::WriteText(script, "type 1\r\nspeed " + speed + "\r\noff 90\r\npos 360\r\ntarga crawl.422\r\n"));
    lines.push_back("title 0:00:01.00 " + script);
    lines.push_back("picture 0:00:01.00 " + Demo("bars.422"));
    // As the list probes it on the board's PAL output.
    double seconds = 0;
    ASSERT_TRUE(ProbeTitleScriptDuration(aStrd(script.c_str()), seconds, 720, 576, 25.0));
    listed.push_back(seconds);
  }
  const auto run = RunHeadlessProgram(Demo("speeds.ryn"), lines);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Each take's time, in frames from 10:00:00.
  std::vector<long long> takes;
  for (std::size_t at = run.output.find(" List.Take:["); at != std::string::npos;
       at = run.output.find(" List.Take:[", at + 1)) {
    const std::string stamp = run.output.substr(at - 11, 11);
    takes.push_back((std::stoll(stamp.substr(3, 2)) * 6000 + std::stoll(stamp.substr(6, 2)) * 100 +
                     std::stoll(stamp.substr(9, 2))) / 4);
  }
  ASSERT_EQ(takes.size(), 2 * std::size(speeds)) << run.output;
  for (std::size_t i = 0; i < std::size(speeds); ++i) {
    SCOPED_TRACE("speed " + speeds[i]);
    EXPECT_GT(listed[i], 0.2);
    // On air from its take to the next one: its length, whole frames, and the frame the next take waits.
    const double onAir = static_cast<double>(takes[2 * i + 1] - takes[2 * i]) / 25;
    EXPECT_GE(onAir, listed[i]) << run.output;
    EXPECT_LE(onAir, listed[i] + 0.081) << run.output;
  }
}

// A long list that plays as written is not cut, however many items it has:
// a thousand shouts, each taking a couple of frames, run longer than the list
// says it lasts, and once stopped after 763 of them with no word why.
TEST_F(HostileInputTest, AThousandShoutsPlayToTheirEnd) {
  std::vector<std::string> lines(1000, "shout gpi3");
  lines.push_back("picture 0:00:01.00 " + Demo("bars.422"));
  const auto run = RunHeadlessProgram(Demo("shouts.ryn"), lines);
  EXPECT_EQ(run.exitCode, 0) << run.output.substr(run.output.size() - std::min<std::size_t>(run.output.size(), 2000));
  EXPECT_NE(run.output.find("1001 items played, 0 errors, 0 notices, the list played to its end"), std::string::npos);
  EXPECT_EQ(Count(run.output, " GPI output 3 pulse"), 1000u);
  EXPECT_EQ(run.output.find("Stopped"), std::string::npos);
}

// A list that no longer moves on (it waits for a shout another program is
// still busy with, for as long as that program lives) is stopped once it has
// not moved on for its length and a margin, saying so and naming the option
// that lets it run longer; with --max-seconds the run stops at that length.
TEST_F(HostileInputTest, AListThatStallsIsStoppedNamingTheLimit) {
  const std::string ready = Demo("busy.ready");
  std::filesystem::remove(ready);
  vantor::win::SpawnOptions spawn;
  spawn.stdinPath = "/dev/null";
  const HANDLE peer = vantor::win::SpawnProcess(vantor::testing::LibDir() + "/busy_messager", {ready}, spawn);
  ASSERT_NE(peer, nullptr);
  for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i) ::usleep(10000);  // only keeps a stuck start from hanging
  ASSERT_TRUE(std::filesystem::exists(ready));
  const std::vector<std::string> stalls = {"title " + Demo("crawl.spt"), "waitshout still busy",
                                           "picture 0:00:01.00 " + Demo("bars.422")};
  const struct {
    std::vector<std::string> args;
    std::string said;
    std::string length;  // the output's length: where it stopped
  } rows[] = {
      {{}, "Stopped: nothing in the list has moved on for ", "Program output: "},
      {{"--max-seconds", "5"}, "Stopped at the limit of 5.0 s of output that --max-seconds sets, before the list's end",
       "Program output: 5.04 s"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.said);
    const auto run = RunHeadlessProgram(Demo("stalls.ryn"), stalls, row.args);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(row.said), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("--max-seconds"), std::string::npos);
    EXPECT_NE(run.output.find("2 items played, 0 errors, 0 notices, the list did NOT play to its end"),
              std::string::npos);
    EXPECT_NE(run.output.find(row.length), std::string::npos) << run.output;
  }
  TerminateProcess(peer, 1);
  WaitForSingleObject(peer, INFINITE);
  CloseHandle(peer);
}

// A wait for a time that cannot be a time of day would hold the list for
// hours or for ever: each such line is left out when the list is loaded,
// named with its line and the reason, as other lines that cannot be read,
// at the clock's time, and the rest of the list plays at once.
TEST_F(HostileInputTest, WaitTimesThatAreNoTimeOfDayAreRefusedWithTheirReason) {
  const struct {
    const char* time;
    const char* why;
  } rows[] = {
      {"25:61:61.00", "the hours are above 23"},      {"99999:00:00.00", "the hours are above 23"},
      {"24:00:00.00", "the hours are above 23"},      {"*24:00:00.01", "it is past the end of the next day"},
      {"12:60:00.00", "the minutes are above 59"},    {"12:00:60.00", "the seconds are above 59"},
      {"1440:00.50", "it is past the end of the day"}, {"-0:00:01.00", "it is before midnight"},
      {"noon", "it names no time"},                   {"12:00:00.5x", "it is not a time"},
  };
  std::vector<std::string> lines;
  for (const auto& row : rows) lines.push_back(std::string("wait time ") + row.time);
  lines.push_back("picture 0:00:01.00 " + Demo("bars.422"));
  const std::string list = Demo("waits.ryn");
  const auto run = RunHeadlessProgram(list, lines);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_NE(run.output.find("10:00:00.00 Play list " + list + " line " + std::to_string(i + 1) +
                              ": the wait time is no time of day (" + rows[i].why + "), left out: wait time " +
                              rows[i].time + "\n"),
              std::string::npos)
        << rows[i].time << "\n"
        << run.output;
  }
  EXPECT_NE(run.output.find("1 items played, 0 errors, 0 notices, the list played to its end"), std::string::npos);
  EXPECT_NE(run.output.find("Program output: 1.12 s"), std::string::npos) << run.output;  // no wait was kept
}

// A wait time with no item before the next wait, or none after it, never
// takes (the list passes it over): each is said as the list is loaded, with
// its own time. A run going past midnight goes on at 00:00:00 in its log book.
TEST_F(HostileInputTest, WaitTimesThatNeverTakeAreSaidAndTheClockWrapsAtMidnight) {
  const std::string list = Demo("midnight.ryn");
  const auto run = RunHeadlessProgram(list,
                                      {"picture 0:00:01.00 " + Demo("bars.422"), "wait time 23:59:59.50",
                                       "wait time 23:59:59", "picture 0:00:02.00 " + Demo("bars.422"),
                                       "wait time 23:59:59"},
                                      {"--start", "23:59:58"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string said = "23:59:58.00 Play list " + list + " line ";
  EXPECT_NE(run.output.find(said + "2: the wait time 23:59:59.50 never takes: no item comes before the next wait "
                                   "(wait time 23:59:59.00), which holds the list\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(said + "5: the wait time 23:59:59.00 never takes: no item follows it\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(Count(run.output, "never takes"), 2u) << run.output;
  // The second picture is taken at once (its wait is past) and runs past midnight.
  EXPECT_NE(run.output.find("23:59:59.08 List.Take:[picture 0:00:02.00 "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\n00:00:01.08 Program finished"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\n24:"), std::string::npos) << run.output;
}

// The play-out stops before anything runs when a hive's place holds a FIFO
// (whose open would wait for a writer), a folder, a socket (which cannot be
// opened, and was once taken for an absent hive) or a device, naming it, as
// any of the three hives; the hive is left as it is.
TEST_F(HostileInputTest, ASpecialFileAsAHiveStopsThePlayOutNamingIt) {
  const struct {
    const char* what;
    int (*make)(const char*);
  } kinds[] = {
      {"a FIFO", [](const char* path) { return ::mkfifo(path, 0600); }},
      {"a folder", [](const char* path) { return ::mkdir(path, 0700); }},
      {"a socket", [](const char* path) { return ::mknod(path, S_IFSOCK | 0600, 0); }},
      {"a device", [](const char* path) { return ::symlink("/dev/null", path); }},
  };
  int machines = 0;
  for (const char* hiveName : {"HKCU", "HKLM", "HKCR"}) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(hiveName) + " as " + kind.what);
      const std::string machine = root_->File("machine-" + std::to_string(++machines));
      std::filesystem::create_directories(machine + "/registry");
      const std::string hive = machine + "/registry/" + hiveName;
      ASSERT_EQ(kind.make(hive.c_str()), 0) << std::strerror(errno);
      const auto run = vantor::testing::RunProgram(vantor::testing::LibDir() + "/vntryno-headless",
                                                   {"--quiet", Demo("demo.ryn")}, {{"VANTOR_ROOT", machine}});
      EXPECT_EQ(run.exitCode, 1) << run.output;
      EXPECT_NE(run.output.find("the hive file " + hive + " is " + kind.what + ", not a file"), std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find("the registry is damaged; stopped without changing it"), std::string::npos);
      EXPECT_EQ(run.output.find("Playing"), std::string::npos) << run.output;
      struct stat st {};
      ASSERT_EQ(::stat(hive.c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode));
    }
  }
}

}  // namespace
