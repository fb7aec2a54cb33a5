// A crowd of programs of the same user calling the machine's messagers
// (every endpoint of class "TVantorMessager"), or with "every" every endpoint
// of the machine, THREADS threads on each endpoint, each thread keeping one
// call to it under way, without end:
//   crowd_of_callers_peer READY-FILE KIND THREADS [REPORT-FILE|-] [PROGRAMS] [every]
// KIND:
//   whole   a whole request (WM_USER, code 8), its answer waited for up to a
//           minute, then the next
//   big     the same with a text of 64 KiB
//   idle    a connection that sends nothing, opened again once it is closed
//   half    a connection that sends half a request's header, the same
//   endless a connection that sends a request's header announcing 64 KiB of
//           text, then a byte of it a tenth of a second, the same
//   polite  one request a tenth of a second to each messager (a program that
//           behaves), each waited for up to THREADS ms (5000 when 1);
//           REPORT-FILE gets "ASKED ANSWERED LONGEST-MS" after each round
//           (written aside and renamed), not counting a call to a program
//           that ended meanwhile
// PROGRAMS (default 1): so many programs (processes of its own, each doing
// all of the above, ended with the first) make the crowd.
// Its name is longer than the fifteen characters the kernel keeps of a
// program's name, so that what names it must read the whole of it.
// Writes READY-FILE once every program of the crowd has begun, then lives
// until it is ended (at most ten minutes, so a test that dies first leaves
// none behind).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"
#include "vantor/testing/raw_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
  vantor::ipc::EndpointId id = 0;
  std::string path;  // its socket
};

// Waits until the endpoint lets the connection go (or the program's time is
// up), sending a byte of `trickle` a tenth of a second while it lasts.
void HoldUntilClosed(int fd, Clock::time_point end, bool trickle) {
  char byte = 0;
  while (Clock::now() < end) {
    if (trickle) (void)!send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    timeval t{0, trickle ? 100000 : 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    const ssize_t n = recv(fd, &byte, 1, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
  }
}

// The endpoints of the machine: the messagers, or every one.
std::vector<Target> Endpoints(const std::string& folder, bool every) {
  std::vector<Target> found;
  if (!every) {
    for (const vantor::ipc::EndpointId id : vantor::ipc::FindEndpoints("TVantorMessager"))
      found.push_back({id, folder + "/" + std::to_string(id) + ".TVantorMessager"});
    return found;
  }
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      const std::size_t dot = name.find('.');
      if (dot == std::string::npos || name.ends_with(".new")) continue;
      char* end = nullptr;
      const long long id = std::strtoll(name.c_str(), &end, 10);
      if (end != name.c_str() + dot || id <= 0 || !vantor::ipc::EndpointAlive(id)) continue;
      found.push_back({id, folder + "/" + name});
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end(), [](const Target& a, const Target& b) { return a.id < b.id; });
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string kind = argv[2];
  const int threads = std::max(1, std::atoi(argv[3]));
  const std::string report = argc > 4 && std::strcmp(argv[4], "-") != 0 ? argv[4] : "";
  const int programs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
  const bool every = argc > 6 && std::strcmp(argv[6], "every") == 0;
  const std::string folder = vantor::ipc::EndpointFolder();
  if (folder.empty()) return 1;
  const auto end = Clock::now() + std::chrono::minutes(10);
  // The other programs of the crowd, before any thread starts; each says
  // when it has begun.
  int begun[2];
  if (pipe2(begun, O_CLOEXEC) != 0) return 1;
  const pid_t first = getpid();
  bool child = false;
  for (int i = 1; i < programs && !child; ++i) {
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      child = true;
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != first) _exit(0);
    }
  }
  vantor::ipc::Message request;
  request.msg = 0x400;
  request.wparam = 8;
  request.text = kind == "big" ? std::string(vantor::ipc::kMaxText, 'c') : "crowd";
  // One call to the endpoint after another, while it lives.
  auto call = [&](Target to) {
    while (Clock::now() < end && vantor::ipc::EndpointAlive(to.id)) {
      if (kind == "whole" || kind == "big") {
        vantor::ipc::Send(to.id, request, {.timeoutMs = 60000});
        continue;
      }
      const int fd = vantor::testing::ConnectToSocket(to.path);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (kind == "half") (void)!send(fd, "VIPC", 4, MSG_NOSIGNAL);
      if (kind == "endless") {
        // A header announcing the most text there is, its fields as the endpoints read them.
        const std::uint32_t header[4] = {0x43504956, 1, 0x400, static_cast<std::uint32_t>(vantor::ipc::kMaxText)};
        const char zeros[24] = {};
        (void)!send(fd, header, sizeof header, MSG_NOSIGNAL);
        (void)!send(fd, zeros, sizeof zeros, MSG_NOSIGNAL);
      }
      HoldUntilClosed(fd, end, kind == "endless");
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // then another, as a program would
    }
  };
  std::vector<std::thread> crowd;
  std::vector<vantor::ipc::EndpointId> called;  // the endpoints given their threads
  if (child) {
    (void)!write(begun[1], "b", 1);
  } else {
    close(begun[1]);
    char byte = 0;
    for (int all = 1; all < programs;)
      if (read(begun[0], &byte, 1) == 1) ++all;
      else break;
    std::ofstream(argv[1]) << "ready\n";
  }
  close(begun[0]);
  const int deadlineMs = kind == "polite" && threads > 1 ? threads : 5000;
  long asked = 0, answered = 0, longestMs = 0;
  while (Clock::now() < end) {
    const std::vector<Target> found = Endpoints(folder, every);
    for (const Target& to : found) {
      if (kind == "polite" || std::find(called.begin(), called.end(), to.id) != called.end()) continue;
      called.push_back(to.id);
      for (int i = 0; i < threads; ++i) crowd.emplace_back(call, to);
    }
    if (kind == "polite" && !found.empty()) {
      for (const Target& to : found) {
        const auto start = Clock::now();
        const bool heard = vantor::ipc::Send(to.id, request, {.timeoutMs = deadlineMs}).Answered();
        if (!heard && !vantor::ipc::EndpointAlive(to.id)) continue;  // its program has ended meanwhile
        ++asked;
        answered += heard ? 1 : 0;
        const long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (heard) longestMs = std::max(longestMs, took);
      }
      if (!report.empty()) {
        std::ofstream(report + ".new") << asked << ' ' << answered << ' ' << longestMs << '\n';
        std::rename((report + ".new").c_str(), report.c_str());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::thread& t : crowd) t.join();
  return 0;
}
