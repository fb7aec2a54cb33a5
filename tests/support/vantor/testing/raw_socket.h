// Connections made to an endpoint's socket by hand, as a program that does
// not speak its protocol would: one that sends nothing or half a request,
// or enough of them to fill the listen backlog of a program that stands still.
#pragma once

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

// Keeps connections to the socket that send nothing (half a request's header
// when `half`): each one the other end has let go (or -1) is opened again,
// without blocking. Called every so often, it holds them as long as it runs.
inline void KeepSilentConnections(std::vector<int>& fds, const std::string& path, bool half) {
  for (int& fd : fds) {
    if (fd >= 0 && !ClosedByPeer(fd)) continue;
    if (fd >= 0) close(fd);
    fd = ConnectToSocket(path, false);
    if (fd >= 0 && half) (void)!send(fd, "VIPC", 4, MSG_NOSIGNAL);
  }
}

// Connections that fill the socket's listen backlog (its program stands
// still: nothing takes them), closed when it goes. An endpoint's backlog
// has room for thousands: the process's descriptor limit is raised for them
// (as far as its hard limit allows) while they are made.
struct FullBacklog {
  explicit FullBacklog(const std::string& path) {
    rlimit was{};
    getrlimit(RLIMIT_NOFILE, &was);
    rlimit more = was;
    more.rlim_cur = std::max<rlim_t>(was.rlim_cur, std::min<rlim_t>(was.rlim_max, 20000));
    setrlimit(RLIMIT_NOFILE, &more);
    int why = 0;
    for (int fd; fds.size() < 16384;) {
      if ((fd = ConnectToSocket(path, false)) < 0) {
        why = errno;
        break;
      }
      fds.push_back(fd);
    }
    full = why == EAGAIN;
    setrlimit(RLIMIT_NOFILE, &was);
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
