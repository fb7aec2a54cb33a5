// The mixer panel on the headless host, over the board's mixer and test
// devices: its columns, the values its controls write and show, its select
// boxes, context menu, dialogs, closing while clients hold the mixer, and
// the mixer object of the application.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/mm/waveout.h"

#include <cstring>

#include "emu/mixerdevice/mixer_device.h"
#include "mixer/app/mixer_app.h"
#include "mixer/model/control_values.h"
#include "mixer/panel/resources.h"
#include "mixer/panel/vntmix_dlg.h"
#include "platform/gui/driver.h"
#include "platform/gui/gdi.h"
#include "vantor/testing/mixer_values.h"
#include "vantor/testing/pump.h"
#include "vantor/testing/temp_root.h"

namespace {

using namespace vantor::mixer;
using namespace vantor::emu;
using vantor::testing::MixerValues;
using vantor::testing::SetMixerValues;
using vantor::mm::MixerLineSpec;

// The panel is driven here through window messages and the headless host's helpers, and its effect
// is read from the device or from its controls. Writes to the device can be checked at once, but
// what the panel shows after a change comes back as a posted notification, so Settle stands
// between a change and such a check. Menus and dialogs are answered by callbacks installed before
// the message that opens them. The last test uses the application's own panel and the COM object
// instead of the fixture's panel.
const char* kRoot = "Software\\Korvane\\Zumdex";

// A device without lines worth a column and with ten destinations.
class BareMixer final : public vantor::mm::MixerDevice {
 public:
  // Ten destinations with neither controls nor sources: no line gives a column, and there is one
  // destination more than the Devices dialog shows.
  explicit BareMixer(int n) : name_("Bare Mixer " + std::to_string(n)) {
    for (DWORD d = 0; d < 10; ++d)
      lines_.push_back({0xFFFF0000 + d, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, 0, "Out" + std::to_string(d),
                        "Output " + std::to_string(d), {}, {}});
  }
  MIXERCAPSA Caps() const override {
    MIXERCAPSA c{};
    // Copies at most one character less than the field holds; the zeroed struct supplies the end
    // of the string.
    std::strncpy(c.szPname, name_.c_str(), sizeof c.szPname - 1);
    c.cDestinations = static_cast<DWORD>(lines_.size());
    return c;
  }
  const std::vector<MixerLineSpec>& Destinations() const override { return lines_; }
  bool Read(DWORD, std::vector<LONG>& v) override {
    v.assign(2, 0);
    return true;
  }
  // Reports success but keeps nothing, and Read gives two zeros whatever was written.
  bool Write(DWORD, const std::vector<LONG>&) override { return true; }
  void Watch(std::function<void(DWORD)>) override {}
  void SetWatching(bool) override {}

 private:
  std::string name_;
  std::vector<MixerLineSpec> lines_;
};

// Device 0 is the board's mixer, devices 1 to 31 bare ones.
void LoadDevices() {
  const std::string lib = vantor::testing::LibDir() + "/libvantor_emu_mixer.so";
  if (!dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) ADD_FAILURE() << dlerror();
  // With the board's mixer this makes 32 devices, two more than the context menu lists.
  for (int n = 1; n <= 31; ++n) vantor::mm::RegisterMixerDevice(std::make_shared<BareMixer>(n));
}
const bool g_loader = (vantor::mm::SetMixerDeviceLoader(&LoadDevices), true);

// Waits until the mixer's notifications (posted as they happen) have reached
// the panel.
void Settle() { vantor::testing::PumpUntilQuiet(150); }

class PanelTest : public vantor::testing::TempRootTest {
 protected:
  PanelTest() : TempRootTest("mixer-panel") {}
  void SetUp() override {
    TempRootTest::SetUp();
    vantor::gui::ResetHeadless();
  }
  // The panel goes first, while its host still exists. Messages left in the queue are then thrown
  // away so that a late notification cannot reach the next test.
  void TearDown() override {
    panel_.reset();
    vantor::gui::ResetHeadless();
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    TempRootTest::TearDown();
  }
  // hidden is set before CreatePanel so that the panel is created in that mode. The returned
  // reference is valid until the next Open or TearDown. EXPECT is used because ASSERT needs a
  // function returning void.
  CVntMixDlg& Open(bool hidden = false) {
    panel_ = std::make_unique<CVntMixDlg>(kRoot);
    panel_->SetAutoDelete(false);
    panel_->hidden = hidden;
    EXPECT_TRUE(panel_->CreatePanel());
    if (!hidden) ShowWindow(panel_->Handle(), SW_SHOW);
    Settle();
    return *panel_;
  }
  HWND H() const { return panel_->Handle(); }
  // SB_GETTEXTA is given no buffer size, so the text of a pane has to stay shorter than 128
  // characters.
  std::string StatusPane(int pane) const {
    char text[128]{};
    SendMessageA(panel_->StatusBar(), SB_GETTEXTA, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text));
    return text;
  }
  int Width() const {
    RECT r{};
    GetWindowRect(H(), &r);
    return r.right - r.left;
  }
  // The rectangle comes in screen coordinates; the right edge is turned into the panel's client
  // coordinates so that it does not depend on where the panel stands.
  int RightOf(int id) const {
    RECT r{};
    GetWindowRect(GetDlgItem(H(), id), &r);
    POINT p{r.right, r.top};
    ScreenToClient(H(), &p);
    return p.x;
  }
  std::unique_ptr<CVntMixDlg> panel_;
};

