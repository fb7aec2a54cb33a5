// What a codec comparison bench takes on its command line beside Google
// Benchmark's own options, and the run that follows, the same in every such
// bench:
//   --no-compare      the Google Benchmark cases alone
//   --compare-only    the comparisons alone (scripts/bench runs them pinned to
//                     one processor)
//   --only NAME       the comparison of one input
//   --profile SIDE    one side's timed loop alone, run long, for a profiler to
//                     watch (where the bench offers it)
//   --frames N        N frames of each input instead of the bench's own count
//   --rounds N        N interleaved rounds instead of the bench's own count
//                     (with --frames, for a quick check that the comparison
//                     runs; its figures mean little)
//   --wrong-decoder   (where the bench checks that the decoders agree) our
//                     decoder's pictures are spoiled after the first frame, to
//                     show that the check voids the comparison
// A NAME or SIDE the bench does not have is refused, as is a count that is no
// positive number and any option neither the bench nor Google Benchmark
// takes: a mistyped option must not pass for a run that compared something.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vantor::bench {

// What a bench offers: the inputs it compares, in their order, and the timed
// loops --profile may name (none: the bench takes no --profile).
struct BenchMenu {
  const char* program;
  std::vector<std::string> inputs;
  std::vector<std::string> profileSides;
  bool checksDecoders = false;  // takes --wrong-decoder
};

struct BenchOptions {
  bool cases = true;    // the Google Benchmark cases
  bool compare = true;  // the comparisons
  std::string only;     // the one input compared; empty: every input
  std::string profile;  // the one timed loop run alone; empty: none
  int frames = 0;       // frames of each input; 0: the bench's own count
  int rounds = 0;       // interleaved rounds; 0: the bench's own count
  bool wrongDecoder = false;

  int FramesOr(int own) const { return frames > 0 ? frames : own; }
  int RoundsOr(int own) const { return rounds > 0 ? rounds : own; }
};

namespace detail {

inline std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

inline bool Offers(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

inline bool PositiveCount(const char* text, int& count) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > 1000000) return false;
  count = static_cast<int>(n);
  return true;
}

}  // namespace detail

// Takes the bench's own options out of argv (argc shrinks), leaving the rest
// in order for Google Benchmark. Nothing, said on standard error, when --only
// or --profile names what the bench does not have or a count is no number.
inline std::optional<BenchOptions> TakeBenchOptions(int& argc, char** argv, const BenchMenu& menu) {
  BenchOptions o;
  for (int i = 1; i < argc;) {
    const std::string word = argv[i];
    const bool hasValue = i + 1 < argc;
    int used = 1;
    if (word == "--no-compare") o.compare = false;
    else if (word == "--compare-only") o.cases = false;
    else if (word == "--only" && hasValue) o.only = argv[i + 1], used = 2;
    // Where the bench has no --profile or decoder check, they are left for Google Benchmark to refuse.
    else if (word == "--profile" && hasValue && !menu.profileSides.empty()) o.profile = argv[i + 1], o.cases = false, used = 2;
    else if (word == "--wrong-decoder" && menu.checksDecoders) o.wrongDecoder = true;
    else if ((word == "--frames" || word == "--rounds") && hasValue) {
      if (!detail::PositiveCount(argv[i + 1], word == "--frames" ? o.frames : o.rounds)) {
        std::fprintf(stderr, "%s: %s takes a positive number, not \"%s\"\n", menu.program, word.c_str(), argv[i + 1]);
        return std::nullopt;
      }
      used = 2;
    } else {
      ++i;
      continue;
    }
    for (int j = i; j + used < argc; ++j) argv[j] = argv[j + used];
    argc -= used;
    argv[argc] = nullptr;
  }
  if (!o.only.empty() && !detail::Offers(menu.inputs, o.only)) {
    std::fprintf(stderr, "%s: --only takes one of %s, not \"%s\"\n", menu.program, detail::Joined(menu.inputs).c_str(),
                 o.only.c_str());
    return std::nullopt;
  }
  if (!o.profile.empty() && !detail::Offers(menu.profileSides, o.profile)) {
    std::fprintf(stderr, "%s: --profile takes one of %s, not \"%s\"\n", menu.program,
                 detail::Joined(menu.profileSides).c_str(), o.profile.c_str());
    return std::nullopt;
  }
  return o;
}

// Google Benchmark's cases (when the options want them) with what argv has
// left; false, said on standard error, when it holds an option no one takes.
inline bool RunCases(int& argc, char** argv, const BenchOptions& o) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  if (o.cases) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

// Each input's comparison in the menu's order (--only's alone, when given);
// compare(name) is false when the comparison failed, which is said and makes
// the status 1. An input that cannot be made is the comparison's to skip,
// saying why, and is no failure.
template <typename Compare>
int CompareInputs(const BenchMenu& menu, const BenchOptions& o, Compare&& compare) {
  if (!o.compare) return 0;
  int status = 0;
  for (const std::string& name : menu.inputs) {
    if (!o.only.empty() && o.only != name) continue;
    if (!compare(name)) {
      std::fprintf(stderr, "%s: the %s comparison failed\n", menu.program, name.c_str());
      status = 1;
    }
  }
  return status;
}

// One side's timed loop, as the comparison times it, under the name --profile
// knows it by.
struct TimedLoop {
  const char* side;
  std::function<void()> run;
};

// --profile SIDE: that side's loop `rounds` times over; false when no loop
// has that name.
inline bool RunProfile(const std::string& side, int rounds, std::initializer_list<TimedLoop> loops) {
  for (const TimedLoop& loop : loops)
    if (side == loop.side) {
      for (int r = 0; r < rounds; ++r) loop.run();
      return true;
    }
  return false;
}

}  // namespace vantor::bench
