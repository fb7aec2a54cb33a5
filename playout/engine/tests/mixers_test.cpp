// The audio mixer object and the input routing on the board's emulated mixer
// device: which lines open for which input, hold, and volumes in percent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "emu/mixerdevice/mixer_device.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/output/mixers.h"
#include "playout/engine/tests/board_test_support.h"
#include "platform/win/registry/root.h"

namespace {

using engine::testing::BoardTest;
using namespace vantor::emu;

DWORD DeviceValue(DWORD id) {
  MIXERCONTROLDETAILS_UNSIGNED v{};
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = id;
  d.cChannels = 1;
  d.cbDetails = sizeof v;
  d.paDetails = &v;
  EXPECT_EQ(mixerGetControlDetailsA(nullptr, &d, MIXER_OBJECTF_MIXER), 0u);
  return v.dwValue;
}

void SetDeviceValue(DWORD id, DWORD value) {
  MIXERCONTROLDETAILS_UNSIGNED v{value};
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = id;
  d.cChannels = 1;
  d.cbDetails = sizeof v;
  d.paDetails = &v;
  ASSERT_EQ(mixerSetControlDetails(nullptr, &d, MIXER_OBJECTF_MIXER), 0u);
}

class MixersTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    UseLibraryFolder(TestLibFolder("none"));
  }
};

TEST_F(MixersTest, OpensTheBoardMixerMutingTheMicrophone) {
  SetDeviceValue(kMicMute, 0);
  SetDeviceValue(kMasterMute, 1);
  SetDeviceValue(kWaveVolume, 32768);
  aVantorAudioMixer mixer;
  ASSERT_TRUE(mixer.Open());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(DeviceValue(kMicMute), 1u);
  EXPECT_EQ(DeviceValue(kMasterMute), 0u);
  EXPECT_EQ(mixer.Volume(aVantorAudioMixer::kWaveOut), 50);  // 32768 of 65535
  // Levels another program sets are read back.
  SetDeviceValue(kCdVolume, 65535);
  EXPECT_EQ(mixer.ReadVolume(aVantorAudioMixer::kCd), 100);
  EXPECT_EQ(mixer.ReadVolume(7), 0);
  EXPECT_FALSE(mixer.ReadMute(-1));
}

TEST_F(MixersTest, HeldChangesAreOnlyRemembered) {
  aVantorMixer mixer;
  ASSERT_TRUE(mixer.Open());
  SetDeviceValue(kWaveVolume, 1234);
  mixer.SetVolume(0, 50);
  EXPECT_EQ(mixer.Volume(0), 50);
  EXPECT_EQ(DeviceValue(kWaveVolume), 1234u);
  mixer.EnableWrites();
  mixer.SetVolume(0, 100);
  mixer.Flush();
  EXPECT_EQ(DeviceValue(kWaveVolume), 65535u);
}

TEST_F(MixersTest, RoutingOpensTheActiveInputsLine) {
  VantorInterface board;
  aVantorMixer mixer;
  ASSERT_TRUE(mixer.Open());
  mixer.EnableWrites();
  mixer.Configure(true, 3, 0, true, 5, 0, 2);  // both inputs on line in, aux input 2
  mixer.SetPlayoutAudible(true);
  mixer.SetVideoActive(1);
  EXPECT_EQ(board.InputType(), 3);
  mixer.Flush();
  EXPECT_EQ(DeviceValue(kLineMute), 0u);
  EXPECT_EQ(DeviceValue(kCdMute), 1u);
  EXPECT_EQ(DeviceValue(kWaveMute), 0u);
  mixer.SetMuteSwitch(1, true);
  mixer.Flush();
  EXPECT_EQ(DeviceValue(kLineMute), 1u);
  // Aux on: input 2 is heard beside the active input 1.
  mixer.SetAux(true);
  EXPECT_TRUE(mixer.IsAudible(1));
  EXPECT_TRUE(mixer.IsAudible(2));
  mixer.Flush();
  EXPECT_EQ(DeviceValue(kLineMute), 0u);
  mixer.SetMuteSwitch(0, true);
  mixer.Flush();
  EXPECT_EQ(DeviceValue(kWaveMute), 1u);
  EXPECT_FALSE(mixer.MuteSwitch(5));
}

