// One crowd of programs at a time on the machine: a test that starts a crowd
// holds this while it runs (a lock on a fixed file, taken by whichever test
// program of whichever build), so that two crowds never weigh on the machine
// at once.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantor::testing {

class OneCrowdAtATime {
 public:
  OneCrowdAtATime() : fd_(open("/tmp/vantor-crowd-tests.lock", O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~OneCrowdAtATime() {
    if (fd_ >= 0) close(fd_);
  }
  OneCrowdAtATime(const OneCrowdAtATime&) = delete;
  OneCrowdAtATime& operator=(const OneCrowdAtATime&) = delete;

 private:
  int fd_;
};

}  // namespace vantor::testing
