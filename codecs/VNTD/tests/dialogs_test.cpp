// The configure and about dialogs on the headless window layer: what they
// show, how the full-screen list is edited, and what OK saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/VNTD/vntd_codec.h"
#include "codecs/common/codec_entry.h"
#include "codecs/common/codec_heap.h"
#include "platform/gui/headless.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace gui = vantor::gui;
// Runs the configure and about dialogs without a user: the callback given to SetDialogDriver is
// called when a dialog opens, and clicks, types and reads its controls through the gui helpers.
// Once the dialog has returned, the tests compare the codec's state, the process-wide VntdGlobals
// and the registry. The fixture clears the globals and attaches the codec as a DLL load would, so
// a test starts from the written defaults.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x7200);
const CodecEntry kEntry = {0x10000, true, kVntdYuvAppsDialog, 1016, 1017, RegisterVntdResources,
                           BoardFormatCodec::LoadGlobals, BoardFormatCodec::InitGlobals, nullptr, nullptr};

class VntdDialogs : public vantor::testing::TempRootTest {
 protected:
  VntdDialogs() : TempRootTest("vntd_dialogs") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    gui::ResetHeadless();
    // The record outlives a test, and the attach below sets the defaults, so the clearing has to
    // come first.
    VntdGlobals() = BoardFormatCodecGlobals{};
    CodecDllMain(kEntry, kModule, DLL_PROCESS_ATTACH);  // no key yet: the defaults are written
  }
  void TearDown() override {
    gui::ResetHeadless();
    CodecDllMain(kEntry, kModule, DLL_PROCESS_DETACH);
    CodecHeapCreate(0x40000);  // the other tests of the program allocate from it
    TempRootTest::TearDown();
  }
  // 0xDEAD comes back when the key cannot be opened, so a missing key cannot pass for a stored 0
  // or 1.
  static DWORD Registry(const char* name) {
    HKEY key = nullptr;
    DWORD v = 0xDEAD, type = 0, size = 4;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "Software\\Velmora\\Vantor\\Codec", 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    return v;
  }
  static bool Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }
};

TEST_F(VntdDialogs, ConfigureEditsTheListAndSavesOnOk) {
  BoardFormatCodec codec;
  std::vector<int> shown;
  gui::SetOpenFileAnswer([](const OPENFILENAMEA&) { return std::string("C:\\Program Files\\Tool\\Player.exe"); });
  // The callback also serves the dialog opened from inside this one, so it branches on the
  // identifier; shown keeps the order of opening.
  gui::SetDialogDriver([&](HWND d, int id) {
    shown.push_back(id);
    if (id == kVntdYuvAppsDialog) {
      gui::Click(d, IDCANCEL);
      return;
    }
    ASSERT_EQ(id, kVntdConfigureDialog);
    EXPECT_EQ(gui::Caption(d), "Vantor Configure");
    EXPECT_EQ(gui::Items(d, 1014), (std::vector<std::string>{"PREMIERE.EXE", "QUELDAN.EXE"}));
    EXPECT_TRUE(Checked(d, 1003)) << "this process keeps the fast writer";
    EXPECT_FALSE(Checked(d, 1008)) << "the key channel is filtered";
    EXPECT_FALSE(Checked(d, 1018));
    // A path gives its file name; the same name in other letters is not added again.
    gui::SetText(d, 1015, "C:\\Tools\\EDIT.EXE");
    gui::Click(d, 1001);
    EXPECT_EQ(gui::Text(d, 1015), "");
    gui::SetText(d, 1015, "edit.exe");
    gui::Click(d, 1001);
    // A bare drive has no file name, so nothing is added: the list checked next has three entries,
    // not four.
    gui::SetText(d, 1015, "D:");
    gui::Click(d, 1001);
    EXPECT_EQ(gui::Items(d, 1014), (std::vector<std::string>{"PREMIERE.EXE", "QUELDAN.EXE", "EDIT.EXE"}));
    gui::Select(d, 1014, 0);
    gui::Click(d, 1002);
    EXPECT_EQ(gui::Items(d, 1014), (std::vector<std::string>{"QUELDAN.EXE", "EDIT.EXE"}));
    gui::Click(d, 1016);
    EXPECT_EQ(gui::Text(d, 1015), "Player.exe");
    gui::Click(d, 1001);
    // Three names are in the list by now, so fifteen more make 18. QUELDAN.EXE, EDIT.EXE and
    // Player.exe take indexes 0 to 2 and app0.exe starts at 3, which puts app12.exe at 15, the
    // last one saved; app13.exe and app14.exe are dropped on OK.
    for (int i = 0; i < 15; ++i) {
      gui::SetText(d, 1015, "app" + std::to_string(i) + ".exe");
      gui::Click(d, 1001);
    }
    EXPECT_EQ(gui::Items(d, 1014).size(), 18u);
    gui::Click(d, 3);  // the list of YUV-defective hosts, over this dialog
    EXPECT_FALSE(gui::IsEnded(d));
    // Box 1008 has the opposite sense of its field: it was clear while the key channel was
    // filtered, and checking it stores FiltrateAlpha 0. The other two match their fields, so
    // clearing 1003 stores FastDCT 0 and checking 1018 stores ChangeFieldsOrder 1.
    gui::Click(d, 1008);
    gui::Click(d, 1003);
    gui::Click(d, 1018);
    gui::Click(d, IDOK);
  });
  EXPECT_EQ(codec.Configure(nullptr), IDOK);
  EXPECT_EQ(shown, (std::vector<int>{kVntdConfigureDialog, kVntdYuvAppsDialog}));
  EXPECT_EQ(codec.State().FiltrateAlpha, 0);
  EXPECT_EQ(codec.State().FastDCT, 0);
  EXPECT_EQ(codec.State().ChangeFieldsOrder, 1);
  EXPECT_EQ(VntdGlobals().FiltrateAlpha, 0);
  EXPECT_STREQ(VntdGlobals().FullScreenAppList[0], "QUELDAN.EXE");
  EXPECT_STREQ(VntdGlobals().FullScreenAppList[2], "Player.exe");
  EXPECT_STREQ(VntdGlobals().FullScreenAppList[15], "app12.exe") << "only the first 16 items are kept";
  EXPECT_EQ(Registry("AppCount"), 16u);
  EXPECT_EQ(Registry("FiltrateAlpha"), 0u);
  EXPECT_EQ(Registry("ChangeFieldsOrder"), 1u);
  EXPECT_EQ(Registry("FastDCT"), 0u);
  BoardFormatCodec later;
  EXPECT_EQ(later.State().ChangeFieldsOrder, 1) << "new instances take the accepted settings";
}

