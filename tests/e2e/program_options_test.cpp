// Every program of build/bin as a user first meets it: --help prints the usage
// and ends with 0, an option it does not know is refused with the usage and
// exit code 2, and none runs on silently (a program whose window is its work
// says when there is no display; the registration tool says when a folder
// holds nothing to register).
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// Run as a shell runs it, with a time limit: a program that ignores what it
// is given and runs on ends as 124 instead of hanging the test.
e2e::RunResult Start(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> all = {"60", e2e::BinDir() + "/" + program};
  all.insert(all.end(), args.begin(), args.end());
  return e2e::RunProgram("/usr/bin/timeout", all, env);
}

// No display of any kind, and no request to run unseen.
const std::map<std::string, std::string> kNoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"VANTOR_GUI", ""}};

class ProgramOptions : public e2e::FreshRoot {};

TEST_F(ProgramOptions, EveryProgramAnswersHelpAndRefusesAnUnknownOption) {
  const struct {
    const char* program;
    const char* usage;  // how its usage begins
  } programs[] = {
      {"vntryno", "usage: vntryno"},
      {"vntryno-headless", "usage: vntryno-headless"},
      {"vantor-register", "usage: vantor-register"},
      {"vantor-demo", "usage: vantor-demo"},
      {"vantor-capture", "usage: vantor-capture"},
      {"vantor-fxhost", "usage: vantor-fxhost"},
      {"formdemo", "usage: formdemo"},
      {"Zumdex", "usage: Zumdex"},
      {"VNTCON", "usage: VNTCON"},
      {"VntRoll", "usage: VntRoll"},
  };
  const std::map<std::string, std::string> env = {{"VANTOR_ROOT", Root()}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    ASSERT_TRUE(std::filesystem::exists(e2e::BinDir() + "/" + p.program));
    const auto help = Start(p.program, {"--help"}, env);
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_EQ(help.output.rfind(p.usage, 0), 0u) << help.output;
    const auto bogus = Start(p.program, {"--bogus"}, env);
    EXPECT_EQ(bogus.exitCode, 2) << bogus.output;
    EXPECT_NE(bogus.output.find("--bogus"), std::string::npos) << "names what it refuses: " << bogus.output;
    EXPECT_NE(bogus.output.find(p.usage), std::string::npos) << bogus.output;
  }
}

TEST_F(ProgramOptions, NoneRunsOnSilently) {
  // The operator's program and the form demo need a person's screen.
  for (const char* program : {"vntryno", "formdemo"}) {
    const auto r = Start(program, {}, kNoDisplay);
    EXPECT_EQ(r.exitCode, 1) << program << ": " << r.output;
    EXPECT_NE(r.output.find("there is no display"), std::string::npos) << program << ": " << r.output;
  }
  // A folder with nothing to register.
  const std::string empty = Root() + "/empty";
  std::filesystem::create_directories(empty);
  const auto r = Start("vantor-register", {"--root", Root(), empty});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(empty + " holds no library to register"), std::string::npos) << r.output;
  // A value that is not a number is refused, not read as 0.
  const auto roll = Start("VntRoll", {"--seconds", "soon"});
  EXPECT_EQ(roll.exitCode, 2) << roll.output;
  EXPECT_NE(roll.output.find("bad value for --seconds: soon"), std::string::npos) << roll.output;
}

}  // namespace
