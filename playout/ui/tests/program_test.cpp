// The program itself, offscreen on the emulated board with its clock stepped:
// it starts with no list, a list is loaded, Enter takes the prepared item,
// Ctrl+Tab switches lists, a GPI event on line 1 takes, a timed item starts on
// its time, every take reaches the recorded output on its frame, and closing
// logs "Program finished" into a day file that holds the takes. And the
// program as the desktop starts it: SIGTERM closes it as its close button.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>

#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "playout/engine/peers/messager.h"
#include "playout/ui/app_centre.h"
#include "playout/ui/file_pane.h"
#include "playout/ui/program.h"
#include "playout/ui/settings_dialog.h"
#include "platform/win/registry/registry.h"
#include "platform/win/registry/root.h"
#include "run_vntryno.h"
#include "ui_fixture.h"
#include "vantor/testing/log_book_folder.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/y4m.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace vantor::testing {
namespace {

// The program's timers run on the forms' clock, which only the tests move.
const bool gHeld = (HoldFormClock(true), true);

using ::testing::HasSubstr;
using vantor::emu::BoardServer;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first recorded frame at or after `from` whose centre has luma `y`, or -1.
int FirstFrameWith(const std::vector<int>& centre, int from, int y) {
  for (int i = std::max(0, from); i < static_cast<int>(centre.size()); ++i)
    if (centre[i] == y) return i;
  return -1;
}

TEST(Vntryno, PlaysFromKeysGpiAndTimeAndRecordsEveryTakeOnItsFrame) {
  UiMachine machine;
  const std::string a = GreyPicture(machine.root->File("a.422"), 180);
  const std::string b = GreyPicture(machine.root->File("b.422"), 60);
  const std::string c = GreyPicture(machine.root->File("c.422"), 120);
  const std::string lower = machine.root->File("lower.ryn"), upper = machine.root->File("upper.ryn");
  std::ofstream(lower, std::ios::binary) << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, a, 2000)
                                         << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, b, 2000);
  const std::int32_t timed = 10 * 3600000 + 12000;  // 10:00:12, board frame 300
  std::ofstream(upper, std::ios::binary) << ItemLine(ikWaitTime, 0, "", 0, timed) << ItemLine(ikPicture, 0, c, 20000);
  const std::string recording = machine.root->File("program.y4m");
  ASSERT_TRUE(BoardServer::Instance().StartRecording(recording));
  const std::int64_t firstFrame = BoardServer::Instance().BoardFrame();

  std::vector<std::int64_t> takes;  // board frames of the three takes
  std::vector<std::string> boxes;
  std::string logFile, failure;
  std::uint32_t tick = 1000;
  const int code = RunVntrynoLoggingTo(machine.root->File("logs"), [&](TRynMainForm& main, TLogForm& log) {
    main.Server().SetClockSource(BoardClock);
    main.TickSource = [&tick] { return tick; };
    main.UnpauseWaitTime.SetInt(1);
    NoteBoxes(boxes);
    QTimer::singleShot(0, [&] {
      main.Timer1->stop();  // the test ticks, one board frame each
      auto step = [&] { TickAndStep(main, tick); };
      ChnServer& s = main.Server();
      auto readyItem = [&](const std::string& file) {
        for (int i = 0; i < 400; ++i) {
          if (s.CurrentItem() && s.CurrentItem()->IsReady() && s.CurrentItem()->text.Strd().Str() == file) return true;
          step();
        }
        return false;
      };
      auto run = [&] {
        if (!main.Lists().LoadEditList(aStrd(lower))) return failure = "lower list not loaded", void();
        main.Lists().GridCellClick(0, ChnItemList::kColSelect, 0);
        if (!main.Lists().LoadEditList(aStrd(upper))) return failure = "upper list not loaded", void();
        if (!readyItem(a)) return failure = "a never ready", void();
        takes.push_back(BoardServer::Instance().BoardFrame());
        QTest::keyClick(&main, Qt::Key_Return);
        if (s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str() != a) return failure = "Enter did not take a", void();
        for (int i = 0; i < 10; ++i) step();
        if (!readyItem(b)) return failure = "b never ready", void();
        vantor::emu::Board::Instance().PulseGpiInput(0);
        takes.push_back(BoardServer::Instance().BoardFrame());
        step();
        if (s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str() != b) return failure = "GPI 1 did not take b", void();
        for (int i = 0; i < 10; ++i) step();
        QTest::keyClick(&main, Qt::Key_Tab, Qt::ControlModifier);
        if (main.Lists().RunningIndex() != 0) return failure = "Ctrl+Tab did not switch", void();
        for (int i = 0; i < 400 && s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str() != c; ++i) {
          takes.resize(2);
          takes.push_back(BoardServer::Instance().BoardFrame());
          step();
        }
        if (s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str() != c) return failure = "c never taken", void();
        for (int i = 0; i < 10; ++i) step();
      };
      run();
      logFile = log.LogFile();
      main.close();
    });
  });
  BoardServer::Instance().StopRecording();
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(boxes.size(), 1u);  // loading over the running list asked once

  // The timed item went on air at its time: 12 s after 10:00:00 is frame 300
  // (the list may take up to its look-ahead earlier).
  ASSERT_EQ(takes.size(), 3u);
  EXPECT_LE(takes[2], 300);
  EXPECT_GE(takes[2], 295);

  // Each take changes the recorded output on the frame after its tick (the
  // recording's frame i is board frame i + 1) and has faded fully in after
  // the items' 0.1 s fade (3 frames).
  const auto frames = ReadY4m(recording, kPictureWidth, kPictureHeight);
  std::vector<int> centre;
  for (const auto& f : frames) centre.push_back(f[(400 * kPictureWidth + 360) * 2 + 1]);
  ASSERT_GT(centre.size(), static_cast<std::size_t>(takes[2] - firstFrame + 4));
  const int levels[] = {180, 60, 120};
  for (int i = 0; i < 3; ++i) {
    const int at = static_cast<int>(takes[i] - firstFrame);
    ASSERT_GE(at, 1);
    const int before = centre[at - 1];
    EXPECT_NE(before, levels[i]) << "take " << i << " was on air before its take";
    EXPECT_NE(centre[at], before) << "take " << i << " did not start on its frame " << at;
    EXPECT_EQ(FirstFrameWith(centre, at, levels[i]), at + 3) << "take " << i;
  }

  const std::string day = Read(logFile);
  EXPECT_THAT(day, HasSubstr("  Program started\r\n"));
  EXPECT_THAT(day, HasSubstr("  Button Start hotkey!  ( List.Take:[picture"));
  EXPECT_THAT(day, HasSubstr("  GPI event 1 (\r\n"));
  EXPECT_THAT(day, HasSubstr("  Button Switch script hotkey!  ("));
  EXPECT_THAT(day, HasSubstr("  Script Take( List.Take:[picture"));
  EXPECT_THAT(day, HasSubstr("c.422]"));
  const std::string end = "  Program finished";
  EXPECT_EQ(day.substr(day.size() - end.size()), end);
}