TEST_F(PanelTest, ShowsTheDestinationAndEachLineInAColumn) {
  CVntMixDlg& p = Open();
  EXPECT_EQ(p.visibleColumns, 5);
  EXPECT_EQ(vantor::gui::Caption(H()), "Vantor Audio Mixer");
  const char* names[] = {"Volume", "Line In", "Wave", "CD Audio", "Mic"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(vantor::gui::Text(H(), ids::kGroupBox + i), names[i]);
    EXPECT_TRUE(vantor::gui::IsVisible(H(), ids::kVolumeSlider + i));
    EXPECT_TRUE(vantor::gui::IsEnabled(H(), ids::kVolumeSlider + i));
    EXPECT_TRUE(vantor::gui::IsVisible(H(), ids::kSelectBox + i)) << "every line has a mute";
  }
  EXPECT_FALSE(vantor::gui::IsEnabled(H(), ids::kBalanceSlider + 4)) << "the microphone has one channel";
  EXPECT_TRUE(vantor::gui::IsEnabled(H(), ids::kBalanceSlider + 2));
  // Controls exist for twenty columns; those past the last visible one are hidden, not absent.
  for (int i = 5; i < 20; ++i) EXPECT_FALSE(vantor::gui::IsVisible(H(), ids::kGroupBox + i));
  EXPECT_EQ(Width(), RightOf(ids::kGroupBox + 4) + 10);
  EXPECT_EQ(StatusPane(0), "Ready");
  EXPECT_EQ(StatusPane(1), "Volume Control");
  EXPECT_EQ(StatusPane(2), "Normal");
  // Tool tips use a line's long name, "Wave Out", while the group boxes above use the short one,
  // "Wave".
  EXPECT_EQ(vantor::gui::ToolTip(H(), ids::kSelectBox + 2), "Select Wave Out (Now Selected)");
  EXPECT_EQ(vantor::gui::ToolTip(H(), ids::kSelectBox + 4), "Select Microphone (Now Unselected)") << "muted at power-on";
  EXPECT_EQ(vantor::gui::ToolTip(H(), ids::kVolumeSlider + 3), "CD Audio");
  EXPECT_EQ(vantor::gui::ToolTip(H(), ids::kPlayRecord), "Switch Playback/Record controls");
  EXPECT_EQ(vantor::gui::ToolTip(H(), ids::kStateFirst + 3), "No saved State");
}

