#include "boardapi/src/launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vntinter {

bool StartDetached(const std::string& program, const std::vector<std::string>& argv) {
  if (program.empty() || program[0] != '/') return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(program.c_str()));
  args.push_back(nullptr);

  // The program runs as a grandchild, so that nothing is left to wait for; a
  // close-on-exec pipe tells whether the exec itself succeeded.
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return false;
  }
  if (child == 0) {
    close(pipefd[0]);
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execve(program.c_str(), args.data(), environ);
      const int err = errno;
      (void)!write(pipefd[1], &err, sizeof err);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(pipefd[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = read(pipefd[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(pipefd[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace vntinter
