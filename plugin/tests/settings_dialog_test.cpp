// The settings dialog through xEffect's selector 1, driven by control id: the
// radio checked on opening, what OK and Cancel store, the settings handle asked
// of the host, and the placement on the host's main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/driver.h"
#include "platform/gui/headless.h"
#include "platform/gui/window.h"
#include "plugin/tests/effect_fixture.h"

namespace gui = vantor::gui;

namespace {

using fxtest::EffectTest;
using vantor::emu::EffectInstance;

// The Qt host's program builds these cases again under its own suite name.
#ifndef SETTINGS_DIALOG_SUITE
#define SETTINGS_DIALOG_SUITE SettingsDialogTest
#endif

class SETTINGS_DIALOG_SUITE : public EffectTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EffectTest::SetUp());
    gui::ResetHeadless();
  }
  void TearDown() override {
    gui::ResetHeadless();
    vantor::emu::SetHostMainWindow(nullptr);
    if (main_) DestroyWindow(main_);
  }
  void MakeMainWindow(int width, int height) {
    if (main_) DestroyWindow(main_);
    main_ = CreateWindowExA(0, "STATIC", "Editor", WS_POPUP | WS_CAPTION, 40, 30, width, height, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(main_, nullptr);
    vantor::emu::SetHostMainWindow(main_);
  }
  HWND main_ = nullptr;
};

int CheckedRadio(HWND dlg) {
  int checked = 0;
  for (int id = 1001; id <= 1006; ++id)
    if (IsDlgButtonChecked(dlg, id) == BST_CHECKED) checked = checked ? -1 : id;  // -1: more than one
  return checked;
}

struct DialogCase {
  const char* what;
  LONG settingsSize;  // -1: no settings handle
  SHORT stored;
  int checkedOnOpening;
  int choose;  // radio clicked, 0: none
  int button;  // IDOK, IDCANCEL, 0: closed by the host
  std::optional<SHORT> storedAfter;
  std::vector<LONG> requests;  // asked through ordinal 378
  short result;
};

const DialogCase kCases[] = {
    {"no settings: Blue, OK stores 0 in a new 2-byte handle", -1, 0, 1001, 0, IDOK, 0, {2}, 1},
    {"no settings: OK with Luminance (Y) stores 5", -1, 0, 1001, 1006, IDOK, 5, {2}, 1},
    {"stored 3 opens on Alpha; OK with Blue stores 0 in place", 2, 3, 1004, 1001, IDOK, 0, {}, 1},
    {"OK with Not Alpha stores 4", 2, 0, 1001, 1005, IDOK, 4, {}, 1},
    {"Cancel after choosing another radio keeps the stored mode", 2, 2, 1003, 1005, IDCANCEL, 2, {}, 1},
    {"a negative stored mode opens on Blue", 2, -4, 1001, 0, IDCANCEL, -4, {}, 1},
    {"a 1-byte handle is empty: OK gets a new 2-byte one", 1, 0, 1001, 1002, IDOK, 1, {2}, 1},
    {"closed without a button: ends with 0, stores nothing", 2, 4, 1005, 1002, 0, 4, {}, 0},
};

TEST_F(SETTINGS_DIALOG_SUITE, OkStoresTheCheckedModeAndCancelKeepsTheStoredOne) {
  MakeMainWindow(800, 600);
  for (const DialogCase& c : kCases) {
    SCOPED_TRACE(c.what);
    vantor::emu::ClearHandleRequests();
    EffectInstance effect;
    if (c.settingsSize >= 0) effect.SetSettings(c.settingsSize, c.stored);
    bool shown = false;
    gui::SetDialogDriver([&](HWND dlg, int id) {
      shown = true;
      EXPECT_EQ(id, 1000);
      EXPECT_EQ(gui::Caption(dlg), "Alpha Replace");
      EXPECT_EQ(CheckedRadio(dlg), c.checkedOnOpening);
      EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 1001));
      EXPECT_EQ(GetWindow(dlg, GW_OWNER), main_);
      if (c.choose) gui::Click(dlg, c.choose);
      if (c.button) gui::Click(dlg, c.button);
    });
    EXPECT_EQ(plugin().Call(kSelectorSetup, effect.effect()), c.result);
    EXPECT_TRUE(shown);
    EXPECT_EQ(effect.StoredMode(), c.storedAfter);
    EXPECT_EQ(vantor::emu::HandleRequests(), c.requests);
  }
}

