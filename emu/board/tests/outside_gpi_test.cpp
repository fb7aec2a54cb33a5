// GPI inputs driven from another program: VNTCON /GPI pulses, holds and
// releases an input line of the board this process has open, refuses bad
// arguments and output lines, and says so when no program has the board open
// (another machine's root, or the board closed again).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "emu/board/tests/board_fixture.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace vantor::emu::testing {
namespace {

class OutsideGpi : public BoardFixture {
 protected:
  vantor::testing::RunResult Vntcon(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env = {}) {
    return vantor::testing::RunProgram(vantor::testing::LibDir() + "/VNTCON", args, env);
  }
  // Level and event count of a line, as the program reads them.
  std::pair<LONG, LONG> Line(int line) {
    LONG input = -1, mode = -1, level = -1, events = -1;
    EXPECT_TRUE(Send({VXD_GPI, 4, V(line), A(&input), A(&mode), A(&level), A(&events)}));
    return {level, events};
  }
};

TEST_F(OutsideGpi, VntconPulsesHoldsAndReleasesAnInputLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    int line;  // board line looked at afterwards
    LONG level, newEvents;
  };
  const Case cases[] = {
      {{"/GPI", "1"}, 0, 0, 0, 1},         // a pulse: one rising edge, back low
      {{"/gpi", "3", "ON"}, 0, 2, 1, 1},   // held high
      {{"/GPI", "3", "on"}, 0, 2, 1, 0},   // already high: no new edge
      {{"/GPI", "3", "OFF"}, 0, 2, 0, 0},  // released
      {{"/GPI", "16"}, 0, 15, 0, 1},
      {{"/GPI", "0"}, 2, 0, 0, 0},
      {{"/GPI", "17"}, 2, 0, 0, 0},
      {{"/GPI", "1x"}, 2, 0, 0, 0},
      {{"/GPI", "1", "UP"}, 2, 0, 0, 0},
      {{"/GPI"}, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    const LONG before = Line(c.line).second;
    const auto r = Vntcon(c.args);
    EXPECT_EQ(r.exitCode, c.code) << name << r.output;
    if (c.code == 2) {
      EXPECT_NE(r.output.find("usage: VNTCON /GPI line [ON|OFF]"), std::string::npos) << r.output;
    }
    const auto [level, events] = Line(c.line);
    EXPECT_EQ(level, c.level) << name;
    EXPECT_EQ(events - before, c.newEvents) << name;
  }
}

TEST_F(OutsideGpi, OutputLinesAndMachinesWithoutAnOpenBoardRefuse) {
  ASSERT_TRUE(Send({VXD_GPI, 5, V(4), V(0), V(0)}));  // line 5 is an output
  auto r = Vntcon({"/GPI", "5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("GPI line 5"), std::string::npos) << r.output;
  EXPECT_EQ(Line(4).second, 0);

  // Another machine root: no board of this machine is open there.
  const std::string root = File("other-machine");
  std::filesystem::create_directories(root);
  r = Vntcon({"/GPI", "1"}, {{"VANTOR_ROOT", root}});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(Line(0).second, 0);

  // The program closed its board: nothing takes the pulse any more.
  board().CloseDevice(device_);
  r = Vntcon({"/GPI", "1"});
  device_ = board().OpenDevice();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(Line(0).second, 0);
}

}  // namespace
}  // namespace vantor::emu::testing