// Levels at power-on are 49152 of 65535: -2.499 dB shows as -2.
TEST_F(PanelTest, TrackBarsWriteTheDeviceAndShowItsChanges) {
  CVntMixDlg& p = Open();
  const int L = p.dBLimits;
  const int wave = 2;
  // The spin box shows the decibels themselves, the slider their distance from its top: -2 in the
  // one is L + 2 in the other.
  EXPECT_EQ(vantor::gui::Position(H(), ids::kVolumeSpin + wave), -2);
  EXPECT_EQ(vantor::gui::Position(H(), ids::kVolumeSlider + wave), L + 2);

  // Decibels: the slider's top is the loud end.
  vantor::gui::Scroll(H(), ids::kVolumeSlider + wave, TB_THUMBPOSITION, L + 6);
  // The device has the new value as soon as the scroll returns. The spin box follows after Settle,
  // when the device's notification has come back.
  EXPECT_EQ(MixerValues(kWaveVolume, 2), (std::vector<LONG>{32845, 32845}));
  Settle();
  EXPECT_EQ(vantor::gui::Position(H(), ids::kVolumeSpin + wave), -6);

  // A change made by another writer is shown, balance included.
  SetMixerValues(kWaveVolume, {1000, 500});
  Settle();
  // The right channel at half the left gives a balance of -50. The slider runs from 0 to 200 with
  // its centre at 100, so it stands at 50.
  EXPECT_EQ(vantor::gui::Position(H(), ids::kBalanceSlider + wave), 50);
  EXPECT_EQ(vantor::gui::Position(H(), ids::kBalanceSpin + wave), -50);
  EXPECT_EQ(vantor::gui::Position(H(), ids::kVolumeSpin + wave), ToDecibels(1000, 0, 65535, L));
  // With one channel at 0 a notification gives no usable ratio, so the balance shown before stays.
  // Setting the columns up, as the change to percent does below, takes the same values as -100.
  SetMixerValues(kWaveVolume, {1000, 0});
  Settle();
  EXPECT_EQ(vantor::gui::Position(H(), ids::kBalanceSpin + wave), -50) << "a silent channel leaves the balance";

  // Percent: position 25 from the top writes three quarters.
  SendMessageA(H(), WM_COMMAND, ids::kDecibels, 0);
  EXPECT_EQ(vantor::gui::Text(H(), ids::kUnitLabel + wave), "%");
  EXPECT_EQ(vantor::gui::Position(H(), ids::kBalanceSpin + wave), -100) << "set-up shows the silent channel";
  // The balance is centred first; left at -100, it would keep the right channel at 0 in the next
  // write. Position 25 then gives 65535 - 65535 * 25 / 100, which is 65535 - 16383 = 49152.
  vantor::gui::Scroll(H(), ids::kBalanceSlider + wave, TB_THUMBPOSITION, 100);
  vantor::gui::Scroll(H(), ids::kVolumeSlider + wave, TB_THUMBPOSITION, 25);
  EXPECT_EQ(MixerValues(kWaveVolume, 2), (std::vector<LONG>{49152, 49152}));
  Settle();
  EXPECT_EQ(vantor::gui::Position(H(), ids::kVolumeSpin + wave), 75);

  // The balance slider's dead zone is 5.
  vantor::gui::Scroll(H(), ids::kBalanceSlider + wave, TB_THUMBPOSITION, 103);
  EXPECT_EQ(MixerValues(kWaveVolume, 2), (std::vector<LONG>{49152, 49152}));
  vantor::gui::Scroll(H(), ids::kBalanceSlider + wave, TB_THUMBPOSITION, 106);
  EXPECT_EQ(MixerValues(kWaveVolume, 2), (std::vector<LONG>{49152 - 49152 * 6 / 100, 49152}));
}

TEST_F(PanelTest, SelectBoxesMuteLinesAndChooseTheRecordingSource) {
  CVntMixDlg& p = Open();
  // In a playback destination the box works the line's mute: clicking a selected line writes 1,
  // and a 0 written from outside selects it again.
  vantor::gui::Click(H(), ids::kSelectBox + 2);
  EXPECT_EQ(MixerValues(kWaveMute, 1), (std::vector<LONG>{1}));
  EXPECT_EQ(vantor::gui::ToolTip(H(), ids::kSelectBox + 2), "Select Wave Out (Now Unselected)");
  SetMixerValues(kWaveMute, {0});
  Settle();
  EXPECT_EQ(p.selectBoxes[2].GetState(), 0);

  SendMessageA(H(), WM_COMMAND, ids::kPlayRecord, 0);
  EXPECT_EQ(StatusPane(1), "Recording Control");
  EXPECT_EQ(p.destinationKind, 1);
  ASSERT_TRUE(p.selectMode);
  // Since the destination takes no column here, the select boxes 0 to 2 belong to the three
  // sources directly.
  ASSERT_EQ(p.visibleColumns, 3) << "the destination has no volume or mute";
  EXPECT_EQ(vantor::gui::ToolTip(H(), ids::kSelectBox + 0), "Select Line In (Now Selected)");
  // Choosing one source clears the others in the same write. A second click on it changes nothing,
  // so a source remains selected.
  vantor::gui::Click(H(), ids::kSelectBox + 1);
  EXPECT_EQ(MixerValues(kRecordSource, 1, 3), (std::vector<LONG>{0, 1, 0}));
  vantor::gui::Click(H(), ids::kSelectBox + 1);
  EXPECT_EQ(MixerValues(kRecordSource, 1, 3), (std::vector<LONG>{0, 1, 0})) << "the selected source stays selected";
  Settle();
  EXPECT_EQ(vantor::gui::ToolTip(H(), ids::kSelectBox + 0), "Select Line In (Now Unselected)");
  EXPECT_EQ(p.selectBoxes[1].IconIds()[0], 156) << "source icons of a recording destination";
  EXPECT_EQ(p.selectBoxes[1].IconIds()[1], 158);
}

