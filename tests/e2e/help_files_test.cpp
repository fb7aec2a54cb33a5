// The help of the programs with Help buttons (the mixer and the operator's
// program): each has a page of its own beside it, in a format the desktop
// opens, describing its windows, and the help file the program asks for
// ("NAME.hlp", as written for Windows) opens that page in the desktop's viewer.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "vantor/testing/files.h"
#include "platform/gui/help.h"
#include "platform/win/sync.h"

namespace {

using vantor::testing::ReadText;

class HelpFiles : public e2e::FreshRoot {};

TEST_F(HelpFiles, EachProgramWithHelpButtonsOpensAPageOfItsOwn) {
  // A viewer that writes down what it was asked to open.
  const std::string viewer = Root() + "/viewer.sh", opened = Root() + "/opened";
  std::ofstream(viewer) << "#!/bin/sh\necho \"$1\" > \"" << opened << ".tmp\" && mv \"" << opened << ".tmp\" \""
                        << opened << "\"\n";
  chmod(viewer.c_str(), 0755);
  setenv("VANTOR_HELP_VIEWER", viewer.c_str(), 1);
  const struct {
    const char* program;
    std::vector<const char*> windows;  // what the page describes
  } programs[] = {
      {"Zumdex", {"Devices", "Save State", "Settings", "About"}},
      {"vntryno", {"START", "Settings", "Log book", "Application centre", "file pane"}},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    const std::string page = e2e::BinDir() + "/" + p.program + ".html";
    const std::string text = ReadText(page);
    ASSERT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u) << page;
    for (const char* w : p.windows) EXPECT_NE(text.find(w), std::string::npos) << w;
    std::remove(opened.c_str());
    ASSERT_TRUE(WinHelpA(nullptr, (e2e::BinDir() + "/" + p.program + ".hlp").c_str(), HELP_CONTEXT, 1));
    std::string shown;
    for (int i = 0; i < 6000 && shown.empty(); ++i) {  // the bound only ends a hang
      shown = ReadText(opened);
      if (shown.empty()) Sleep(10);
    }
    EXPECT_EQ(shown, page + "\n");
  }
  unsetenv("VANTOR_HELP_VIEWER");
}

}  // namespace
