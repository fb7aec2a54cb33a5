// vntryno: the playout program.
#include "playout/ui/program.h"

int main(int argc, char** argv) {
  if (const int code = VntrynoCommandLine(argc, argv); code >= 0) return code;
  return RunVntryno(argc, argv);
}
