// The panel's model over the machine's mixers: the board's mixer device and a
// wide test mixer; which lines get columns, the settings and their limits,
// and the saved states with their nesting.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "emu/mixerdevice/mixer_device.h"
#include "mixer/model/mixer_model.h"
#include "platform/gui/driver.h"
#include "platform/gui/window.h"
#include "vantor/testing/mixer_values.h"
#include "vantor/testing/temp_root.h"

namespace {

using namespace vantor::mixer;
using namespace vantor::emu;
using vantor::testing::MixerValues;
using vantor::testing::SetMixerValues;
using vantor::mm::MixerControlSpec;
using vantor::mm::MixerLineSpec;
using ::testing::ElementsAre;

// Each test builds a CMixerModel on a registry path and runs it against two in-process mixers, the
// board's device and WideMixer. Control values are set and read back with SetMixerValues and
// MixerValues, past the model, so a check sees what reached the device. The model loads its
// settings when constructed and writes them back when destroyed, which is why tests that look at
// stored settings put the model in its own block. Saved states lie below the same path, under
// States, one key per state number.
const char* kRoot = "Software\\Korvane\\Zumdex";

// A mixer with more lines than the panel has columns, kept in memory.
class WideMixer final : public vantor::mm::MixerDevice {
 public:
  // Control IDs are handed out from 100 in the order the lines are built, so moving a line changes
  // the IDs after it. The first destination ends up with 27 sources, numbered 0 to 26, and the
  // second with 25.
  WideMixer() {
    DWORD id = 100;
    auto volume = [&] { return MixerControlSpec{id++, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, "Vol", "Volume", 0, 65535, 0, {}}; };
    MixerLineSpec out{0xFFFF0000, MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, 2, 0, "Out", "Wide Out", {volume()}, {}};
    // The first three sources are the odd cases of the column rule: one with an on/off switch, one
    // with no controls and one with just a peak meter. The first two get a column and the meter
    // one does not.
    out.sources.push_back({0, MIXERLINE_COMPONENTTYPE_SRC_LINE, 1, 0, "Switched source", "Switched source",
                           {{id++, MIXERCONTROL_CONTROLTYPE_ONOFF, MIXERCONTROL_CONTROLF_UNIFORM, "On", "On", 0, 1, 0, {}}},
                           {}});
    out.sources.push_back({1, MIXERLINE_COMPONENTTYPE_SRC_LINE, 1, 0, "Bare", "Bare", {}, {}});
    out.sources.push_back({2, MIXERLINE_COMPONENTTYPE_SRC_LINE, 1, 0, "Meter", "Meter only",
                           {{id++, MIXERCONTROL_CONTROLTYPE_PEAKMETER, 0, "Peak", "Peak", -32768, 32767, 0, {}}}, {}});
    // 24 plain sources, 3 to 26, bring the lines worth a column to 27 with the destination, the
    // switched source and the bare one: more than the twenty columns there are.
    for (DWORD s = 3; s < 27; ++s)
      out.sources.push_back({s, MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, 0, "Src" + std::to_string(s),
                             "Source " + std::to_string(s), {volume()}, {}});
    // This destination has no controls of its own and gets no column. Its sources count from
    // 0x10000 so that their IDs differ from 0 to 26 of the first destination.
    MixerLineSpec in{0xFFFF0001, MIXERLINE_COMPONENTTYPE_DST_LINE, 2, 0, "In", "Wide In", {}, {}};
    for (DWORD s = 0; s < 25; ++s)
      in.sources.push_back({0x10000 + s, MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, 0, "In" + std::to_string(s),
                            "Input " + std::to_string(s), {volume()}, {}});
    lines_ = {out, in};
  }
  MIXERCAPSA Caps() const override {
    MIXERCAPSA c{};
    std::strcpy(c.szPname, "Wide Mixer");
    c.cDestinations = 2;
    return c;
  }
  const std::vector<MixerLineSpec>& Destinations() const override { return lines_; }
  // A control not yet written reads as two zeros. The lookup goes through count first, so reading
  // adds no entry to the map.
  bool Read(DWORD id, std::vector<LONG>& values) override {
    std::lock_guard lk(lock_);
    values = values_.count(id) ? values_[id] : std::vector<LONG>(2, 0);
    return true;
  }
  bool Write(DWORD id, const std::vector<LONG>& values) override {
    std::lock_guard lk(lock_);
    values_[id] = values;
    return true;
  }
  // The callback is dropped, so this device never reports a change; the notification test uses the
  // board's mixer.
  void Watch(std::function<void(DWORD)>) override {}
  void SetWatching(bool) override {}

