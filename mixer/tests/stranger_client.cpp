// A client program that takes the mixer object, asks whether the mixer is
// ready, and is killed while it holds the object.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "mixer/tests/stranger_interface.h"

int main() {
  stranger::IVantorMixer* mixer = stranger::CreateMixer();
  if (!mixer) return 1;
  std::printf("ready %ld\n", static_cast<long>(mixer->IsMixerReady()));
  std::fflush(stdout);
  ::kill(::getpid(), SIGKILL);
  return 0;
}
