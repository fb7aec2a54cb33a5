// Zumdex: the sound mixer program. So far it registers and unregisters its
// local server and applies a state named on its command line; the panel and
// the serving of IVantorMixer calls are still to come.
#include <limits.h>
#include <unistd.h>

#include <string>

#include "mixer/app/registration.h"
#include "mixer/model/mixer_model.h"

namespace {

std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vantor::mixer;
  const std::string program = ProgramPath();
  std::string commandLine = program;
  for (int i = 1; i < argc; ++i) commandLine += std::string(" ") + argv[i];
  switch (ScanRegistrationSwitch(commandLine)) {
    case RegistrationSwitch::Register: return RegisterMixerServer(program) ? 0 : 1;
    case RegistrationSwitch::Unregister: return UnregisterMixerServer() ? 0 : 1;
    case RegistrationSwitch::None: break;
  }
  // The first argument that is no flag names a state: applied for the time
  // being, the settings before it kept as state -1, and the program ends.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' || argv[i][0] == '/') continue;
    CMixerModel model("Software\\Korvane\\" + BaseName(program));
    return model.StateFromCommandLine(argv[i], false) ? 0 : 1;
  }
  return 2;  // the panel is not built yet
}
