// The mixer API over the board's emulated mixer device: its lines and
// controls, values and their limits, the machine-wide levels seen and
// notified across programs, refused records; and the wave-in names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "emu/mixerdevice/mixer_device.h"
#include "platform/mm/mixer.h"
#include "platform/mm/wavein.h"
#include "platform/mm/waveout.h"
#include "platform/win/debug.h"
#include "platform/win/registry/root.h"
#include "vantor/testing/files.h"
#include "vantor/testing/mixer_values.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

using namespace vantor::emu;

// Read as a device number, a null object is device 0.
HMIXEROBJ Device0() { return nullptr; }

// The number of values given is the channel count: one value stands for all channels, two set left
// and right apart. The vector is taken by value because the record needs a pointer to writable
// data.
MMRESULT SetValue(HMIXEROBJ obj, DWORD flags, DWORD id, std::vector<LONG> values) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = id;
  d.cChannels = static_cast<DWORD>(values.size());
  d.cbDetails = sizeof(LONG);
  d.paDetails = values.data();
  return mixerSetControlDetails(obj, &d, flags | MIXER_SETCONTROLDETAILSF_VALUE);
}

using vantor::testing::MixerValues;

class MixerTest : public vantor::testing::TempRootTest {
 protected:
  MixerTest() : TempRootTest("mixer") {}
};

// Walks from the device to its speakers destination, then to each source line and that line's
// controls, all through an open handle.
TEST_F(MixerTest, BoardMixerIsTheMachinesDevice) {
  ASSERT_EQ(mixerGetNumDevs(), 1u);
  MIXERCAPSA caps{};
  ASSERT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), 0u);
  EXPECT_EQ(caps.wMid, 228);
  EXPECT_EQ(caps.wPid, 3);
  EXPECT_EQ(caps.cDestinations, 2u);
  // With a single device, 1 is the first number out of range.
  EXPECT_EQ(mixerGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);

  HMIXER h = nullptr;
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, 0), 0u);
  // Starts at a value no device has, so a call that succeeds without filling it in would show.
  UINT id = 99;
  EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(h), &id, MIXER_OBJECTF_HMIXER), 0u);
  EXPECT_EQ(id, 0u);

  MIXERLINEA dest{};
  dest.cbStruct = sizeof dest;
  dest.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  ASSERT_EQ(mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(h), &dest,
                              MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
            0u);
  EXPECT_EQ(dest.dwDestination, 0u);
  EXPECT_EQ(dest.cConnections, 4u);
  // The same order as the speakers' sources in MakeLines; the source number is the index there.
  const DWORD wanted[] = {MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                          MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE};
  for (DWORD s = 0; s < dest.cConnections; ++s) {
    MIXERLINEA src{};
    src.cbStruct = sizeof src;
    src.dwDestination = 0;
    src.dwSource = s;
    ASSERT_EQ(mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(h), &src, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE),
              0u);
    EXPECT_EQ(src.dwComponentType, wanted[s]);
    EXPECT_TRUE(src.fdwLine & MIXERLINE_LINEF_SOURCE);
    // The line's mute by type, its controls all at once.
    MIXERCONTROLA mute{};
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = src.dwLineID;
    lc.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof mute;
    lc.pamxctrl = &mute;
    ASSERT_EQ(mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(h), &lc,
                                    MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
              0u);
    EXPECT_EQ(mute.dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
    std::vector<MIXERCONTROLA> all(src.cControls);
    // The record is reused: line id and structure size still hold, and without the by-type flag
    // the call asks for the whole set, so the count must be exactly the line's.
    lc.cControls = src.cControls;
    lc.pamxctrl = all.data();
    ASSERT_EQ(mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(h), &lc, MIXER_OBJECTF_HMIXER), 0u);
    lc.cControls = src.cControls + 1;  // a count that is not the line's is refused
    EXPECT_EQ(mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(h), &lc, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALPARAM);
  }
  EXPECT_EQ(mixerClose(h), 0u);
  // The first close ended the handle, so the second is refused.
  EXPECT_EQ(mixerClose(h), MMSYSERR_INVALHANDLE);
}

