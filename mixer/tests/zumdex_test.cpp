// The Zumdex program from its command line: registration, and a state named
// there applied without a window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emu/mixerdevice/mixer_device.h"
#include "mixer/model/mixer_model.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/mixer_values.h"
#include "vantor/testing/temp_root.h"

namespace {

LONG WaveLeft() { return vantor::testing::MixerValues(vantor::emu::kWaveVolume, 2)[0]; }
void SetWave(LONG value) { vantor::testing::SetMixerValues(vantor::emu::kWaveVolume, {value, value}); }

using namespace vantor::mixer;

class ZumdexTest : public vantor::testing::TempRootTest {
 protected:
  std::string Program() { return vantor::testing::LibDir() + "/Zumdex"; }
};

std::string ClassText(const std::string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[512]{};
  DWORD size = sizeof buf - 1, type = 0;
  RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return buf;
}

TEST_F(ZumdexTest, RegServerRegistersItsOwnPathAndEnds) {
  const auto run = vantor::testing::RunProgram(Program(), {"-RegServer"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ClassText("CLSID\\{D8DD2364-5DE9-11D2-A529-0040F600D847}\\LocalServer32"), Program());
  ASSERT_EQ(vantor::testing::RunProgram(Program(), {"/unregserver"}).exitCode, 0);
  EXPECT_EQ(ClassText("CLSID\\{D8DD2364-5DE9-11D2-A529-0040F600D847}"), "<no key>");
}

TEST_F(ZumdexTest, RecordStateNamedOnTheCommandLineIsApplied) {
  SetWave(2000);
  {
    CMixerModel model("Software\\Korvane\\Zumdex");
    model.MuteSelectOnly = 0;
    ASSERT_TRUE(model.SaveState(0, false));
  }
  SetWave(9000);
  const auto run = vantor::testing::RunProgram(Program(), {"R"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(WaveLeft(), 2000);
  // The values before stay as state -1 (the temporary level is not left).
  CMixerModel model("Software\\Korvane\\Zumdex");
  model.MuteSelectOnly = 0;
  ASSERT_TRUE(model.RestoreState(-1, true));
  EXPECT_EQ(WaveLeft(), 9000);  // the first model stored MuteSelectOnly 0: state -1 has the volumes
  EXPECT_EQ(vantor::testing::RunProgram(Program(), {"NoSuchState"}).exitCode, 1);
}

// Asked for help, given a switch it does not know, or started to show its
// panel where no display is, the program prints its usage and ends at once
// (a test that hangs here has found the fault).
TEST_F(ZumdexTest, HelpUnknownSwitchesAndNoDisplayPrintTheUsageAndEnd) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* said;
  } cases[] = {
      {{"--help"}, 0, "usage: Zumdex [STATE]"},
      {{"/?"}, 0, "usage: Zumdex [STATE]"},
      {{"--verbose"}, 2, "Zumdex: unknown switch --verbose"},
      {{"-x", "R"}, 2, "Zumdex: unknown switch -x"},
      {{}, 2, "Zumdex: there is no display to show the mixer panel on"},
  };
  for (const auto& c : cases) {
    const auto run = vantor::testing::RunProgram(Program(), c.args, {{"VANTOR_GUI", "headless"}});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr(c.said));
    EXPECT_THAT(run.output, ::testing::HasSubstr("usage: Zumdex"));
  }
  // A state name that does not exist says so.
  const auto run = vantor::testing::RunProgram(Program(), {"NoSuchState"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, ::testing::HasSubstr("there is no mixer state named \"NoSuchState\""));
}

// On a display, without the library that shows windows beside the program: the program names that
// file and the loader's reason, and does not claim that there is no display.
TEST_F(ZumdexTest, OnADisplayWithoutTheWindowLibraryNamesItsFileAndWhy) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(Dir()) / "bin";
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator(vantor::testing::LibDir())) {
    const std::string name = e.path().filename().string();
    if (name == "Zumdex" || (name.starts_with("libvantor_") && name.ends_with(".so") && name != "libvantor_gui_qt.so"))
      fs::copy_file(e.path(), folder / name);
  }
  const auto run = vantor::testing::RunProgram((folder / "Zumdex").string(), {},
                                               {{"VANTOR_GUI", ""}, {"DISPLAY", ":97"}, {"VANTOR_LIBDIR", folder.string()}});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_THAT(run.output, ::testing::HasSubstr("Zumdex: cannot show the mixer panel: the window library " +
                                               (folder / "libvantor_gui_qt.so").string() + " cannot be loaded ("));
  EXPECT_THAT(run.output, ::testing::HasSubstr("No such file or directory"));
  EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("no display")));
}

}  // namespace
