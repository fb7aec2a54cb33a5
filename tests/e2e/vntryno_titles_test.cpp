// Titles from the operator's program: `vntryno` with titles on plays the
// demo list's crawl and roll into its recording through the title server it
// runs inside itself, and every title frame is the one the headless play-out
// records for the same frame of the title.
#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "framework/app_services.h"
#include "framework/gui/form_timer.h"
#include "playout/ui/list_manager.h"
#include "playout/ui/log_form.h"
#include "playout/ui/main_form.h"
#include "playout/ui/program.h"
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

class VntrynoTitles : public e2e::HeadlessRuns {};

TEST_F(VntrynoTitles, CrawlAndRollAreRecordedFrameForFrameAsHeadlessRecordsThem) {
  const std::string dir = PlayDemo("demo");
  const int headlessCrawl = TakeFrame(dir, "title [^\\]]*crawl\\.spt");
  const int headlessRoll = TakeFrame(dir, "title [^\\]]*roll\\.spt");
  const int headlessLogo = TakeFrame(dir, "animlogo ");
  ASSERT_GT(headlessCrawl, 0);
  ASSERT_GT(headlessRoll, headlessCrawl);
  ASSERT_GT(headlessLogo, headlessRoll);

  // The operator's program on the same machine, on a board just powered on,
  // one tick per board frame; the test presses Start where the headless
  // play-out does (where the list waits for the operator, once ready).
  vantor::emu::Board::Instance().Reset();
  vantor::emu::Board::Instance().SetManualClock(true);
  auto& board = BoardServer::Instance();
  board.SetClockMode(vantor::emu::ClockMode::Stepped);
  board.Reset();
  const std::string recording = Root() + "/vntryno.y4m";
  ASSERT_TRUE(board.StartRecording(recording));
  int crawl = -1, roll = -1;
  bool titleServer = false;
  std::string failure;
  std::uint32_t tick = 1000;
  int argc = 1;
  char name[] = "vntryno";
  char* argv[] = {name, nullptr};
  RunVntryno(argc, argv, [&](TRynMainForm& main, TLogForm& log) {
    log.Folder.SetText(aStrd((Root() + "/").c_str()));
    main.Server().SetClockSource(BoardClock);
    main.TickSource = [&tick] { return tick; };
    main.DisableTitles.SetInt(0);
    main.DefaultPicture1.SetText(aStrd(ReadProgramSetting("DefaultPicture1").c_str()));
    main.DefaultPicture2.SetText(aStrd(ReadProgramSetting("DefaultPicture2").c_str()));
    SetMessageBoxPresenter([](void*, aStrd, aStrd, aStrd, aStrd) { return 1; }, nullptr);
    QTimer::singleShot(0, [&] {
      main.Timer1->stop();  // the test ticks
      titleServer = main.TitleServerRunning();
      ChnServer& s = main.Server();
      RynListManager& lists = main.Lists();
      if (!lists.LoadEditList(aStrd((dir + "/demo.ryn").c_str()))) failure = "the demo list was not loaded";
      const int after = headlessLogo - headlessRoll + 10;  // frames to record past the roll's take
      for (int frame = 0; failure.empty() && frame < 1500 && (roll < 0 || frame < roll + after); ++frame) {
        tick += 100;
        main.Timer1Timer();
        ChnItemList& running = lists.Running();
        const ChnItem* at = running.Item(running.Cursor());
        if (s.CurrentItem() && s.CurrentItem()->IsReady() && s.RestTimeFixed() == 0 &&
            (s.IsHeld() || (at && at->kind == ikWaitOperator)))
          main.BigTake->ClickNow();
        const ChnPlayItem& title = s.SlotItem(ChnPlayer::kTitleSlot);
        const std::string file = title.kind == ikTitle ? title.text.Strd().Str() : std::string();
        if (crawl < 0 && file.find("crawl.spt") != std::string::npos) crawl = static_cast<int>(board.BoardFrame());
        if (roll < 0 && file.find("roll.spt") != std::string::npos) roll = static_cast<int>(board.BoardFrame());
        for (int i = 0; i < 60000 && !s.Output().IsIdle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::string waiting;
        if (!board.WaitReady(60000, &waiting)) failure = "the board's clock stalled: " + waiting;
        board.Step(1);
      }
      main.close();
    });
  });
  board.StopRecording();
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(titleServer);
  ASSERT_GT(crawl, 0) << "the crawl was never taken";
  ASSERT_GT(roll, crawl) << "the roll was never taken";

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
  int moving = 0;
  for (int k = 0; k < crawlFrames; ++k) {
    EXPECT_TRUE(oursCrawl[k] == theirsCrawl[k]) << "crawl frame " << k;
    moving += k > 0 && oursCrawl[k] != oursCrawl[k - 1];
  }
  for (int k = 0; k < rollFrames; ++k) {
    EXPECT_TRUE(oursRoll[k] == theirsRoll[k]) << "roll frame " << k;
    moving += k > 0 && oursRoll[k] != oursRoll[k - 1];
  }
  // Titles that move: the frames compared are not one still picture.
  EXPECT_GE(moving, (crawlFrames + rollFrames) / 2);
}

}  // namespace