 private:
  std::vector<MixerLineSpec> lines_;
  std::mutex lock_;
  std::map<DWORD, std::vector<LONG>> values_;
};

// Device 0 is the board's mixer, device 1 the wide one.
void LoadDevices() {
  // The board's library is loaded before WideMixer is registered, since the tests rely on their
  // numbers, 0 and 1. RTLD_NODELETE keeps the library mapped for the life of the process.
  const std::string lib = vantor::testing::LibDir() + "/libvantor_emu_mixer.so";
  if (!dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) ADD_FAILURE() << dlerror();
  vantor::mm::RegisterMixerDevice(std::make_shared<WideMixer>());
}
// The comma expression runs the call while globals are initialised, so the loader is in place
// before the first test starts; the bool itself is not read.
const bool g_loader = (vantor::mm::SetMixerDeviceLoader(&LoadDevices), true);

// Control IDs in the order their change messages arrived. It is global because a window procedure
// has no access to the fixture, and it outlives a test, so SetUp empties it.
std::vector<UINT> g_changes;
// For MM_MIXM_CONTROL_CHANGE the mixer handle is in wParam and the ID of the changed control in
// lParam.
LRESULT CALLBACK OwnerProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == MM_MIXM_CONTROL_CHANGE) g_changes.push_back(static_cast<UINT>(lp));
  return DefWindowProcA(w, msg, wp, lp);
}

class MixerModelTest : public vantor::testing::TempRootTest {
 protected:
  MixerModelTest() : TempRootTest("mixer-model") {}
  void SetUp() override {
    TempRootTest::SetUp();
    // A window class can be registered once per process under one name, while SetUp runs for each
    // test; the static keeps the atom of the first registration.
    static const ATOM cls = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = "MixerModelOwner";
      return RegisterClassA(&wc);
    }();
    ASSERT_NE(cls, 0);
    // A message-only window is never shown but has a queue to which the mixer's notifications can
    // be posted.
    owner_ = CreateWindowExA(0, "MixerModelOwner", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    g_changes.clear();
  }
  void TearDown() override {
    DestroyWindow(owner_);
    TempRootTest::TearDown();
  }
  // Gives "column:short name" for the lines with a column, in the order of m.lines, for example
  // "2:Wave". Lines without a column are left out.
  std::vector<std::string> VisibleNames(const CMixerModel& m) {
    std::vector<std::string> out;
    for (const auto& l : m.lines)
      if (l->visible) out.push_back(std::to_string(l->column) + ":" + l->line.szShortName);
    return out;
  }
  HWND owner_ = nullptr;
};

TEST_F(MixerModelTest, SettingsLoadWithLimitsAndAreWrittenBack) {
  struct Case {
    int stored, loaded;
  };
  for (const Case c : {Case{-10, -24}, {-200, -96}, {-55, -55}}) {
    // The value has to be stored before the model is made, because the limit is read and clamped
    // in the constructor: -10 becomes -24, -200 becomes -96, and -55 lies between and stays.
    WriteProfileInt(kRoot, "General", "dBLimits", c.stored);
    CMixerModel m(kRoot);
    EXPECT_EQ(m.dBLimits, c.loaded);
  }
  {
    CMixerModel m(kRoot);
    EXPECT_EQ(m.AutoSave, 1);
    EXPECT_EQ(m.dB, 1);
    EXPECT_EQ(m.OnTop, 0);
    EXPECT_EQ(m.ready, 1);
    EXPECT_EQ(m.devices.size(), 2u);
    m.OnTop = 1;
    m.Destination = 1;
  }
  // The block's end destroyed the model, and that wrote the settings. The fallback 7 is none of
  // the expected values, so a setting that was not written fails the check. MuteSelectOnly was not
  // touched above, which shows that unchanged settings are written too.
  EXPECT_EQ(ReadProfileInt(kRoot, "General", "OnTop", 7), 1);
  EXPECT_EQ(ReadProfileInt(kRoot, "General", "Destination", 7), 1);
  EXPECT_EQ(ReadProfileInt(kRoot, "General", "MuteSelectOnly", 7), 1);
}

