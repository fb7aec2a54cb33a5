// `make run` builds the target main-job. What building it from a clean build
// folder makes (the build tool's own plan for it) holds every library that a
// program the README tells a newcomer to start loads at run time: the names
// such a program (or a library it links) carries to load, the window library
// that shows the Win32-style windows among them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "e2e_support.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"

namespace {

namespace fs = std::filesystem;
using vantor::testing::ReadText;
using vantor::testing::RunProgram;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The file names (in build/bin) that a build of main-job from nothing links or copies there.
std::set<std::string> BuiltByMainJob(const std::string& ninja, const std::string& buildDir) {
  const auto plan = RunProgram(ninja, {"-C", buildDir, "-t", "commands", "main-job"});
  EXPECT_EQ(plan.exitCode, 0) << plan.output;
  std::set<std::string> out;
  const std::regex made(R"( -o bin/([A-Za-z0-9_.+-]+))");
  for (std::sregex_iterator it(plan.output.begin(), plan.output.end(), made), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

// The programs the README starts from build/bin (benchmarks are `make bench`'s).
std::set<std::string> ReadmePrograms(const std::string& source) {
  const std::string readme = ReadText(source + "/README.md");
  std::set<std::string> out;
  const std::regex named(R"(build/bin/([A-Za-z0-9_-]+))");
  for (std::sregex_iterator it(readme.begin(), readme.end(), named), end; it != end; ++it)
    if (!std::string((*it)[1]).ends_with("_bench")) out.insert((*it)[1]);
  return out;
}

// The libraries of build/bin that a file links (DT_NEEDED).
std::set<std::string> Needed(const std::string& file, const std::set<std::string>& inBin) {
  std::set<std::string> out;
  const auto dyn = RunProgram("/usr/bin/readelf", {"-d", "-W", file});
  const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  for (std::sregex_iterator it(dyn.output.begin(), dyn.output.end(), needed), end; it != end; ++it)
    if (inBin.count((*it)[1])) out.insert((*it)[1]);
  return out;
}

// The build/bin libraries a file names to load at run time: "libvantor_gui_qt.so", or a Windows
// name ("VNTINTER.DLL") that LoadLibraryA maps to the .so of the same name in any case.
std::set<std::string> NamedToLoad(const std::string& file, const std::set<std::string>& inBin) {
  std::map<std::string, std::string> byLowerStem;
  for (const std::string& f : inBin)
    if (f.ends_with(".so")) byLowerStem[Lower(f.substr(0, f.size() - 3))] = f;
  const std::string bytes = ReadText(file);
  std::set<std::string> out;
  // Every run of name characters that ends in a library's extension.
  auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+' || c == '.'; };
  for (std::size_t i = 0; i < bytes.size();) {
    if (!nameChar(bytes[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < bytes.size() && nameChar(bytes[end])) ++end;
    const std::string token = Lower(bytes.substr(i, end - i));
    i = end;
    for (const char* ext : {".so", ".dll", ".drv"}) {
      if (token.size() <= std::strlen(ext) || !token.ends_with(ext)) continue;
      std::string stem = token.substr(0, token.size() - std::strlen(ext));
      stem = stem.substr(stem.find_last_of('/') == std::string::npos ? 0 : stem.find_last_of('/') + 1);
      if (auto found = byLowerStem.find(stem); found != byLowerStem.end()) out.insert(found->second);
    }
  }
  return out;
}

TEST(MainJob, BuildsEveryLibraryTheReadmesProgramsLoadAtRunTime) {
  const char* source = std::getenv("VANTOR_SOURCE_DIR");
  const char* ninja = std::getenv("VANTOR_NINJA");
  ASSERT_TRUE(source && *source);
  if (!ninja || !*ninja) GTEST_SKIP() << "the build is not made with Ninja";
  const std::string bin = e2e::BinDir();
  std::set<std::string> inBin;
  for (const auto& e : fs::directory_iterator(bin)) inBin.insert(e.path().filename().string());

  const std::set<std::string> built = BuiltByMainJob(ninja, fs::path(bin).parent_path().string());
  ASSERT_TRUE(built.count("vntryno-headless")) << "no plan for main-job";
  const std::set<std::string> programs = ReadmePrograms(source);
  ASSERT_TRUE(programs.count("Zumdex"));

  std::map<std::string, std::set<std::string>> loads;  // program -> libraries it loads at run time
  for (const std::string& program : programs) {
    ASSERT_TRUE(inBin.count(program)) << program;
    // The program and the libraries it links, each read once; what they name to load is read too.
    std::set<std::string> seen, todo{program};
    while (!todo.empty()) {
      const std::string f = *todo.begin();
      todo.erase(todo.begin());
      if (!seen.insert(f).second) continue;
      for (const std::string& n : Needed(bin + "/" + f, inBin)) todo.insert(n);
      for (const std::string& n : NamedToLoad(bin + "/" + f, inBin)) {
        loads[program].insert(n);
        todo.insert(n);
      }
    }
    for (const std::string& lib : seen)
      EXPECT_TRUE(built.count(lib)) << program << " loads " << lib << " at run time, which `make run` does not build";
  }
  // The reading finds what is known to be loaded.
  EXPECT_TRUE(loads["Zumdex"].count("libvantor_gui_qt.so")) << "the window library that shows the mixer panel";
  EXPECT_TRUE(loads["Zumdex"].count("libvantor_emu_mixer.so"));
  EXPECT_TRUE(loads["vntryno-headless"].count("VntInter.so"));
}

}  // namespace