// The next dialog and the next render see what OK stored.
TEST_F(SETTINGS_DIALOG_SUITE, TheStoredModeReachesTheNextDialogAndRender) {
  MakeMainWindow(800, 600);
  EffectInstance effect;
  gui::SetDialogDriver([](HWND dlg, int) {
    gui::Click(dlg, 1003);
    gui::Click(dlg, IDOK);
  });
  ASSERT_EQ(plugin().Call(kSelectorSetup, effect.effect()), 1);
  int opened = 0;
  gui::SetDialogDriver([&](HWND dlg, int) {
    opened = CheckedRadio(dlg);
    gui::Click(dlg, IDCANCEL);
  });
  ASSERT_EQ(plugin().Call(kSelectorSetup, effect.effect()), 1);
  EXPECT_EQ(opened, 1003);
  const auto a = fxtest::MakePicture(1, 1, {1, 2, 3, 4}), b = fxtest::MakePicture(1, 1, {10, 20, 30, 40});
  vantor::emu::Picture out;
  ASSERT_EQ(effect.Render(plugin(), a, b, out), 0);
  EXPECT_EQ(out.pixels, (std::vector<BYTE>{1, 2, 3, 30}));
  EXPECT_EQ(vantor::emu::HandleRequests(), std::vector<LONG>{2}) << "one handle for both dialogs";
}

// x = (W - w) / 2 and y = 2 * (H - h) / 6 over the owner's client area (the
// screen's without a host window), both rounded toward zero.
TEST_F(SETTINGS_DIALOG_SUITE, TheDialogIsCentredOnTheHostsMainWindow) {
  struct Case {
    const char* what;
    int width, height;  // 0: no host window
  };
  const Case cases[] = {{"a large editor window", 800, 600},
                        {"an editor window smaller than the dialog", 101, 95},
                        {"no editor window: the screen", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.width) {
      MakeMainWindow(c.width, c.height);
    } else {
      vantor::emu::SetHostMainWindow(nullptr);
    }
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (c.width) {
      ASSERT_TRUE(GetClientRect(main_, &area));
    }
    RECT placed{};
    HWND owner = reinterpret_cast<HWND>(1);
    gui::SetDialogDriver([&](HWND dlg, int) {
      GetWindowRect(dlg, &placed);
      owner = GetWindow(dlg, GW_OWNER);
    });
    EffectInstance effect;
    plugin().Call(kSelectorSetup, effect.effect());
    EXPECT_EQ(owner, c.width ? main_ : nullptr);
    const double W = area.right, H = area.bottom;
    const double w = placed.right - placed.left, h = placed.bottom - placed.top;
    ASSERT_GT(w, 0);
    if (c.width == 101) {
      ASSERT_LT(W, w) << "the case needs a dialog wider than the window";
    }
    LONG x = static_cast<LONG>(std::trunc((W - w) / 2)), y = static_cast<LONG>(std::trunc(2 * (H - h) / 6));
    if (gui::HostName() == "qt") {
      // Where a person sees it, the dialog opens whole on the screen (its top-left corner first).
      RECT work{};
      ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
      x = std::max(std::min(x, work.right - static_cast<LONG>(w)), work.left);
      y = std::max(std::min(y, work.bottom - static_cast<LONG>(h)), work.top);
    }
    EXPECT_EQ(placed.left, x);
    EXPECT_EQ(placed.top, y);
  }
}

}  // namespace
