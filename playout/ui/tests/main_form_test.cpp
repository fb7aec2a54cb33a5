// The main window on the emulated board: the settings and their limits, the
// start hook's order and results, the GPI lines, the refresh table, the
// timer's first ticks, the log-book entries of the commands and hot keys, and
// the close order.
#include <gmock/gmock.h>

#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "playout/ui/app_centre.h"
#include "playout/ui/settings_dialog.h"
#include "vantor/testing/files.h"
#include "ui_fixture.h"

namespace vantor::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The file is read in binary so that the "\r\n" line ends the log writes stay visible to the tests
// that compare exact text. A file that cannot be opened gives an empty string, which then fails
// the comparison in the calling test.
std::string DayFile(const TLogForm& log) {
  std::ifstream in(log.LogFile(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using MainWindow = UiTest;

TEST_F(MainWindow, SettingsHaveTheirDefaultsAndLimits) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TRynMainForm& m = *main;
  // The key holds its 39 values, in the table's order.
  std::vector<std::string> names;
  // The order of the child nodes is itself under test: the first, ninth and last names are checked
  // below, so a setting inserted in the middle of the table shows up even if the count is
  // corrected.
  for (aClNode* n = m.Settings.node->FirstChild(); n; n = n->Next()) names.push_back(n->Name().Str());
  // This has to be an ASSERT: names[8] and back() below would read past the end of a short list.
  ASSERT_EQ(names.size(), 39u);
  EXPECT_EQ(names.front(), "Logotip");
  EXPECT_EQ(names[8], "GPIActions");
  EXPECT_EQ(names.back(), "BackFadeDuration");
  EXPECT_EQ(m.GPIActions.Text().Str(), "1 2 3 4 0 0 0 0");
  EXPECT_EQ(m.AllocateMemory.GetInt(), 32);
  EXPECT_EQ(m.DisableTitles.GetInt(), 1);
  EXPECT_EQ(m.InsertMode.GetInt(), 1);
  EXPECT_EQ(m.SoundVolume.Text().Str(), "100 100 100");
  // An out-of-range value is pulled to the nearest limit, not replaced by the default. GPIDuration
  // gives 100 for a saved "50" and 5000 for "9000"; LTCHours is limited on both sides of zero, so
  // "-30" reads as -23.
  struct Case {
    aClEntry* entry;
    const char* saved;
    std::int32_t value;
  } cases[] = {
      {&m.GPIDuration, "50", 100},   {&m.GPIDuration, "9000", 5000}, {&m.LTCHours, "30", 23},
      {&m.LTCHours, "-30", -23},     {&m.AuxInput, "5", 2},          {&m.AllocateMemory, "4", 8},
      {&m.LogoFadeDuration, "2000", 1000}, {&m.LTCDevice, "-5", -1},
  };
  // SetText puts the raw text in place, as a settings store edited by hand would hold it, and
  // GetInt must give the limited number. The node's name goes into the message because one entry
  // appears in more than one case.
  for (const Case& c : cases) {
    c.entry->SetText(c.saved);
    EXPECT_EQ(c.entry->GetInt(), c.value) << c.entry->node->Name().Str() << " = " << c.saved;
  }
}

// The function given to Open changes settings in time for the start to use them, so what the
// engine reports afterwards shows what the hook passed on. Values that differ from the defaults
// are used on purpose: a volume of 100 or a fade of 40 would prove nothing.
TEST_F(MainWindow, StartHookBringsTheEngineUpFromTheSettings) {
  ASSERT_NO_FATAL_FAILURE(Open([](TRynMainForm& m) {
    m.SoundVolume.SetText("80 70 60");
    // The three numbers belong to channels 0, 1 and 2, as in SoundVolume. Muting the first alone
    // shows that the values are not mixed up between channels.
    m.SoundMute.SetText("1 0 0");
    m.LogoFadeDuration.SetInt(300);
    m.BackFadeDuration.SetInt(100);
    m.Input2.SetItem(0, 1);
    m.AuxInput.SetInt(2);
    m.DisableLogotype.SetInt(1);  // with titles disabled too: logo and title controls off
  }));
  ChnServer& s = main->Server();
  EXPECT_TRUE(s.IsStarted());
  EXPECT_TRUE(s.LogosDisabled());
  EXPECT_TRUE(s.TitlesDisabled());
  EXPECT_TRUE(s.Input1Enabled());
  EXPECT_TRUE(s.Input2Enabled());
  EXPECT_EQ(s.AuxInput(), 2);
  EXPECT_EQ(s.GetVolume(0), 80);
  EXPECT_EQ(s.GetVolume(1), 70);
  EXPECT_EQ(s.GetVolume(2), 60);
  EXPECT_TRUE(s.IsMuted(0));
  EXPECT_FALSE(s.IsMuted(1));
  EXPECT_EQ(s.LogoFade(), 300);
  EXPECT_EQ(s.BackFade(), 100);
  EXPECT_TRUE(timerStarted);
  // DisableTitles is 1 by default, so setting DisableLogotype gives the pair in which the logo and
  // the title controls are both off. The test with titles disabled alone checks the other half:
  // there the same controls stay enabled.
  EXPECT_FALSE(main->ForeLogo->isEnabled());
  EXPECT_FALSE(main->TrackLogo->isEnabled());
  EXPECT_FALSE(main->ForeClear->isEnabled());
  EXPECT_FALSE(main->ItemTitleOff->isEnabled());
  EXPECT_FALSE(main->Show1st->isEnabled());
  EXPECT_TRUE(main->TrackBack->isEnabled());
  // GPI lines 1-4 open as inputs, 5-8 stay closed; the board has them all.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(main->Gpi(i).Line(), i < 4 ? i : -1) << "line " << i + 1;
  EXPECT_EQ(main->GpiFailureMask(), 0);
  EXPECT_TRUE(boxes.empty());
  // "Program started" reached the day file at once, before anything else of
  // the window was logged; the lower list runs and is edited, paused.
  EXPECT_EQ(log->LogFile(), machine->root->File("logs/ryn" + LogDateName() + ".log"));
  const std::string day = DayFile(*log);
  // rfind with position 0 tests for a prefix: it can match at the start of the text or not at all.
  // The final space belongs to what follows the entry, so the check also fixes how the entry ends.
  EXPECT_EQ(day.rfind("\r\n10:00:00.00  Program started\r\n ", 0), 0u) << day;
  EXPECT_EQ(main->Lists().RunningIndex(), 1);
  EXPECT_EQ(main->Lists().EditedIndex(), 1);
  EXPECT_TRUE(main->GrLabel[0]->Grayed());
  EXPECT_FALSE(main->Gr1Label[0]->Grayed());
  // The button and the engine are checked separately: Down() is what the operator sees, IsHeld()
  // is what the play-out does, and the two must agree from the first moment.
  EXPECT_TRUE(main->Pause->Down());
  EXPECT_TRUE(s.IsHeld());
}

// A channel server that notes each call the start hook makes, with what the
// window had done by then.
class SpyServer : public ChnServer {
 public:
  std::vector<std::string> calls;
  // The marks added after the call tell how far the window had come: " logged" once "Program
  // started" is in the memo, " file" once the log has a file name, " gpi" once the first line is
  // open. "Start 32 T" without marks therefore means that the engine started before all three. The
  // log and the window are tested for null, as a call may come while there is none.
  void Note(const std::string& call) {
    TLogForm* log = TLogForm::Current();
    TRynMainForm* main = TRynMainForm::Current();
    std::string when;
    if (log && log->LogMemo->toPlainText().contains("Program started")) when += " logged";
    if (log && !log->LogFile().empty()) when += " file";
    if (main && main->Gpi(0).Line() == 0) when += " gpi";
    calls.push_back(call + when);
  }
  // As in the other overrides, the call is noted before it is passed on, so that the marks
  // describe the state on entry. The letters follow the flags as they arrive, and L and T stand
  // for "disabled": T appears with the default DisableTitles of 1, and L appears in the case that
  // sets DisableLogotype.
  bool Start(std::int32_t memory, bool logos, bool titles, bool crossfade, bool keepLogo) override {
    Note("Start " + std::to_string(memory) + (logos ? " L" : "") + (titles ? " T" : "") + (crossfade ? " C" : "") +
         (keepLogo ? " K" : ""));
    return ChnServer::Start(memory, logos, titles, crossfade, keepLogo);
  }
  void SetInputs(bool i1, std::int32_t t1, std::int32_t a1, bool i2, std::int32_t t2, std::int32_t a2,
                 std::int32_t aux) override {
    // The digits are input 1 on, a1, input 2 on, a2 and aux; t1 and t2 are left out. The expected
    // "SetInputs 10010" thus reads: input 1 on with a1 = 0, input 2 off with a2 = 1, aux 0.
    Note("SetInputs " + std::to_string(i1) + std::to_string(a1) + std::to_string(i2) + std::to_string(a2) +
         std::to_string(aux));
    ChnServer::SetInputs(i1, t1, a1, i2, t2, a2, aux);
  }
  void SetDefaultPicture(std::int32_t n, aStrd path) override {
    // An empty path leaves two spaces in a row once the marks are added, which is why the expected
    // texts contain "SetDefaultPicture 1  logged" and "SetLogo  logged".
    Note("SetDefaultPicture " + std::to_string(n) + " " + path.Str());
    ChnServer::SetDefaultPicture(n, path);
  }
  void ResetMixer() override {
    Note("ResetMixer");
    ChnServer::ResetMixer();
  }
  void SetVolume(std::int32_t c, std::int32_t v) override {
    Note("SetVolume " + std::to_string(c) + " " + std::to_string(v));
    ChnServer::SetVolume(c, v);
  }
  void SetMute(std::int32_t c, bool on) override {
    Note("SetMute " + std::to_string(c) + " " + std::to_string(on));
    ChnServer::SetMute(c, on);
  }
  void SetLogoFade(std::int32_t ms) override {
    Note("SetLogoFade " + std::to_string(ms));
    ChnServer::SetLogoFade(ms);
  }
  void SetBackFade(std::int32_t ms) override {
    Note("SetBackFade " + std::to_string(ms));
    ChnServer::SetBackFade(ms);
  }
  void SetLogo(aStrd path) override {
    Note("SetLogo " + path.Str());
    ChnServer::SetLogo(path);
  }
  void ClearTitle() override {
    Note("ClearTitle");
    ChnServer::ClearTitle();
  }
  void TakeVideoInput(std::int32_t n) override {
    Note("TakeVideoInput " + std::to_string(n));
    ChnServer::TakeVideoInput(n);
  }
};

// The two cases differ where the settings branch. With NoMixerOnStart the mixer is still reset,
// but no volume or mute follows. With logo and titles both disabled, ClearTitle comes in place of
// SetLogo, even though Logotip names a file. Input1OnStart adds TakeVideoInput 1 as the last step,
// after pictures, mixer and fades are set.
TEST_F(MainWindow, StartHookCallsTheEngineInItsOrder) {
  struct Case {
    const char* what;
    std::function<void(TRynMainForm&)> settings;
    std::vector<std::string> calls;
  } cases[] = {
      {"defaults", {},
       {"Start 32 T", "SetInputs 10010", "SetDefaultPicture 1  logged file gpi", "SetDefaultPicture 2  logged file gpi",
        "ResetMixer logged file gpi", "SetVolume 0 100 logged file gpi", "SetVolume 1 100 logged file gpi",
        "SetVolume 2 100 logged file gpi", "SetMute 0 0 logged file gpi", "SetMute 1 0 logged file gpi",
        "SetMute 2 0 logged file gpi", "SetLogoFade 1000 logged file gpi", "SetBackFade 40 logged file gpi",
        "SetLogo  logged file gpi"}},
      {"no mixer, no logo, input 1 at start",
       [](TRynMainForm& m) {
         m.NoMixerOnStart.SetInt(1);
         m.DisableLogotype.SetInt(1);
         m.Input1OnStart.SetInt(1);
         m.AllocateMemory.SetInt(16);
         m.DefaultPicture1.SetText("/pictures/one.422");
         m.Logotip.SetText("/pictures/logo.422");
       },
       {"Start 16 L T", "SetInputs 10010", "SetDefaultPicture 1 /pictures/one.422 logged file gpi",
        "SetDefaultPicture 2  logged file gpi", "ResetMixer logged file gpi", "SetLogoFade 1000 logged file gpi",
        "SetBackFade 40 logged file gpi", "ClearTitle logged file gpi", "TakeVideoInput 1 logged file gpi"}},
  };
  for (const Case& c : cases) {
    auto spy = std::make_unique<SpyServer>();
    // Open takes ownership of the server, so a plain pointer is kept to read the notes. It is used
    // before Close and not after it.
    SpyServer* calls = spy.get();
    ASSERT_NO_FATAL_FAILURE(Open(c.settings, std::move(spy)));
    // Calls the list manager's set-up makes afterwards (a switch clearing the title) are not the hook's.
    std::vector<std::string> seen(calls->calls.begin(),
                                  calls->calls.begin() + std::min(calls->calls.size(), c.calls.size()));
    // The notes were cut to the expected length with std::min, so a hook that makes fewer calls
    // gives a shorter list and a failed comparison instead of a read past the end.
    EXPECT_EQ(seen, c.calls) << c.what;
    Close();
    // A new machine and cleared window settings let the next case start from the defaults;
    // otherwise the values set for this case could show up in the next one's calls.
    machine = std::make_unique<UiMachine>();
    ForgetWindowSettings();
  }
}

// Counterpart of the start test: with DisableLogotype left alone, the default DisableTitles does
// not grey the title controls. TrackBack goes off with the crossfade, and Show1st comes on with
// ShowFirstFrame.
TEST_F(MainWindow, TitleControlsStayWithTitlesDisabledAloneAndNoMixerLeavesVolumes) {
  ASSERT_NO_FATAL_FAILURE(Open([](TRynMainForm& m) {
    m.NoMixerOnStart.SetInt(1);
    m.SoundVolume.SetText("10 10 10");
    m.DisableCrossfade.SetInt(1);
    m.ShowFirstFrame.SetInt(1);
  }));
  EXPECT_TRUE(main->ForeClear->isEnabled());
  EXPECT_TRUE(main->ItemTitleOff->isEnabled());
  EXPECT_TRUE(main->ForeLogo->isEnabled());
  EXPECT_FALSE(main->TrackBack->isEnabled());
  EXPECT_TRUE(main->Show1st->isEnabled());
  // The setting asks for 10 on all channels, but NoMixerOnStart keeps the hook from sending it.
  // The test checks that 10 did not arrive and does not fix which volume the engine has instead.
  EXPECT_NE(main->Server().GetVolume(0), 10);
}

TEST_F(MainWindow, WithoutTheBoardOneBoxListsTheFailedGpiLines) {
  // The variable has to be set before Open, since the board is looked for during the start. It is
  // removed directly afterwards so that the following tests find the emulated board again.
  setenv("VANTOR_BOARD", "none", 1);
  ASSERT_NO_FATAL_FAILURE(Open());
  unsetenv("VANTOR_BOARD");
  // The board object told of the missing driver; the start hook adds one box.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "Error: Failed to open GPI: 1, 2, 3, 4");
  EXPECT_EQ(main->GpiFailureMask(), 0x0F);
}

TEST_F(MainWindow, FailedLinesOnlyOneAndThreeOrEightAlone) {
  // An output on line 8 that another program holds, and lines 1 and 3 taken.
  for (const auto& [actions, text] : std::vector<std::pair<std::string, std::string>>{
           {"1 0 1 0 0 0 0 0", "Error: Failed to open GPI: 1, 3"}, {"0 0 0 0 0 0 0 100", "Error: Failed to open GPI: 8"}}) {
    // The boxes of the previous pass must go, or the count of GPI boxes below would include them.
    boxes.clear();
    setenv("VANTOR_BOARD", "none", 1);
    // The capture is written as "actions = actions" because C++17 does not let a lambda capture a
    // structured binding by its bare name.
    ASSERT_NO_FATAL_FAILURE(Open([&actions = actions](TRynMainForm& m) { m.GPIActions.SetText(aStrd(actions)); }));
    unsetenv("VANTOR_BOARD");
    ASSERT_FALSE(boxes.empty());
    // The last box is the one to look at, as the board's own message about the driver comes before
    // the one from the start hook.
    EXPECT_EQ(boxes.back(), text);
    // Two failed lines must share one box: "1 0 1 0 0 0 0 0" gives a single "1, 3", not a box for
    // each line.
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](const std::string& b) { return b.find("GPI") != b.npos; }),
              1);
    Close();
    machine = std::make_unique<UiMachine>();
    ForgetWindowSettings();
  }
}