TEST_F(MixerTest, ValuesAreSetPerChannelOrForAllAndKeptInRange) {
  // One value for a two-channel control is spread to both channels.
  ASSERT_EQ(SetValue(Device0(), MIXER_OBJECTF_MIXER, kWaveVolume, {32768}), 0u);
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ::testing::ElementsAre(32768, 32768));
  ASSERT_EQ(SetValue(Device0(), MIXER_OBJECTF_MIXER, kWaveVolume, {100, 200}), 0u);
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ::testing::ElementsAre(100, 200));
  // Asking for one channel of two gives the first, not an average.
  EXPECT_THAT(MixerValues(kWaveVolume, 1), ::testing::ElementsAre(100));
  // 70000 is above the volume's maximum of 65535 and is brought down to it, not refused.
  ASSERT_EQ(SetValue(Device0(), MIXER_OBJECTF_MIXER, kLineVolume, {70000}), 0u);
  EXPECT_THAT(MixerValues(kLineVolume, 1), ::testing::ElementsAre(65535));
  // A mute ranges from 0 to 1, so 5 is stored as 1.
  ASSERT_EQ(SetValue(Device0(), MIXER_OBJECTF_MIXER, kCdMute, {5}), 0u);
  EXPECT_THAT(MixerValues(kCdMute, 1), ::testing::ElementsAre(1));
  // Three values fit neither form, one for all or one for each of the two channels, so the count
  // is refused where an excessive value was not.
  EXPECT_EQ(SetValue(Device0(), MIXER_OBJECTF_MIXER, kWaveVolume, {1, 2, 3}), MMSYSERR_INVALPARAM);
  EXPECT_EQ(SetValue(Device0(), MIXER_OBJECTF_MIXER, 999, {1}), MIXERR_INVALCONTROL);
  // The machine keeps them.
  const std::string stored = vantor::testing::ReadText(vantor::BoardFolder() + "/mixer.levels");
  // The line is the control id followed by its two channels. It also shows that the refused
  // three-value call left the stored levels alone.
  EXPECT_THAT(stored, ::testing::HasSubstr("5 100 200"));
}

// The machine's levels file as no file (a FIFO): the levels keep their
// defaults, nothing waits, and it is said once. The mixer's lock file as a
// link: a change is refused rather than made without the lock, nothing is
// written through the link, and that is said too.
TEST_F(MixerTest, LevelsOrLockFilesThatCannotBeUsedAreSaid) {
  // Collects each notice so that the exact texts can be counted; the sink refers to this local
  // vector.
  std::vector<std::string> said;
  vantor::win::SetMachineNoticeSink([&](const std::string& text) { said.push_back(text); });
  auto count = [&](const std::string& text) { return std::count(said.begin(), said.end(), text); };
  const std::string levels = vantor::BoardFolder() + "/mixer.levels", lock = vantor::BoardFolder() + "/mixer.lock",
                    outside = vantor::BoardFolder() + "/outside";
  // Read before the FIFO is made. Reading does not create the levels file, so the name is still
  // free for mkfifo, which fails on an existing one.
  const auto defaults = MixerValues(kWaveVolume, 2);
  ASSERT_EQ(::mkfifo(levels.c_str(), 0600), 0);
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ::testing::ElementsAreArray(defaults));
  // Read a second time on purpose: the problem is met again, yet the count below must stay at one.
  EXPECT_THAT(MixerValues(kWaveVolume, 2), ::testing::ElementsAreArray(defaults));
  EXPECT_EQ(count("vantor board: the audio mixer's levels file " + levels +
                  " cannot be read (it is a FIFO, not a file); its controls keep their defaults"),
            1)
      << ::testing::PrintToString(said);

  ASSERT_TRUE(vantor::testing::WriteText(outside, "outside"));
  // The reads above may have left a real lock file, and symlink does not replace an existing name.
  std::filesystem::remove(lock);
  ASSERT_EQ(::symlink(outside.c_str(), lock.c_str()), 0);
  // The write has to fail as a whole: without the lock Write returns before it loads or saves.
  EXPECT_NE(SetValue(Device0(), MIXER_OBJECTF_MIXER, kWaveVolume, {100, 200}), MMSYSERR_NOERROR);
  EXPECT_NE(SetValue(Device0(), MIXER_OBJECTF_MIXER, kWaveVolume, {100, 200}), MMSYSERR_NOERROR);
  // Taken off before the test ends, since the sink would otherwise outlive the vector it writes
  // to.
  vantor::win::SetMachineNoticeSink(nullptr);
  EXPECT_EQ(count("vantor board: the audio mixer's lock file " + lock +
                  " cannot be used (it is a link, not a file); the mixer's levels cannot be read or changed"),
            1)
      << ::testing::PrintToString(said);
  // The link's target still has its own text, so nothing was written through it.
  EXPECT_EQ(vantor::testing::ReadText(outside), "outside");
  // Removes the link itself, not the file it points to.
  std::filesystem::remove(lock);
  std::filesystem::remove(levels);
}

