// The mixer panel on the Qt host, offscreen: shown with its columns, saved as
// a PNG, and a track bar moved on the widgets writes the device.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "emu/mixerdevice/mixer_device.h"
#include "mixer/panel/resources.h"
#include "mixer/panel/vntmix_dlg.h"
#include "platform/gui/driver.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/mixer_values.h"
#include "vantor/testing/pump.h"
#include "vantor/testing/temp_root.h"
#include "vantor/testing/window_shots.h"

VANTOR_QT_TEST_PROCESS();

namespace {

LONG WaveLeft() { return vantor::testing::MixerValues(vantor::emu::kWaveVolume, 2)[0]; }

using namespace vantor::mixer;
namespace gui = vantor::gui;

void LoadBoard() {
  const std::string lib = vantor::testing::LibDir() + "/libvantor_emu_mixer.so";
  if (!dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) ADD_FAILURE() << dlerror();
}
const bool g_loader = (vantor::mm::SetMixerDeviceLoader(&LoadBoard), true);

class PanelOnQt : public vantor::testing::TempRootTest {
 protected:
  PanelOnQt() : TempRootTest("mixer-panel-qt") {}
};

TEST_F(PanelOnQt, RendersItsColumnsAndItsTrackBarsWriteTheDevice) {
  const std::string folder = vantor::testing::ScreenshotFolder(Dir());
  auto panel = std::make_unique<CVntMixDlg>("Software\\Korvane\\Zumdex");
  panel->SetAutoDelete(false);
  ASSERT_TRUE(panel->CreatePanel());
  HWND h = panel->Handle();
  ShowWindow(h, SW_SHOW);
  vantor::testing::PumpUntilQuiet(300);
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
  std::set<QRgb> colours;
  for (int y = slider.top; y < slider.bottom && y < shot.height(); ++y)
    for (int x = slider.left; x < slider.right && x < shot.width(); ++x) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 2u);
  const RECT last = gui::ControlRect(h, ids::kGroupBox + 4);
  EXPECT_LE(last.right, shot.width());

  const auto checked = vantor::testing::ShootWindow(h, folder, "zumdex-panel-checked");
  EXPECT_TRUE(checked.problems.empty()) << vantor::testing::Describe(checked);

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
  gui::SetDialogDriver([&](HWND dlg, int id) {
    EXPECT_TRUE(gui::IsShownByHost(dlg)) << id;
    seen.insert(id);
    shots.push_back(vantor::testing::ShootWindow(dlg, folder, "zumdex-dialog-" + std::to_string(id)));
    gui::Click(dlg, GetDlgItem(dlg, IDCANCEL) ? IDCANCEL : IDOK);
  });
  for (int command : {ids::kDevices, ids::kSettings, ids::kSaveState, ids::kAbout})
    SendMessageA(h, WM_COMMAND, static_cast<WPARAM>(command), 0);
  gui::SetDialogDriver(nullptr);
  EXPECT_EQ(seen, (std::set<int>{ids::kDevicesTemplate, ids::kSettingsTemplate, ids::kSaveStateTemplate, ids::kAboutTemplate}));
  for (const auto& s : shots) EXPECT_TRUE(s.problems.empty()) << vantor::testing::Describe(s);
  panel.reset();
}

}  // namespace
