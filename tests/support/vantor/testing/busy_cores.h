// Keeps every core of the machine busy with other processes for as long as
// it lives: for tests that must give the same result under load.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace vantor::testing {

class BusyCores {
 public:
  BusyCores() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        // Only a spin in the child: nothing of the (threaded) parent is touched.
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