// The source control is one channel with three items, so its details are arrays of three: names
// when asked for list text, 0 or 1 per item when asked for values.
TEST_F(MixerTest, RecordSourceIsOneOfItsItems) {
  MIXERCONTROLDETAILS_LISTTEXTA texts[3]{};
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = kRecordSource;
  d.cChannels = 1;
  d.cMultipleItems = 3;
  d.cbDetails = sizeof texts[0];
  d.paDetails = texts;
  ASSERT_EQ(mixerGetControlDetailsA(Device0(), &d, MIXER_GETCONTROLDETAILSF_LISTTEXT), 0u);
  EXPECT_STREQ(texts[2].szName, "Microphone");
  // Two items selected at once are refused, although the control carries the multiple flag.
  std::vector<LONG> two{1, 0, 1};
  // The same record now carries values, so the element size has to change from that of a name to
  // that of a LONG.
  d.cbDetails = sizeof(LONG);
  d.paDetails = two.data();
  EXPECT_EQ(mixerSetControlDetails(Device0(), &d, 0), MIXERR_INVALVALUE);
  std::vector<LONG> cd{0, 1, 0};
  d.paDetails = cd.data();
  EXPECT_EQ(mixerSetControlDetails(Device0(), &d, 0), 0u);
  // The selection moved from the default first item to the second, and the first was cleared.
  EXPECT_THAT(MixerValues(kRecordSource, 1, 3), ::testing::ElementsAre(0, 1, 0));
}

TEST_F(MixerTest, RefusesBadRecordsAndHandles) {
  MIXERLINEA l{};
  // One byte short of the structure, which is enough to be refused.
  l.cbStruct = sizeof l - 1;
  EXPECT_EQ(mixerGetLineInfoA(Device0(), &l, 0), MMSYSERR_INVALPARAM);
  l.cbStruct = sizeof l;
  // Only destinations 0 and 1 exist.
  l.dwDestination = 7;
  EXPECT_EQ(mixerGetLineInfoA(Device0(), &l, 0), MMSYSERR_INVALPARAM);
  l.dwLineID = 0x12345678;
  EXPECT_EQ(mixerGetLineInfoA(Device0(), &l, MIXER_GETLINEINFOF_LINEID), MIXERR_INVALLINE);
  // The same kind of bad object gives different errors: as a handle it is not an open one, and as
  // a device number, in the next call, it is out of range.
  EXPECT_EQ(mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(0x1234), &l, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(5), &l, MIXER_OBJECTF_MIXER), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixerGetLineInfoA(Device0(), nullptr, 0), MMSYSERR_INVALPARAM);
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = kWaveVolume;
  d.cChannels = 1;
  d.cbDetails = sizeof(LONG);
  EXPECT_EQ(mixerGetControlDetailsA(Device0(), &d, 0), MMSYSERR_INVALPARAM);  // no buffer
  HMIXER h = nullptr;
  EXPECT_EQ(mixerOpen(&h, 3, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixerOpen(&h, 0, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);  // a callback kind without a callback
}

// Atomic because the callback can run on the mixer's watcher thread while the test reads them.
std::atomic<int> g_changes{0};
std::atomic<DWORD> g_lastControl{0};
// The 42 is the user value given to mixerOpen, so calls meant for anything else are ignored.
void OnChange(HDRVR, UINT msg, DWORD_PTR user, DWORD_PTR control, DWORD_PTR) {
  if (msg != MM_MIXM_CONTROL_CHANGE || user != 42) return;
  // Stored before the count goes up, so a test that sees the new count also sees the control that
  // belongs to it.
  g_lastControl = static_cast<DWORD>(control);
  ++g_changes;
}

TEST_F(MixerTest, AnotherProgramsChangeIsSeenAndNotified) {
  HMIXER h = nullptr;
  ASSERT_EQ(mixerOpen(&h, 0, reinterpret_cast<DWORD_PTR>(&OnChange), 42, CALLBACK_FUNCTION), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the watcher has read the levels
  // Cleared after the pause, so only changes from here on are counted.
  g_changes = 0;
  const auto probe = vantor::testing::LibDir() + "/mixer_probe";
  // Control 6 is kWaveMute. The probe is a process of its own, so its change can reach this one
  // only through the levels file.
  const auto run = vantor::testing::RunProgram(probe, {"6", "1"});  // wave mute on
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ::testing::HasSubstr("devices 1"));
  // Waits up to 6000 * 10 ms, one minute, but leaves at the first change, so a slow machine does
  // not fail the test.
  for (int i = 0; i < 6000 && g_changes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The probe rewrites the whole file, but only one control differs from what was seen, so there
  // is one call.
  EXPECT_EQ(g_changes.load(), 1);
  EXPECT_EQ(g_lastControl.load(), static_cast<DWORD>(kWaveMute));
  EXPECT_THAT(MixerValues(kWaveMute, 1), ::testing::ElementsAre(1));
  // Our own change is told once too.
  g_changes = 0;
  ASSERT_EQ(SetValue(Device0(), MIXER_OBJECTF_MIXER, kCdVolume, {1000}), 0u);
  // No wait is needed: Write makes the callback on the calling thread before it returns.
  EXPECT_EQ(g_changes.load(), 1);
  // Three polls of 40 ms, enough for the watcher to meet the new file; the values equal those
  // already seen, so it must not tell them again.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(g_changes.load(), 1);
  mixerClose(h);
  // A machine without a board has no board mixer.
  const auto none = vantor::testing::RunProgram(probe, {}, {{"VANTOR_BOARD", "none"}});
  EXPECT_THAT(none.output, ::testing::HasSubstr("devices 0"));
}

TEST_F(MixerTest, WaveInNamesAreTheCaptureDevicesThenTheBoardsInput) {
  const std::string list = File("pcm");
  // Three entries, of which the second only plays back. That leaves two capture devices, numbers 0
  // and 1, and the board's input comes after them as number 2.
  std::ofstream(list) << "00-00: ALC Analog : ALC Analog : playback 1 : capture 1\n"
                         "00-01: ALC Digital : ALC Digital : playback 1\n"
                         "01-00: USB Audio : USB Microphone : capture 1\n";
  vantor::mm::SetWaveInListPath(list);
  ASSERT_EQ(waveInGetNumDevs(), 3u);
  WAVEINCAPSA caps{};
  ASSERT_EQ(waveInGetDevCapsA(1, &caps, sizeof caps), 0u);
  // The name is the second of the two in the entry.
  EXPECT_STREQ(caps.szPname, "USB Microphone");
  ASSERT_EQ(waveInGetDevCapsA(2, &caps, sizeof caps), 0u);
  EXPECT_STREQ(caps.szPname, "Vantor Audio Input");
  EXPECT_EQ(waveInGetDevCapsA(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  // Only the board's input has a mixer: the recording destination's device.
  UINT mixer = 99;
  // Device 0 is a capture device from the list and has no mixer, while device 2 was registered
  // together with one.
  EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(std::uintptr_t{0}), &mixer, MIXER_OBJECTF_WAVEIN), MMSYSERR_NODRIVER);
  EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(std::uintptr_t{2}), &mixer, MIXER_OBJECTF_WAVEIN), 0u);
  EXPECT_EQ(mixer, 0u);
  vantor::mm::SetWaveInListPath(File("missing"));
  // Without a readable list the board's input is still there, since it comes from the
  // registration.
  EXPECT_EQ(waveInGetNumDevs(), 1u);
  vantor::mm::SetWaveInListPath("");
}

