// The mixer panel on the Qt host, offscreen: shown with its columns, saved as
// a PNG, and a track bar moved on the widgets writes the device.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QAbstractButton>
#include <QMessageBox>
#include <set>

#include "emu/mixerdevice/mixer_device.h"
#include "mixer/panel/resources.h"
#include "mixer/panel/vntmix_dlg.h"
#include "platform/gui/driver.h"
#include "vantor/testing/person.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/mixer_values.h"
#include "vantor/testing/pump.h"
#include "vantor/testing/temp_root.h"
#include "vantor/testing/window_shots.h"

// The real panel runs on the Qt host, and the tests look at its pixels, its dialogs and its answer
// to input. Each test creates the panel, shows it and pumps messages until they settle, because
// layout and painting follow from events. Commands go in with SendMessageA, which does not return
// until the dialog it opened is closed; whatever closes the dialog, a driver or a Person, is
// therefore set up before the command is sent.
VANTOR_QT_TEST_PROCESS();

namespace {

LONG WaveLeft() { return vantor::testing::MixerValues(vantor::emu::kWaveVolume, 2)[0]; }

using namespace vantor::mixer;
namespace gui = vantor::gui;

void LoadBoard() {
  const std::string lib = vantor::testing::LibDir() + "/libvantor_emu_mixer.so";
  if (!dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) ADD_FAILURE() << dlerror();
}
// Runs during the initialisation of globals, so the loader is known before a test opens a mixer.
// The board's mixer is the one device this loader brings in.
const bool g_loader = (vantor::mm::SetMixerDeviceLoader(&LoadBoard), true);

class PanelOnQt : public vantor::testing::TempRootTest {
 protected:
  PanelOnQt() : TempRootTest("mixer-panel-qt") {}
};

TEST_F(PanelOnQt, RendersItsColumnsAndItsTrackBarsWriteTheDevice) {
  const std::string folder = vantor::testing::ScreenshotFolder(Dir());
  auto panel = std::make_unique<CVntMixDlg>("Software\\Korvane\\Zumdex");
  // The unique_ptr owns the panel. If the panel also deleted itself with its window, it would be
  // freed twice.
  panel->SetAutoDelete(false);
  ASSERT_TRUE(panel->CreatePanel());
  HWND h = panel->Handle();
  ShowWindow(h, SW_SHOW);
  vantor::testing::PumpUntilQuiet(300);
  // Guards against a run on the headless host, where the pixel checks below would say nothing
  // about Qt.
  ASSERT_EQ(gui::HostName(), "qt");
  ASSERT_TRUE(gui::IsShownByHost(h));
  ASSERT_EQ(panel->visibleColumns, 5);

  const std::string png = folder + "/zumdex-panel.png";
  ASSERT_TRUE(gui::SaveWindowPng(h, png));
  QImage shot(QString::fromStdString(png));
  ASSERT_FALSE(shot.isNull());
  const RECT shown = gui::ShownRect(h);
  EXPECT_EQ(shot.width(), shown.right - shown.left) << "as wide as its five columns";
  // The last column is drawn: its volume slider is no plain background.
  const RECT slider = gui::ControlRect(h, ids::kVolumeSlider + 4);
  // Collects the distinct colours inside the slider's rectangle. The loops also stop at the
  // picture's edge, as QImage::pixel needs coordinates inside the image. A plain area would give
  // one or two colours; a drawn slider gives more.
  std::set<QRgb> colours;
  for (int y = slider.top; y < slider.bottom && y < shot.height(); ++y)
    for (int x = slider.left; x < slider.right && x < shot.width(); ++x) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 2u);
  const RECT last = gui::ControlRect(h, ids::kGroupBox + 4);
  EXPECT_LE(last.right, shot.width());

  const auto checked = vantor::testing::ShootWindow(h, folder, "zumdex-panel-checked");
  EXPECT_TRUE(checked.problems.empty()) << vantor::testing::Describe(checked);

  // Column 2 is Wave. The top of the slider is 0 dB at position dBLimits, so 6 further down is -6
  // dB: 65535 * 10^(-6/20) is 32845. The spin box shows -6 once the messages have been handled.
  gui::Scroll(h, ids::kVolumeSlider + 2, TB_THUMBPOSITION, panel->dBLimits + 6);
  vantor::testing::PumpUntilQuiet(200);
  EXPECT_EQ(WaveLeft(), 32845);
  EXPECT_EQ(gui::Position(h, ids::kVolumeSpin + 2), -6);
  panel.reset();
}

