// On a display (our own Xvfb): asking the screen's size, from any thread, and
// making a dialog that is not shown leave the window library and Qt out of
// the process, and still give the screen, the one Qt gives once a window is
// shown. The probe runs as its own program, so that the X server can end
// before the test does without taking a Qt application with it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/x_server.h"

namespace {

// "name values" lines of the probe's output.
std::map<std::string, std::string> Lines(const std::string& output) {
  std::map<std::string, std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // Names are words up to the first figure or "host=".
    std::size_t at = 0;
    while (at < line.size() && !(std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == '-') &&
           line.compare(at, 5, "host=") != 0)
      ++at;
    if (at == 0 || at >= line.size()) continue;
    lines[line.substr(0, at - 1)] = line.substr(at);
  }
  return lines;
}

TEST(ScreenOnADisplay, SizeQueriesAndAHiddenDialogLoadNoWindowLibraryAndGiveTheScreenQtGives) {
  if (!vantor::testing::XServer::Available()) GTEST_SKIP() << "no Xvfb, openbox or xprop here";
  vantor::testing::XServer x(1280, 1024);
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  const auto run = vantor::testing::RunProgram(vantor::testing::LibDir() + "/gui_screen_probe", {},
                                               {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}, {"VANTOR_GUI", ""}});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  auto lines = Lines(run.output);
  for (const char* when : {"first", "thread", "after"}) {
    SCOPED_TRACE(when);
    const std::string w = when;
    EXPECT_EQ(lines[w + " metrics"], "1280 1024") << run.output;
    EXPECT_EQ(lines[w + " desktop"], "0 0 1280 1024");
    EXPECT_EQ(lines[w + " client"], "0 0 1280 1024");
  }
  // Before the window manager's panels are known, the work area is the screen; openbox keeps none.
  EXPECT_EQ(lines["first work"], "0 0 1280 1024");
  EXPECT_EQ(lines["after work"], "0 0 1280 1024");
  EXPECT_EQ(lines["queried"], "host=headless library=0 qt=0") << "a size query loaded the window library";
  EXPECT_EQ(lines["hidden"], "host=headless library=0 qt=0") << "a hidden dialog loaded the window library";
  // The hidden dialog (120 x 60 dialog units, 180 x 97 pixels in the stand-in font) is centred on the screen.
  EXPECT_EQ(lines["hidden dialog"], "550 463 730 560") << run.output;
  // Shown, it is the window library's, loaded then, on the thread that shows it.
  EXPECT_EQ(lines["shown"], "1");
  EXPECT_EQ(lines["visible"], "host=qt library=1 qt=1");
}

}  // namespace
