#include "mixer/panel/resources.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/menu.h"

namespace vantor::mixer {
namespace {

using namespace ids;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kSpinStyle = UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;

std::vector<DialogItemTemplate> PanelItems() {
  std::vector<DialogItemTemplate> v;
  auto tool = [&](int id, const char* text, short x, short y) {
    v.push_back({id, "BUTTON", text, kChild | BS_OWNERDRAW | WS_TABSTOP, x, y, 18, 14});
  };
  tool(kDevices, "Dev", 2, 1);
  tool(kSettings, "set", 2, 16);
  tool(kPlayRecord, "pl", 2, 35);
  tool(kDecibels, "dB", 2, 50);
  tool(kSaveState, "save", 2, 64);
  tool(kExit, "exit", 2, 93);
  tool(kHelp, "Help", 2, 107);
  v.push_back({-1, "STATIC", "", kChild | SS_ETCHEDHORZ, 2, 32, 18, 1});
  static const char* const kStateText[] = {"Rec", "Play", "1", "2", "3", "4", "5", "6"};
  static const short kStateY[] = {1, 16, 35, 50, 64, 78, 92, 107};
  for (int s = 0; s < 8; ++s) tool(kStateFirst + s, kStateText[s], 26, kStateY[s]);
  v.push_back({-1, "STATIC", "", kChild | SS_ETCHEDHORZ, 26, 32, 18, 1});
  v.push_back({-1, "STATIC", "", kChild | SS_ETCHEDVERT, 22, 0, 1, 124});
  v.push_back({-1, "STATIC", "", kChild | SS_ETCHEDVERT, 46, 0, 1, 124});
  for (int i = 0; i < 20; ++i) {
    const short x = static_cast<short>(48 + 38 * i);
    auto at = [x](int dx) { return static_cast<short>(x + dx); };
    v.push_back({kGroupBox + i, "BUTTON", "", kChild | BS_GROUPBOX, at(0), 0, 39, 124});
    v.push_back({-1, "STATIC", "%", kChild | SS_RIGHT, at(30), 13, 8, 8});
    v.push_back({kBalanceEdit + i, "EDIT", "", kChild | ES_READONLY | ES_RIGHT | ES_NUMBER, at(2), 10, 30, 12});
    v.push_back({kBalanceSpin + i, UPDOWN_CLASSA, "", kChild | kSpinStyle | UDS_NOTHOUSANDS, at(24), 13, 11, 11});
    v.push_back({kBalanceSlider + i, TRACKBAR_CLASSA, "", kChild | TBS_HORZ, at(2), 23, 35, 12});
    v.push_back({kVolumeEdit + i, "EDIT", "", kChild | ES_READONLY | ES_RIGHT | ES_NUMBER, at(2), 37, 26, 12});
    v.push_back({kVolumeSpin + i, UPDOWN_CLASSA, "", kChild | kSpinStyle, at(20), 37, 11, 11});
    v.push_back({kUnitLabel + i, "STATIC", "dB", kChild, at(28), 40, 10, 8});
    v.push_back({kVolumeSlider + i, TRACKBAR_CLASSA, "", kChild | TBS_VERT | TBS_BOTH | TBS_AUTOTICKS | WS_TABSTOP, at(4),
                 51, 30, 57});
    v.push_back({kSelectBox + i, "BUTTON", "sel", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, at(6), 111, 29, 10});
  }
  return v;
}

const StringResource kStrings[] = {
    {kAboutString, "&About Zumdex..."},
    {kNoMixerString,
     "No audio mixer devices present in the system.\nPossibly no soundcard properly installed,\nor all soundcards do "
     "not have audio mixer devices.\n"},
    {kReadyString, "Ready"},
    {kPlayRecord, "Switch Playback/Record controls\nSwitch Playback/Record controls"},
    {kSettings, "Change global settings...\nChange global settings..."},
    {kSaveState, "Save current State as...\nSave current State as..."},
    {kHelp, "Display online Help\nDisplay online Help"},
    {kExit, "Close the mixer\nClose"},
    {kDevices, "Select Device...\nSelect Device..."},
    {kDecibels, "Show Volume in dB/Percent\nShow Volume in dB/Percent"},
    {kOnTop, "Keep the mixer above other windows\nAlways on top"},
    {kAbout, "Program information\nAbout"},
    {kIndicatorDestination, "Recording Controls"},
    {kIndicatorState, "Normal      "},
};

const MenuItemTemplate kMenu[] = {
    {MF_POPUP, 0, "Mixer", true},
    {MF_POPUP, 0, "Device", false},
    {MF_STRING | MF_GRAYED, kNoAction, "(none)", true},
    {MF_STRING, static_cast<UINT>(kDevices), "Select &Device..", false},
    {MF_STRING, static_cast<UINT>(kSettings), "&Settings..", false},
    {MF_SEPARATOR, 0, nullptr, false},
    {MF_STRING, static_cast<UINT>(kPlayRecord), "Switch Playback&/Record", false},
    {MF_STRING, static_cast<UINT>(kDecibels), "Show Volume in d&B", false},
    {MF_STRING, static_cast<UINT>(kSaveState), "Sa&ve current state as..", false},
    {MF_SEPARATOR, 0, nullptr, false},
    {MF_STRING, static_cast<UINT>(kOnTop), "Keep always on &Top", false},
    {MF_SEPARATOR, 0, nullptr, false},
    {MF_STRING, static_cast<UINT>(kHelp), "&Help", false},
    {MF_STRING, static_cast<UINT>(kAbout), "&About...", false},
    {MF_STRING, static_cast<UINT>(kExit), "&Close", true},
};

// The panel's pictures: a rounded tile of the icon's colour with a lighter
// core, enough to tell the states of a button apart.
void RegisterIcon(int id, std::uint32_t colour) {
  constexpr int n = 24;
  std::vector<std::uint32_t> px(n * n, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const bool corner = (x < 2 || x >= n - 2) && (y < 2 || y >= n - 2);
      if (corner) continue;
      const bool core = x >= 7 && x < n - 7 && y >= 7 && y < n - 7;
      px[static_cast<std::size_t>(y * n + x)] = core ? (colour | 0xFF7F7F7Fu) : (0xFF000000u | colour);
    }
  VantorRegisterIcon(PanelInstance(), id, n, n, px.data());
}

void RegisterIcons() {
  RegisterIcon(kPanelIcon, 0x3060C0);
  RegisterIcon(kThumbIcon, 0x404040);
  RegisterIcon(156, 0xE04040);  // switched off, hover
  RegisterIcon(227, 0xA02020);  // switched off
  RegisterIcon(157, 0x40E040);  // switched on (playback), hover
  RegisterIcon(229, 0x20A020);
  RegisterIcon(158, 0x40E0E0);  // switched on (recording), hover
  RegisterIcon(228, 0x20A0A0);
  for (int id : {402, 415, 416, 417, 171, 172, 173}) RegisterIcon(id, 0x4080F0);  // tool buttons, active
  for (int id = 219; id <= 226; ++id) RegisterIcon(id, 0x305090);                // tool buttons, idle
  for (int id = 195; id <= 202; ++id) RegisterIcon(id, 0xF0A040);                // state buttons, active
  for (int id = 211; id <= 218; ++id) RegisterIcon(id, 0x906020);                // state buttons, idle
  RegisterIcon(207, 0xC0C0C0), RegisterIcon(208, 0x808080);                      // percent
  RegisterIcon(209, 0xF0F040), RegisterIcon(210, 0x909020);                      // decibels
}

}  // namespace

HINSTANCE PanelInstance() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x5A0D0000)); }

void RegisterPanelResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const std::vector<DialogItemTemplate> items = PanelItems();
    static const DialogTemplate panel = {"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT,
                                         0, 0, 810, 127, items.data(), static_cast<int>(items.size())};
    VantorRegisterDialog(PanelInstance(), kPanelTemplate, &panel);
    VantorRegisterStrings(PanelInstance(), kStrings, static_cast<int>(std::size(kStrings)));
    VantorRegisterMenu(PanelInstance(), kContextMenu, kMenu, static_cast<int>(std::size(kMenu)));
    RegisterIcons();
    RegisterDialogResources();
  });
}

}  // namespace vantor::mixer