TEST_F(PanelTest, ContextMenuListsThirtyDevicesAndSwitchesToOneWithoutColumns) {
  CVntMixDlg& p = Open();
  std::vector<std::string> listed;
  // Stands in for the user: it is called with the menu, may look at it, and returns the command to
  // choose.
  vantor::gui::SetMenuAnswer([&](HMENU menu, HWND) -> UINT {
    HMENU devices = GetSubMenu(menu, 0);
    for (int i = 0; i < GetMenuItemCount(devices); ++i) {
      char text[64]{};
      GetMenuStringA(devices, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      listed.push_back(text);
    }
    EXPECT_EQ(GetMenuState(devices, 0, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(GetMenuState(menu, ids::kDecibels, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(GetMenuState(menu, ids::kOnTop, MF_BYCOMMAND) & MF_CHECKED, 0u);
    return ids::kDeviceFirst + 5;
  });
  // -1 as position is what Windows sends when the menu is opened from the keyboard.
  SendMessageA(H(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(H()), -1);
  Settle();  // the chosen command is posted
  // Devices 0 to 29 are listed; 30 and 31 exist but are not in the menu.
  ASSERT_EQ(listed.size(), 30u);
  EXPECT_EQ(listed[0], "Vantor Audio Mixer");
  EXPECT_EQ(listed[29], "Bare Mixer 29");
  EXPECT_EQ(p.Device, 5);
  EXPECT_EQ(p.visibleColumns, 0);
  EXPECT_EQ(vantor::gui::Caption(H()), "Bare Mixer 5");
  // Without columns the panel keeps its button columns.
  RECT first{};
  // The group box of column 0 is hidden but keeps its place, so its left edge still marks where
  // the button columns end. The panel closes 10 units after it.
  GetWindowRect(GetDlgItem(H(), ids::kGroupBox), &first);
  POINT left{first.left, first.top};
  ScreenToClient(H(), &left);
  EXPECT_EQ(Width(), left.x + 10);
}

TEST_F(PanelTest, ClosingWhileClientsHoldTheMixerOnlyHidesIt) {
  CVntMixDlg& p = Open();
  // Takes the same lock that a client's mixer object holds. While it is held, closing hides the
  // window and the handle stays; after AppUnlock, WM_CLOSE destroys the window.
  AppLock();
  vantor::gui::CloseBox(H());
  ASSERT_NE(H(), nullptr);
  EXPECT_TRUE(p.hidden);
  EXPECT_FALSE(IsWindowVisible(H()));
  AppUnlock();
  SendMessageA(H(), WM_CLOSE, 0, 0);
  EXPECT_EQ(p.Handle(), nullptr);
}

TEST_F(PanelTest, DialogsChangeSettingsAndSaveNamedStates) {
  CVntMixDlg& p = Open();
  // Taken before the dialogs run, because the counter may already have a value; the check below
  // needs just an increase.
  const int beeps = vantor::gui::BeepCount();
  // One driver serves both dialogs and tells them apart by template. An OK that is refused leaves
  // the dialog open, which IsEnded shows.
  vantor::gui::SetDialogDriver([&](HWND d, int id) {
    if (id == ids::kSettingsTemplate) {
      EXPECT_TRUE(vantor::gui::IsEnabled(d, 2012));
      vantor::gui::SetText(d, 2012, "-20");
      vantor::gui::Click(d, IDOK);
      EXPECT_FALSE(vantor::gui::IsEnded(d)) << "-20 is above the limit";
      vantor::gui::SetText(d, 2012, "-40");
      // Switches decibels off and disables the limit field. The -40 typed before is still taken
      // over on OK, as the check of dBLimits shows.
      vantor::gui::Click(d, 2010);
      EXPECT_FALSE(vantor::gui::IsEnabled(d, 2012));
      vantor::gui::Click(d, IDOK);
    } else if (id == ids::kSaveStateTemplate) {
      vantor::gui::Click(d, ids::kStateFirst + 4);
      vantor::gui::Click(d, IDOK);
      EXPECT_FALSE(vantor::gui::IsEnded(d)) << "a custom state needs a name";
      vantor::gui::SetText(d, 804, "Evening");
      vantor::gui::Click(d, IDOK);
    }
  });
  SendMessageA(H(), WM_COMMAND, ids::kSettings, 0);
  EXPECT_EQ(p.dB, 0);
  EXPECT_EQ(p.dBLimits, -40);
  EXPECT_EQ(vantor::gui::Text(H(), ids::kUnitLabel), "%");
  SendMessageA(H(), WM_COMMAND, ids::kSaveState, 0);
  // The refused OKs are heard as beeps.
  EXPECT_GT(vantor::gui::BeepCount(), beeps);
  EXPECT_EQ(p.StateName(4), "Evening");
  EXPECT_EQ(vantor::gui::ToolTip(H(), ids::kStateFirst + 4), "Evening");
  SendMessageA(H(), WM_COMMAND, ids::kStateFirst + 4, 0);
  EXPECT_EQ(StatusPane(2), "Evening");
}

TEST_F(PanelTest, MenuPromptsSystemMenuAndAboutFromTheVersionBlock) {
  Open();
  std::string prompt;
  // Returning 0 chooses nothing, so the menu closes without a command and the status bar goes back
  // to its idle text.
  vantor::gui::SetMenuAnswer([&](HMENU menu, HWND owner) -> UINT {
    vantor::gui::HoverMenuItem(owner, menu, ids::kPlayRecord);
    prompt = StatusPane(0);
    vantor::gui::HoverMenuItem(owner, menu, ids::kHelp);
    EXPECT_EQ(StatusPane(0), "Display online Help");
    return 0;
  });
  SendMessageA(H(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(H()), -1);
  EXPECT_EQ(prompt, "Switch Playback/Record controls");
  EXPECT_EQ(StatusPane(0), "Ready") << "after the menu closed";

  std::vector<std::string> about;
  // The texts are copied while the dialog exists, since its controls cannot be read after it has
  // closed.
  vantor::gui::SetDialogDriver([&](HWND d, int id) {
    EXPECT_EQ(id, ids::kAboutTemplate);
    about = {vantor::gui::Text(d, 2014), vantor::gui::Text(d, 2017), vantor::gui::Text(d, 2015)};
  });
  ASSERT_TRUE(vantor::gui::ChooseSystemMenuItem(H(), ids::kSysAbout));
  EXPECT_EQ(about, (std::vector<std::string>{"Panel Test", "Version: 0.9 (Beta)", "Nobody"}));
}

TEST_F(PanelTest, IconButtonsShowTheirIdleOrActiveIcon) {
  CVntMixDlg& p = Open();
  // Each tool and state button draws its own symbol: no two show the same picture.
  std::vector<std::vector<std::uint32_t>> drawn;
  // The two arrays differ in length, 7 tool buttons and 8 state buttons, so the bound depends on
  // which one is being walked. Each picture is compared with those collected before it, which
  // covers every pair of the 15.
  for (auto* buttons : {&p.toolButtons[0], &p.stateButtons[0]})
    for (int k = 0; k < (buttons == &p.toolButtons[0] ? 7 : 8); ++k) {
      auto pixels = vantor::gui::WindowPixels(buttons[k].Handle()).argb;
      EXPECT_FALSE(pixels.empty());
      for (const auto& other : drawn) EXPECT_NE(pixels, other) << "button " << drawn.size();
      drawn.push_back(std::move(pixels));
    }
  CIconButton& help = p.toolButtons[3];
  ASSERT_NE(help.IdleIcon(), nullptr);
  EXPECT_NE(help.IdleIcon(), help.ActiveIcon());
  // The second argument is the idle icon; 0 means that there is none.
  help.SetIcons(172, 0, 24, 20);
  EXPECT_EQ(help.IdleIcon(), help.ActiveIcon()) << "no idle icon: the active one always";
  CHoverButton& wave = p.selectBoxes[2];
  const HICON idle = wave.CurrentIcon();
  // The position is packed with y in the high and x in the low word: (5, 5) lies on the button,
  // (500, 500) outside it.
  SendMessageA(wave.Handle(), WM_MOUSEMOVE, 0, (5 << 16) | 5);
  EXPECT_TRUE(wave.Hovering());
  // Without the capture, moves outside the button would go to other windows and it would not learn
  // that the mouse had left.
  EXPECT_EQ(GetCapture(), wave.Handle()) << "the button holds the mouse while it is over it";
  EXPECT_NE(wave.CurrentIcon(), idle);
  SendMessageA(wave.Handle(), WM_MOUSEMOVE, 0, (500 << 16) | 500);
  EXPECT_FALSE(wave.Hovering());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(wave.CurrentIcon(), idle);

  // Leaving with the left button held keeps the capture until the button is let go.
  constexpr WPARAM kLeft = 1;
  SendMessageA(wave.Handle(), WM_MOUSEMOVE, 0, (5 << 16) | 5);
  // Hovering ends at once, but the capture is kept while the button is down; the next move without
  // it releases the capture.
  SendMessageA(wave.Handle(), WM_MOUSEMOVE, kLeft, (500 << 16) | 500);
  EXPECT_FALSE(wave.Hovering());
  EXPECT_EQ(GetCapture(), wave.Handle());
  SendMessageA(wave.Handle(), WM_MOUSEMOVE, 0, (500 << 16) | 500);
  EXPECT_EQ(GetCapture(), nullptr);

  // Another window taking the capture ends the hovering without taking the capture back.
  SendMessageA(wave.Handle(), WM_MOUSEMOVE, 0, (5 << 16) | 5);
  ASSERT_TRUE(wave.Hovering());
  CHoverButton& other = p.selectBoxes[1];
  // SetCapture makes the system tell the old holder that it has lost the mouse. The hovering
  // button has to clear its state then and must not release or take the capture, which now belongs
  // to the other one.
  SetCapture(other.Handle());
  EXPECT_FALSE(wave.Hovering());
  EXPECT_EQ(GetCapture(), other.Handle());
  // The capture is shared by the whole thread, so it is given back before the test ends.
  ReleaseCapture();
}

TEST_F(PanelTest, DevicesDialogShowsNineDestinationsAndKeepsOneLine) {
  Open();
  std::vector<std::string> lines;
  vantor::gui::SetDialogDriver([&](HWND d, int id) {
    ASSERT_EQ(id, ids::kDevicesTemplate);
    lines = vantor::gui::Items(d, 1030);
    // Reads the check marks from the list each time it is called, so the same lambda serves before
    // and after the selections.
    auto checks = [d] {
      std::vector<LRESULT> out;
      for (int i = 0; i < 5; ++i) out.push_back(SendDlgItemMessageA(d, 1030, CLB_GETCHECK, static_cast<WPARAM>(i), 0));
      return out;
    };
    EXPECT_EQ(checks(), std::vector<LRESULT>(5, BST_CHECKED));
    // Uncheck every line: the last one stays checked.
    for (int i = 0; i < 5; ++i) vantor::gui::Select(d, 1030, i);
    EXPECT_EQ(vantor::gui::Items(d, 1030).back(), "Microphone");
    EXPECT_EQ(checks(), (std::vector<LRESULT>{BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED, BST_CHECKED}));
    // Entry 3 is a bare device with ten destinations. Counting from 0, the ninth is "Output 8",
    // and 1018 is the control that shows it.
    vantor::gui::Select(d, 1001, 3);
    EXPECT_TRUE(vantor::gui::IsVisible(d, 1018));
    EXPECT_EQ(vantor::gui::Text(d, 1018), "Output 8") << "nine of the ten destinations";
    // Goes back to the board's mixer before OK, so the dialog ends with the device it began with.
    vantor::gui::Select(d, 1001, 0);
    vantor::gui::Click(d, IDOK);
  });
  SendMessageA(H(), WM_COMMAND, ids::kDevices, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"Volume Control", "Line In", "Wave Out", "CD Audio", "Microphone"}));
}

TEST_F(PanelTest, DevicesDialogLeavesOutADeviceThatCannotBeRead) {
  CVntMixDlg& p = Open();
  vantor::mm::SetMixerDeviceReadable(0, false);
  std::vector<std::string> devices;
  vantor::gui::SetDialogDriver([&](HWND d, int) {
    devices = vantor::gui::Items(d, 1001);
    vantor::gui::Click(d, IDOK);
  });
  SendMessageA(H(), WM_COMMAND, ids::kDevices, 0);
  // Made readable again before the checks, because ASSERT_EQ leaves the test at once and the
  // device list is shared by the whole process.
  vantor::mm::SetMixerDeviceReadable(0, true);
  // 32 devices less the unreadable one. Entry 0 is now device 1, so an entry's place in the list
  // cannot serve as its device number.
  ASSERT_EQ(devices.size(), 31u);
  EXPECT_EQ(devices.front(), "Bare Mixer 1");
  EXPECT_EQ(p.Device, 1) << "the first entry stands for its own device, not for device 0";
}

TEST_F(PanelTest, MixerObjectLocksTheApplicationAndDrivesThePanel) {
  CVntMixDlg* panel = GetPanel();
  panel->hidden = true;
  ASSERT_TRUE(panel->CreatePanel());
  CVantorMixerFactory factory;
  IVantorMixer* mixer = nullptr;
  // Any outer object that is not null is refused; the factory is passed merely because it is at
  // hand. This call and the next one fail and take no lock.
  EXPECT_EQ(factory.CreateInstance(reinterpret_cast<IUnknown*>(&factory), IID_IVantorMixer,
                                   reinterpret_cast<void**>(&mixer)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&mixer)), E_NOINTERFACE);
  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IVantorMixer, reinterpret_cast<void**>(&mixer)), S_OK);
  IVantorMixer* again = nullptr;
  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(mixer)) << "one object for every client";
  // One lock for each successful creation, though both gave the same object.
  EXPECT_EQ(AppLockCount(), 2);

  RECT before{}, after{};
  GetWindowRect(panel->Handle(), &before);
  // A hidden panel ignores the move but still reports S_OK, so a client cannot tell from the
  // result.
  EXPECT_EQ(mixer->MoveTo(before.left + 40, before.top + 30), S_OK);
  GetWindowRect(panel->Handle(), &after);
  EXPECT_EQ(after.left, before.left) << "hidden: not moved";
  EXPECT_FALSE(IsWindowVisible(panel->Handle()));

  // The direction is 0 for output and 1 for input, so 2 is invalid; the call has shown the panel
  // all the same.
  EXPECT_EQ(mixer->SelectWaveDevice(0, 2), E_INVALIDARG);
  EXPECT_TRUE(IsWindowVisible(panel->Handle())) << "shown before the direction is checked";
  // The board's wave output and input lead to its mixer (device 0) and their destinations.
  panel->Device = 3;
  panel->Destination = 5;
  EXPECT_EQ(mixer->SelectWaveDevice(0, 0), S_OK);
  EXPECT_EQ(panel->Device, 0);
  EXPECT_EQ(panel->Destination, 0) << "Volume Control";
  // The board's input comes last in the list, so its number is the count less one. For outputs the
  // count itself is used below as the first number past the end.
  const LONG boardInput = static_cast<LONG>(waveInGetNumDevs()) - 1;  // after the machine's own inputs
  EXPECT_EQ(mixer->SelectWaveDevice(boardInput, 1), S_OK);
  EXPECT_EQ(panel->Destination, 1) << "Recording Control";
  EXPECT_EQ(mixer->SelectWaveDevice(static_cast<LONG>(waveOutGetNumDevs()), 0), E_INVALIDARG) << "no such device";
  EXPECT_FALSE(panel->hidden);
  EXPECT_EQ(mixer->MoveTo(before.left + 40, before.top + 30), S_OK);
  GetWindowRect(panel->Handle(), &after);
  EXPECT_EQ(after.left, before.left + 40);
  EXPECT_EQ(mixer->Hide(), S_OK);
  EXPECT_TRUE(panel->hidden);
  EXPECT_EQ(mixer->IsMixerReady(), S_OK);

  mixer->Release();
  again->Release();
  // Each Release gives back the lock of one creation, so the count of 2 falls to 0.
  EXPECT_EQ(AppLockCount(), 0);
  // The fixture's panel_ is empty in this test, so TearDown would not free the application's
  // panel; the test does so itself.
  delete panel;
  ForgetPanel();
}

}  // namespace
