// The main window and the log book as an operator sees them, both lists
// filled and items on air, rendered offscreen at 100 % and 150 % and saved as
// pictures; every control lies inside its parent, none overlaps another and
// every text fits.
#include <gmock/gmock.h>

#include <QImage>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>

#include <fstream>

#include "demo_form.h"
#include "playout/ui/app_centre.h"
#include "playout/ui/file_pane.h"
#include "playout/ui/settings_dialog.h"
#include "ui_fixture.h"

namespace vantor::testing {
namespace {

// Drives the real windows on the emulated board and saves each as a PNG, with LayoutProblems
// expected to find nothing in any of them. The first test loads two lists, runs them by ticks and
// repeats its pictures per scale. The second, on PaneShots, walks view modes and pages through
// Shot. Pictures go to the folder named by VANTOR_SHOT_DIR, or to "screenshots" under the working
// directory, which is created when needed.
std::string ShotDir() {
  const char* dir = std::getenv("VANTOR_SHOT_DIR");
  std::string d = dir ? dir : "screenshots";
  std::filesystem::create_directories(d);
  return d;
}

// An empty vector gives an empty string, so comparing with "" passes only without problems, and a
// failure prints one problem per line.
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + "\n";
  return out;
}

using Screenshots = UiTest;

TEST_F(Screenshots, MainWindowAndLogBookAtTwoScales) {
  const std::string news = GreyPicture(machine->root->File("News opener.422"), 150);
  const std::string weather = GreyPicture(machine->root->File("Weather map.422"), 90);
  const std::string studio = GreyPicture(machine->root->File("Studio still.422"), 60);
  const std::string morning = machine->root->File("morning.ryn");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before LoadEditList reads it. The wait time is 36000000 + 120000 ms, that is 10:02:00, two
  // minutes after the channel clock's start.
  std::ofstream(morning, std::ios::binary)
      << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, news, 4000) << ItemLine(ikVideo, 1, "", 30000)
      << ItemLine(ikPicture, 0, weather, 8000) << ItemLine(ikLogoOn, 0, "", 1000)
      << ItemLine(ikWaitTime, 0, "", 0, 10 * 3600000 + 120000) << ItemLine(ikDefault, 1, "", 5000)
      << ItemLine(ikPicture, 0, studio, 6000) << ItemLine(ikShout, 0, "gpi2") << ItemLine(ikPause, 0, "", 2000);
  const std::string evening = machine->root->File("evening.ryn");
  std::ofstream(evening, std::ios::binary)
      << ItemLine(ikWaitOperator, 0, "") << ItemLine(ikPicture, 0, studio, 10000) << ItemLine(ikVideo, 2, "", 60000)
      << ItemLine(ikSoundOff, 0, "") << ItemLine(ikDefault, 2, "", 5000) << ItemLine(ikWaitFollow, 0, "")
      << ItemLine(ikPicture, 0, news, 3000) << ItemLine(ikAuxOff, 0, "");
  // These values are set before the first show, as a saved tree would give them. An ASSERT inside
  // Open only returns from Open, so the wrapper is what ends the test.
  ASSERT_NO_FATAL_FAILURE(Open([](TRynMainForm& m) {
    m.Input2.SetItem(0, 1);
    m.AuxInput.SetInt(1);
    m.SoundVolume.SetText("100 80 65");
  }));
  RynListManager& lists = main->Lists();
  ASSERT_TRUE(lists.LoadEditList(aStrd(morning)));
  lists.GridCellClick(0, ChnItemList::kColSelect, 0);
  ASSERT_TRUE(lists.LoadEditList(aStrd(evening)));
  lists.GridCellClick(1, ChnItemList::kColSelect, 3);
  ChnServer& s = main->Server();
  // The take must wait until the current item is ready; TickUntil gives up after 200 ticks.
  ASSERT_TRUE(TickUntil([&] { return s.CurrentItem() && s.CurrentItem()->IsReady(); }));
  main->BigTake->ClickNow();
  // Each tick moves the forms' clock by 100 ms but the board by one frame of 40 ms, so 30 ticks
  // are 3 s for the timers and 1.2 s on the channel clock.
  for (int i = 0; i < 30; ++i) Tick();
  main->ForeLogo->ClickNow();
  for (int i = 0; i < 10; ++i) Tick();
  ASSERT_GT(lists.List(0).Count(), 8);
  ASSERT_GT(lists.List(1).Count(), 8);

