// A small program for the process tests: takes the single-instance guard and
// then runs until killed, until its input closes, or for FW_PROBE_SECONDS.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/app_services.h"
#include "framework/only_one.h"

namespace {
int PrintBox(void*, aStrd text, aStrd caption, aStrd, aStrd) {
  std::printf("BOX[%s]:%s\n", caption.Str().c_str(), text.Str().c_str());
  std::fflush(stdout);
  return 1;
}
bool Reach(void*, aStrd className) {
  std::printf("REACHED:%s\n", className.Str().c_str());
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  SetMessageBoxPresenter(PrintBox, nullptr);
  if (std::getenv("FW_PROBE_REACHABLE")) SetInstanceActivator(Reach, nullptr);
  if (argc < 2 || std::string(argv[1]) != "--no-guard") TOnlyOne guard("TRynMainForm", true);
  std::printf("first\n");
  std::fflush(stdout);
  if (const char* s = std::getenv("FW_PROBE_SECONDS")) {
    sleep(static_cast<unsigned>(std::atoi(s)));
    return 0;
  }
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
