// The settings dialog on the Qt host (offscreen): the same cases as on the
// headless host run in this program (settings_dialog_test.cpp), and here the
// dialog is shown by Qt and its controls lie inside it.
#include <gtest/gtest.h>

#include "platform/gui/driver.h"
#include "platform/gui/window.h"
#include "plugin/tests/effect_fixture.h"
#include "vantor/testing/window_shots.h"

// Qt keeps caches and pooled threads for the life of the process; the leak checker, which
// stops every thread at exit, is not run here (the address checks are).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace gui = vantor::gui;

namespace {

using QtDialogTest = fxtest::EffectTest;

TEST_F(QtDialogTest, TheDialogIsShownByTheQtHost) {
  bool shown = false;
  int inside = 0;
  vantor::testing::WindowShot shot;
  gui::SetDialogDriver([&](HWND dlg, int) {
    shown = gui::IsShownByHost(dlg);
    shot = vantor::testing::ShootWindow(dlg, vantor::testing::ScreenshotFolder(std::filesystem::temp_directory_path()),
                                        "fx-tessa-alpha-replace");
    const RECT client = gui::ShownRect(dlg);
    for (int id : {1001, 1002, 1003, 1004, 1005, 1006, IDOK, IDCANCEL}) {
      const RECT r = gui::ShownRect(GetDlgItem(dlg, id));
      if (r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom && r.right > r.left)
        ++inside;
    }
    gui::Click(dlg, 1004);
    gui::Click(dlg, IDOK);
  });
  vantor::emu::EffectInstance effect;
  EXPECT_EQ(plugin().Call(kSelectorSetup, effect.effect()), 1);
  gui::ResetHeadless();
  EXPECT_EQ(gui::HostName(), "qt") << "loaded for the first dialog";
  EXPECT_TRUE(shown);
  EXPECT_EQ(inside, 8);
  EXPECT_TRUE(shot.problems.empty()) << vantor::testing::Describe(shot);
  EXPECT_EQ(effect.StoredMode(), 3);
}

}  // namespace