TEST_F(MixerTest, TheBoardsWaveOutputIsTiedToItsMixer) {
  ASSERT_EQ(waveOutGetNumDevs(), 1u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), 0u);
  EXPECT_STREQ(caps.szPname, "Vantor Audio Output");
  EXPECT_EQ(caps.wChannels, 2);
  EXPECT_TRUE(caps.dwSupport & WAVECAPS_LRVOLUME);
  EXPECT_EQ(waveOutGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutGetDevCapsA(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);

  UINT mixer = 99;
  // The null object here is wave output 0, not a mixer; the answer is the number of the mixer tied
  // to it.
  ASSERT_EQ(mixerGetID(nullptr, &mixer, MIXER_OBJECTF_WAVEOUT), 0u);
  EXPECT_EQ(mixer, 0u);
  EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(std::uintptr_t{1}), &mixer, MIXER_OBJECTF_WAVEOUT),
            MMSYSERR_BADDEVICEID);
  // Opening the mixer through its wave device reaches the same device.
  HMIXER h = nullptr;
  // The 0 is a wave output number because of the flag; the handle that comes back is an ordinary
  // mixer handle, as the next query shows.
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, MIXER_OBJECTF_WAVEOUT), 0u);
  UINT id = 99;
  EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(h), &id, MIXER_OBJECTF_HMIXER), 0u);
  EXPECT_EQ(id, 0u);
  mixerClose(h);

  // A device whose driver does not answer cannot be read, and reads again once it does.
  vantor::mm::SetMixerDeviceReadable(0, false);
  MIXERCAPSA mc{};
  EXPECT_EQ(mixerGetDevCapsA(0, &mc, sizeof mc), MMSYSERR_NODRIVER);
  // Made readable again for the check below and for tests that run later in the same process.
  vantor::mm::SetMixerDeviceReadable(0, true);
  EXPECT_EQ(mixerGetDevCapsA(0, &mc, sizeof mc), 0u);
}

}  // namespace