// The test goes one way, from engine to window. The engine is changed directly, RefreshMainWindow
// brings the controls up to date, and the settings must not move. If setting a bar's position ran
// its change handler, a refresh would overwrite what the operator had stored.
TEST_F(MainWindow, RefreshFollowsTheEngineAndPositionsSetByCodeRunNoHandler) {
  ASSERT_NO_FATAL_FAILURE(Open([](TRynMainForm& m) { m.LogoFadeDuration.SetInt(1000); }));
  ChnServer& s = main->Server();
  main->RefreshMainWindow();
  // 1000 ms shows as the bar's end (0.5 s); the setting keeps its 1000.
  EXPECT_EQ(main->TrackLogo->Position(), 10);
  EXPECT_EQ(main->LogoFadeDuration.GetInt(), 1000);
  EXPECT_EQ(main->TrackBack->Position(), 2);  // (40 + 10) / 20
  EXPECT_EQ(main->BackFadeDuration.GetInt(), 40);
  EXPECT_FALSE(main->BackVideo2->isEnabled());  // input 2 off by default
  EXPECT_FALSE(main->SoundAux->isEnabled());
  // The volume bars run the other way from the volume: position 0 is volume 100, and volume 70
  // puts the bar at 30 in the rows below. The label shows the volume itself.
  EXPECT_EQ(main->TrackVolPlay->Position(), 0);
  EXPECT_EQ(main->LabelVolPlay->Caption(), "100");

  // Each row has a change made on the engine and a test of what the window shows after the next
  // refresh. The rows share one window and run in order, so "resumed" depends on "all paused"
  // before it. The logo row compares the button with the engine's own state instead of a fixed
  // value.
  struct Row {
    const char* what;
    std::function<void()> change;
    std::function<bool()> shown;
  } rows[] = {
      {"all paused", [&] { s.PauseAll(true); },
       [&] { return main->PlayStop->Down(); }},
      {"resumed", [&] { s.PauseAll(false); }, [&] { return !main->PlayStop->Down(); }},
      {"muted play-out", [&] { s.SetMute(0, true); }, [&] { return main->SoundMutePlay->Down(); }},
      {"default 1", [&] { s.TakeDefaultPicture(1); }, [&] {
         return main->VideoLabel->ImageIndex() == 28;
       }},
      {"volume 70", [&] { s.SetVolume(1, 70); },
       [&] { return main->TrackVol1->Position() == 30 && main->LabelVol1->Caption() == "70"; }},
      {"logo on", [&] { s.SetLogoOn(true); }, [&] { return main->ForeLogo->Down() == s.IsLogoOn(); }},
  };
  for (Row& row : rows) {
    row.change();
    main->RefreshMainWindow();
    EXPECT_TRUE(row.shown()) << row.what;
  }
  // Code set the bars: the settings hold what they held.
  EXPECT_EQ(main->SoundVolume.Text().Str(), "100 100 100");
  // The row "muted play-out" muted channel 0 in the engine. Had the refresh run the button's
  // handler, this would now read "1 0 0".
  EXPECT_EQ(main->SoundMute.Text().Str(), "0 0 0");
}

