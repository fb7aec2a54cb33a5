// vntryno: the playout program.
#include <cstdio>
#include <cstdlib>

#include "emu/titleserver/title_server.h"
#include "playout/ui/program.h"

int main(int argc, char** argv) {
  if (const int code = VntrynoCommandLine(argc, argv); code >= 0) return code;
  const int code = WinMain(argc, argv);
  // A title load its title server let go at the end may still run: the
  // program ends without waiting for it, and without the static destructors
  // it may still use (the windows, log book and settings are closed by now).
  if (vantor::titleserver::TitleServer::LoadsLetGo() > 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
