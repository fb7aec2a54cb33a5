/*
 * Builds the panel's dialog template, strings, context menu and pictures in memory and registers
 * them under one module handle, from which the window code loads them by number. Control numbers
 * are a base plus the column, so the template, the icons and the code that drives them have to
 * agree on the numbers. Pictures are painted on small canvases, mostly in pairs of a bright and a
 * muted version under two numbers. Registration has to come before the first load, and a once flag
 * makes repeated calls harmless.
 */
#include "mixer/panel/resources.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gui/artwork.h"
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/menu.h"

namespace vantor::mixer {
namespace {

using namespace ids;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// UDS_AUTOBUDDY pairs an up-down with the window created just before it, and UDS_SETBUDDYINT
// writes the position into that window. In PanelItems an up-down must therefore follow its edit
// directly.
constexpr DWORD kSpinStyle = UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;

// Builds the items in creation order, which is also the tab order and decides which edit an
// up-down gets. Numbers of -1 mark labels and lines that no code addresses.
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
  // The first two buttons, record and playback, sit above the separator at 32; the six saved
  // states sit below it.
  static const short kStateY[] = {1, 16, 35, 50, 64, 78, 92, 107};
  for (int s = 0; s < 8; ++s) tool(kStateFirst + s, kStateText[s], 26, kStateY[s]);
  v.push_back({-1, "STATIC", "", kChild | SS_ETCHEDHORZ, 26, 32, 18, 1});
  v.push_back({-1, "STATIC", "", kChild | SS_ETCHEDVERT, 22, 0, 1, 124});
  v.push_back({-1, "STATIC", "", kChild | SS_ETCHEDVERT, 46, 0, 1, 124});
  for (int i = 0; i < 20; ++i) {
    // Columns are 38 units apart but 39 wide, so neighbouring frames share an edge. Column 19
    // starts at 48 + 722 = 770 and ends at 809, just inside the template's width of 810.
    const short x = static_cast<short>(48 + 38 * i);
    auto at = [x](int dx) { return static_cast<short>(x + dx); };
    v.push_back({kGroupBox + i, "BUTTON", "", kChild | BS_GROUPBOX, at(0), 0, 39, 124});
    // The unit labels keep clear of the column's frame line, and of the
    // up-down, which sits inside its edit's right end.
    v.push_back({-1, "STATIC", "%", kChild | SS_RIGHT, at(30), 13, 7, 8});
    v.push_back({kBalanceEdit + i, "EDIT", "", kChild | ES_READONLY | ES_RIGHT | ES_NUMBER, at(2), 10, 28, 12});
    v.push_back({kBalanceSpin + i, UPDOWN_CLASSA, "", kChild | kSpinStyle | UDS_NOTHOUSANDS, at(19), 13, 11, 11});
    v.push_back({kBalanceSlider + i, TRACKBAR_CLASSA, "", kChild | TBS_HORZ, at(2), 23, 35, 12});
    v.push_back({kVolumeEdit + i, "EDIT", "", kChild | ES_READONLY | ES_RIGHT | ES_NUMBER, at(2), 37, 25, 12});
    v.push_back({kVolumeSpin + i, UPDOWN_CLASSA, "", kChild | kSpinStyle, at(20), 37, 11, 11});
    v.push_back({kUnitLabel + i, "STATIC", "dB", kChild, at(27), 40, 10, 8});
    v.push_back({kVolumeSlider + i, TRACKBAR_CLASSA, "", kChild | TBS_VERT | TBS_BOTH | TBS_AUTOTICKS | WS_TABSTOP, at(4),
                 51, 30, 57});
    v.push_back({kSelectBox + i, "BUTTON", "sel", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, at(6), 111, 29, 10});
  }
  return v;
}

// In a text with a newline, the status bar shows the part before it. The trailing spaces of the
// state indicator widen its pane, since RepositionBars sizes panes by character count: 12 * 6 + 8
// = 80 pixels.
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

// The list is flat: a popup's items follow it, and `true` marks the last entry of a level.
// "Device" must stay the first entry of "Mixer", because OnContextMenu takes the submenu at
// position 0 and replaces "(none)" with the devices.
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

// The panel's pictures, drawn here: each tool and state button shows its symbol, bright when active
// (or under the pointer) and muted when idle; the columns' switches are lamps.
using gui::Canvas;

// Colours are ARGB with the alpha in the top byte.
constexpr std::uint32_t kInk = 0xFF202020u;

void Register(int id, const Canvas& c) { VantorRegisterIcon(PanelInstance(), id, c.width(), c.height(), c.data()); }

// A colour as an idle button shows it: greyer and darker.
std::uint32_t Idle(std::uint32_t argb) {
  // The weights 77, 150 and 29 add up to 256, so the shift by 8 gives the brightness. 0xFFD02020
  // has grey 21744 >> 8 = 84; red becomes (208 + 168) / 3 = 125, then 125 * 4 / 5 = 100, and green
  // and blue become 52. No channel can pass 204, so the shifts below cannot spill into a
  // neighbour.
  const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const std::uint32_t grey = (r * 77 + g * 150 + b * 29) >> 8;
  auto mix = [&](std::uint32_t c) { return (c + grey * 2) / 3 * 4 / 5; };
  return (argb & 0xFF000000u) | (mix(r) << 16) | (mix(g) << 8) | mix(b);
}

using Glyph = void (*)(Canvas&, bool active);
std::uint32_t Tone(std::uint32_t argb, bool active) { return active ? argb : Idle(argb); }

void SoundCard(Canvas& c, bool a) {
  c.Rect(3, 4, 18, 10, Tone(0xFF2E8B57u, a));
  c.Frame(3, 4, 18, 10, Tone(0xFF1B5E3Bu, a));
  c.Rect(6, 6, 6, 6, kInk);
  c.Rect(14, 6, 4, 2, Tone(0xFFC0C0C0u, a));
  for (int x = 5; x < 20; x += 3) c.Rect(x, 14, 2, 3, Tone(0xFFE0B030u, a));
}
void Sliders(Canvas& c, bool a) {
  const int knob[] = {7, 15, 11};
  for (int i = 0; i < 3; ++i) {
    const int y = 4 + i * 6;
    c.Rect(3, y + 1, 18, 1, Tone(0xFF505050u, a));
    c.Rect(knob[i] - 2, y - 1, 4, 5, Tone(0xFF3070D0u, a));
  }
}
void Speaker(Canvas& c, bool a) {
  c.Rect(4, 7, 4, 6, Tone(0xFF404040u, a));
  c.Triangle(7, 10, 13, 3, 13, 17, Tone(0xFF404040u, a));
  c.Line(15.5, 7, 15.5, 13, 1.2, Tone(0xFF3070D0u, a));
  c.Line(18.5, 5, 18.5, 15, 1.2, Tone(0xFF3070D0u, a));
}
void Microphone(Canvas& c, bool a) {
  c.Disc(12, 6, 4, Tone(0xFF404040u, a));
  c.Rect(8, 6, 8, 5, Tone(0xFF404040u, a));
  c.Disc(12, 11, 4, Tone(0xFF404040u, a));
  c.Line(12, 15, 12, 18, 1.5, Tone(0xFF404040u, a));
  c.Line(8, 18.5, 16, 18.5, 1.5, Tone(0xFF404040u, a));
  c.Disc(12, 8, 1.5, Tone(0xFFD03030u, a));
}
void Floppy(Canvas& c, bool a) {
  c.Rect(4, 2, 16, 16, Tone(0xFF2850A0u, a));
  c.Rect(8, 2, 8, 5, Tone(0xFFC8C8C8u, a));
  c.Rect(13, 3, 2, 3, Tone(0xFF2850A0u, a));
  // Drawn without Tone, so the label stays white on the idle picture too.
  c.Rect(7, 10, 10, 7, 0xFFF4F4F4u);
  c.Rect(8, 12, 8, 1, Tone(0xFF808080u, a));
  c.Rect(8, 14, 8, 1, Tone(0xFF808080u, a));
}
void Door(Canvas& c, bool a) {
  c.Frame(4, 2, 10, 16, Tone(0xFF805020u, a), 2);
  c.Rect(6, 4, 6, 12, Tone(0xFFC08040u, a));
  c.Line(11, 10, 19, 10, 2, Tone(0xFFD03030u, a));
  c.Triangle(17, 6, 22, 10, 17, 14, Tone(0xFFD03030u, a));
}
void Question(Canvas& c, bool a) {
  c.Disc(12, 10, 8.5, Tone(0xFF3070D0u, a));
  c.Text(8, 3, "?", 2, 0xFFFFFFFFu);
}
void Percent(Canvas& c, bool a) { c.Text(7, 3, "%", 2, Tone(0xFF404040u, a)); }
void Decibels(Canvas& c, bool a) { c.Text(1, 3, "dB", 2, Tone(0xFFB05000u, a)); }

// Paints one glyph twice and registers the bright picture under the first number and the muted one
// under the second. The canvas size matches the 24 by 20 that the panel passes to SetIcons.
void Tool(int activeId, int idleId, Glyph g) {
  for (bool active : {true, false}) {
    Canvas c(24, 20);
    g(c, active);
    Register(active ? activeId : idleId, c);
  }
}

// The state buttons: recording (a red dot), playback (a green arrow) and the six saved states (their digit).
void State(int index) {
  for (bool active : {true, false}) {
    Canvas c(24, 21);
    if (index == 0) {
      c.Disc(12, 10.5, 6, Tone(0xFFD02020u, active));
    } else if (index == 1) {
      c.Triangle(7, 4, 18, 10.5, 7, 17, Tone(0xFF20A040u, active));
    } else {
      c.Rect(5, 2, 14, 17, Tone(0xFFE8A030u, active));
      c.Frame(5, 2, 14, 17, Tone(0xFF905010u, active));
      // Index 2 shows '1' and index 7 shows '6'.
      c.Text(8, 4, std::string(1, static_cast<char>('0' + index - 1)), 2, kInk);
    }
    // Bright pictures take 195 to 202 and muted ones 211 to 218; OnInitDialog computes the same
    // numbers from the state.
    Register((active ? 195 : 211) + index, c);
  }
}

// A column's switch: a lamp, dark when off, green (playback) or red (recording) when on; the pointer
// over it lights its ring.
void Lamp(int id, std::uint32_t colour, bool lit, bool hover) {
  Canvas c(18, 18);
  c.Disc(9, 9, 8, hover ? 0xFF3080E0u : 0xFF606060u);
  c.Disc(9, 9, 6.5, lit ? colour : 0xFF383838u);
  // A half-transparent spot over the colour, as a reflection.
  if (lit) c.Disc(7, 7, 2, 0xA0FFFFFFu);
  Register(id, c);
}

void RegisterIcons() {
  {
    Canvas c(32, 32);  // the program: three faders
    c.Rect(2, 2, 28, 28, 0xFF2A3A5Au);
    const int knob[] = {18, 9, 14};
    for (int i = 0; i < 3; ++i) {
      // The tracks stand at 8, 16 and 24; the knob is painted after its track so that it covers
      // it.
      const int x = 8 + i * 8;
      c.Rect(x - 1, 6, 2, 21, 0xFF101820u);
      c.Rect(x - 3, knob[i], 6, 4, 0xFFE0E0E0u);
    }
    Register(kPanelIcon, c);
  }
  {
    Canvas c(32, 32);  // a fader's thumb
    c.Rect(6, 10, 20, 12, 0xFFB0B0B0u);
    c.Frame(6, 10, 20, 12, 0xFF606060u);
    c.Rect(7, 15, 18, 2, 0xFF303030u);
    Register(kThumbIcon, c);
  }
  // Each pair is one lamp, first with the pointer over it and then without. The colour is ignored
  // for an unlit lamp, hence 0. SetSelectIcons relies on these numbers.
  Lamp(156, 0, false, true), Lamp(227, 0, false, false);
  Lamp(157, 0xFF30D050u, true, true), Lamp(229, 0xFF30D050u, true, false);
  Lamp(158, 0xFFE03030u, true, true), Lamp(228, 0xFFE03030u, true, false);
  // Icon numbers are separate from command numbers, even where the two are equal, as with 416.
  Tool(416, 221, SoundCard);
  Tool(415, 222, Sliders);
  Tool(417, 219, Speaker);
  Tool(173, 220, Microphone);
  Tool(402, 224, Floppy);
  Tool(171, 226, Door);
  Tool(172, 223, Question);
  Tool(207, 208, Percent);
  Tool(209, 210, Decibels);
  {
    Canvas c(24, 20);  // the spare tool picture
    Sliders(c, false);
    Register(225, c);
  }
  for (int s = 0; s < 8; ++s) State(s);
}

}  // namespace

// A fixed number serves as the handle, so registering and loading must both go through this
// function to meet.
HINSTANCE PanelInstance() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x5A0D0000)); }

void RegisterPanelResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Static, because the template holds a pointer into this vector, which must not dangle once
    // the lambda returns.
    static const std::vector<DialogItemTemplate> items = PanelItems();
    static const DialogTemplate panel = {"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT,
                                         0, 0, 810, 127, items.data(), static_cast<int>(items.size())};
    VantorRegisterDialog(PanelInstance(), kPanelTemplate, &panel);
    VantorRegisterStrings(PanelInstance(), kStrings, static_cast<int>(std::size(kStrings)));
    VantorRegisterMenu(PanelInstance(), kContextMenu, kMenu, static_cast<int>(std::size(kMenu)));
    RegisterIcons();
    // The other dialogs are registered here too, so one call prepares everything the panel can
    // open.
    RegisterDialogResources();
  });
}

}  // namespace vantor::mixer
