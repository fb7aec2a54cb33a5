// Shared by the end-to-end tests: a fresh machine root, running the build's
// programs (no shell) and reading what they wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace e2e {

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs `program` with `args`; `env` entries are added to (or replace in) the
// inherited environment; `folder`, when given, is the child's working folder.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {}, const std::string& folder = {}) {
  RunResult result;
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string item = *e;
    if (!env.count(item.substr(0, item.find('=')))) envText.push_back(item);
  }
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (std::string& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText{program};
  argText.insert(argText.end(), args.begin(), args.end());
  for (std::string& s : argText) argv.push_back(s.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    result.output = "cannot start " + program;
    return result;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0)
      result.output.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

inline std::string BinDir() {
  const char* dir = std::getenv("VANTOR_LIBDIR");
  return dir ? dir : "";
}

// A fresh machine root for one test, set as VANTOR_ROOT and removed after.
class FreshRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ::setenv("VANTOR_ROOT", root_.c_str(), 1);
    ASSERT_FALSE(BinDir().empty()) << "VANTOR_LIBDIR is not set";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  RunResult Register() { return RunProgram(BinDir() + "/vantor-register", {"--root", root_, BinDir()}); }
  RunResult Demo(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    std::map<std::string, std::string> all = env;
    all["VANTOR_ROOT"] = root_;
    return RunProgram(BinDir() + "/vantor-demo", args, all);
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  std::string root_;
};

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace e2e
