// Runs a program from an argument vector (no shell) to its end and captures
// what it printed, for tests that drive the build's programs or the system's
// tools (given by absolute path, e.g. "/usr/bin/ffprobe").
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/process.h"
#include "vantor/testing/files.h"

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

// Ends a child the test started: SIGTERM, and SIGKILL when it is still there after `graceMs` (a
// child stuck in its own ending must not hold the test). True when it ended of the SIGTERM.
inline bool EndChild(pid_t pid, int graceMs = 20000) {
  if (pid <= 0) return true;
  ::kill(pid, SIGTERM);
  for (int waited = 0; waited < graceMs; waited += 50) {
    const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// Stops a program (SIGSTOP) and waits until every thread of it stands still:
// a thread takes the signal when it next runs, so on a busy machine a program
// may answer a call a moment after kill() returned. True once it stands still.
inline bool StopProgram(pid_t pid, int waitMs = 60000) {
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (int waited = 0; waited < waitMs; waited += 5) {
    bool still = true;
    if (DIR* d = opendir(tasks.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // "tid (name) S ...": the state follows the name, which may hold anything.
        const std::string stat = ReadText(tasks + "/" + e->d_name + "/stat");
        const std::size_t name = stat.rfind(')');
        if (name == std::string::npos || name + 2 >= stat.size() || (stat[name + 2] != 'T' && stat[name + 2] != 't'))
          still = false;
      }
      closedir(d);
    } else {
      return false;
    }
    if (still) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// In a child between fork and exec, where only calls that are safe there may
// run: standard input /dev/null, standard output and error into
// `outputFile`; the child ends (127) when either cannot be opened.
inline void ChildInputAndOutput(const char* outputFile) {
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
}

// The environment of this process with `add` added (or replacing) and the
// variables named in `drop` left out, as "NAME=VALUE" entries for
// StartProgram.
inline std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& add,
                                                const std::vector<std::string>& drop = {}) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool left = add.count(name) != 0;
    for (const std::string& d : drop) left = left || name == d;
    if (!left) vars.push_back(entry);
  }
  for (const auto& [name, value] : add) vars.push_back(name + "=" + value);
  return vars;
}

// Starts a program as a desktop or a shell would, no shell between: standard
// input /dev/null, standard output and error into `outputFile`, exactly the
// environment `environment` ("NAME=VALUE" each). With `signal` (when not 0)
// already sent to it and blocked, as a starter that blocks it leaves it: the
// signal reaches the program the moment it takes such signals, before
// anything else it does. The child's process id, or -1; AwaitChild ends it.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment, const std::string& outputFile,
                          int signal = 0) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars = environment;
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ChildInputAndOutput(outputFile.c_str());
    if (signal != 0) {  // blocked, it stays blocked and pending through the exec
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      sigprocmask(SIG_BLOCK, &one, nullptr);
      ::kill(getpid(), signal);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Waits for a child StartProgram started to end by itself, at most
// `timeoutMs` (a bound only a hang reaches; then it is killed): its exit code
// as RunResult has it (128 + the signal when killed), -1 when it did not end.
inline int AwaitChild(pid_t pid, int timeoutMs) {
  if (pid <= 0) return -1;
  int status = 0;
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (got < 0 && errno != EINTR) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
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

// Runs a program (environment inherited, standard input /dev/null, its
// output into `outputFile`) and tells the most memory it held at once: its
// peak resident set, its own children's included (kB). `addressSpaceBytes`,
// when not 0, limits the program's address space as `ulimit -v` would; in a
// build with AddressSanitizer (whose shadow memory needs terabytes of address
// space) it is left unlimited, and the peak tells alone. `descriptorLimit`,
// when not 0, is its limit of open descriptors, as `ulimit -n` sets it.
struct MeasuredRun : RunResult {
  long peakKb = 0;
};
inline MeasuredRun RunProgramMeasured(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& outputFile, std::uint64_t addressSpaceBytes = 0,
                                      std::uint64_t descriptorLimit = 0) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  MeasuredRun result;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    ChildInputAndOutput(outputFile.c_str());
#if defined(__SANITIZE_ADDRESS__)
    addressSpaceBytes = 0;
#endif
    if (addressSpaceBytes != 0) {
      const rlimit limit{static_cast<rlim_t>(addressSpaceBytes), static_cast<rlim_t>(addressSpaceBytes)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (descriptorLimit != 0) {
      rlimit limit{};
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(descriptorLimit);
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  rusage use{};
  while (wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peakKb = use.ru_maxrss;
  result.output = ReadText(outputFile);
  return result;
}

}  // namespace vantor::testing
