// Keeps every core of the machine (or the given processors) busy with other
// processes for as long as it lives: for tests that must give the same result
// under load, and benches that measure beside another program's work.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace vantor::testing {

class BusyCores {
 public:
  BusyCores() : BusyCores(std::vector<int>(std::max(1u, std::thread::hardware_concurrency()), -1)) {}
  // One busy process pinned to each of `processors` (-1: left unpinned).
  explicit BusyCores(const std::vector<int>& processors) {
    for (int processor : processors) {
      const pid_t pid = fork();
      if (pid == 0) {
        // Only system calls and a spin in the child: nothing of the (threaded)
        // parent is touched. It ends with the parent, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (processor >= 0) {
          cpu_set_t set;
          CPU_ZERO(&set);
          CPU_SET(processor, &set);
          sched_setaffinity(0, sizeof set, &set);
        }
        for (;;) asm volatile("" ::: "memory");
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  std::size_t Count() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

}  // namespace vantor::testing
