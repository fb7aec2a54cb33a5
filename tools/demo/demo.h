// vantor-demo: shows end to end what the system can do so far, using its
// deliverables exactly as an outside client does (by name, through the
// platform: LoadLibraryA, the codec host, CoCreateInstance).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::demo {

struct Options {
  int frames = 50;
  int quality = 8000;  // 0..10000, the codec's default
  std::string out;     // empty: <machine root>/demo.avi
};

inline constexpr int kMaxFrames = 100000;
inline constexpr int kMaxQuality = 10000;

// Parses the command line; false with a message in `error` on bad input.
// `help` is set for --help.
bool ParseOptions(const std::vector<std::string>& args, Options& options, bool& help, std::string& error);

// Printing: each step starts with a header line, then indented detail lines.
void StepHeader(int number, const char* title);
void Detail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Step 1. Never fails the demo: without a board the demo goes on without it.
void RunBoardStep();

// What the codec and AVI steps found, for the settings step to keep.
struct RunResults {
  bool codecOk = false;
  bool aviOk = false;
  double psnr = -1.0;      // frame 0 over its RGB bytes
  double lumaPsnr = -1.0;  // frame 0 over its luma
  std::uint64_t compressedBytes = 0;
  std::uint64_t fileSize = 0;
  int segments = 0;
  std::string outPath;
};

// Steps 2 and 3: compresses the frames through the codec host and writes them
// with the tone through the AVI writer, then reports each step.
void RunCodecAndAviSteps(const Options& options, RunResults& results);

// Step 4: stores the run's settings through the framework's settings tree and
// registry store and reads them back; false when they did not arrive.
bool RunSettingsStep(const Options& options, const RunResults& results);

}  // namespace vantor::demo