// The program's own windows end to end: a picture double-clicked on the file
// pane plays, a command of the command list pulses its GPI output, and a
// switch changed in the settings dialog is there at the next start.
TEST(Vntryno, FilePaneCommandsAndSettingsWorkAndSurviveARestart) {
  auto first = std::make_unique<UiMachine>();
  UiMachine& machine = *first;
  ForgetWindowSettings();  // what an earlier run in this process left
  const std::string pictures = machine.root->File("pictures/");
  std::filesystem::create_directories(pictures);
  const std::string d = GreyPicture(pictures + "d.422", 200);
  std::string failure;
  std::uint32_t tick = 1000;
  const std::string logs = machine.root->File("logs/");
  auto prepare = [&](TRynMainForm& main) {
    main.Server().SetClockSource(BoardClock);
    main.TickSource = [&tick] { return tick; };
    SetMessageBoxPresenter([](void*, aStrd, aStrd, aStrd, aStrd) { return 1; }, nullptr);
  };
  auto step = [&](TRynMainForm& main) { TickAndStep(main, tick); };

  RunVntrynoLoggingTo(logs, [&](TRynMainForm& main, TLogForm&) {
    prepare(main);
    main.Pictures.SetText(aStrd(pictures));
    // The command's digit picks the line the engine pulses; both candidates are outputs.
    main.CustomCommands.SetText("GPI3     Comment");
    main.GPIActions.SetItems(1, 2, 100, 100, 0, 0, 0, 0);
    QTimer::singleShot(0, [&] {
      auto run = [&] {
        auto* pane = dynamic_cast<RynFileManager*>(main.FilePane());
        if (!pane || !main.SettingsDialog()) return failure = "no file pane or settings dialog", void();
        pane->SelectPage(1);  // Picture
        for (int i = 0; i < pane->FileListView->count(); ++i)
          if (pane->FileListView->item(i)->text() == "d.422") pane->FileListView->setCurrentRow(i);
        pane->FileListViewDblClick();
        ChnServer& s = main.Server();
        bool ready = false;
        for (int i = 0; i < 400 && !ready; ++i) {
          ready = s.CurrentItem() && s.CurrentItem()->IsReady() && s.CurrentItem()->text.Strd().Str() == d;
          if (!ready) step(main);
        }
        if (!ready) {
          failure = "the inserted picture never came up: files " + std::to_string(pane->FileListView->count()) +
                    " path " + pane->Page(1)->Path.Text().Str() + " items";
          for (int i = 0; i < main.Lists().Edited().Count(); ++i)
            failure += " " + std::to_string(main.Lists().Edited().Item(i)->kind);
          failure += " current " + (s.CurrentItem() ? s.CurrentItem()->text.Strd().Str() : std::string("none"));
          return;
        }
        QTest::keyClick(&main, Qt::Key_Return);
        if (s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str() != d) return failure = "the picture did not play", void();

        main.ShowShout->ClickNow();
        if (pane->CommandListView->count() != 1) return failure = "the command list is not there", void();
        if (!pane->OutGPI[2]->isEnabled()) return failure = "OutGPI3 disabled", void();
        pane->CommandListView->setCurrentRow(0);
        const auto before = vantor::emu::Board::Instance().GpiOutputs().size();
        pane->StartShout->ClickNow();
        if (vantor::emu::Board::Instance().GpiOutputs().size() <= before) return failure = "no GPI pulse", void();
        for (int i = 0; i < 10; ++i) step(main);

        main.CallSettings->ClickNow();
        if (!main.SettingsDialog()->isVisible()) return failure = "the settings dialog did not open", void();
        main.SettingsDialog()->Checks[3]->click();  // "Disable crossfade"
        if (main.DisableCrossfade.GetInt() != 1) return failure = "the switch was not stored", void();
      };
      run();
      main.close();
    });
  });
  ASSERT_EQ(failure, "");

  // A new start: a new machine (the first instance's lock is held by this
  // process until it ends) with the registry the first run left.
  const auto second = Restarted(std::move(first));
  int stored = -1;
  bool checked = false;
  RunVntrynoLoggingTo(logs, [&](TRynMainForm& main, TLogForm&) {
    prepare(main);
    QTimer::singleShot(0, [&] {
      stored = main.DisableCrossfade.GetInt();
      checked = main.SettingsDialog() && main.SettingsDialog()->Checks[3]->isChecked();
      main.close();
    });
  });
  EXPECT_EQ(stored, 1);
  EXPECT_TRUE(checked);
}