TEST_F(MixerModelTest, OpensTheBoardMixerWithItsColumns) {
  CMixerModel m(kRoot);
  EXPECT_FALSE(m.Open(nullptr));
  ASSERT_TRUE(m.Open(owner_));
  ASSERT_NE(m.mixer, nullptr);
  EXPECT_THAT(VisibleNames(m), ElementsAre("0:Volume", "1:Line In", "2:Wave", "3:CD Audio", "4:Mic"));
  ASSERT_EQ(m.controls.size(), m.lines.size());
  // Entries of controls and lines go by the same index; 4 is the microphone line.
  EXPECT_EQ(m.controls[4]->controls.size(), 2u);
  EXPECT_EQ(m.controls[4]->controls[0].dwControlID, static_cast<DWORD>(kMicVolume));
  // Another program's change reaches the owner window.
  SetMixerValues(kWaveVolume, {1234, 1234});
  vantor::gui::PumpMessages(60000, [] {  // the bound only ends a hang
    return std::find(g_changes.begin(), g_changes.end(), static_cast<UINT>(kWaveVolume)) != g_changes.end();
  });
  // Pumping also ends when its time runs out, so the arrival is checked again here. Contains is
  // used because other controls may have reported as well.
  EXPECT_THAT(g_changes, ::testing::Contains(static_cast<UINT>(kWaveVolume)));
  m.CloseMixer();
  EXPECT_EQ(m.mixer, nullptr);
  EXPECT_TRUE(m.lines.empty());
}

TEST_F(MixerModelTest, HiddenLinesAndTheRecordingDestination) {
  // Line visibility is stored under the device name and destination name, with the line's long
  // name as the value name.
  WriteProfileInt(kRoot, "Vantor Audio Mixer\\Recording Control", "CD Audio", 0);
  WriteProfileInt(kRoot, "Vantor Audio Mixer\\Recording Control", "Microphone", 2);  // only 1 shows
  CMixerModel m(kRoot);
  // The first argument is the device, the second the kind: 0 for playback, 1 for recording.
  // Another kind, such as 2, gives -1.
  EXPECT_EQ(m.FindDestination(0, 0), 0);
  EXPECT_EQ(m.FindDestination(0, 1), 1);
  EXPECT_EQ(m.FindDestination(1, 0), 0);  // headphones stand in for speakers
  EXPECT_EQ(m.FindDestination(1, 1), 1);  // a line destination for recording
  EXPECT_EQ(m.FindDestination(0, 2), -1);
  m.Destination = 1;
  ASSERT_TRUE(m.Open(owner_));
  // The recording destination has only its source selector: no column.
  EXPECT_THAT(VisibleNames(m), ElementsAre("0:Line In"));
  // A hidden line stays in the list with column -1, so an index into lines is not a column number.
  EXPECT_EQ(m.lines[2]->column, -1);
}

TEST_F(MixerModelTest, OutOfRangeDeviceAndDestinationAreReset) {
  struct Case {
    int device, destination;
    int openedDevice, openedDestination;
  };
  // A device out of range becomes 0. On device 1 a destination of -1 or 9 becomes 1, not 0, and
  // the valid pair 0/1 is kept.
  for (const Case c : {Case{5, 0, 0, 0}, {-3, 0, 0, 0}, {1, -1, 1, 1}, {1, 9, 1, 1}, {0, 1, 0, 1}}) {
    CMixerModel m(kRoot);
    m.Device = c.device;
    m.Destination = c.destination;
    ASSERT_TRUE(m.Open(owner_)) << c.device << "/" << c.destination;
    EXPECT_EQ(m.Device, c.openedDevice);
    EXPECT_EQ(m.Destination, c.openedDestination);
  }
}

