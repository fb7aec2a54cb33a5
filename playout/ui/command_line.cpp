// vntryno takes no arguments: it starts empty and its lists are opened in its
// window. What it is given is answered at once rather than ignored, and with
// no screen to show its window it says so instead of running unseen.
#include <cstdio>
#include <cstring>

#include "framework/gui/application.h"
#include "playout/ui/program.h"

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: vntryno\n"
               "The operator's playout program; it takes no arguments (lists are opened in its window).\n"
               "Environment: VANTOR_ROOT (the emulated machine), VANTOR_BOARD_OUTPUT=FILE.y4m (records the\n"
               "board's output), VANTOR_GUI=headless (runs without showing a window).\n");
}

}  // namespace

int VntrynoCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    std::fprintf(stderr, "vntryno: unknown option or argument: %s\n", argv[i]);
    Usage(stderr);
    return 2;
  }
  if (aApplication::NoDisplayToShow()) {
    std::fprintf(stderr, "vntryno: there is no display to show the program on (set DISPLAY, or VANTOR_GUI=headless "
                         "to run it unseen)\n");
    return 1;
  }
  return -1;
}
