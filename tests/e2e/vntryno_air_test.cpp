// The operator's program's air against the headless play-out's: `vntryno`
// with titles on plays the demo list's crawl and roll into its recording
// through the title server it runs inside itself, and every title frame is the
// one the headless play-out records for the same frame of the title; a clip
// damaged at a frame goes on air alike in both programs, however far ahead
// each reads it.
#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "framework/app_services.h"
#include "framework/gui/form_timer.h"
#include "playout/ui/list_manager.h"
#include "playout/ui/log_form.h"
#include "playout/ui/main_form.h"
#include "playout/ui/program.h"
#include "playout/ui/tests/run_vntryno.h"
#include "tests/e2e/headless_runs.h"
#include "tools/playout/program_settings.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace {

using vantor::emu::BoardServer;
constexpr int kW = 720, kH = 576;

// The channel's clock as the headless play-out's: 10:00:00 at board frame 0.
void BoardClock(SYSTEMTIME& t) {
  const std::int64_t ms = 10 * 3600000LL + BoardServer::Instance().BoardFrame() * 40;
  t = {};
  t.wYear = 2026, t.wMonth = 12, t.wDay = 14;
  t.wHour = static_cast<WORD>(ms / 3600000), t.wMinute = static_cast<WORD>(ms / 60000 % 60);
  t.wSecond = static_cast<WORD>(ms / 1000 % 60), t.wMilliseconds = static_cast<WORD>(ms % 1000);
}

class VntrynoAir : public e2e::HeadlessRuns {
 protected:
  // Runs the operator's program on this machine, on a board just powered on,
  // recording, its log book in `logDir`, one tick per board frame. `setUp` sets the program up before
  // it starts; then the list is loaded into the edited list and the program
  // ticks, pressing Start where the headless play-out does (where the list
  // waits for the operator, once ready), and after each tick `tick` says
  // whether to go on. What went wrong, empty when nothing.
  std::string RunOperator(const std::string& list, const std::string& recording, const std::string& logDir,
                          const std::function<void(TRynMainForm&)>& setUp,
                          const std::function<bool(TRynMainForm&, int frame)>& tick) {
    vantor::emu::Board::Instance().Reset();
    vantor::emu::Board::Instance().SetManualClock(true);
    auto& board = BoardServer::Instance();
    board.SetClockMode(vantor::emu::ClockMode::Stepped);
    board.Reset();
    if (!board.StartRecording(recording)) return "the recording did not start";
    std::string failure;
    std::uint32_t ticks = 1000;
    vantor::testing::RunVntrynoLoggingTo(logDir, [&](TRynMainForm& main, TLogForm&) {
      main.Server().SetClockSource(BoardClock);
      main.TickSource = [&ticks] { return ticks; };
      main.DefaultPicture1.SetText(aStrd(ReadProgramSetting("DefaultPicture1").c_str()));
      main.DefaultPicture2.SetText(aStrd(ReadProgramSetting("DefaultPicture2").c_str()));
      SetMessageBoxPresenter([](void*, aStrd, aStrd, aStrd, aStrd) { return 1; }, nullptr);
      // The board steps as fast as the program ticks: a title's load that outlasts its busy moment
      // is waited for then, as the headless play-out waits for it, and not left to the machine's pace.
      main.TitleLoadsInStep = true;
      if (setUp) setUp(main);
      QTimer::singleShot(0, [&] {
        main.Timer1->stop();  // the test ticks
        ChnServer& s = main.Server();
        RynListManager& lists = main.Lists();
        if (!lists.LoadEditList(aStrd(list.c_str()))) failure = "the list was not loaded";
        for (int frame = 0; failure.empty() && frame < 1500; ++frame) {
          // As the headless play-out ticks: once the writers have delivered the frames due next.
          std::string waiting;
          if (!board.WaitReady(60000, &waiting)) failure = "the board's clock stalled: " + waiting;
          ticks += 100;
          main.Timer1Timer();
          ChnItemList& running = lists.Running();
          const ChnItem* at = running.Item(running.Cursor());
          if (s.CurrentItem() && s.CurrentItem()->IsReady() && s.RestTimeFixed() == 0 &&
              (s.IsHeld() || (at && at->kind == ikWaitOperator)))
            main.BigTake->ClickNow();
          if (!tick(main, static_cast<int>(board.BoardFrame()))) break;
          for (int i = 0; i < 60000 && !s.Output().IsIdle(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // The program's ticks wait for the title server as in real time (10 ms, then its last
          // known state); the board steps once the server has had what the tick asked, as a
          // machine keeping up would: a start the server took after the board's next frame (a busy
          // machine's scheduling) would put the whole title a frame later.
          if (!s.AwaitPeerCalls(std::chrono::steady_clock::now() + std::chrono::seconds(60)))
            failure = "the title server's calls did not end";
          if (!board.WaitReady(60000, &waiting)) failure = "the board's clock stalled: " + waiting;
          board.Step(1);
        }
        main.close();
      });
    });
    board.StopRecording();
    return failure;
  }

  // The operator's program's log book (its day files in the root).
  std::string OperatorLogBook() {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(Root())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("ryn", 0) == 0 && e.path().extension() == ".log") text += vantor::testing::ReadText(e.path().string());
    }
    return text;
  }
};

