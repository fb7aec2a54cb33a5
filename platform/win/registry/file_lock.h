// Internal: an exclusive lock on an open file or folder, between processes
// too, held until the object goes (closing the descriptor releases it).
#pragma once

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace vantor::registry {

// How long a named lock is waited for before the holder is given up on.
inline constexpr int kNamedLockWaitMs = 5000;

class ExclusiveFileLock {
 public:
  // Takes over the descriptor (-1: nothing to lock) and waits for the lock.
  explicit ExclusiveFileLock(int fd) : fd_(fd) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        Drop();
        return;
      }
    }
  }
  // The same for the lock of the file `name`, waited for at most `waitMs`: a
  // lock another program keeps holding is reported on stderr with the file's
  // name, and the lock is not held (TimedOut(), errno EWOULDBLOCK), rather
  // than the caller waiting without a word and without end.
  ExclusiveFileLock(int fd, const std::string& name, int waitMs = kNamedLockWaitMs) : fd_(fd) {
    if (fd_ < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        Drop();
        return;
      }
      if (std::chrono::steady_clock::now() >= until) {
        std::fprintf(stderr, "vantor: %s is locked by another program; gave up waiting for it after %d s\n",
                     name.c_str(), (waitMs + 999) / 1000);
        Drop();
        timedOut_ = true;
        errno = EWOULDBLOCK;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ExclusiveFileLock() {
    if (fd_ >= 0) close(fd_);
  }
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  bool TimedOut() const { return timedOut_; }

 private:
  void Drop() {
    const int saved = errno;
    close(fd_);
    fd_ = -1;
    errno = saved;
  }
  int fd_ = -1;
  bool timedOut_ = false;
};

}  // namespace vantor::registry