// Six starts with no change, offscreen: each opens the settings, the log book and the application
// centre with their buttons, closes each with its Close and closes the program; every window's stored
// place is the one the first start stored. Before, the main window's crept 2 px a start (the platform
// draws a frame of its own, which the main window, hidden by its close, no longer counted).
TEST(Vntryno, SixStartsWithNoChangeKeepEveryStoredPlace) {
  auto machine = std::make_unique<UiMachine>();
  ForgetWindowSettings();  // what an earlier run in this process left
  std::map<std::string, std::string> first;
  for (int start = 1; start <= 6; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    std::string failure;
    RunVntrynoLoggingTo(machine->root->File("logs"), [&](TRynMainForm& main, TLogForm& log) {
      SetMessageBoxPresenter([](void*, aStrd, aStrd, aStrd, aStrd) { return 1; }, nullptr);
      QTimer::singleShot(0, [&] {
        TAppCenterForm* centre = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* c = dynamic_cast<TAppCenterForm*>(w)) centre = c;
        auto* sets = dynamic_cast<TSetsForm*>(main.SettingsDialog());
        auto run = [&] {
          if (!centre || !sets) return failure = "no settings or application centre", void();
          main.CallSettings->ClickNow();
          main.CallLog->ClickNow();
          main.Prosets->ClickNow();
          QApplication::processEvents();
          if (!sets->isVisible() || !log.isVisible() || !centre->isVisible()) return failure = "a window did not open", void();
          sets->ButtonClose->click();
          QTest::mouseClick(log.AStateButton1, Qt::LeftButton);
          centre->ButtonClose->click();
          QApplication::processEvents();
          if (sets->isVisible() || log.isVisible() || centre->isVisible()) failure = "a Close did not close its window";
        };
        run();
        main.close();
      });
    });
    SetMessageBoxPresenter(nullptr, nullptr);
    ASSERT_EQ(failure, "");
    const std::map<std::string, std::string> places = StoredPlaces();
    EXPECT_EQ(places.size(), 4u);
    if (start == 1) first = places;
    else EXPECT_EQ(places, first);
    machine = Restarted(std::move(machine));
  }
}