TEST_F(VntrynoAir, CrawlAndRollAreRecordedFrameForFrameAsHeadlessRecordsThem) {
  const std::string dir = PlayDemo("demo");
  const int headlessCrawl = TakeFrame(dir, "title [^\\]]*crawl\\.spt");
  const int headlessRoll = TakeFrame(dir, "title [^\\]]*roll\\.spt");
  const int headlessLogo = TakeFrame(dir, "animlogo ");
  ASSERT_GT(headlessCrawl, 0);
  ASSERT_GT(headlessRoll, headlessCrawl);
  ASSERT_GT(headlessLogo, headlessRoll);

  // The operator's program on the same machine.
  const std::string recording = Root() + "/vntryno.y4m";
  int crawl = -1, roll = -1;
  bool titleServer = false;
  const int after = headlessLogo - headlessRoll + 10;  // frames to record past the roll's take
  const std::string failure = RunOperator(
      dir + "/demo.ryn", recording, Root(), [](TRynMainForm& main) { main.DisableTitles.SetInt(0); },
      [&](TRynMainForm& main, int frame) {
        titleServer = titleServer || main.TitleServerRunning();
        const ChnPlayItem& title = main.Server().SlotItem(ChnPlayer::kTitleSlot);
        const std::string file = title.kind == ikTitle ? title.text.Strd().Str() : std::string();
        if (crawl < 0 && file.find("crawl.spt") != std::string::npos) crawl = frame;
        if (roll < 0 && file.find("roll.spt") != std::string::npos) roll = frame;
        return roll < 0 || frame < roll + after;
      });
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(titleServer);
  ASSERT_GT(crawl, 0) << "the crawl was never taken; the log book:\n" << OperatorLogBook();
  ASSERT_GT(roll, crawl) << "the roll was never taken; the log book:\n" << OperatorLogBook();

  // Frame k of each title, from its take, is the same picture in both.
  const int crawlFrames = std::min(roll - crawl, headlessRoll - headlessCrawl);
  const int rollFrames = headlessLogo - headlessRoll;
  ASSERT_GE(crawlFrames, 8);
  const auto read = [](const std::string& path, int take, int frames) {
    return vantor::testing::ReadY4m(path, kW, kH, static_cast<std::size_t>(take), static_cast<std::size_t>(frames));
  };
  const std::string headlessRecording = dir + "/program.y4m";
  const auto oursCrawl = read(recording, crawl, crawlFrames);
  const auto theirsCrawl = read(headlessRecording, headlessCrawl, crawlFrames);
  const auto oursRoll = read(recording, roll, rollFrames);
  const auto theirsRoll = read(headlessRecording, headlessRoll, rollFrames);
  ASSERT_EQ(static_cast<int>(oursCrawl.size()), crawlFrames);
  ASSERT_EQ(static_cast<int>(theirsCrawl.size()), crawlFrames);
  ASSERT_EQ(static_cast<int>(oursRoll.size()), rollFrames);
  ASSERT_EQ(static_cast<int>(theirsRoll.size()), rollFrames);
  // Where they differ, how many frames apart the same pictures stand (ours at k is theirs at k + shift).
  const auto apart = [&](const std::string& ours, int take, const std::string& theirs, int theirTake, int frames) {
    const auto a = read(ours, take, frames);
    const auto b = read(theirs, std::max(0, theirTake - 5), frames + 10);
    for (int shift = -5; shift <= 5; ++shift) {
      int same = 0;
      for (int k = 0; k < frames; ++k) {
        const int at = k + shift + std::min(5, theirTake);
        same += at >= 0 && at < static_cast<int>(b.size()) && a[k] == b[at];
      }
      if (same * 2 > frames) return "ours stand " + std::to_string(-shift) + " frames after theirs";
    }
    return std::string("no shift of up to 5 frames makes them alike");
  };
  int moving = 0, crawlDiffer = 0, rollDiffer = 0;
  for (int k = 0; k < crawlFrames; ++k) {
    crawlDiffer += oursCrawl[k] != theirsCrawl[k];
    moving += k > 0 && oursCrawl[k] != oursCrawl[k - 1];
  }
  for (int k = 0; k < rollFrames; ++k) {
    rollDiffer += oursRoll[k] != theirsRoll[k];
    moving += k > 0 && oursRoll[k] != oursRoll[k - 1];
  }
  EXPECT_EQ(crawlDiffer, 0) << "of " << crawlFrames << " crawl frames from its take at " << crawl << " (theirs "
                            << headlessCrawl << "): " << apart(recording, crawl, headlessRecording, headlessCrawl, crawlFrames);
  EXPECT_EQ(rollDiffer, 0) << "of " << rollFrames << " roll frames from its take at " << roll << " (theirs "
                           << headlessRoll << "): " << apart(recording, roll, headlessRecording, headlessRoll, rollFrames);
  // Titles that move: the frames compared are not one still picture.
  EXPECT_GE(moving, (crawlFrames + rollFrames) / 2);
}


