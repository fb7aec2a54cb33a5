// The settings dialog bound to the main window: GPI actions and their line
// state, the pulse length, the general switches, memory, inputs, the log
// book and LTC against the emulated LTC server.
#include <gmock/gmock.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "emu/ltc/ltc_source.h"
#include "platform/win/module.h"
#include "playout/ui/settings_dialog.h"
#include "ui_fixture.h"

namespace vantor::testing {
namespace {

// Checks both directions of the binding between the settings dialog and the main window: values
// set beforehand must show in the controls, and operated controls must write the main window's
// nodes. OpenSets creates the dialog inside Open's callback, after the test's own settings and
// before the first show. The main window gets only a plain pointer, so TearDown lets the base
// class destroy that window before the dialog goes. Some tests also look past the nodes, at the
// log text, the line set-up counter or the emulated LTC server.
class SetsDialog : public UiTest {
 protected:
  // Open can fail with an ASSERT, which returns only from Open, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE.
  void OpenSets(const std::function<void(TRynMainForm&)>& before = {}) {
    Open([&](TRynMainForm& m) {
      if (before) before(m);
      sets = std::make_unique<TSetsForm>();
      m.SetSettingsDialog(sets.get());
    });
  }
  void TearDown() override {
    UiTest::TearDown();
    sets.reset();
  }
  // Counts the input-change lines in the log book. The count grows over the whole test, so callers
  // compare it with an earlier reading.
  int InputCalls() {
    const std::string text = LogText();
    int n = 0;
    for (std::size_t at = text.find("Input settings changed"); at != std::string::npos;
         at = text.find("Input settings changed", at + 1))
      ++n;
    return n;
  }
  std::unique_ptr<TSetsForm> sets;
};

TEST_F(SetsDialog, GpiActionsShowStoreAndReopenTheLines) {
  ASSERT_NO_FATAL_FAILURE(OpenSets([](TRynMainForm& m) { m.GPIActions.SetItems(1, 2, 3, 4, 100, 12, -3, 0); }));
  EXPECT_EQ(main->gpiSetUpRuns, 1);  // binding opens no line
  EXPECT_TRUE(main->CallSettings->isEnabled());
  EXPECT_EQ(sets->RadioItems[0]->checkedId(), 1);
  EXPECT_EQ(sets->RadioItems[4]->checkedId(), 8);  // Output
  EXPECT_EQ(sets->RadioItems[5]->checkedId(), 8);  // above 8: Output
  EXPECT_EQ(sets->RadioItems[6]->checkedId(), 0);  // negative: no action
  // Button 8 is stored as 100, while button 5 below is stored as plain 5.
  sets->RadioItems[2]->button(8)->click();
  EXPECT_EQ(main->GPIActions.GetItem(2), 100);
  EXPECT_EQ(main->gpiSetUpRuns, 2);
  sets->RadioItems[2]->button(5)->click();
  EXPECT_EQ(main->GPIActions.GetItem(2), 5);
  sets->RadioActive2->click();
  EXPECT_EQ(main->GPIActiveState.GetInt(), 0);
  // The count was 2 after the output choice; the choice of 5 and the change of active state add
  // one run each.
  EXPECT_EQ(main->gpiSetUpRuns, 4);
}

// Text is read in seconds, cut to tenths rather than rounded, and held between 0.1 and 5.0. So "
// 1.37" becomes 1.3 and 1300 ms, and text without a number ends at the lower bound.
TEST_F(SetsDialog, PulseLengthReadsTenthsClampsAndStoresMilliseconds) {
  ASSERT_NO_FATAL_FAILURE(OpenSets());
  EXPECT_EQ(sets->EditActiveDuration->text().toStdString(), "0.5");
  struct Row {
    const char* typed;
    const char* shown;
    std::int32_t ms;
  } rows[] = {{"7.25", "5.0", 5000}, {"0", "0.1", 100}, {"  1.37", "1.3", 1300}, {"2", "2.0", 2000},
              {"rubbish", "0.1", 100}, {"99999999999", "5.0", 5000}};
  for (const Row& r : rows) {
    sets->EditActiveDuration->setText(r.typed);
    // setText does not move the focus, so the handler for leaving the field is called by hand.
    sets->EditActiveDurationExit();
    EXPECT_EQ(sets->EditActiveDuration->text().toStdString(), r.shown) << r.typed;
    EXPECT_EQ(main->GPIDuration.GetInt(), r.ms) << r.typed;
  }
}

TEST_F(SetsDialog, AFailedLineShowsErrInTheErrorColour) {
  ASSERT_NO_FATAL_FAILURE(OpenSets([](TRynMainForm& m) { m.GPIActions.SetItems(1, 0, 100, 0, 0, 0, 0, 0); }));
  // The flags are per line, false meaning failed. Lines at index 1 and 2 both report false, but
  // only index 2 has an action, so only that one turns to "Err".
  sets->ShowGpiState({true, false, false, true, true, true, true, true});
  EXPECT_EQ(sets->RadioGroup[0]->title().toStdString(), "1");
  EXPECT_EQ(sets->RadioGroup[1]->title().toStdString(), "2");  // no action: never failed
  EXPECT_EQ(sets->RadioGroup[2]->title().toStdString(), "Err");
  EXPECT_EQ(sets->RadioGroup[2]->palette().color(QPalette::Window), QColor(224, 160, 160));
  // The constant keeps red in the lowest byte, then green, then blue: 224 + 160 * 256 + 160 *
  // 65536 = 10526944.
  EXPECT_EQ(QColor(224, 160, 160).red() | QColor(224, 160, 160).green() << 8 | QColor(224, 160, 160).blue() << 16,
            static_cast<int>(kGpiErrorColour));
  EXPECT_NE(sets->RadioGroup[0]->palette().color(QPalette::Window), QColor(224, 160, 160));
}

TEST_F(SetsDialog, SwitchesAndMemoryWriteTheirNodes) {
  ASSERT_NO_FATAL_FAILURE(OpenSets([](TRynMainForm& m) {
    m.AllocateMemory.SetInt(40);
    m.DisableCrossfade.SetInt(1);
  }));
  EXPECT_TRUE(sets->Checks[3]->isChecked());
  // The box starts checked from the stored 1, so one click must write 0.
  sets->Checks[3]->click();
  EXPECT_EQ(main->DisableCrossfade.GetInt(), 0);
  sets->Checks[0]->click();
  EXPECT_EQ(main->ShowFirstFrame.GetInt(), 1);
  // 40 is shown as itself and kept until an item is chosen.
  EXPECT_TRUE(sets->MemItems[6]->isChecked());
  EXPECT_EQ(sets->MemItems[6]->text().toStdString(), "40 MB");
  EXPECT_FALSE(sets->MemItems[2]->isChecked());
  EXPECT_EQ(main->AllocateMemory.GetInt(), 40);
  sets->MemItems[4]->click();
  EXPECT_EQ(main->AllocateMemory.GetInt(), 16);
}

TEST_F(SetsDialog, InputsAndTheAuxiliaryInputCallBackOnlyOnChange) {
  ASSERT_NO_FATAL_FAILURE(OpenSets([](TRynMainForm& m) { m.AuxInput.SetInt(1); }));
  EXPECT_TRUE(sets->RadioAux[1]->isChecked());
  EXPECT_EQ(sets->ComboVideo[0]->count(), main->Board().InputCount());
  // The board's inputs, each under a name of its own, in the board's order;
  // input 1 is on the first input at power-on.
  QStringList names;
  for (int i = 0; i < sets->ComboVideo[0]->count(); ++i) names << sets->ComboVideo[0]->itemText(i);
  EXPECT_EQ(names.join(", ").toStdString(), "VHS 3, S-VIDEO 2, YUV 1");
  EXPECT_EQ(sets->ComboVideo[0]->currentText().toStdString(), "YUV 1");
  // Taken after opening, so lines logged while the windows were set up do not count.
  const int before = InputCalls();
  sets->RadioAux[1]->click();  // the same again: nothing
  EXPECT_EQ(InputCalls(), before);
  sets->RadioAux[2]->click();
  EXPECT_EQ(main->AuxInput.GetInt(), 2);
  EXPECT_EQ(InputCalls(), before + 1);
  sets->CheckInput[1]->click();
  EXPECT_EQ(main->Input2.GetItem(0), 1);
  EXPECT_TRUE(sets->ComboVideo[1]->isEnabled());
  sets->ComboAudio[1]->setCurrentIndex(1);
  // The index is set by the program, so the change handler is called directly. The total of three
  // below means that both calls together log a single change.
  sets->ComboAudioChange(1);
  EXPECT_EQ(main->Input2.GetItem(2), 1);
  EXPECT_EQ(InputCalls(), before + 3);
}

// Switching the master off disables the category switch but leaves the folder button usable.
TEST_F(SetsDialog, LogSwitchesFollowTheMasterSwitch) {
  ASSERT_NO_FATAL_FAILURE(OpenSets());
  EXPECT_TRUE(sets->EnLog->isChecked());
  sets->EnLog->click();
  EXPECT_EQ(log->Categories.GetItem(0), 0);
  EXPECT_FALSE(sets->EnLog1->isEnabled());
  EXPECT_TRUE(sets->LogsFolderButton->isEnabled());  // until the next start
  sets->EnLog->click();
  EXPECT_TRUE(sets->EnLog1->isEnabled());

  // The folder button chooses a folder; the log book writes its day file there.
  const std::string folder = machine->root->File("books");
  std::filesystem::create_directories(folder);
  // The click blocks while the dialog is open, so it is passed as a function; UseFileDialog
  // answers from a timer that runs inside the dialog's own loop.
  const FileDialogSeen seen = UseFileDialog([&] { sets->LogsFolderButton->click(); }, folder);
  ASSERT_TRUE(seen.met);
  EXPECT_TRUE(seen.folders);
  EXPECT_FALSE(seen.refused);
  EXPECT_EQ(seen.title, "Logs folder");
  // The folder was typed without a closing slash, and the stored text has one.
  EXPECT_EQ(log->Folder.Text().Str(), folder + "/");
  EXPECT_EQ(sets->LogsLabel->text().toStdString(), folder + "/");
  EXPECT_EQ(LogBookFile(log->Folder.Text().Str(), "1215"), folder + "/ryn1215.log");
}

TEST_F(SetsDialog, LtcSynchronisationStartsAndStopsTheLtcServer) {
  // The registry lies in the machine's fresh root, so this test registers the LTC server itself,
  // before the windows open. The library can be freed afterwards because the registration stays in
  // the registry.
  HMODULE server = LoadLibraryA("VntLTCServer.dll");
  ASSERT_NE(server, nullptr);
  auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_EQ(registerServer(), S_OK);
  FreeLibrary(server);
  ASSERT_NO_FATAL_FAILURE(OpenSets([](TRynMainForm& m) {
    // Device and level are stored while LTC is off and must reach the server only when it is
    // switched on.
    m.LTCDevice.SetInt(2);
    m.LTCLevel.SetInt(30);
  }));
  EXPECT_FALSE(sets->EditLtcHours->isEnabled());
  EXPECT_FALSE(sets->ComboLtcDevice->isEnabled());
  EXPECT_FALSE(sets->Timer1->isActive());
  EXPECT_EQ(vantor::emu::ltc::Device(), -1);  // connected, not reading
  sets->UseLtc->click();
  EXPECT_EQ(main->UseLTC.GetInt(), 1);
  EXPECT_TRUE(sets->EditLtcHours->isEnabled());
  EXPECT_TRUE(sets->Timer1->isActive());
  EXPECT_EQ(vantor::emu::ltc::Device(), 2);
  EXPECT_EQ(vantor::emu::ltc::Level(), 30);
  EXPECT_FALSE(sets->LtcStatusLabel->text().isEmpty());
  // 250 is held to 100, and the new level must reach the running server as well as the node.
  sets->EditLtcLevel->setText("250");
  sets->EditLtcLevelExit();
  EXPECT_EQ(main->LTCLevel.GetInt(), 100);
  EXPECT_EQ(sets->EditLtcLevel->text().toStdString(), "100");
  EXPECT_EQ(vantor::emu::ltc::Level(), 100);
  sets->EditLtcHours->setText("-5 hours");
  sets->EditLtcHoursExit();
  EXPECT_EQ(main->LTCHours.GetInt(), -5);
  // Text without a number keeps the last hours, here -5, unlike the pulse length, which falls to
  // its minimum.
  sets->EditLtcHours->setText("x");
  sets->EditLtcHoursExit();
  EXPECT_EQ(main->LTCHours.GetInt(), -5);
  // Opening the list puts "No device" first; choosing that entry stores -1 and not the index 0.
  sets->ComboLtcDeviceDropDown();
  EXPECT_EQ(sets->ComboLtcDevice->itemText(0).toStdString(), "No device");
  sets->ComboLtcDevice->setCurrentIndex(0);
  sets->ComboLtcDeviceChange();
  EXPECT_EQ(main->LTCDevice.GetInt(), -1);
  sets->UseLtc->click();
  EXPECT_FALSE(sets->Timer1->isActive());
  EXPECT_EQ(vantor::emu::ltc::Device(), -1);
}

}  // namespace
}  // namespace vantor::testing
