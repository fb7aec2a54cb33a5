// Internal: an exclusive lock on an open file or folder, between processes
// too, held until the object goes (closing the descriptor releases it).
#pragma once

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vantor::registry {

class ExclusiveFileLock {
 public:
  // Takes over the descriptor (-1: nothing to lock) and waits for the lock.
  explicit ExclusiveFileLock(int fd) : fd_(fd) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~ExclusiveFileLock() {
    if (fd_ >= 0) close(fd_);
  }
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vantor::registry