TEST_F(MainWindow, TheFirstFourTicksDropGpiEventsThenLineOneTakes) {
  const std::string a = GreyPicture(machine->root->File("a.422"), 180);
  const std::string list = machine->root->File("one.ryn");
  // The leading wait-for-operator item holds the picture back until a take, so a picture in the
  // video slot later proves that the GPI line did it. The temporary stream is closed at the end of
  // the statement, which puts the whole file on disk before it is loaded.
  std::ofstream(list, std::ios::binary) << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, a, 1000);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(main->Lists().LoadEditList(aStrd(list)));  // the running list: asked first
  // The one box is the question asked before the running list is replaced. It is counted here so
  // that a load that fails with a second box does not pass unnoticed.
  EXPECT_EQ(boxes.size(), 1u);
  auto& board = vantor::emu::Board::Instance();
  // A pulse comes before each of the four ticks. None may reach the log, neither at once nor
  // later: events from the start-up time are dropped, not saved up. One count is still left after
  // the loop, and the wait for the picture uses it up.
  for (int i = 0; i < 4; ++i) {
    board.PulseGpiInput(0);
    Tick();
  }
  EXPECT_EQ(main->GpiCountdown(), 1);
  EXPECT_THAT(LogText(), Not(HasSubstr("GPI event")));
  ChnServer& s = main->Server();
  // The take needs a prepared picture. Without this wait the pulse could come while the item is
  // still loading, and the test would depend on loading speed.
  ASSERT_TRUE(TickUntil([&] { return s.CurrentItem() && s.CurrentItem()->IsReady(); }));
  board.PulseGpiInput(0);
  Tick();
  const std::string text = LogText();
  // The entry has a line break after its bracket because the Start entry is written inside it: the
  // GPI event runs the same command as the button. It carries no "hotkey!", which is kept for
  // keys.
  EXPECT_THAT(text, HasSubstr("  GPI event 1 (\n"));
  EXPECT_THAT(text, HasSubstr("  Button Start  ( List.Take:["));
  EXPECT_THAT(text, HasSubstr("a.422]"));
  EXPECT_NE(s.SlotItem(ChnPlayer::kVideoSlot).kind, ikEmpty);
  EXPECT_THAT(text, Not(HasSubstr("hotkey!")));
}