TEST_F(VntdDialogs, CancelKeepsEverythingAndTheGlobalRecordFollowsTheSettings) {
  gui::SetDialogDriver([](HWND d, int) {
    gui::Click(d, 1018);
    gui::SetText(d, 1015, "x.exe");
    gui::Click(d, 1001);
    gui::Click(d, IDCANCEL);
  });
  BoardFormatCodecState& record = VntdGlobalRecord();
  // A cancelled dialog answers 0, not IDCANCEL. The two default names fill slots 0 and 1, so x.exe
  // would have gone into slot 2.
  EXPECT_EQ(RunVntdConfigure(nullptr, &record), 0);
  EXPECT_EQ(record.ChangeFieldsOrder, 0);
  EXPECT_EQ(VntdGlobals().FullScreenAppList[2][0], '\0');
  EXPECT_EQ(Registry("ChangeFieldsOrder"), 0u);

  // One click must bring the box from clear to checked; had the cancelled click been kept, this
  // one would turn it back to 0.
  gui::SetDialogDriver([](HWND d, int) {
    gui::Click(d, 1018);
    gui::Click(d, IDOK);
  });
  EXPECT_EQ(RunVntdConfigure(nullptr, &VntdGlobalRecord()), IDOK);
  EXPECT_EQ(VntdGlobalRecord().ChangeFieldsOrder, 1);
  EXPECT_EQ(VntdGlobals().ChangeFieldsOrder, 1);
  EXPECT_EQ(Registry("ChangeFieldsOrder"), 1u);
}

TEST_F(VntdDialogs, AboutShowsTheDescriptionAndTheBuild) {
  // The strings are filled inside the callback, while the dialog still exists, and compared after
  // it has closed.
  std::string text, caption;
  gui::SetDialogDriver([&](HWND d, int id) {
    EXPECT_EQ(id, kVntdAboutDialog);
    caption = gui::Caption(d);
    text = gui::Text(d, 1017);
    gui::Click(d, IDOK);
  });
  EXPECT_EQ(RunVntdAbout(nullptr), ICERR_OK);
  EXPECT_EQ(caption, "Vantor About");
  // This program has no version block of its own.
  EXPECT_EQ(text, std::string("Korvane JPEG + Alpha\n\n") + VntdString(7) + "\n\nBuild: not available.");
  const std::string description = VntdString(7);
  EXPECT_EQ(std::count(description.begin(), description.end(), '\n'), 5) << "six lines";
  EXPECT_NE(description.find("95/98/ME/NT/2k/XP"), std::string::npos);
}

}  // namespace