  aClApp& app = *aClApp::Instance();
  // 100 %, and 150 % where the screen offers it (the run on a large screen; 1280 x 1024 offers
  // no scale above 100 %).
  std::vector<int> scales{100};
  // The scale must fit the screen, otherwise the width check below could not be relied on.
  if (aForm::FittingScaleOfAll() >= 150) scales.push_back(150);
  for (int scale : scales) {
    app.Scale.Call(scale);
    // Events are processed on both sides of the tick, so that what the scale change and the tick
    // post is handled before the grab.
    QApplication::processEvents();
    Tick();
    QApplication::processEvents();
    const QImage shot = main->grab().toImage();
    EXPECT_EQ(shot.width(), TRynMainForm::kDesignWidth * scale / 100);
    EXPECT_TRUE(shot.save(QString::fromStdString(ShotDir() + "/vntryno-" + std::to_string(scale) + ".png")));
    EXPECT_EQ(Join(LayoutProblems(main.get())), "") << "at " << scale << " %";
    log->show();
    QApplication::processEvents();
    EXPECT_TRUE(log->grab().toImage().save(
        QString::fromStdString(ShotDir() + "/vntryno-logbook-" + std::to_string(scale) + ".png")));
    EXPECT_EQ(Join(LayoutProblems(log.get())), "") << "log book at " << scale << " %";
    log->hide();
  }
  // The application object outlives this test's windows, so the scale is put back.
  app.Scale.Call(100);
  EXPECT_THAT(log->LogMemo->toPlainText().toStdString(), ::testing::HasSubstr("Button Logo On"));
}

}  // namespace
}  // namespace vantor::testing

namespace vantor::testing {
namespace {

// The file pane in each view mode and with the command list, every page of
// the settings dialog and of the application centre, each checked for layout.
class PaneShots : public UiTest {
 protected:
  // The main window holds plain pointers to the pane and the settings dialog. It is closed while
  // both exist, the pane goes before the base class destroys the window, and the dialogs go last.
  // The check covers a test that ended before the window was made.
  void TearDown() override {
    if (main) main->close();
    pane.reset();
    UiTest::TearDown();
    sets.reset();
    centre.reset();
  }
  // Uses EXPECT only, so one bad picture does not keep the later ones from being taken.
  void Shot(QWidget* w, const std::string& name) {
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().toImage().save(QString::fromStdString(ShotDir() + "/" + name + ".png")));
    EXPECT_EQ(Join(LayoutProblems(w)), "") << name;
  }
  std::unique_ptr<RynFileManager> pane;
  std::unique_ptr<TSetsForm> sets;
  std::unique_ptr<TAppCenterForm> centre;
};

TEST_F(PaneShots, FilePaneSettingsAndApplicationCentre) {
  const std::string pictures = machine->root->File("pictures/");
  std::filesystem::create_directories(pictures);
  // The content is a single byte and no real picture; the count of 5 below rests on the files
  // being listed, not on their being readable.
  for (const char* f : {"Opener.422", "Weather map.tga", "Studio still.png", "Logo.bmp", "Test card.jpg"})
    std::ofstream(pictures + f) << "x";
  // The pane and the dialog are handed over before the first show, and the fixture members keep
  // ownership.
  ASSERT_NO_FATAL_FAILURE(Open([&](TRynMainForm& m) {
    m.Pictures.SetText(aStrd(pictures));
    m.CustomCommands.SetText("GPI2     Comment\n?Wait for the studio\nNews break");
    m.GPIActions.SetItems(1, 100, 3, 4, 0, 0, 0, 100);
    pane = std::make_unique<RynFileManager>(m);
    m.SetFilePane(pane.get());
    sets = std::make_unique<TSetsForm>();
    m.SetSettingsDialog(sets.get());
  }));
  centre = std::make_unique<TAppCenterForm>();
  pane->SelectPage(1);
  for (int mode : {0, 1, 2}) {
    // The index is set first because the click handler is called directly, without a real click on
    // the button.
    pane->ButtView->SetImageIndex(mode);
    pane->ButtViewClick();
    EXPECT_EQ(pane->FileListView->count(), 5);
    Shot(main.get(), "vntryno-filepane-view" + std::to_string(mode));
  }
  pane->ButtCustom->SetDown(true);
  pane->ButtCustomClick();
  Shot(main.get(), "vntryno-filepane-custom");
  main->ShowShout->ClickNow();
  Shot(main.get(), "vntryno-filepane-commands");

  sets->show();
  // The count comes from the dialog, so a page added there is pictured too.
  for (int page = 0; page < sets->Pages->count(); ++page) {
    sets->Pages->setCurrentIndex(page);
    Shot(sets.get(), "vntryno-settings-" + std::to_string(page));
  }
  centre->show();
  centre->RadioAll->click();
  for (int page = 0; page < 3; ++page) {
    centre->Pages->setCurrentIndex(page);
    Shot(centre.get(), "vntryno-centre-" + std::to_string(page));
  }
}

}  // namespace
}  // namespace vantor::testing