TEST_F(MainWindow, CommandsAndHotKeysWriteTheirEntries) {
  // Sound Aux is greyed while no aux input is set, as the refresh test shows, so F6 needs AuxInput
  // set to 1 and a refresh that enables the button.
  ASSERT_NO_FATAL_FAILURE(Open([](TRynMainForm& m) { m.AuxInput.SetInt(1); }));
  main->RefreshMainWindow();
  ASSERT_TRUE(main->SoundAux->isEnabled());
  main->activateWindow();
  QTest::keyClick(main.get(), Qt::Key_F6);
  EXPECT_TRUE(main->Server().AuxOn());
  EXPECT_THAT(LogText(), HasSubstr("  Button Sound Aux Off hotkey!  ("));
  // The same kind of command is given here by button and not by key, so the entry has to come
  // without the "hotkey!" mark that F6 and F12 leave.
  main->ForeLogo->ClickNow();
  EXPECT_THAT(LogText(), HasSubstr("  Button Logo On  ("));
  EXPECT_TRUE(main->Server().IsLogoOn());
  QTest::keyClick(main.get(), Qt::Key_F12);
  EXPECT_TRUE(main->Server().IsPaused());
  EXPECT_THAT(LogText(), HasSubstr("  Button Stop On hotkey!  ("));
  // Every entry is closed.
  const std::string text = LogText();
  // An entry opens its bracket when a command begins and closes it when the command ends, with
  // other entries possibly inside. Equal counts show that no command returned without closing its
  // entry.
  EXPECT_EQ(std::count(text.begin(), text.end(), '('), std::count(text.begin(), text.end(), ')'));
}

TEST_F(MainWindow, EnterInACellEditorStaysThereAndTakesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // This puts a pause item in row 1 of the running list, which gives the test a duration cell to
  // edit. The engine must then have a current item, or the click on Start at the end would have
  // nothing to take.
  main->ItemPause->ClickNow();
  ChnItemList& list = main->Lists().Running();
  ASSERT_EQ(list.Item(1)->kind, ikPause);
  ASSERT_TRUE(TickUntil([&] { return main->Server().CurrentItem() != nullptr; }));
  main->activateWindow();
  main->ListGrid1->setFocus();
  main->ListGrid1->SetCol(ChnItemList::kColDuration);
  main->ListGrid1->SetRow(1);
  main->ListGrid1->edit(main->ListGrid1->model()->index(1, ChnItemList::kColDuration));
  // The key is sent only if the editor did open; otherwise Return would go to whichever widget has
  // the focus and test something else.
  if (main->ListGrid1->EditorOpen()) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_THAT(LogText(), Not(HasSubstr("Button Start")));
  }
  // A mouse click on Start takes even while a cell is edited.
  main->BigTake->ClickNow();
  EXPECT_THAT(LogText(), HasSubstr("Button Start "));
}

