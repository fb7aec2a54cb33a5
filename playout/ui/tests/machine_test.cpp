// The program on the machine `make run` leaves: its "Settings" key is the one
// the headless play-out and the demo fill (a key left at the hive's root by
// earlier versions moves there once), and a GPI pulse sent by another program
// (VNTCON /GPI) takes the prepared item into the log book and the recording.
#include <gmock/gmock.h>

#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "platform/win/registry/registry.h"
#include "playout/ui/program.h"
#include "tools/playout/program_settings.h"
#include "run_vntryno.h"
#include "ui_fixture.h"
#include "vantor/testing/files.h"
#include "vantor/testing/live_caption.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/y4m.h"

namespace vantor::testing {
namespace {

using ::testing::HasSubstr;
using vantor::emu::BoardServer;

// Runs the program with the board's clock stepped by `drive`, which runs once
// the main window is up; answers boxes at once and notes them. The recording
// and the day file are left in the machine's root.
struct SteppedRun {
  explicit SteppedRun(UiMachine& m) : machine(m) {}
  void Run(const std::function<void(TRynMainForm&, std::uint32_t& tick)>& drive) {
    EXPECT_TRUE(BoardServer::Instance().StartRecording(Recording()));
    firstFrame = BoardServer::Instance().BoardFrame();
    RunVntrynoLoggingTo(machine.root->File("logs"), [&](TRynMainForm& main, TLogForm& log) {
      main.Server().SetClockSource(BoardClock);
      main.TickSource = [this] { return tick; };
      NoteBoxes(boxes);
      QTimer::singleShot(0, [&] {
        main.Timer1->stop();  // the test ticks
        drive(main, tick);
        logFile = log.LogFile();
        main.close();
      });
    });
    SetMessageBoxPresenter(nullptr, nullptr);
    BoardServer::Instance().StopRecording();
  }
  std::string Recording() const { return machine.root->File("program.y4m"); }
  // The luma at the centre of each recorded frame.
  std::vector<int> Centres() const {
    std::vector<int> centre;
    for (const auto& f : ReadY4m(Recording(), kPictureWidth, kPictureHeight))
      centre.push_back(f[(400 * kPictureWidth + 360) * 2 + 1]);
    return centre;
  }

