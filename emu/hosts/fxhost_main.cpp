// vantor-fxhost: the emulated editor on the command line. It renders an effect
// plug-in over two 32-bit BMP or Targa pictures with a stored mode, or prints
// the plug-in's name and description.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emu/hosts/effect_host.h"
#include "emu/hosts/host_library.h"
#include "platform/gui/dialog.h"
#include "platform/gui/window.h"
#include "platform/win/module.h"

namespace {

// The stream decides the exit code: help asked for goes to stdout and gives 0, a wrong command
// line goes to stderr and gives 2.
int Usage(std::FILE* to = stderr) {
  std::fprintf(to,
               "usage: vantor-fxhost [--plugin FILE] A B MODE OUT   render A and B with MODE into OUT (.bmp or .tga)\n"
               "       vantor-fxhost [--plugin FILE] --info         print the plug-in's name and description\n"
               "The plug-in defaults to Fx-tessa beside this program (or in VANTOR_LIBDIR).\n");
  return to == stderr ? 2 : 0;
}

// The whole text must be a number: "12x" leaves end at the x and is refused, as is 70000, which
// does not fit 16 bits. Empty text needs its own test, since strtol would answer 0 with end at the
// terminator.
bool ParseMode(const std::string& text, SHORT& mode) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < -32768 || v > 32767) return false;
  mode = static_cast<SHORT>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath;
  std::vector<std::string> args;
  bool info = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // As the last argument, --plugin has no value to take and falls through to the option error
    // below.
    if (a == "--plugin" && i + 1 < argc)
      pluginPath = argv[++i];
    else if (a == "--info")
      info = true;
    else if (a == "--help" || a == "-h")
      return Usage(stdout);
    else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "vantor-fxhost: unknown option or missing value: %s\n", a.c_str());
      return Usage();
    } else
      args.push_back(a);
  }
  // --info takes no further arguments; a render takes exactly A, B, MODE and OUT.
  if (info ? !args.empty() : args.size() != 4) return Usage();
  if (pluginPath.empty()) pluginPath = vantor::win::FindModuleFile("Fx-tessa.dll");
  if (pluginPath.empty()) {
    std::fprintf(stderr, "vantor-fxhost: no plug-in Fx-tessa found\n");
    return 1;
  }

  // The editor's main window, which plug-ins place their dialogs on.
  HWND mainWindow = CreateWindowExA(0, "STATIC", "vantor-fxhost", WS_POPUP | WS_CAPTION, 0, 0, 800, 600, nullptr,
                                    nullptr, nullptr, nullptr);
  // Set before the plug-in is loaded, so that the main window service already answers with this
  // window when plug-in code first runs.
  vantor::emu::SetHostMainWindow(mainWindow);
  std::string error;
  auto plugin = vantor::emu::EffectPlugin::Open(pluginPath, error);
  if (!plugin) {
    std::fprintf(stderr, "vantor-fxhost: %s\n", error.c_str());
    return 1;
  }
  // Only the resources are printed, but Open has also loaded the library and found its entry, so a
  // plug-in that fails there gives no information either.
  if (info) {
    std::printf("%s\n%s\n", plugin->resources().Text(1000).c_str(), plugin->resources().Text(1001).c_str());
    return 0;
  }

  SHORT mode = 0;
  if (!ParseMode(args[2], mode)) {
    std::fprintf(stderr, "vantor-fxhost: the mode must be a 16-bit number, not \"%s\"\n", args[2].c_str());
    return 2;
  }
  vantor::emu::Picture a, b, out;
  // Stops at the first picture that cannot be read, so the error printed is about that one.
  if (!vantor::emu::ReadPicture(args[0], a, error) || !vantor::emu::ReadPicture(args[1], b, error)) {
    std::fprintf(stderr, "vantor-fxhost: %s\n", error.c_str());
    return 1;
  }
  // Declared after the plug-in and the pictures, so it is destroyed before them, while the pixels
  // its records point at still exist.
  vantor::emu::EffectInstance effect;
  effect.SetSettings(sizeof(SHORT), mode);
  const short result = effect.Render(*plugin, a, b, out);
  // Any result but 0 counts as a refusal. OUT has not been touched yet, so a file already there
  // stays as it was.
  if (result != 0) {
    std::fprintf(stderr, "vantor-fxhost: the effect refused the pictures (result %d): A is %dx%d, B is %dx%d\n", result,
                 a.width, a.height, b.width, b.height);
    return 1;
  }
  if (!vantor::emu::WritePicture(args[3], out, error)) {
    std::fprintf(stderr, "vantor-fxhost: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: mode %d, %d x %d pixels written to %s\n", plugin->resources().Text(1000).c_str(), mode, out.width,
              out.height, args[3].c_str());
  return 0;
}
