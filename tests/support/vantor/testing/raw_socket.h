// Connections made to an endpoint's socket by hand, as a program that does
// not speak its protocol would: one that sends nothing or half a request,
// or enough of them to fill the listen backlog of a program that stands still.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace vantor::testing {

// A connection to the socket; -1 when it takes none (errno says why: EAGAIN,
// without blocking, when its backlog is full).
inline int ConnectToSocket(const std::string& path, bool blocking = true) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  const int why = errno;
  close(fd);
  errno = why;
  return -1;
}

// Whether the other end has let the connection go.
inline bool ClosedByPeer(int fd) {
  char byte = 0;
  const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Connections that fill the socket's listen backlog (its program stands
// still: nothing takes them), closed when it goes.
struct FullBacklog {
  explicit FullBacklog(const std::string& path) {
    for (int fd; fds.size() < 4096 && (fd = ConnectToSocket(path, false)) >= 0;) fds.push_back(fd);
    full = errno == EAGAIN;
  }
  ~FullBacklog() {
    for (int fd : fds) close(fd);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;
  std::vector<int> fds;
  bool full = false;
};

}  // namespace vantor::testing