// SIGTERM and SIGINT close the program whatever box is open: one the operator
// opened, or the one the main window shows while it is being made (no board).
// The box goes, and the program closes in its order, once.
TEST(Vntryno, ASignalClosesTheProgramOnceWhateverBoxIsOpen) {
  // Boxes are real modal boxes with their own loop.
  auto realBoxes = [] {
    SetMessageBoxPresenter(
        [](void*, aStrd text, aStrd caption, aStrd, aStrd) {
          QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption.Str()),
                          QString::fromStdString(text.Str()), QMessageBox::Ok);
          return box.exec() == QMessageBox::Ok ? 1 : 0;
        },
        nullptr);
  };
  auto closedOnce = [](const std::string& day) {
    auto count = [&day](const std::string& what) {
      int n = 0;
      for (std::size_t at = day.find(what); at != std::string::npos; at = day.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("Program started"), 1) << day;
    EXPECT_EQ(count("Program finished"), 1) << day;
    const std::string end = "  Program finished";
    EXPECT_EQ(day.substr(day.size() - std::min(day.size(), end.size())), end) << day;
  };

  auto machine = std::make_unique<UiMachine>();
  std::string logFile;
  bool boxReturned = false;
  int code = RunVntrynoLoggingTo(machine->root->File("logs"), [&](TRynMainForm& main, TLogForm& log) {
    realBoxes();
    auto* poll = new QTimer(&main);
    QObject::connect(poll, &QTimer::timeout, [poll] {
      if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return;
      poll->stop();
      raise(SIGTERM);
    });
    QTimer::singleShot(0, [&, poll] {
      logFile = log.LogFile();
      poll->start(0);
      main.IoSettings->ClickNow();  // "No input-settings program is configured."
      boxReturned = true;
      raise(SIGINT);  // a second signal while the close is under way
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(boxReturned);
  closedOnce(Read(logFile));

  // A signal that came while the window's construction showed its box.
  machine = std::make_unique<UiMachine>();
  setenv("VANTOR_BOARD", "none", 1);
  {
    // Taken as the program takes it: the run's end requests share it.
    const vantor::win::EndRequests taken(vantor::win::EndRequests::Again::kCloseOnce);
    raise(SIGTERM);  // waits in the program's end request for its loop
    code = RunVntrynoLoggingTo(machine->root->File("logs"), [&](TRynMainForm&, TLogForm& log) {
      QTimer::singleShot(0, [&] { logFile = log.LogFile(); });
    });
  }
  unsetenv("VANTOR_BOARD");
  EXPECT_EQ(code, 0);
  closedOnce(Read(logFile));
}

// Closed while a shout is out to a program that answers late (ten minutes
// here, and the messager would wait as long): the program ends without its
// answer, and nothing calls through the messager once it is gone (the
// sanitizer build sees any read of it after). The log book says that the
// shout was not answered, before "Program finished".
TEST(Vntryno, ClosedWhileACallIsOutToAProgramAnsweringLate) {
  UiMachine machine;
  const std::string heard = machine.root->File("busy.ready");
  vantor::win::SpawnOptions spawn;
  spawn.stdoutPath = "/dev/null";
  const HANDLE peer = vantor::win::SpawnProcess(LibDir(".") + "/busy_messager", {heard, "600000"}, spawn);
  ASSERT_NE(peer, nullptr);
  for (int i = 0; i < 6000 && !std::filesystem::exists(heard); ++i)  // a bound for a slow start
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string logFile, failure;
  const int code = RunVntrynoLoggingTo(machine.root->File("logs"), [&](TRynMainForm& main, TLogForm& log) {
    TVantorMessager::Current()->SetTimeout(600000);
    QTimer::singleShot(0, [&] {
      logFile = log.LogFile();
      main.Server().Shouts().Shout("closing time");
      bool out = false;
      for (int i = 0; i < 6000 && !out; ++i) {  // a bound for a loaded machine, not a measure
        out = Read(heard).find("heard 7 closing time") != std::string::npos;
        if (!out) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!out) failure = "the shout never reached the program";
      main.close();
    });
  });
  TerminateProcess(peer, 9);
  WaitForSingleObject(peer, 5000);
  CloseHandle(peer);
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  const std::string day = Read(logFile);
  const std::size_t said = day.find(R"(The program busy_messager (process )");
  ASSERT_NE(said, std::string::npos) << day;
  EXPECT_THAT(day.substr(said), ::testing::ContainsRegex(
                                    R"(^The program busy_messager \(process [0-9]+\) has not answered the shout "closing )"
                                    R"(time": the channel stopped [0-9.]+ s after it was asked, without its answer)"));
  const std::string end = "  Program finished";
  EXPECT_EQ(day.substr(day.size() - std::min(day.size(), end.size())), end) << day;
}

// The built program started as a desktop starts it (no arguments, no
// display), its log book in the machine's "logs/" folder, `env` added to its
// environment; runs until `until` holds for its day file (a bound only a
// hang reaches), then gets SIGTERM. With `sentFirst`, that signal was sent
// before the program could take it (its starter blocked it) and nothing more
// is sent: the program has to end by itself. The day file's path, the exit
// code (128 + the signal when killed, -1 when it did not end) and what the
// program printed.
struct DesktopRun {
  std::string day;
  int code = -1;
  std::string output;
};
DesktopRun RunFromTheDesktop(UiMachine& machine, const std::map<std::string, std::string>& env,
                             const std::function<bool(const std::string&)>& until, int sentFirst = 0) {
  DesktopRun run;
  const std::string logs = machine.root->File("logs/");
  EXPECT_TRUE(StoreLogBookFolder(logs));
  const std::string printed = machine.root->File("vntryno.txt");
  std::map<std::string, std::string> vars = env;
  // In the checked build: what the leak check finds is reported with its
  // whole allocation (through Qt's own frames too), not cut at the first.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) vars["ASAN_OPTIONS"] = std::string(asan) + ":fast_unwind_on_malloc=0";
  const pid_t pid =
      StartProgram(LibDir(".") + "/vntryno", {},
                   EnvironmentWith(vars, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "VANTOR_BOARD_CLOCK"}),
                   printed, sentFirst);
  EXPECT_GT(pid, 0);
  if (pid <= 0) return run;
  run.day = logs + "ryn" + LogDateName() + ".log";
  if (until) {
    bool reached = false;
    for (int i = 0; i < 2400 && !reached; ++i) {  // a bound for a slow start, not a measure
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reached = until(Read(run.day));
    }
    EXPECT_TRUE(reached) << Read(run.day);
    kill(pid, SIGTERM);
  }
  run.code = AwaitChild(pid, 120000);  // a bound only a hang reaches
  run.output = Read(printed);
  return run;
}

// SIGTERM ends the program the way its close button ends it.
TEST(Vntryno, SigtermClosesLikeTheCloseButton) {
  UiMachine machine;
  const DesktopRun run = RunFromTheDesktop(machine, {}, [](const std::string& day) {
    return day.find("Program started") != std::string::npos;
  });
  EXPECT_EQ(run.code, 0) << run.output;
  const std::string text = Read(run.day);
  const std::string end = " \r\n\r\n";
  EXPECT_NE(text.find(end), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - std::string("  Program finished").size()), "  Program finished") << text;
}

// A signal at the very first moment, before the application or any window is
// made (sent before the program could take it): the program still starts
// whole, then closes as its close button closes it, once, everything it made
// let go (the checked build's leak check passes: exit code 0). It stayed
// blocked and the program ran on; a signal while Qt started up killed it.
TEST(Vntryno, ASignalBeforeItStartsClosesItOnceItHasStarted) {
  UiMachine machine;
  const DesktopRun run = RunFromTheDesktop(machine, {}, nullptr, SIGTERM);
  EXPECT_EQ(run.code, 0) << run.output;
  const std::string text = Read(run.day);
  EXPECT_EQ(text.find("Program started"), text.rfind("Program started")) << text;
  EXPECT_NE(text.find("Program started"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::string("  Program finished").size())),
            "  Program finished")
      << text;
}

// SIGTERM while the next item's preparation waits for the disk, which
// another program holds (the machine's disk turns file gives every turn to
// a reader of another program's, alive): the program closes at once, as its
// close button closes it, "Program finished" last in its log book. Its close
// waited for the preparation without end (bounded here by the test: two
// minutes, then the test fails and ends its process).
TEST(Vntryno, ASignalClosesTheProgramWhileItsNextItemWaitsForTheDisk) {
  UiMachine machine;
  // Two seconds of a tone, 48 kHz 16-bit stereo.
  const std::string tone = machine.root->File("tone.wav");
  {
    std::string wav(44 + 2 * 48000 * 4, '\0');
    auto put = [&wav](std::size_t at, std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) wav[at + i] = static_cast<char>(v >> (8 * i));
    };
    wav.replace(0, 4, "RIFF");
    put(4, static_cast<std::uint32_t>(wav.size() - 8), 4);
    wav.replace(8, 8, "WAVEfmt ");
    put(16, 16, 4), put(20, 1, 2), put(22, 2, 2), put(24, 48000, 4), put(28, 48000 * 4, 4), put(32, 4, 2), put(34, 16, 2);
    wav.replace(36, 4, "data");
    put(40, static_cast<std::uint32_t>(wav.size() - 44), 4);
    for (std::size_t i = 44; i < wav.size(); i += 2) put(i, static_cast<std::uint32_t>((i / 4 % 100) * 200), 2);
    std::ofstream(tone, std::ios::binary) << wav;
  }
  const std::string list = machine.root->File("disk.ryn");
  std::ofstream(list, std::ios::binary) << ItemLine(ikSound, 0, tone, 2000);
  // This process is alive; the play server's readers are its own, but under other reader numbers.
  const std::string turns = vantor::BoardFolder() + "/disk_turns.txt";
  std::filesystem::create_directories(vantor::BoardFolder());
  std::ofstream(turns) << getpid() << " 999999 10\n";

  std::mutex mu;
  std::condition_variable changed;
  bool asked = false, returned = false;
  std::thread watchdog([&] {
    std::unique_lock lk(mu);
    changed.wait(lk, [&] { return asked || returned; });
    if (!changed.wait_for(lk, std::chrono::minutes(2), [&] { return returned; })) {
      std::fprintf(stderr, "FAILED: the program did not close within two minutes of SIGTERM\n");
      std::_Exit(1);
    }
  });
  std::string logFile, failure;
  std::chrono::steady_clock::time_point signalled;
  std::uint32_t tick = 1000;
  std::vector<std::string> boxes;
  const int code = RunVntrynoLoggingTo(machine.root->File("logs"), [&](TRynMainForm& main, TLogForm& log) {
    main.TickSource = [&tick] { return tick; };
    NoteBoxes(boxes);
    QTimer::singleShot(0, [&] {
      main.Timer1->stop();  // the test ticks
      ChnServer& s = main.Server();
      if (!main.Lists().LoadEditList(aStrd(list))) failure = "the list was not loaded";
      // Ticks (the board stepped without waiting for the worker, which waits for the disk) until the
      // sound's preparation is under way, then a second more: it takes milliseconds with the disk free.
      for (int i = 0; i < 400 && failure.empty() && (s.Output().IsIdle() || !s.CurrentItem()); ++i) {
        tick += 100;
        if (FormClockHeld()) StepFormClock(100);
        main.Timer1Timer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        BoardServer::Instance().Step(1);
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (failure.empty() && s.Output().IsIdle()) failure = "the preparation did not wait for the disk";
      logFile = log.LogFile();
      {
        std::lock_guard lk(mu);
        asked = true;
      }
      changed.notify_all();
      signalled = std::chrono::steady_clock::now();
      raise(SIGTERM);
    });
  });
  const auto took = std::chrono::steady_clock::now() - signalled;
  {
    std::lock_guard lk(mu);
    returned = true;
  }
  changed.notify_all();
  watchdog.join();
  std::ofstream(turns, std::ios::trunc).flush();
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  const std::string day = Read(logFile);
  const std::string end = "  Program finished";
  EXPECT_EQ(day.substr(day.size() - std::min(day.size(), end.size())), end) << day;
  // A fraction of a second at rest; the bound leaves a busy machine and the checked build their time,
  // and the wait it ended has no end.
  EXPECT_LT(took, std::chrono::seconds(10));
}

// The board's recording that the program's environment asks for, stopped
// because the disk would fill: what the board says is in the log book too,
// not on stderr alone.
TEST(Vntryno, ARecordingThatStopsIsInTheLogBook) {
  UiMachine machine;
  const std::string out = machine.root->File("board.y4m");
  const DesktopRun run = RunFromTheDesktop(
      machine, {{"VANTOR_BOARD_OUTPUT", out}, {"VANTOR_BOARD_OUTPUT_RESERVE", "1000000000"}},
      [](const std::string& day) { return day.find("the recording stopped") != std::string::npos; });
  EXPECT_TRUE(run.code >= 0 && run.code < 128) << run.code << "\n" << run.output;  // ended, not killed
  EXPECT_THAT(Read(run.day), HasSubstr("vantor board: the recording stopped: cannot write " + out +
                                       ": the disk would have less than 1000000000 MiB free"));
}

}  // namespace
}  // namespace vantor::testing