TEST_F(MainWindow, ABoxTheTickRaisesShowsOnceAfterTheTickAndTicksGoOnWhileItIsOpen) {
  const std::string list = machine->root->File("broken.ryn"), broken = machine->root->File("broken.422");
  // The file exists but its content cannot be loaded as a picture, so the error arises in a tick,
  // when the item is prepared, and not when the list is loaded.
  std::ofstream(broken, std::ios::binary) << "not a picture";
  std::ofstream(list, std::ios::binary) << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, broken, 1000);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(main->Lists().LoadEditList(aStrd(list)));
  // The question asked on loading the list is dropped here, so that the count of boxes below
  // covers what the ticks raise.
  boxes.clear();
  int ticksWhileOpen = -1;
  onBox = [&] {
    // The operator reads the box while the play-out goes on: every step of
    // the clock is a whole tick, none runs inside another.
    onBox = nullptr;
    // tickReads is compared before and after 20 steps of the clock. Fewer than 20 would mean that
    // the play-out stands still behind the box, more that a tick ran inside another. The start
    // value of -1 shows if the box hook never ran at all.
    const int before = tickReads;
    for (int i = 0; i < 20; ++i) Tick();
    ticksWhileOpen = tickReads - before;
  };
  ASSERT_TRUE(TickUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(ticksWhileOpen, 20);
  // The broken item stays in the list during the 20 further ticks, yet its error may be shown just
  // once.
  EXPECT_EQ(boxes.size(), 1u) << boxes.back();
  EXPECT_THAT(boxes[0], HasSubstr("broken.422"));
}

// Opens a box or dialog, runs `during` in its loop, closes it.
using Opener = std::function<void(TRynMainForm&, const std::function<void()>& during)>;

