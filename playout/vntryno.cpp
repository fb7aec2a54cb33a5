// vntryno: the playout program.
#include "playout/ui/program.h"

int main(int argc, char** argv) { return RunVntryno(argc, argv); }
