// The codec comparison benches' command line: their own options are taken
// out and Google Benchmark's left in order; an input or timed loop the bench
// does not have, a count that is no positive number, or an option no one
// takes, is refused rather than run as a comparison of nothing; the inputs
// are compared in order, a failed one said and counted without stopping the
// rest.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/common/bench_options.h"

namespace {

using vantor::bench::BenchMenu;
using vantor::bench::BenchOptions;

// The menu is the vocabulary the parser checks against: the bench's name, which opens its error
// messages, then its inputs and its profile loops. The order of the inputs matters, because both
// the refusal text and the comparison run expect them as listed here.
const BenchMenu kMenu{"some_bench", {"pattern", "testsrc", "mandelbrot"}, {"ours-encode", "peer-encode"}};
// With an empty loop list, --profile is no option of this bench, so the table expects the option
// and its value to be left for Google Benchmark.
const BenchMenu kNoProfile{"plain_bench", {"pattern", "testsrc"}, {}};
const BenchMenu kChecksDecoders{"decoding_bench", {"pattern"}, {}, /*checksDecoders=*/true};

// A command line as main() gets it.
struct CommandLine {
  // The program name goes in before any pointer is taken, since inserting moves the strings and
  // would leave earlier pointers dangling. The parameter hides the member of the same name, hence
  // this->.
  explicit CommandLine(std::vector<std::string> words) : words(std::move(words)) {
    this->words.insert(this->words.begin(), "bench");
    for (auto& w : this->words) argv.push_back(w.data());
    argc = static_cast<int>(argv.size());
    // Pushed after argc is counted, so argv[argc] is null, as main() guarantees, without the null
    // being counted as an argument.
    argv.push_back(nullptr);
  }
  // Skips the program name and stops at the current argc, so it shows what remains once
  // TakeBenchOptions has lowered argc and moved the kept words forward.
  std::vector<std::string> Left() const { return {argv.begin() + 1, argv.begin() + argc}; }
  std::vector<std::string> words;
  std::vector<char*> argv;
  int argc;
};

// One row of the table: the words given, then the options and leftovers expected. The last three
// members have defaults, so rows that don't use --frames, --rounds or --wrong-decoder can end at
// `left`.
struct Case {
  const char* what;
  const BenchMenu* menu;
  std::vector<std::string> words;
  bool cases, compare;
  std::string only, profile;
  std::vector<std::string> left;  // for Google Benchmark
  int frames = 0, rounds = 0;
  bool wrongDecoder = false;
};

TEST(BenchOptions, TakesItsOwnAndLeavesGoogleBenchmarksInOrder) {
  const std::vector<Case> table = {
      {"nothing", &kMenu, {}, true, true, "", "", {}},
      {"no comparison", &kMenu, {"--no-compare"}, true, false, "", "", {}},
      {"comparison alone, of one input",
       &kMenu,
       {"--compare-only", "--only", "testsrc"},
       false,
       true,
       "testsrc",
       "",
       {}},
      {"mixed with Google Benchmark's",
       &kMenu,
       {"--benchmark_filter=Encode", "--only", "pattern", "--benchmark_min_time=0.01", "--no-compare"},
       true,
       false,
       "pattern",
       "",
       {"--benchmark_filter=Encode", "--benchmark_min_time=0.01"}},
      {"a profile runs no cases", &kMenu, {"--profile", "peer-encode"}, false, true, "", "peer-encode", {}},
      {"--only without its name is not ours", &kMenu, {"--compare-only", "--only"}, false, true, "", "", {"--only"}},
      {"--profile where the bench has none", &kNoProfile, {"--profile", "x"}, true, true, "", "", {"--profile", "x"}},
      {"a quick check of a wrong decoder",
       &kChecksDecoders,
       {"--frames", "2", "--benchmark_filter=x", "--rounds", "1", "--wrong-decoder"},
       true,
       true,
       "",
       "",
       {"--benchmark_filter=x"},
       2,
       1,
       true},
      {"--wrong-decoder where the bench checks no decoder",
       &kNoProfile,
       {"--wrong-decoder"},
       true,
       true,
       "",
       "",
       {"--wrong-decoder"}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    CommandLine line(c.words);
    const std::optional<BenchOptions> o = vantor::bench::TakeBenchOptions(line.argc, line.argv.data(), *c.menu);
    // An assertion rather than an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->cases, c.cases);
    EXPECT_EQ(o->compare, c.compare);
    EXPECT_EQ(o->only, c.only);
    EXPECT_EQ(o->profile, c.profile);
    EXPECT_EQ(o->frames, c.frames);
    EXPECT_EQ(o->rounds, c.rounds);
    EXPECT_EQ(o->wrongDecoder, c.wrongDecoder);
    EXPECT_EQ(line.Left(), c.left);
    // Taking words out must also move the terminating null: two words taken from three arguments
    // after the program name leave argc at 2 and the null at argv[2].
    EXPECT_EQ(line.argv[line.argc], nullptr);
  }
}

TEST(BenchOptions, RefusesAnInputOrLoopTheBenchDoesNotHave) {
  struct Refused {
    std::vector<std::string> words;
    const char* says;
  };
  // "0" parses but is not positive, while "3x" begins with a valid number, so the whole word has
  // to be checked.
  const std::vector<Refused> refused = {
      {{"--only", "fractal"}, "some_bench: --only takes one of pattern, testsrc, mandelbrot, not \"fractal\""},
      {{"--profile", "ours-decode"}, "some_bench: --profile takes one of ours-encode, peer-encode, not \"ours-decode\""},
      {{"--frames", "0"}, "some_bench: --frames takes a positive number, not \"0\""},
      {{"--rounds", "3x"}, "some_bench: --rounds takes a positive number, not \"3x\""},
  };
  for (const Refused& r : refused) {
    CommandLine line(r.words);
    testing::internal::CaptureStderr();
    const auto o = vantor::bench::TakeBenchOptions(line.argc, line.argv.data(), kMenu);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(o.has_value()) << r.words[0];
    // A substring search, so the message may have other text around it.
    EXPECT_NE(said.find(r.says), std::string::npos) << said;
  }
}

TEST(BenchOptions, RefusesAnOptionNoOneTakes) {
  CommandLine line({"--compare-onyl"});
  const auto o = vantor::bench::TakeBenchOptions(line.argc, line.argv.data(), kMenu);
  // The misspelt option gets through the first stage, which can't tell it from one of Google
  // Benchmark's; only RunCases refuses it. Capture therefore starts after this point.
  ASSERT_TRUE(o.has_value());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vantor::bench::RunCases(line.argc, line.argv.data(), *o));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("--compare-onyl"), std::string::npos);
}