// open() blocks in the dialog's own event loop, so `during` has to be queued first. The zero timer
// fires once that loop runs, does the work with the dialog up, and then rejects the dialog so that
// open() can return. `during` is copied into the timer's function.
void InModalLoop(const std::function<void()>& open, const std::function<void()>& during) {
  QTimer::singleShot(0, [during] {
    during();
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  open();
}

TEST_F(MainWindow, TakesGpiAndTimedItemsHappenOnTheirTicksWhileABoxOrDialogIsOpen) {
  struct Case {
    const char* what;
    Opener open;
  } cases[] = {
      {"an error box",
       [](TRynMainForm& m, const std::function<void()>& during) {
         InModalLoop([&m] { QMessageBox(QMessageBox::Warning, "Error", "Default picture 2 is not set", QMessageBox::Ok, &m).exec(); },
                     during);
       }},
      {"the Open list dialog",
       [](TRynMainForm& m, const std::function<void()>& during) { InModalLoop([&m] { m.LoadList->ClickNow(); }, during); }},
      {"the settings dialog",
       [](TRynMainForm& m, const std::function<void()>& during) {
         // The settings dialog does not block: the click returns with the window shown. So
         // `during` is called directly and the dialog is hidden afterwards, without InModalLoop.
         m.CallSettings->ClickNow();
         EXPECT_TRUE(m.SettingsDialog()->isVisible());
         during();
         m.SettingsDialog()->hide();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = GreyPicture(machine->root->File("a.422"), 180);
    const std::string b = GreyPicture(machine->root->File("b.422"), 60);
    std::unique_ptr<TSetsForm> sets;  // as the program makes it
    ASSERT_NO_FATAL_FAILURE(Open([&sets](TRynMainForm& m) {
      // The dialog is made inside Open, when the main window exists, but is owned by this loop
      // pass. The main window gets a plain pointer, and the dialog lives until after Close at the
      // end of the pass.
      sets = std::make_unique<TSetsForm>();
      m.SetSettingsDialog(sets.get());
    }));
    ChnServer& s = main->Server();
    for (int i = 0; i < 5; ++i) Tick();  // past the GPI start-up countdown
    // Operator, a; then b at its time, 40 frames on.
    const std::int64_t timed = vantor::emu::BoardServer::Instance().BoardFrame() + 40;
    const std::string list = machine->root->File("day.ryn");
    // The wait-for-time item holds a time of day in milliseconds: 10 * 3600000 is 10:00:00, where
    // the board's clock starts, and a frame adds 40 ms. If the board is at frame 100, timed is 140
    // and the item waits for 36000000 + 5600, or 10:00:05.60. Picture b lasts 20000 ms, so it is
    // still in the slot when the loop looks for it.
    std::ofstream(list, std::ios::binary) << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, a, 1000)
                                          << ItemLine(ikWaitTime, 0, "", 0, static_cast<std::int32_t>(10 * 3600000 + timed * 40))
                                          << ItemLine(ikPicture, 0, b, 20000);
    ASSERT_TRUE(main->Lists().LoadEditList(aStrd(list)));
    ASSERT_TRUE(TickUntil([&] { return s.CurrentItem() && s.CurrentItem()->IsReady(); }));
    std::int64_t takenB = -1;
    bool tookA = false, open = false;
    // Everything is captured by reference, which holds because `during` has finished by the time
    // c.open returns. The results are checked after the call, when the dialog is closed again.
    c.open(*main, [&] {
      open = QApplication::activeModalWidget() != nullptr || main->SettingsDialog()->isVisible();
      // One pulse and one tick, then the slot is read: the take must happen on that very tick, not
      // when the dialog closes.
      vantor::emu::Board::Instance().PulseGpiInput(0);
      Tick();
      tookA = s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str() == a;
      for (int i = 0; i < 100 && takenB < 0; ++i) {
        // The frame is read before the tick, so takenB is the frame on which the tick that took b
        // began. The bound of 100 ends the loop if b never comes.
        const std::int64_t frame = vantor::emu::BoardServer::Instance().BoardFrame();
        Tick();
        if (s.SlotItem(ChnPlayer::kVideoSlot).text.Strd().Str() == b) takenB = frame;
      }
    });
    EXPECT_TRUE(open);
    EXPECT_TRUE(tookA);
    EXPECT_THAT(LogText(), HasSubstr("  GPI event 1 (\n"));
    // On its time (the list may take up to its look-ahead earlier).
    EXPECT_LE(takenB, timed);
    // With timed = 140, frames 135 to 140 pass. This lower limit also catches a take that never
    // happened, since a takenB of -1 meets the upper limit.
    EXPECT_GE(takenB, timed - 5);
    Close();
    machine = std::make_unique<UiMachine>();
    ForgetWindowSettings();
  }
}

TEST_F(MainWindow, TheInputSettingsProgramStartsOnlyFromAnAbsolutePath) {
  ASSERT_NO_FATAL_FAILURE(Open());
  main->IoSettings->ClickNow();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], HasSubstr("No input-settings program is configured"));
  EXPECT_EQ(main->IoSettings->Hint().rfind("No input-settings program", 0), 0u);
  // The whole string is taken as the path of one program: a bare name is not searched for, and a
  // command line is not handed to a shell. Both are refused for not being absolute paths.
  EXPECT_FALSE(TRynMainForm::StartProgram("vntioset.exe", {}));
  EXPECT_FALSE(TRynMainForm::StartProgram("sh -c 'touch x'", {}));
  EXPECT_TRUE(TRynMainForm::StartProgram("/bin/true", {}));
  // A relative path counts as configured, so the click gets as far as the start and fails there.
  // That is why the second box has a different text from the first.
  main->IoSettingsProgram.SetText("relative/vntioset");
  main->IoSettings->ClickNow();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_THAT(boxes[1], HasSubstr("could not be started"));
}

// Help that cannot open says why and how to make it open, in the program's
// box: no viewer, or a viewer that ends without showing the page (xdg-open
// with no browser); a viewer that shows it gives no box. While a viewer
// starts the pointer is busy.
TEST_F(MainWindow, HelpThatCannotOpenSaysWhyAndHowToMakeItOpen) {
  ASSERT_NO_FATAL_FAILURE(Open());
  std::ofstream(machine->root->File("vntryno.html")) << "<!DOCTYPE html>";
  // The help file is set with the ending .hlp while the page on disk is .html. The viewer is
  // expected to get the .html path, as the comparison with the "opened" file shows.
  aClApp::Instance()->SetHelpFile(aStrd(machine->root->File("vntryno.hlp")));
  // The script is closed before it is made executable and run, as the stream is a temporary; Linux
  // refuses to run a file that is still open for writing.
  auto script = [&](const char* name, const std::string& body) {
    const std::string path = machine->root->File(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  const std::string opened = machine->root->File("opened");
  const struct {
    std::string viewer;
    std::string says;  // empty: no box
  } cases[] = {
      {"/nonexistent/viewer", "VANTOR_HELP_VIEWER names \"/nonexistent/viewer\", which is not a program"},
      {script("failing-viewer.sh", "exit 3"),
       "help viewer " + machine->root->File("failing-viewer.sh") + " could not show the help file (it ended with code 3)"},
      {script("browser.sh", "echo \"$1\" > " + opened), ""},
  };
  // While a viewer is being watched, the application has an additional timer as a direct child.
  // When the number is back at its value from before the click, the viewer has ended and its
  // result has been dealt with.
  const auto watches = [] { return qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size(); };
  const auto before = watches();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewer);
    setenv("VANTOR_HELP_VIEWER", c.viewer.c_str(), 1);
    boxes.clear();
    QTest::mouseClick(main->Help, Qt::LeftButton);
    // A viewer that starts: the pointer says at once that help is being opened.
    const bool starts = c.viewer[0] == '/' && std::filesystem::exists(c.viewer);
    // A viewer that does not exist fails at the click, so the pointer must not turn busy for it.
    // overrideCursor() is null when no cursor is set, hence the test before shape().
    EXPECT_EQ(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor, starts);
    // Until the viewer has ended and been looked at (only a hang reaches the bound).
    EXPECT_TRUE(QTest::qWaitFor([&] { return watches() == before; }, 60000));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the pointer stayed busy";
    if (c.says.empty()) {
      EXPECT_THAT(boxes, ::testing::IsEmpty());
      // browser.sh writes its first argument to the file, and echo adds the newline. This proves
      // that the viewer was run with the page's path, not merely that no box came up.
      EXPECT_EQ(vantor::testing::ReadText(opened), machine->root->File("vntryno.html") + "\n");
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Help: ", 0), 0u) << boxes[0];
    EXPECT_THAT(boxes[0], HasSubstr(c.says));
    // The failing viewer here is the one named by the variable, so advice about a browser would
    // mislead the operator.
    EXPECT_THAT(boxes[0], ::testing::Not(HasSubstr("browser"))) << "the viewer run is the one named";
    EXPECT_THAT(boxes[0], HasSubstr("VANTOR_HELP_VIEWER to the full path of a program that opens the help file"));
    EXPECT_THAT(boxes[0], HasSubstr(machine->root->File("vntryno.html")));
  }
  unsetenv("VANTOR_HELP_VIEWER");
}

// The widths of a grid's columns.
std::vector<int> Columns(const TADrawGrid* grid) {
  std::vector<int> widths;
  for (int c = 0; c < grid->ColCount(); ++c) widths.push_back(grid->ColWidth(c));
  return widths;
}

// Where every shown control of a window lies.
std::map<std::string, QRect> Layout(QWidget* form) {
  std::map<std::string, QRect> places{{"the window", form->geometry()}};
  // Controls without an object name are skipped because they could not be matched between two
  // layouts. Geometry is relative to the parent, so a moved panel is reported once and not again
  // for the controls inside it.
  for (QWidget* w : form->findChildren<QWidget*>())
    if (w->isVisible() && !w->objectName().isEmpty()) places[w->objectName().toStdString()] = w->geometry();
  return places;
}

// The controls that lie elsewhere in `now` than in `before`.
std::vector<std::string> Moved(const std::map<std::string, QRect>& before, const std::map<std::string, QRect>& now) {
  auto text = [](const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  };
  std::vector<std::string> moved;
  // The walk follows the earlier layout, so a control that has since been hidden or removed is
  // reported as gone. Controls that are new in `now` are not reported.
  for (const auto& [name, place] : before) {
    auto it = now.find(name);
    if (it == now.end())
      moved.push_back(name + " is gone");
    else if (it->second != place)
      moved.push_back(name + " " + text(place) + " -> " + text(it->second));
  }
  return moved;
}

// Texts of the list's state, start and length columns that the column cuts
// (drawn 4 pixels in, or centred, left of the column's right line).
std::vector<std::string> CutTexts(ChnItemList& list, const TADrawGrid* grid) {
  std::vector<std::string> cut;
  const QFontMetrics fm(grid->font());
  const int line = grid->showGrid() ? 1 : 0;
  // The usable width is the column less the grid line. With a 60 pixel column and the grid shown,
  // 59 remain: a text of 55 pixels drawn 4 pixels in just fits, one of 56 is cut.
  auto check = [&](int col, const std::string& text, int margin) {
    if (margin + fm.horizontalAdvance(QString::fromStdString(text)) > grid->ColWidth(col) - line)
      cut.push_back("column " + std::to_string(col) + " (" + std::to_string(grid->ColWidth(col)) + " px) cuts \"" +
                    text + "\"");
  };
  // The first and last rows of the list are left out. Writing the test as row + 1 < Count() keeps
  // the loop from running at all when the list has two rows or fewer.
  for (std::int32_t row = 1; row + 1 < list.Count(); ++row) {
    const ChnItem& item = *list.Item(row);
    if (item.IsReady()) check(ChnItemList::kColState, "READY", 0);
    check(ChnItemList::kColStart, item.StartText().Str(), 4);
    check(ChnItemList::kColDuration, item.DurationText().Str(), 4);
  }
  return cut;
}

TEST_F(MainWindow, ListColumnsFollowEveryScaleTheOperatorSetsInTheApplicationCentre) {
  const std::string news = GreyPicture(machine->root->File("News.422"), 150);
  const std::string list = machine->root->File("news.ryn");
  std::ofstream(list, std::ios::binary) << ItemLine(ikPicture, 0, news, 4000) << ItemLine(ikWaitOperator, 0, "")
                                        << ItemLine(ikPicture, 0, news, 8000);
  ASSERT_NO_FATAL_FAILURE(Open());
  RynListManager& lists = main->Lists();
  ASSERT_TRUE(lists.LoadEditList(aStrd(list)));
  ChnServer& s = main->Server();
  ASSERT_TRUE(TickUntil([&] { return s.CurrentItem() && s.CurrentItem()->IsReady(); }));
  // The item must be ready before the columns are measured, since CutTexts checks the word "READY"
  // just for items in that state.
  ASSERT_EQ(main->Lists().List(1).Item(1)->state, isReady);
  TADrawGrid* grids[] = {main->ListGrid, main->ListGrid1};
  QApplication::processEvents();
  // The reference is taken after the pending events are done, at 100 %. The widths and positions
  // at the other scales, and the return to 100 %, are measured against it.
  const std::map<std::string, QRect> designedLayout = Layout(main.get());
  const std::vector<int> designed = Columns(main->ListGrid1);
  EXPECT_EQ(Columns(main->ListGrid), designed);
  EXPECT_THAT(CutTexts(lists.List(1), main->ListGrid1), ::testing::IsEmpty());

  // The operator's way: the application centre's Font page, "Scale windows"
  // clicked, the field clicked and stepped down twice with the arrow key,
  // then 200 typed over it, then the largest scale offered, then "Scale
  // windows" unchecked. The scales offered are those at which the main window
  // fits the screen (its inside at 100 % is 1264 x 940); 200 only on a screen
  // of 2528 x 1880 or more (the run on a large screen).
  auto centre = std::make_unique<TAppCenterForm>();
  centre->Pages->setCurrentWidget(centre->FontPage);
  centre->show();
  centre->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(centre.get()));
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  // The divisions drop fractions, so the result is rounded down to a multiple of ten. A free area
  // of 1920 x 1080 gives 151 by width and 114 by height; the smaller becomes 110. The clamp keeps
  // the result between 80 and 200.
  const int top = std::clamp(std::min(room.width() * 100 / 1264, room.height() * 100 / 940) / 10 * 10, 80, 200);
  EXPECT_EQ(centre->UpDownScale->maximum(), top);
  aClApp& app = *aClApp::Instance();
  // The click goes 8 pixels from the left edge, on the check mark itself, because a click on the
  // empty part of a wide check box has no effect.
  QTest::mouseClick(centre->UseScale, Qt::LeftButton, {}, QPoint(8, centre->UseScale->height() / 2));
  ASSERT_TRUE(centre->UpDownScale->isEnabled());
  // The spin box's inner edit field gets the mouse and the keys, as it does for an operator who
  // clicks the number.
  auto* field = centre->UpDownScale->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  QTest::mouseClick(field, Qt::LeftButton);
  ASSERT_TRUE(centre->UpDownScale->hasFocus());
  QTest::keyClick(field, Qt::Key_Down);
  QTest::keyClick(field, Qt::Key_Down);
  // Two steps down from 100 give 80, so a step is 10. The scale takes effect at the key press,
  // without Return.
  ASSERT_EQ(app.Scale.GetInt(), 80);
  QApplication::processEvents();
  for (TADrawGrid* grid : grids) {
    const std::vector<int> now = Columns(grid);
    for (int c = 1; c <= 5; ++c) EXPECT_NEAR(now[c], designed[c] * 0.8, 1.5) << "column " << c << " at 80 %";
  }

  // 200 comes first so that, on a screen where it is too large, the scale is known to be still 80
  // from the step before. The largest offered scale then has to be accepted. On a screen with room
  // for 200 the two passes use the same value.
  for (const int scale : {200, top}) {
    // Ctrl+A selects the old number so that the typed one replaces it and is not added to its
    // digits.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QString::number(scale));
    QTest::keyClick(field, Qt::Key_Return);
    if (scale > top) {
      EXPECT_EQ(app.Scale.GetInt(), 80) << scale << " % is not offered here";
      continue;
    }
    ASSERT_EQ(app.Scale.GetInt(), scale);
    EXPECT_EQ(main->Helper().AppliedScale(), scale);
    QApplication::processEvents();
    for (TADrawGrid* grid : grids) {
      // The allowance grows with the scale, as a pixel of rounding at 80 % becomes larger when
      // scaled up: it is 3 pixels at 200 % and just under 2 at 110 %.
      const std::vector<int> now = Columns(grid);
      for (int c = 1; c <= 5; ++c)
        EXPECT_NEAR(now[c], designed[c] * scale / 100.0, scale / 80.0 + 0.5) << "column " << c << " at " << scale << " %";
    }
    EXPECT_THAT(CutTexts(lists.List(1), main->ListGrid1), ::testing::IsEmpty()) << "at " << scale << " %";
    EXPECT_TRUE(room.contains(main->frameGeometry())) << "at " << scale << " %";
  }

  QTest::mouseClick(centre->UseScale, Qt::LeftButton, {}, QPoint(8, centre->UseScale->height() / 2));
  ASSERT_EQ(app.Scale.GetInt(), 100);
  QApplication::processEvents();
  // No allowance here: after 80 %, the largest scale and back, the widths must be exactly those of
  // the start. Rounding that builds up from one scale to the next would show at this point.
  for (TADrawGrid* grid : grids) EXPECT_EQ(Columns(grid), designed) << grid->objectName().toStdString();
  EXPECT_THAT(Moved(designedLayout, Layout(main.get())), ::testing::IsEmpty());
  EXPECT_THAT(CutTexts(lists.List(1), main->ListGrid1), ::testing::IsEmpty());
  centre.reset();

  // Started at a stored 80 %, the program comes to the same widths at 100 %.
  Close();
  machine = std::make_unique<UiMachine>();
  ForgetWindowSettings();
  // SetInt before Open stores the scale for the start to find, while Call further down changes it
  // in the running program. A window that starts small has never been laid out at 100 %, so it
  // must still arrive at the designed widths.
  app.Scale.SetInt(80);
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_NEAR(main->ListGrid1->ColWidth(ChnItemList::kColStart), designed[ChnItemList::kColStart] * 0.8, 1.5);
  app.Scale.Call(100);
  QApplication::processEvents();
  for (TADrawGrid* grid : {main->ListGrid, main->ListGrid1})
    EXPECT_EQ(Columns(grid), designed) << "after a start at 80 %";
}

// Every scale offered on this screen, set while the program runs and stored
// from an earlier start, and a large chosen font: the lists' cells and
// headers show their texts whole; where they fit, in the window's own font.
TEST_F(MainWindow, ListCellsAndHeadersShowTheirTextsWholeAtEveryScaleOffered) {
  ASSERT_NO_FATAL_FAILURE(Open());
  aClApp& app = *aClApp::Instance();
  const int top = std::clamp(aForm::FittingScaleOfAll() / 10 * 10, 80, 200);
  for (int scale = 80; scale <= top; scale += 10) {
    app.Scale.Call(scale);
    QApplication::processEvents();
    ASSERT_EQ(main->Helper().AppliedScale(), scale);
    EXPECT_THAT(CutListTexts(*main), ::testing::IsEmpty());
    // From 100 % upwards the lists and their headers must have the window's own font. Below that
    // the test asks just that the texts are whole, which leaves room for a smaller font.
    if (scale >= 100)
      for (QWidget* w : std::initializer_list<QWidget*>{main->ListGrid, main->ListGrid1, main->GrLabel[3]})
        EXPECT_EQ(w->font(), main->font()) << w->objectName().toStdString() << " at " << scale << " %";
  }
  app.Scale.Call(100);
  app.Font.Call("\"DejaVu Sans\", 14, ch1, Bold");
  QApplication::processEvents();
  EXPECT_THAT(CutListTexts(*main), ::testing::IsEmpty()) << "in a large chosen font";
  EXPECT_EQ(main->ListGrid->font().family().toStdString(), "DejaVu Sans");
  EXPECT_TRUE(main->ListGrid->font().bold());
  // Choosing the default must undo the large font completely; the grid is compared with the
  // window, not with a font noted earlier.
  app.Font.Call("-- Default --");
  QApplication::processEvents();
  EXPECT_EQ(main->ListGrid->font(), main->font()) << "back in the default font";

  Close();
  machine = std::make_unique<UiMachine>();
  ForgetWindowSettings();
  app.Scale.SetInt(90);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(main->Helper().AppliedScale(), 90);
  EXPECT_THAT(CutListTexts(*main), ::testing::IsEmpty()) << "started at a stored 90 %";
}

TEST_F(MainWindow, TheSplitterUnderTheUpperListResizesItAndKeepsItsShare) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto* splitter = main->findChild<TSplitter*>("ListSplitter");
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(main->List0Panel->y(), 0);
  EXPECT_EQ(splitter->y(), main->List0Panel->height());
  ASSERT_EQ(splitter->Partner(), main->List0Panel);
  // Both heights are noted because the drag has to move pixels from one panel to the other: plus
  // 60 above, minus 60 below, with the sum unchanged.
  const int upper = main->List0Panel->height(), lower = main->List1Panel->height();
  // Dragged 60 pixels down by the operator.
  const QPoint grip(splitter->width() / 2, splitter->height() / 2);
  QTest::mousePress(splitter, Qt::LeftButton, {}, grip);
  QTest::mouseMove(splitter, grip + QPoint(0, 60));
  // It has followed the pointer: the button comes up over its grip.
  QTest::mouseRelease(splitter, Qt::LeftButton, {}, grip);
  QApplication::processEvents();
  EXPECT_EQ(main->List0Panel->height(), upper + 60);
  EXPECT_EQ(main->List1Panel->height(), lower - 60);
  aClNode* form = aClApp::Instance()->SettingsRoot.node->FindChild("RynMainForm");
  ASSERT_NE(form, nullptr);
  aClNode* share = form->FindChild("ListSplitter");
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(aClEntry(share).GetItem(0), 2) << "the upper side";
  // What is stored is the upper panel's share of the whole ListsPanel, not its height in pixels,
  // so the division can be restored in a window of another size.
  EXPECT_EQ(aClEntry(share).GetItem(1), PercentOf(upper + 60, main->ListsPanel->height()));
}

TEST_F(MainWindow, ClosingLogsFinishedFlushesThenStopsTheEngineAndClosesTheLines) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // The line must be open before the close; otherwise the -1 expected of the lines afterwards
  // would prove nothing.
  ASSERT_EQ(main->Gpi(0).Line(), 0);
  main->close();
  EXPECT_FALSE(main->Timer1->isActive());
  const std::string day = DayFile(*log);
  const std::string end = " \r\n\r\n10:00:00.00  Program finished";
  // Without this check a day file shorter than the expected ending would make the subtraction
  // below wrap round and substr throw.
  ASSERT_GE(day.size(), end.size());
  EXPECT_EQ(day.substr(day.size() - end.size()), end) << day;
  EXPECT_FALSE(main->Server().Output().IsOpen());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(main->Gpi(i).Line(), -1);
  // A second close (the loop's end) changes nothing.
  main->FormCloseQuery();
  // The text is compared with the copy read after the first close, so a second "Program finished"
  // entry would be noticed.
  EXPECT_EQ(DayFile(*log), day);
}

}  // namespace
}  // namespace vantor::testing
