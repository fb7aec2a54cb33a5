// Runs a program from an argument vector (no shell) to its end and captures
// what it printed, for tests that drive the build's programs or the system's
// tools (given by absolute path, e.g. "/usr/bin/ffprobe").
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/process.h"

namespace vantor::testing {

struct RunResult {
  int exitCode = -1;   // 128 + the signal when the program was killed
  std::string output;  // standard output and error together
};

// `env` entries are added to (or replace in) the inherited environment;
// `folder`, when given, is the child's working folder. Standard input is
// /dev/null. A program still running after `timeoutMs` (a limit only a hang
// reaches) is ended: exit code -1, and the output says it hung.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {}, const std::string& folder = {},
                            DWORD timeoutMs = INFINITE) {
  vantor::win::SpawnOptions options;
  options.workingFolder = folder;
  options.stdinPath = "/dev/null";
  for (const auto& [name, value] : env) options.environment.emplace_back(name, value);
  RunResult result;
  DWORD code = 0;
  if (!vantor::win::RunProcess(program, args, options, timeoutMs, &code, &result.output)) {
    result.output += GetLastError() == WAIT_TIMEOUT
                         ? "\n" + program + " still ran after " + std::to_string(timeoutMs / 1000) + " s: it hangs"
                         : "cannot run " + program + " (error " + std::to_string(GetLastError()) + ")";
    return result;
  }
  result.exitCode = static_cast<int>(code);
  return result;
}

// Runs a program as RunProgram does, with its files limited to `bytes`, as
// `(ulimit -f N; program ...)` runs it from a shell: SIGXFSZ at its default
// disposition (a spawned child starts with default signal handling), so a
// program that does not keep running past the limit dies of the signal and
// the exit code says so (128 + 25). The way to test running out of room
// without root. The limit is this process's while the program runs (a child
// inherits it).
inline RunResult RunProgramWithFileLimit(const std::string& program, const std::vector<std::string>& args,
                                         std::uint64_t bytes, const std::map<std::string, std::string>& env = {}) {
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limited);
  RunResult result = RunProgram(program, args, env);
  setrlimit(RLIMIT_FSIZE, &saved);
  return result;
}

}  // namespace vantor::testing
