// vantor-demo [--frames N] [--quality Q] [--out FILE]
//
// The system's main job for now: the board, the KVIF codec, the AVI writer
// and the framework's settings store, each used as an outside client uses it,
// one step after the other. Exits 0 when every step that should work did,
// 1 when one failed, 2 on a bad command line.
#include <csignal>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/win/file.h"
#include "tools/demo/demo.h"
#include "tools/demo/test_pattern.h"

namespace vantor::demo {

namespace {

bool ParseInt(const std::string& text, int low, int high, int& value) {
  int v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end || v < low || v > high) return false;
  value = v;
  return true;
}

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: vantor-demo [--frames N] [--quality Q] [--out FILE]\n"
               "  --frames N   frames of 720x576 colour bars to compress (1-%d, default 50)\n"
               "  --quality Q  codec quality (0-%d, default 8000)\n"
               "  --out FILE   the AVI file to write (default $VANTOR_ROOT/demo.avi)\n",
               kMaxFrames, kMaxQuality);
}

void Line(const char* prefix, const char* format, va_list args) {
  std::fputs(prefix, stdout);
  std::vfprintf(stdout, format, args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, bool& help, std::string& error) {
  help = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool hasValue = false;
    if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "--help" || name == "-h") {
      help = true;
      return true;
    }
    if (name != "--frames" && name != "--quality" && name != "--out") {
      error = "unknown option " + args[i];
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (name == "--frames" && !ParseInt(value, 1, kMaxFrames, options.frames)) {
      error = "--frames takes a number from 1 to " + std::to_string(kMaxFrames) + ", not \"" + value + "\"";
      return false;
    }
    if (name == "--quality" && !ParseInt(value, 0, kMaxQuality, options.quality)) {
      error = "--quality takes a number from 0 to " + std::to_string(kMaxQuality) + ", not \"" + value + "\"";
      return false;
    }
    if (name == "--out") {
      if (value.empty()) {
        error = "--out needs a file name";
        return false;
      }
      options.out = value;
    }
  }
  return true;
}

void StepHeader(int number, const char* title) {
  std::printf("[%d/4] %s\n", number, title);
  std::fflush(stdout);
}

void Detail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Line("      ", format, args);
  va_end(args);
}

void Failure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Line("      FAILED: ", format, args);
  va_end(args);
}

}  // namespace vantor::demo

int main(int argc, char** argv) {
  using namespace vantor::demo;
  // Out of room (a file-size limit too) is a failed write that is reported, not the end.
  vantor::win::KeepRunningPastFileSizeLimit();
  Options options;
  bool help = false;
  std::string error;
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, help, error)) {
    std::fprintf(stderr, "vantor-demo: %s\n", error.c_str());
    Usage(stderr);
    return 2;
  }
  if (help) {
    Usage(stdout);
    return 0;
  }

  // Output cut short (a pager quits) must not kill the run half way: the
  // temporary files would stay behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("Vantor demo: %d frames of %dx%d colour bars at quality %d\n", options.frames, kWidth, kHeight,
              options.quality);
  CoInitialize(nullptr);
  RunBoardStep();
  RunResults results;
  RunCodecAndAviSteps(options, results);
  const bool settingsOk = RunSettingsStep(options, results);
  CoUninitialize();

  const bool ok = results.codecOk && results.aviOk && settingsOk;
  std::printf("%s\n", ok ? "Demo finished: every step worked." : "Demo finished with failures (see FAILED above).");
  return ok ? 0 : 1;
}