TEST_F(MixerModelTest, AtMostTwentyColumnsWithTheDestinationFirst) {
  CMixerModel m(kRoot);
  m.Device = 1;
  ASSERT_TRUE(m.Open(owner_));
  const auto names = VisibleNames(m);
  // The destination, the switched and the bare source take columns 0 to 2, and Src3 to Src19 take
  // the other 17. Src20 to Src26 stay in the list of 28 lines without a column.
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names[0], "0:Out");
  EXPECT_EQ(names[1], "1:Switched");  // its only switch is an on/off one; the name is cut to 8
  EXPECT_EQ(names[2], "2:Bare");      // no controls at all
  EXPECT_EQ(names[3], "3:Src3");      // the meter-only line has none
  EXPECT_EQ(names[19], "19:Src19");
  EXPECT_EQ(m.lines.size(), 28u);
  EXPECT_EQ(m.lines.back()->column, -1);
  EXPECT_EQ(m.controls[2]->controls.size(), 2u);  // room for two even without controls

  // Without a visible destination the sources take all twenty.
  m.Destination = 1;
  // OpenMixer takes no owner: it opens again with the one given to Open above and follows the new
  // Destination.
  ASSERT_EQ(m.OpenMixer(), 1);
  const auto inputs = VisibleNames(m);
  ASSERT_EQ(inputs.size(), 20u);
  EXPECT_EQ(inputs[0], "0:In0");
  EXPECT_EQ(inputs[19], "19:In19");
}

// ---- saved states ----------------------------------------------------------

TEST_F(MixerModelTest, StatesOutsideTheRangeTouchNothing) {
  CMixerModel m(kRoot);
  EXPECT_FALSE(m.SaveState(8, false));
  EXPECT_FALSE(m.SaveState(-2, false));
  EXPECT_FALSE(m.RestoreState(-2, false));
  EXPECT_FALSE(m.RestoreState(8, true));
  EXPECT_EQ(m.nestingDepth, 0);
  HKEY k = nullptr;
  // Opening for reading does not create a key, so a failure proves that the refused save left none
  // behind.
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Zumdex\\States\\8", 0, KEY_READ, &k), ERROR_SUCCESS);
  // Never saved: nothing changes, the depth neither.
  SetMixerValues(kWaveVolume, {500, 500});
  // True does not mean that values were applied: a state that was never saved also returns true,
  // with the depth left at 0.
  EXPECT_TRUE(m.RestoreState(4, false));
  EXPECT_EQ(m.nestingDepth, 0);
  EXPECT_EQ(m.currentState, -1);
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(500, 500));
  // Leaving without an application restores nothing.
  EXPECT_TRUE(m.LeaveState());
  EXPECT_EQ(m.nestingDepth, 0);
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(500, 500));
}