TEST_F(PanelOnQt, ItsDialogsAndAboutBoxAreLaidOutAsTheirTemplates) {
  const std::string folder = vantor::testing::ScreenshotFolder(Dir());
  auto panel = std::make_unique<CVntMixDlg>("Software\\Korvane\\Zumdex");
  panel->SetAutoDelete(false);
  ASSERT_TRUE(panel->CreatePanel());
  HWND h = panel->Handle();
  ShowWindow(h, SW_SHOW);
  vantor::testing::PumpUntilQuiet(100);
  std::vector<vantor::testing::WindowShot> shots;
  std::set<int> seen;
  // The driver is called for each dialog as it opens and has to close it, or the SendMessageA
  // below would not return. A dialog without a Cancel button is closed with OK.
  gui::SetDialogDriver([&](HWND dlg, int id) {
    EXPECT_TRUE(gui::IsShownByHost(dlg)) << id;
    seen.insert(id);
    shots.push_back(vantor::testing::ShootWindow(dlg, folder, "zumdex-dialog-" + std::to_string(id)));
    gui::Click(dlg, GetDlgItem(dlg, IDCANCEL) ? IDCANCEL : IDOK);
  });
  for (int command : {ids::kDevices, ids::kSettings, ids::kSaveState, ids::kAbout})
    SendMessageA(h, WM_COMMAND, static_cast<WPARAM>(command), 0);
  // The driver holds references to seen, shots and folder, so it is removed before they go out of
  // scope.
  gui::SetDialogDriver(nullptr);
  // Comparing whole sets shows that the four commands opened these four templates and no other
  // dialog.
  EXPECT_EQ(seen, (std::set<int>{ids::kDevicesTemplate, ids::kSettingsTemplate, ids::kSaveStateTemplate, ids::kAboutTemplate}));
  for (const auto& s : shots) EXPECT_TRUE(s.problems.empty()) << vantor::testing::Describe(s);
  panel.reset();
}

// Without a dialog driver, as a person meets them: the Devices and Settings dialogs close on a click
// or a key given through Qt's events, the modal loop returns with no message behind that input, and
// the panel takes input again. A decibel limit out of range gets its message box, which closes on OK.
TEST_F(PanelOnQt, ItsDialogsCloseOnAPersonsClickOrKey) {
  using namespace vantor::testing;
  auto panel = std::make_unique<CVntMixDlg>("Software\\Korvane\\Zumdex");
  panel->SetAutoDelete(false);
  ASSERT_TRUE(panel->CreatePanel());
  HWND h = panel->Handle();
  ShowWindow(h, SW_SHOW);
  PumpUntilQuiet(100);
  // With decibels off the limit field starts disabled, so the click on 2010 is needed before
  // typing. It also makes the last check meaningful: 1 there would mean that Escape had kept the
  // click.
  panel->dB = 0;
  std::string boxText;
  const struct {
    const char* what;
    int command;
    // Returns whether the step could be done. False, for instance while the window is not there
    // yet, means that it has to be tried again.
    std::function<bool()> act;
  } cases[] = {
      {"Devices: Cancel clicked", ids::kDevices, [] { return ClickControl("Devices", IDCANCEL); }},
      {"Devices: Return", ids::kDevices, [] { return PressKeyIn("Devices", Qt::Key_Return); }},
      {"Settings: Cancel clicked", ids::kSettings, [] { return ClickControl("Settings", IDCANCEL); }},
      {"Settings: a limit out of range, its box's OK, then Escape", ids::kSettings,
       Steps({[] { return ClickControl("Settings", 2010); },  // "Show Volume in dB" lets the limit be typed
              [] { return TypeInto("Settings", 2012, "-100"); },
              [] { return ClickControl("Settings", IDOK); },
              [&boxText] {
                // The message box is the active modal widget only while it is open; before that
                // the cast gives null and the step reports false. The step after this one waits
                // until no modal widget is left, so that Escape goes to Settings and not to the
                // box.
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible()) return false;
                boxText = box->text().toStdString();
                // The text is copied before the click, which is put off until this function has
                // returned, because closing the box ends its loop.
                Later(box->button(QMessageBox::Ok), [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); });
                return true;
              },
              [] { return !QApplication::activeModalWidget() && PressKeyIn("Settings", Qt::Key_Escape); }})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool panelWasDisabled = false;
    // The Person is made before the command is sent, as SendMessageA blocks in the dialog's loop.
    // Whether the panel is disabled is noted on each attempt and kept once seen, since it is
    // enabled again by the time the loop returns.
    Person person([&] {
      panelWasDisabled = panelWasDisabled || !IsWindowEnabled(h);
      return c.act();
    });
    SendMessageA(h, WM_COMMAND, static_cast<WPARAM>(c.command), 0);
    person.Returned();
    EXPECT_TRUE(person.Acted());
    EXPECT_FALSE(person.NeededAMessage()) << "the dialog's loop waited for a message after the person's input";
    EXPECT_TRUE(panelWasDisabled);
    EXPECT_TRUE(IsWindowEnabled(h));
    // IsWindowEnabled asks the platform layer and isEnabled asks Qt; both have to agree that the
    // panel is usable again.
    EXPECT_TRUE(WidgetOf(h)->isEnabled()) << "the panel takes input again";
    EXPECT_EQ(FindWindowA(nullptr, "Devices"), nullptr);
    EXPECT_EQ(FindWindowA(nullptr, "Settings"), nullptr);
  }
  EXPECT_EQ(boxText, "Please enter an integer between -96 and -24.");
  EXPECT_EQ(panel->dB, 0) << "Escape kept the settings";
  panel.reset();
}

}  // namespace
