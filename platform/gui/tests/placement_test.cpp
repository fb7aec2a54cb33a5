// Window rectangles, placement, focus, the last active pop-up and radio groups
// on the headless host.
#include <gtest/gtest.h>

#include "platform/gui/dialog.h"
#include "platform/gui/headless.h"
#include "platform/gui/placement.h"
#include "platform/gui/resource.h"

namespace gui = vantor::gui;

namespace {

// Runs modal dialogs without a display and checks what the window calls answer about them. The
// fixture registers two templates under one module handle. Each test installs a dialog driver and
// then calls DialogBoxParamA, which runs that driver on the open dialog, so checks on the open
// dialog sit inside the driver and checks on the closed one follow the call. The driver must be
// set first, since PlainProc handles no message and ends no dialog.
constexpr DWORD kRadio = WS_CHILD | BS_AUTORADIOBUTTON;
// WS_GROUP opens a group that runs up to the next item with that style, so the radio groups are 10
// to 12 and 20 to 21. The OK button has it too, which ends the second group.
const DialogItemTemplate kItems[] = {
    {10, "BUTTON", "A1", kRadio | WS_GROUP, 0, 0, 40, 10},
    {11, "BUTTON", "A2", kRadio, 0, 10, 40, 10},
    {12, "BUTTON", "A3", kRadio, 0, 20, 40, 10},
    {20, "BUTTON", "B1", kRadio | WS_GROUP, 50, 0, 40, 10},
    {21, "BUTTON", "B2", kRadio, 50, 10, 40, 10},
    {IDOK, "BUTTON", "OK", WS_CHILD | WS_GROUP | BS_PUSHBUTTON, 0, 40, 40, 14},
};
// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height, so 8, 16 becomes 8 * 6 / 4 = 12 and 16 * 13 / 8 = 26 pixels.
const DialogTemplate kDialog = {"Placed", WS_POPUP | WS_CAPTION, 8, 16, 120, 80, kItems,
                                static_cast<int>(std::size(kItems))};
// DS_CENTER overrides the position 8, 16: on a 1024 x 768 screen the 180 x 130 pixel dialog starts
// at 422, 319.
const DialogTemplate kCentred = {"Centred", WS_POPUP | WS_CAPTION | DS_CENTER, 8, 16, 120, 80, kItems,
                                 static_cast<int>(std::size(kItems))};
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x4321);

INT_PTR PlainProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ResetHeadless();
    VantorRegisterDialog(kModule, 1, &kDialog);
    VantorRegisterDialog(kModule, 2, &kCentred);
  }
  void TearDown() override {
    gui::ResetHeadless();
    VantorUnregisterResources(kModule);
  }
  static RECT Rect(HWND w) {
    // Filled with -1 so that a failed call leaves a rectangle that no test expects.
    RECT r{-1, -1, -1, -1};
    EXPECT_TRUE(GetWindowRect(w, &r));
    return r;
  }
};

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(PlacementTest, DialogsArePlacedFromTheirTemplateAndMovedWithoutResizing) {
  HWND owner = CreateWindowExA(0, "STATIC", "Main", WS_POPUP, 100, 50, 640, 480, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  RECT client{};
  ASSERT_TRUE(GetClientRect(owner, &client));
  EXPECT_TRUE(Same(client, RECT{0, 0, 640, 480}));
  EXPECT_EQ(GetLastActivePopup(owner), owner) << "no pop-up open";

  HWND seen = nullptr;
  gui::SetDialogDriver([&](HWND dlg, int id) {
    seen = dlg;
    // 120 x 80 dialog units at base units 6 x 13: 180 x 130 pixels.
    if (id == 1) EXPECT_TRUE(Same(Rect(dlg), RECT{12, 26, 192, 156}));
    else EXPECT_TRUE(Same(Rect(dlg), RECT{(1024 - 180) / 2, (768 - 130) / 2, (1024 + 180) / 2, (768 + 130) / 2}));
    EXPECT_EQ(GetLastActivePopup(owner), dlg);
    EXPECT_EQ(GetWindow(dlg, GW_OWNER), owner);
    // SWP_NOSIZE makes the 1 x 1 size count for nothing: the dialog keeps 180 x 130 and now ends
    // at 175, 137.
    EXPECT_TRUE(SetWindowPos(dlg, nullptr, -5, 7, 1, 1, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_TRUE(Same(Rect(dlg), RECT{-5, 7, 175, 137}));
    EXPECT_EQ(SetFocus(GetDlgItem(dlg, 11)), nullptr);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 11));
  });
  for (int id : {1, 2}) {
    DialogBoxParamA(kModule, MAKEINTRESOURCEA(static_cast<WORD>(id)), owner, PlainProc, 0);
    RECT gone;
    EXPECT_FALSE(GetWindowRect(seen, &gone)) << "closed dialogs have no rectangle";
    EXPECT_EQ(GetFocus(), nullptr) << "the focus leaves with the dialog";
    EXPECT_EQ(GetLastActivePopup(owner), owner);
  }
  EXPECT_TRUE(Same(Rect(GetDesktopWindow()), RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
  EXPECT_TRUE(DestroyWindow(owner));
  EXPECT_FALSE(GetClientRect(owner, &client));
  EXPECT_EQ(CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 1, 1, owner, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(PlacementTest, AutomaticRadioButtonsCheckOneButtonOfTheirGroup) {
  gui::SetDialogDriver([&](HWND dlg, int) {
    auto checks = [&] {
      std::vector<UINT> v;
      for (int id : {10, 11, 12, 20, 21}) v.push_back(IsDlgButtonChecked(dlg, id));
      return v;
    };
    // Checks 12 and clears 10 and 11; the second group lies outside the range.
    EXPECT_TRUE(CheckRadioButton(dlg, 10, 12, 12));
    gui::Click(dlg, 20);
    EXPECT_EQ(checks(), (std::vector<UINT>{0, 0, 1, 1, 0}));
    gui::Click(dlg, 11);
    EXPECT_EQ(checks(), (std::vector<UINT>{0, 1, 0, 1, 0})) << "the other group keeps its button";
    gui::Click(dlg, 11);
    EXPECT_EQ(checks(), (std::vector<UINT>{0, 1, 0, 1, 0})) << "a second click leaves it checked";
    gui::Click(dlg, 21);
    EXPECT_EQ(checks(), (std::vector<UINT>{0, 1, 0, 0, 1}));
  });
  DialogBoxParamA(kModule, MAKEINTRESOURCEA(1), nullptr, PlainProc, 0);
}

}  // namespace