TEST_F(MixerModelTest, SavedValuesAreTheControlsDetails) {
  CMixerModel m(kRoot);
  SetMixerValues(kWaveVolume, {100, 200});
  SetMixerValues(kRecordSource, {0, 0, 1}, 3);
  ASSERT_TRUE(m.SaveState(2, false));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Zumdex\\States\\2\\Vantor Audio Mixer", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  LONG v[3]{};
  DWORD type = 0, size = sizeof v;
  // The value named 5 holds the wave volume, two channels of 4 bytes each, so 8 bytes. B holds the
  // recording selector, one LONG for each of its three sources, so 12.
  ASSERT_EQ(RegQueryValueExA(k, "5", nullptr, &type, reinterpret_cast<BYTE*>(v), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(v[0], 100);
  EXPECT_EQ(v[1], 200);
  // The query before left 8 in size; without the reset the 12 bytes of the next value would not be
  // accepted as fitting.
  size = sizeof v;
  ASSERT_EQ(RegQueryValueExA(k, "B", nullptr, &type, reinterpret_cast<BYTE*>(v), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(v[2], 1);
  RegCloseKey(k);

  // Applied permanently: values back, no nesting.
  SetMixerValues(kWaveVolume, {7, 7});
  SetMixerValues(kRecordSource, {1, 0, 0}, 3);
  ASSERT_TRUE(m.RestoreState(2, true));
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(100, 200));
  EXPECT_THAT(MixerValues(kRecordSource, 1, 3), ElementsAre(0, 0, 1));
  EXPECT_EQ(m.currentState, 2);
  EXPECT_EQ(m.nestingDepth, 0);
  EXPECT_EQ(m.appliedSlot, -1);
}

TEST_F(MixerModelTest, MuteAndSelectOnlyKeepsVolumes) {
  CMixerModel m(kRoot);
  SetMixerValues(kWaveVolume, {100, 100});
  SetMixerValues(kWaveMute, {1});
  // With true as second argument the mute is saved and the volume is not, so restoring brings back
  // mute 1 and leaves the volume at 900.
  ASSERT_TRUE(m.SaveState(3, true));
  SetMixerValues(kWaveVolume, {900, 900});
  SetMixerValues(kWaveMute, {0});
  ASSERT_TRUE(m.RestoreState(3, true));
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(900, 900));
  EXPECT_THAT(MixerValues(kWaveMute, 1), ElementsAre(1));
}

TEST_F(MixerModelTest, StoredValueOfAnotherSizeIsSkipped) {
  CMixerModel m(kRoot);
  SetMixerValues(kWaveVolume, {100, 100});
  SetMixerValues(kCdVolume, {300, 300});
  ASSERT_TRUE(m.SaveState(4, false));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Zumdex\\States\\4\\Vantor Audio Mixer", 0,
                          KEY_ALL_ACCESS, &k),
            ERROR_SUCCESS);
  const LONG one = 5;
  // 4 bytes replace the 8 that a two-channel volume needs. Just this control is passed over: the
  // restore still succeeds and sets the CD volume.
  ASSERT_EQ(RegSetValueExA(k, "5", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&one), sizeof one), ERROR_SUCCESS);
  RegCloseKey(k);
  SetMixerValues(kWaveVolume, {900, 900});
  SetMixerValues(kCdVolume, {900, 900});
  ASSERT_TRUE(m.RestoreState(4, true));
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(900, 900));
  EXPECT_THAT(MixerValues(kCdVolume, 2), ElementsAre(300, 300));
}

TEST_F(MixerModelTest, NestedTemporaryStatesRestoreTheFirstValues) {
  CMixerModel m(kRoot);
  // The setting starts at 1, and this test follows volumes, so it is switched off before states
  // are saved and applied.
  m.MuteSelectOnly = 0;
  SetMixerValues(kWaveVolume, {300, 300});
  ASSERT_TRUE(m.SaveState(3, false));
  SetMixerValues(kWaveVolume, {500, 500});
  ASSERT_TRUE(m.SaveState(5, false));
  SetMixerValues(kWaveVolume, {100, 100});  // the values before

  // The first temporary state keeps the present values, 100, and applies 300 at depth 1. State 5
  // then raises the depth to 2 without writing its 500. The first LeaveState only lowers the
  // depth, so 333 stays; the second stores 333 in state 3 and brings back 100.
  ASSERT_TRUE(m.RestoreState(3, false));
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(300, 300));
  EXPECT_EQ(m.appliedSlot, 3);
  ASSERT_TRUE(m.RestoreState(5, false));  // only counted
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(300, 300));
  EXPECT_EQ(m.nestingDepth, 2);
  SetMixerValues(kWaveVolume, {333, 333});  // changed while state 3 is in force
  ASSERT_TRUE(m.LeaveState());
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(333, 333));
  ASSERT_TRUE(m.LeaveState());
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(100, 100));
  EXPECT_EQ(m.nestingDepth, 0);
  EXPECT_EQ(m.appliedSlot, -1);
  EXPECT_EQ(m.currentState, -1);
  // AutoSave kept the change in state 3.
  ASSERT_TRUE(m.RestoreState(3, true));
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(333, 333));

  // Without AutoSave the state keeps what it had.
  m.AutoSave = 0;
  // The same round with AutoSave off: 500 is applied, changed to 444 and dropped on leaving, so
  // state 5 still gives 500 later.
  SetMixerValues(kWaveVolume, {100, 100});
  ASSERT_TRUE(m.RestoreState(5, false));
  SetMixerValues(kWaveVolume, {444, 444});
  ASSERT_TRUE(m.LeaveState());
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(100, 100));
  ASSERT_TRUE(m.RestoreState(5, true));
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(500, 500));
}