TEST(BenchOptions, ComparesEachInputInOrderAndCountsAFailure) {
  // Runs the comparisons with a callback that fails for testsrc alone. Names are appended to
  // `compared`, so callers clear it between runs, while `said` is overwritten each time.
  auto run = [](const BenchOptions& o, std::vector<std::string>& compared, std::string& said) {
    testing::internal::CaptureStderr();
    const int status = vantor::bench::CompareInputs(kMenu, o, [&](const std::string& name) {
      compared.push_back(name);
      return name != "testsrc";
    });
    said = testing::internal::GetCapturedStderr();
    return status;
  };
  std::vector<std::string> compared;
  std::string said;
  // Default options compare all three inputs: mandelbrot still runs after testsrc fails, yet the
  // status is 1.
  EXPECT_EQ(run(BenchOptions{}, compared, said), 1);
  EXPECT_EQ(compared, (std::vector<std::string>{"pattern", "testsrc", "mandelbrot"}));
  EXPECT_EQ(said, "some_bench: the testsrc comparison failed\n");

  compared.clear();
  EXPECT_EQ(run(BenchOptions{true, true, "mandelbrot", ""}, compared, said), 0);
  EXPECT_EQ(compared, std::vector<std::string>{"mandelbrot"});

  compared.clear();
  // With comparison switched off the callback is never called, and that counts as success.
  EXPECT_EQ(run(BenchOptions{true, false, "", ""}, compared, said), 0);
  EXPECT_TRUE(compared.empty());
}

TEST(BenchOptions, AProfileRunsTheNamedLoopAlone) {
  int ours = 0, peer = 0;
  const auto profile = [&](const std::string& side) {
    // Each loop only counts its calls, so the count of 7 must show up in the named one and nowhere
    // else.
    return vantor::bench::RunProfile(side, 7, {{"ours-encode", [&] { ++ours; }}, {"peer-encode", [&] { ++peer; }}});
  };
  EXPECT_TRUE(profile("peer-encode"));
  EXPECT_EQ(ours, 0);
  EXPECT_EQ(peer, 7);
  EXPECT_FALSE(profile("peer-decode"));
  // The total is still 7, so the refused name ran neither loop.
  EXPECT_EQ(ours + peer, 7);
}

}  // namespace