  UiMachine& machine;
  std::uint32_t tick = 1000;
  std::int64_t firstFrame = 0;
  std::vector<std::string> boxes;
  std::string logFile;
};

void WriteValue(const char* path, const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(VntrynoOnTheMachine, UsesTheSettingsKeyTheDemoFillsAndMovesTheOldKeyThere) {
  UiMachine machine;
  ForgetWindowSettings();
  const std::string one = GreyPicture(machine.root->File("one.422"), 180);
  const std::string two = GreyPicture(machine.root->File("two.422"), 60);
  ASSERT_TRUE(WriteProgramSetting("DefaultPicture1", one));  // as make run's demo stores it
  // What an earlier version left at the root of the hive; the value the demo
  // stored since is newer and wins.
  WriteValue("Settings", "DefaultPicture1", machine.root->File("stale.422"));
  WriteValue("Settings", "DefaultPicture2", two);
  WriteValue("Settings", "GPIDuration", "300");
  WriteValue("Settings\\FilePages", "", "1");  // the operator's one file page
  WriteValue("Settings\\FilePages\\Page 1", "Name", "Old movies");

  SteppedRun run(machine);
  std::string seen1, seen2;
  int duration = 0;
  run.Run([&](TRynMainForm& main, std::uint32_t& tick) {
    seen1 = main.DefaultPicture1.Text().Str();
    seen2 = main.DefaultPicture2.Text().Str();
    duration = main.GPIDuration.GetInt();
    main.AllocateMemory.SetInt(48);
    QTest::keyClick(&main, Qt::Key_F1);
    for (int i = 0; i < 10; ++i) TickAndStep(main, tick);
  });
  EXPECT_EQ(seen1, one);
  EXPECT_EQ(seen2, two);
  EXPECT_EQ(duration, 300);
  EXPECT_THAT(run.boxes, ::testing::IsEmpty());
  const auto centre = run.Centres();
  ASSERT_FALSE(centre.empty());
  EXPECT_EQ(centre.back(), 180) << "default picture 1 is not on air";

  // One key for both programs: what vntryno saved is what the headless play-out reads.
  EXPECT_EQ(ReadProgramSetting("DefaultPicture2"), two);
  EXPECT_EQ(ReadProgramSetting("GPIDuration"), "300");
  EXPECT_EQ(ReadProgramMemory(), 48) << "the headless play-out reads clips as far ahead";
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Settings", 0, KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Velmora\\Vantor\\VntRyno\\Settings\\FilePages\\Page 1", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  char name[64] = {};
  DWORD size = sizeof name;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Old movies");
  RegCloseKey(key);
}

// One stored "AllocateMemory", none, or one out of its bounds or no number:
// the headless play-out reads clips as far ahead as vntryno gives its clip
// timelines (read before vntryno, which saves its settings when it closes).
TEST(VntrynoOnTheMachine, ReadsClipsAsFarAheadAsTheHeadlessPlayOut) {
  for (const char* stored : {"", "40", "100", "2", "banana"}) {
    SCOPED_TRACE(stored);
    UiMachine machine;  // a machine a start: the program keeps its instance lock to its end
    ForgetWindowSettings();
    if (*stored) ASSERT_TRUE(WriteProgramSetting("AllocateMemory", stored));
    const std::int32_t headless = ReadProgramMemory();
    std::int32_t vntryno = 0;
    std::vector<std::string> boxes;
    RunVntrynoLoggingTo(machine.root->File("logs"), [&](TRynMainForm& main, TLogForm&) {
      NoteBoxes(boxes);
      QTimer::singleShot(0, [&] {
        vntryno = main.AllocateMemory.GetInt();
        main.close();
      });
    });
    SetMessageBoxPresenter(nullptr, nullptr);
    EXPECT_EQ(headless, vntryno);
    EXPECT_THAT(boxes, ::testing::IsEmpty());
  }
}

TEST(VntrynoOnTheMachine, APulseFromVntconOnGpiLine1TakesThePreparedItem) {
  UiMachine machine;
  ForgetWindowSettings();
  const std::string picture = GreyPicture(machine.root->File("studio.422"), 120);
  const std::string list = machine.root->File("gpi.ryn");
  std::ofstream(list, std::ios::binary) << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, picture, 4000);

  SteppedRun run(machine);
  std::string failure, vntcon;
  std::int64_t takeFrame = -1;
  run.Run([&](TRynMainForm& main, std::uint32_t& tick) {
    ChnServer& s = main.Server();
    if (!main.Lists().LoadEditList(aStrd(list))) return failure = "list not loaded", void();
    for (int i = 0; i < 400 && !(s.CurrentItem() && s.CurrentItem()->IsReady()); ++i) TickAndStep(main, tick);
    if (!s.CurrentItem() || !s.CurrentItem()->IsReady()) return failure = "the picture never got ready", void();
    for (int i = 0; i < 5; ++i) TickAndStep(main, tick);  // past the GPI start-up countdown
    const auto r = RunProgram(LibDir() + "/VNTCON", {"/GPI", "1"});
    if (r.exitCode != 0) return failure = "VNTCON: " + r.output, void();
    takeFrame = BoardServer::Instance().BoardFrame();
    TickAndStep(main, tick);
    if (s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str() != picture) return failure = "the pulse took nothing", void();
    for (int i = 0; i < 10; ++i) TickAndStep(main, tick);
  });
  ASSERT_EQ(failure, "");

  std::ifstream in(run.logFile, std::ios::binary);
  std::stringstream day;
  day << in.rdbuf();
  EXPECT_THAT(day.str(), HasSubstr("  GPI event 1 (\r\n"));
  EXPECT_THAT(day.str(), HasSubstr("studio.422]"));
  // On air from the frame after the tick that saw the pulse, fully in after the 0.1 s fade.
  const auto centre = run.Centres();
  const int at = static_cast<int>(takeFrame - run.firstFrame);
  ASSERT_GE(at, 1);
  ASSERT_GT(static_cast<int>(centre.size()), at + 3);
  EXPECT_NE(centre[at - 1], 120);
  EXPECT_NE(centre[at], centre[at - 1]);
  EXPECT_EQ(centre[at + 3], 120);
}

// F3 and F4, pressed as a person presses them, put on air the live inputs the
// settings name: with the defaults input 1 is the board's first input
// ("IN1"); with input 2 set to the S-VIDEO input, F4 shows "IN2". The same
// settings give the same inputs in the headless play-out.
TEST(VntrynoOnTheMachine, TheVideoKeysShowTheInputsTheSettingsName) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "input 2 on S-VIDEO 2" : "the default settings");
    UiMachine machine;
    ForgetWindowSettings();
    if (second) ASSERT_TRUE(WriteProgramSetting("Input2", "1 1 1"));
    SteppedRun run(machine);
    std::int64_t f3 = -1, f4 = -1;
    run.Run([&](TRynMainForm& main, std::uint32_t& tick) {
      QTest::keyClick(&main, Qt::Key_F3);
      f3 = BoardServer::Instance().BoardFrame();
      for (int i = 0; i < 5; ++i) TickAndStep(main, tick);
      if (!second) return;
      QTest::keyClick(&main, Qt::Key_F4);
      f4 = BoardServer::Instance().BoardFrame();
      for (int i = 0; i < 5; ++i) TickAndStep(main, tick);
    });
    EXPECT_THAT(run.boxes, ::testing::IsEmpty());
    const auto frames = ReadY4m(run.Recording(), kPictureWidth, kPictureHeight);
    const auto shown = [&](std::int64_t at) {
      const std::int64_t i = at - run.firstFrame + 3;
      return i >= 0 && i < static_cast<std::int64_t>(frames.size())
                 ? LiveInputShown(frames[static_cast<std::size_t>(i)], kPictureWidth)
                 : -1;
    };
    EXPECT_EQ(shown(f3), 1);
    if (second) EXPECT_EQ(shown(f4), 2);
  }
}

}  // namespace
}  // namespace vantor::testing