TEST_F(MixerModelTest, StateKeyThatCannotBeMadeFailsTheSave) {
  // A program root so deep that "States" still fits below it but a state's
  // own key is past the registry's nesting limit.
  std::string root = "Software";
  for (int n = 0; n < 500; ++n) root += "\\k";
  // Each pass goes one level deeper until States\2 can no longer be made. One level higher it
  // still fitted, so here States alone, one level shorter, fits.
  for (;;) {
    HKEY k = nullptr;
    // Ends the search if the registry has no such limit: from 1008 characters, at two per level,
    // after about 1500 more levels.
    ASSERT_LT(root.size(), 4000u);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (root + "\\States\\2").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
      break;
    RegCloseKey(k);
    RegDeleteKeyA(HKEY_CURRENT_USER, (root + "\\States\\2").c_str());
    root += "\\k";
  }
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (root + "\\States").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  CMixerModel m(root);
  EXPECT_FALSE(m.SaveState(2, false));
  // Nothing to apply and nothing counted.
  EXPECT_TRUE(m.RestoreState(2, false));
  EXPECT_EQ(m.nestingDepth, 0);
}

TEST_F(MixerModelTest, CommandLineNamesAState) {
  CMixerModel m(kRoot);
  m.MuteSelectOnly = 0;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvane\\Zumdex\\Custom State", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // The value name is the state number and the text its name. The size of a REG_SZ includes the
  // closing zero, hence the + 1.
  auto name = [&](const char* n, const char* text) {
    RegSetValueExA(k, n, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text) + 1));
  };
  name("3", "Studio");
  name("4", "7");
  name("6", "PP");
  RegCloseKey(k);
  for (int s = 0; s <= 7; ++s) {
    // Each state gets its own volume, 1000 plus its number, so the volume read later tells which
    // state was applied.
    SetMixerValues(kWaveVolume, {1000 + s, 1000 + s});
    ASSERT_TRUE(m.SaveState(s, false));
  }
  struct Case {
    const char* text;
    int state;  // -2: nothing matched
  };
  // A digit means the state one higher, so "4" gives 5, while P and R in either case stand for 1
  // and 0. Custom names are matched with their case, so "studio" finds nothing. "7" finds state 4
  // by its name, since 7 + 1 would be past the last state.
  for (const Case c : {Case{"4", 5}, {"p", 1}, {"P", 1}, {"r", 0}, {"1", 2}, {"6", 7}, {"7", 4}, {"PP", 6},
                       {"Studio", 3}, {"studio", -2}, {"0", -2}, {"", -2}}) {
    // 1 is no state's volume, so it is still there exactly when nothing was applied.
    SetMixerValues(kWaveVolume, {1, 1});
    EXPECT_EQ(m.StateFromCommandLine(c.text, true), c.state != -2) << c.text;
    const LONG want = c.state == -2 ? 1 : 1000 + c.state;
    EXPECT_THAT(MixerValues(kWaveVolume, 2), ElementsAre(want, want)) << c.text;
  }
  EXPECT_EQ(m.StateName(-1), "Normal");
  EXPECT_EQ(m.StateName(0), "Record state");
  EXPECT_EQ(m.StateName(3), "Studio");
  EXPECT_EQ(m.StateName(2), "");
}

}  // namespace