// One number a frame, for comparing recordings without holding them.
std::vector<std::uint64_t> FrameDigests(const std::string& y4m, int first, int count) {
  std::vector<std::uint64_t> digests;
  for (int at = first; at < first + count; at += 25) {
    const auto frames = vantor::testing::ReadY4m(y4m, kW, kH, static_cast<std::size_t>(at),
                                                 static_cast<std::size_t>(std::min(25, first + count - at)));
    for (const auto& frame : frames) {
      std::uint64_t h = 14695981039346656037ull;
      for (const std::uint8_t b : frame) h = (h ^ b) * 1099511628211ull;
      digests.push_back(h);
    }
    if (frames.empty()) break;
  }
  return digests;
}

// A board-format capture looped to 200 frames, damaged at its frame 180, as
// each program plays it: the headless play-out at 8 MB of clip memory (it
// reads the clip about a hundred frames ahead, so it meets the damage while
// the clip plays) and at 64 MB (it meets it while preparing the clip), and
// the operator's program at its default of 32 MB (while preparing too). The
// same goes on air in each: the clip up to its frame 179, that frame held for
// the rest of the clip's time, and one notice, said when frame 180 is due.
TEST_F(VntrynoAir, ADamagedClipGoesOnAirAlikeInBothProgramsAtAnyReadAhead) {
  if (e2e::RunProgram("/usr/bin/ffmpeg", {"-version"}).exitCode != 0) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr int kDamaged = 180, kClipFrames = 200;
  ASSERT_NO_FATAL_FAILURE(MakeDamagedCapture("damaged.avi", 4, kDamaged));
  const std::string clip = Root() + "/damaged.avi";
  const std::string list = Root() + "/damaged.ryn";
  ASSERT_TRUE(vantor::testing::WriteText(list, "movie 0:00:08.00 " + clip + "\r\n"));

  struct Air {
    std::string who, log;
    int take = -1;
    std::vector<std::uint64_t> frames;
  };
  std::vector<Air> airs;
  // The clip's take and the frames from it to past its end, and the log book.
  const auto read = [&](const std::string& who, const std::string& log, const std::string& y4m) {
    Air air;
    air.who = who;
    air.log = log;
    std::smatch m;
    // The operator's program logs the take after the button that made it.
    const std::regex take(R"(10:(\d\d):(\d\d)\.(\d\d) [^\n]*List\.Take:\[movie)");
    if (std::regex_search(log, m, take)) air.take = (std::stoi(m[1]) * 6000 + std::stoi(m[2]) * 100 + std::stoi(m[3])) / 4;
    if (air.take >= 0) air.frames = FrameDigests(y4m, air.take, kClipFrames);
    std::filesystem::remove(y4m);
    airs.push_back(std::move(air));
  };
  for (const int memory : {8, 64}) {
    // The headless play-out reads clips as far ahead as the operator's program is set to.
    ASSERT_TRUE(WriteProgramSetting("AllocateMemory", std::to_string(memory)));
    const std::string dir = Root() + "/headless" + std::to_string(memory);
    std::filesystem::create_directories(dir);
    const auto run = e2e::RunProgram(e2e::BinDir() + "/vntryno-headless",
                                     {"--quiet", "--log", dir, "--out", dir + "/program.y4m", list},
                                     {{"VANTOR_ROOT", Root()}});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    read("vntryno-headless at " + std::to_string(memory) + " MB", LogBook(dir), dir + "/program.y4m");
  }
  // The operator's program at its default (a program runs once in a process).
  const std::string dir = Root() + "/vntryno";
  std::filesystem::create_directories(dir);
  int ended = -1;
  const std::string failure = RunOperator(
      list, dir + "/program.y4m", dir, [](TRynMainForm& main) { main.AllocateMemory.SetInt(32); },
      [&](TRynMainForm& main, int frame) {
        const ChnPlayItem& played = main.Server().SlotItem(ChnPlayer::kClipSlot);
        if (ended < 0 && played.kind == ikMovie && played.state == isFinished) ended = frame;
        return ended < 0 || frame < ended + 5;
      });
  ASSERT_EQ(failure, "");
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".log") log += vantor::testing::ReadText(e.path().string());
  read("vntryno at 32 MB", log, dir + "/program.y4m");

  const std::regex said(R"((\d\d:\d\d:\d\d\.\d\d).*The clip stopped playing: its frame 180 cannot be decoded: .*From \1 \(output frame (\d+)\) the output holds the last frame it showed, for the 0\.80 s left of the clip's time\.)");
  for (const Air& air : airs) {
    SCOPED_TRACE(air.who);
    ASSERT_GE(air.take, 0) << "the clip was never taken\n" << air.log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(air.log, m, said)) << air.log;
    EXPECT_EQ(std::stoi(m[2]), air.take + kDamaged) << air.log;
    EXPECT_EQ(std::regex_search(m.suffix().str(), said), false) << "said twice\n" << air.log;
    ASSERT_EQ(air.frames.size(), static_cast<std::size_t>(kClipFrames));
    // The clip moves up to its frame 179 and holds it to its end.
    EXPECT_NE(air.frames[kDamaged - 1], air.frames[kDamaged - 2]);
    for (int f = kDamaged; f < kClipFrames; ++f) EXPECT_EQ(air.frames[f], air.frames[kDamaged - 1]) << "clip frame " << f;
    EXPECT_TRUE(air.frames == airs.front().frames) << "its air differs from " << airs.front().who << "'s";
  }
}

}  // namespace
