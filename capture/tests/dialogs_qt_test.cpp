// The Video Source and Video Format dialogs on the Qt host, offscreen, opened
// as a capture client opens them (DVM_DIALOG): each is saved as a PNG and
// passes the layout check.
#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "platform/gui/driver.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/window_shots.h"

VANTOR_QT_TEST_PROCESS();

namespace vantor::capture::testing {
namespace {

namespace gui = vantor::gui;

class DialogsOnQt : public CaptureFixture {
 protected:
  void TearDown() override {
    gui::SetDialogDriver({});
    CaptureFixture::TearDown();
  }
};

TEST_F(DialogsOnQt, SourceAndFormatDialogsAreLaidOutAsTheirTemplates) {
  const std::string folder = vantor::testing::ScreenshotFolder(Dir());
  for (DWORD type : {VIDEO_EXTERNALIN, VIDEO_IN}) {
    CHANNEL* c = Open(type);
    ASSERT_NE(c, nullptr);
    vantor::testing::WindowShot shot;
    bool shown = false;
    gui::SetDialogDriver([&](HWND dlg, int id) {
      shown = gui::IsShownByHost(dlg);
      shot = vantor::testing::ShootWindow(dlg, folder, "vntdgrab-dialog-" + std::to_string(id));
    });
    EXPECT_EQ(Message(c, DVM_DIALOG, 0, 0), DV_ERR_OK);
    EXPECT_TRUE(shown) << type;
    EXPECT_TRUE(shot.problems.empty()) << vantor::testing::Describe(shot);
  }
  EXPECT_EQ(gui::HostName(), "qt");
}

}  // namespace
}  // namespace vantor::capture::testing