// The device's stored levels, identified by file and time of its last write.
std::string LevelsStamp() {
  struct stat st {};
  const std::string path = vantor::BoardFolder() + "/mixer.levels";
  if (::stat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + ":" + std::to_string(st.st_mtim.tv_nsec);
}

TEST_F(MixersTest, LevelsTheDeviceHoldsAreNotWrittenAgain) {
  VantorInterface board;
  aVantorMixer mixer;
  ASSERT_TRUE(mixer.Open());
  mixer.EnableWrites();
  mixer.Configure(true, 3, 0, true, 5, 0, 2);
  mixer.SetPlayoutAudible(true);
  mixer.SetVideoActive(1);
  mixer.SetVolume(0, 80);
  mixer.Flush();
  const std::string stored = LevelsStamp();
  ASSERT_NE(stored, "none");
  // The same routing and volume again and again: nothing is stored.
  for (int i = 0; i < 20; ++i) {
    mixer.SetPlayoutAudible(true);
    mixer.SetVideoActive(1);
    mixer.SetVolume(0, 80);
  }
  mixer.Flush();
  EXPECT_EQ(LevelsStamp(), stored);
  // A change is written, also where another program changed the device since.
  SetDeviceValue(kLineMute, 1);
  mixer.SetVideoActive(1);
  mixer.Flush();
  EXPECT_EQ(DeviceValue(kLineMute), 0u);
  mixer.SetMuteSwitch(0, true);
  mixer.Flush();
  EXPECT_EQ(DeviceValue(kWaveMute), 1u);
  mixer.SetVolume(0, 40);
  mixer.Flush();
  EXPECT_EQ(DeviceValue(kWaveVolume), 26214u);
}

// Levels are stored behind the caller: a burst of changes ends with the last
// value of each control on the device, and closing (or dropping) the mixer
// stores what is still waiting, with no flush asked for.
TEST_F(MixersTest, StoredLevelsEndWithTheLastChangeAndNoneIsLostAtClose) {
  VantorInterface board;
  {
    aVantorMixer mixer;
    ASSERT_TRUE(mixer.Open());
    mixer.EnableWrites();
    mixer.Configure(true, 3, 0, true, 5, 0, 2);
    for (int v = 0; v <= 100; ++v) {
      mixer.SetVolume(0, v);
      mixer.SetPlayoutAudible(v % 2 == 0);
    }
    mixer.SetVolume(1, 40);
  }
  EXPECT_EQ(DeviceValue(kWaveVolume), 65535u);
  EXPECT_EQ(DeviceValue(kWaveMute), 0u);  // audible at v = 100
  EXPECT_EQ(DeviceValue(kLineVolume), 26214u);
  aVantorMixer again;
  ASSERT_TRUE(again.Open());
  again.EnableWrites();
  again.SetVolume(0, 20);
  again.Close();
  EXPECT_EQ(DeviceValue(kWaveVolume), 13107u);
}

TEST_F(MixersTest, UnavailableInputIsReplaced) {
  VantorInterface board;
  aVantorMixer mixer;
  mixer.Configure(false, 3, 0, true, 6, 1, 0);
  mixer.SetVideoActive(1);
  EXPECT_EQ(mixer.ActiveInput(), 2);
  EXPECT_EQ(board.InputType(), 6);
  mixer.Configure(false, 3, 0, false, 6, 1, 0);
  mixer.SetVideoActive(9);
  EXPECT_EQ(mixer.ActiveInput(), 0);
  // Input 2 takes its sound from CD: its volume is the CD line's.
  mixer.Configure(true, 3, 0, true, 6, 1, 0);
  mixer.SetVolume(2, 30);
  EXPECT_EQ(mixer.aVantorAudioMixer::Volume(aVantorAudioMixer::kCd), 30);
  EXPECT_EQ(mixer.Volume(2), 30);
  EXPECT_EQ(mixer.Volume(3), 0);
}

}  // namespace
