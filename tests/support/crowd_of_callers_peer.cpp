// A crowd of programs of the same user calling the machine's messagers
// (every endpoint of class "TVantorMessager"), or with "every" every endpoint
// of the machine, keeping THREADS calls to each under way, without end (a
// thread each for whole requests, one thread for all of an endpoint's
// connections of the other kinds):
//   crowd_of_callers_peer READY-FILE KIND THREADS [REPORT-FILE|-] [PROGRAMS] [every] [nice]
// KIND:
//   whole   a whole request (WM_USER, code 8), its answer waited for up to a
//           minute, then the next
//   big     the same with a text of 64 KiB
//   idle    a connection that sends nothing, opened again once it is closed
//   half    a connection that sends half a request's header, the same
//   endless a connection that sends a request's header announcing 64 KiB of
//           text, then a byte of it a tenth of a second, the same
//   drip    the same, a byte every 5 ms from its first (never silent long)
//   churn   a connection opened and let go at once, again and again, as fast
//           as it can (a thread each)
//   polite  one request a tenth of a second to each messager (a program that
//           behaves), each waited for up to THREADS ms (5000 when 1);
//           REPORT-FILE gets "ASKED ANSWERED LONGEST-MS" after each round
//           (written aside and renamed), not counting a call to a program
//           that ended meanwhile
// "nice": the crowd runs at the lowest priority (nice 19), for a test of
// what an endpoint does with its connections rather than of the scheduler:
// on two processors a hundred busy programs at the caller's own priority
// leave the serving thread and the caller a hundredth of them.
// PROGRAMS (default 1): so many programs (processes of its own, each doing
// all of the above, ended with the first) make the crowd.
// Its name is longer than the fifteen characters the kernel keeps of a
// program's name, so that what names it must read the whole of it.
// Writes READY-FILE once every program of the crowd has begun, then lives
// until it is ended (at most ten minutes, so a test that dies first leaves
// none behind).
#include <dirent.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <poll.h>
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

// Keeps `count` connections to the endpoint that send nothing ("half": half
// a request's header; "endless": a header announcing 64 KiB of text, then a
// byte of it a tenth of a second; "drip": a byte every 5 ms), each opened
// again a tenth of a second after the endpoint lets it go (5 ms after a
// connect it did not take), while the endpoint lives and the program's time
// lasts. One thread holds them all, as a program holding many connections
// would: the crowd's weight is on the
// endpoint, not on the machine's scheduler. (Opened again within 10 ms, a
// crowd past the endpoint's table turns it over as fast as the endpoint lets
// go: on two processors under the sanitizers that churn alone took the
// machine from the play-out.)
void HoldConnections(const Target& to, int count, const std::string& kind, Clock::time_point end) {
  using namespace std::chrono_literals;
  struct Held {
    int fd = -1;
    Clock::time_point again{}, trickle{};
  };
  std::vector<Held> held(static_cast<std::size_t>(count));
  std::vector<pollfd> polled;
  std::vector<Held*> whose;
  auto alive = Clock::now();
  const bool trickles = kind == "endless" || kind == "drip";
  const auto trickle = kind == "drip" ? 5ms : 100ms;
  while (Clock::now() < end) {
    auto now = Clock::now();
    if (now >= alive) {
      if (!vantor::ipc::EndpointAlive(to.id)) break;
      alive = now + 200ms;
    }
    auto next = now + 200ms;
    polled.clear();
    whose.clear();
    for (Held& h : held) {
      if (h.fd < 0 && now >= h.again) {
        h.fd = vantor::testing::ConnectToSocket(to.path, false);
        if (h.fd < 0) {
          h.again = now + 5ms;
        } else if (kind == "half") {
          (void)!send(h.fd, "VIPC", 4, MSG_NOSIGNAL);
        } else if (trickles) {
          // A header announcing the most text there is, its fields as the endpoints read them.
          const std::uint32_t header[4] = {0x43504956, 1, 0x400, static_cast<std::uint32_t>(vantor::ipc::kMaxText)};
          const char zeros[24] = {};
          (void)!send(h.fd, header, sizeof header, MSG_NOSIGNAL);
          (void)!send(h.fd, zeros, sizeof zeros, MSG_NOSIGNAL);
        }
      }
      if (h.fd < 0) {
        next = std::min(next, h.again);
        continue;
      }
      if (trickles) {
        if (now >= h.trickle) {
          (void)!send(h.fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          h.trickle = now + trickle;
        }
        next = std::min(next, h.trickle);
      }
      polled.push_back({h.fd, POLLIN, 0});
      whose.push_back(&h);
    }
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    if (poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(waitMs, 0, 200))) <= 0) continue;
    now = Clock::now();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      char byte = 0;
      const ssize_t n = recv(polled[i].fd, &byte, 1, MSG_DONTWAIT);
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) continue;
      close(polled[i].fd);  // let go: another soon, as a program would
      whose[i]->fd = -1;
      whose[i]->again = now + 100ms;
    }
  }
  for (Held& h : held)
    if (h.fd >= 0) close(h.fd);
}

// Connects to the endpoint and lets go at once, again and again, as fast as
// it can, while the endpoint lives and the program's time lasts.
void Churn(const Target& to, Clock::time_point end) {
  using namespace std::chrono_literals;
  for (auto alive = Clock::now(); Clock::now() < end;) {
    if (Clock::now() >= alive) {
      if (!vantor::ipc::EndpointAlive(to.id)) break;
      alive = Clock::now() + 200ms;
    }
    const int fd = vantor::testing::ConnectToSocket(to.path, false);
    if (fd >= 0) close(fd);
    else std::this_thread::sleep_for(1ms);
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
  bool every = false;
  for (int i = 6; i < argc; ++i) {
    if (std::strcmp(argv[i], "every") == 0) every = true;
    else if (std::strcmp(argv[i], "nice") == 0 && setpriority(PRIO_PROCESS, 0, 19) != 0) return 1;
  }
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
  // One whole request to the endpoint after another, while it lives.
  auto call = [&](Target to) {
    while (Clock::now() < end && vantor::ipc::EndpointAlive(to.id))
      vantor::ipc::Send(to.id, request, {.timeoutMs = 60000});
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
      if (kind == "whole" || kind == "big") {
        for (int i = 0; i < threads; ++i) crowd.emplace_back(call, to);
      } else if (kind == "churn") {
        for (int i = 0; i < threads; ++i) crowd.emplace_back(Churn, to, end);
      } else {
        crowd.emplace_back(HoldConnections, to, threads, kind, end);
      }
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
