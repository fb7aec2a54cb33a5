// The live inputs a list's "video1" and "video2" items put on air in the
// headless play-out: the inputs the operator's settings ("Input1",
// "Input2") name, as in the operator's program, with a notice saying what is
// on air when an item names an input the settings leave off or name on a
// board input the board does not have (such a setting is said as the
// settings are read). Read off the recording's caption.
#include <string>
#include <vector>

#include "platform/win/registry/registry.h"
#include "tests/e2e/headless_runs.h"
#include "vantor/testing/live_caption.h"
#include "vantor/testing/y4m.h"

namespace {

constexpr int kW = 720, kH = 576;

void SetProgramSetting(const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velmora\\Vantor\\VntRyno\\Settings", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

struct InputCase {
  const char* name;
  const char* input1;  // the stored setting, or nullptr for the program's default
  const char* input2;
  int video1, video2;                // the input each item shows
  std::vector<std::string> notices;  // what the run must say, item by item
  const char* setting = nullptr;     // what the log book says of the settings as they are read
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class LiveInputs : public e2e::HeadlessRuns, public ::testing::WithParamInterface<InputCase> {};

TEST_P(LiveInputs, EachItemShowsTheInputTheSettingsNameOrSaysWhichItShowsInstead) {
  const InputCase& c = GetParam();
  if (c.input1) SetProgramSetting("Input1", c.input1);
  if (c.input2) SetProgramSetting("Input2", c.input2);
  const std::string dir = Root() + "/run";
  std::filesystem::create_directories(dir);
  const std::string list = dir + "/inputs.ryn";
  ASSERT_TRUE(vantor::testing::WriteText(list, "video1 0:00:01.00 \r\nvideo2 0:00:01.00 \r\n"));
  const auto run = e2e::RunProgram(e2e::BinDir() + "/vntryno-headless", {"--out", dir + "/out.y4m", "--log", dir, list},
                                   {{"VANTOR_ROOT", Root()}});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const std::string& notice : c.notices)
    EXPECT_NE(run.output.find("NOTICE [Error] " + notice + "\n"), std::string::npos) << notice << "\n" << run.output;
  EXPECT_NE(run.output.find(" " + std::to_string(c.notices.size()) + " notices"), std::string::npos) << run.output;
  if (c.setting) {
    EXPECT_NE(run.output.find(c.setting), std::string::npos) << run.output;
    EXPECT_LT(run.output.find(c.setting), run.output.find("Program started")) << "said as the settings are read";
  } else {
    EXPECT_EQ(run.output.find("The setting"), std::string::npos) << run.output;
  }
  const auto frames = vantor::testing::ReadY4m(dir + "/out.y4m", kW, kH);
  const int first = TakeFrame(dir, "video1"), second = TakeFrame(dir, "video2");
  ASSERT_GE(first, 0);
  ASSERT_GT(second, first);
  ASSERT_GT(static_cast<int>(frames.size()), second + 5);
  EXPECT_EQ(vantor::testing::LiveInputShown(frames[static_cast<std::size_t>(first + 5)], kW), c.video1);
  EXPECT_EQ(vantor::testing::LiveInputShown(frames[static_cast<std::size_t>(second + 5)], kW), c.video2);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LiveInputs,
    ::testing::Values(
        // Input 1 on the board's first input, input 2 off: "video2" falls back on input 1.
        InputCase{"Defaults", nullptr, nullptr, 1, 1,
                  {"Video input 2 is not enabled in the settings: video input 1 is shown instead"}},
        InputCase{"SecondOnSVideo", nullptr, "1 1 1", 1, 2, {}},
        InputCase{"FirstOnVhsSecondOnSVideo", "1 2 0", "1 1 1", 3, 2, {}},
        InputCase{"FirstOff", "0 0 0", "1 1 1", 2, 2,
                  {"Video input 1 is not enabled in the settings: video input 2 is shown instead"}},
        // Both off: no input is chosen, and the board goes on showing the input it has.
        InputCase{"BothOff", "0 0 0", "0 1 1", 1, 1,
                  {"Video input 1 is not enabled in the settings: neither is video input 2, so no input is chosen "
                   "and the board shows its input as it stands: YUV 1 (board input type 0)",
                   "Video input 2 is not enabled in the settings: neither is video input 1, so no input is chosen "
                   "and the board shows its input as it stands: YUV 1 (board input type 0)"}},
        // A board input type the board does not have: said as the settings are read, and each
        // item that takes it says what the board shows instead.
        InputCase{"FirstOnATypeTheBoardLacks", "1 7 0", nullptr, 1, 1,
                  {"Video input 1 is set to board input type 7, which the board does not have: it shows YUV 1 "
                   "(board input type 0)",
                   "Video input 2 is not enabled in the settings: video input 1 is shown instead; it is set to "
                   "board input type 7, which the board does not have: it shows YUV 1 (board input type 0)"},
                  "The setting \"Input1\" is \"1 7 0\": the board has no input of type 7 (it has 0 YUV 1, 1 "
                  "S-VIDEO 2, 2 VHS 3)"}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

}  // namespace
