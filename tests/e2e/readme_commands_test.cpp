// The README's first run, as a newcomer follows it: `make run` builds the
// target main-job and then the README tells them to start programs from
// build/bin. Every program the README names there must be one that `make run`
// built, and must start.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "e2e_support.h"
#include "vantor/testing/files.h"

namespace {

using vantor::testing::ReadText;

TEST(ReadmeCommands, MakeRunBuildsEveryProgramTheReadmeStartsAndEachStarts) {
  const char* source = std::getenv("VANTOR_SOURCE_DIR");
  ASSERT_TRUE(source && *source);
  const std::string readme = ReadText(std::string(source) + "/README.md");
  ASSERT_FALSE(readme.empty());
  // What the main job builds, as the build wrote it down.
  std::set<std::string> built;
  std::istringstream lines(ReadText(e2e::BinDir() + "/../main-job.txt"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) built.insert(line);
  ASSERT_TRUE(built.count("vntryno-headless")) << "no main-job.txt beside build/bin";

  const std::regex named(R"(build/bin/([A-Za-z0-9_-]+))");
  std::set<std::string> programs;
  for (std::sregex_iterator it(readme.begin(), readme.end(), named), end; it != end; ++it) {
    const std::string name = (*it)[1];
    if (name.ends_with("_bench")) continue;  // benchmarks are `make bench`'s, as the README says
    programs.insert(name);
  }
  for (const char* expected : {"vntryno", "vntryno-headless", "vantor-demo"})
    EXPECT_TRUE(programs.count(expected)) << expected << " is no longer named; the table below may be stale";
  for (const std::string& p : programs) {
    EXPECT_TRUE(built.count(p)) << "the README starts build/bin/" << p << " but `make run` does not build it";
    const auto r = e2e::RunProgram(e2e::BinDir() + "/" + p, {"--help"});
    EXPECT_EQ(r.exitCode, 0) << p << ": " << r.output;
  }
}

}  // namespace
