// One of a crowd of programs of the same user calling the machine's messagers
// (every endpoint of class "TVantorMessager"), many threads at once, each
// thread keeping one call to one of them under way, without end:
//   crowd_of_callers_peer READY-FILE KIND THREADS [REPORT-FILE]
// KIND:
//   whole   a whole request (WM_USER, code 8), its answer waited for up to a
//           minute, then the next
//   idle    a connection that sends nothing, opened again once it is closed
//   half    a connection that sends half a request's header, the same
//   polite  one request a tenth of a second to each messager (a program that
//           behaves), each waited for up to five seconds; REPORT-FILE gets
//           "ASKED ANSWERED" after each round (written aside and renamed),
//           not counting a call to a program that ended meanwhile
// Its name is longer than the fifteen characters the kernel keeps of a
// program's name, so that what names it must read the whole of it.
// Writes READY-FILE once it has begun, then lives until it is ended (at most
// ten minutes, so a test that dies first leaves none behind).
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"
#include "vantor/testing/raw_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the endpoint lets the connection go (or the program's time is up).
void HoldUntilClosed(int fd, Clock::time_point end) {
  char byte = 0;
  while (Clock::now() < end) {
    timeval t{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    const ssize_t n = recv(fd, &byte, 1, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string kind = argv[2];
  const int threads = std::max(1, std::atoi(argv[3]));
  const std::string report = argc > 4 ? argv[4] : "";
  const std::string folder = vantor::ipc::EndpointFolder();
  if (folder.empty()) return 1;
  const auto end = Clock::now() + std::chrono::minutes(10);
  std::mutex lock;
  std::vector<vantor::ipc::EndpointId> targets;
  auto target = [&](std::size_t i) -> vantor::ipc::EndpointId {
    std::lock_guard lk(lock);
    return targets.empty() ? 0 : targets[i % targets.size()];
  };
  vantor::ipc::Message request;
  request.msg = 0x400;
  request.wparam = 8;
  request.text = "crowd";
  std::vector<std::thread> crowd;
  for (int i = 0; i < threads && kind != "polite"; ++i) {
    crowd.emplace_back([&, i] {
      while (Clock::now() < end) {
        const vantor::ipc::EndpointId to = target(static_cast<std::size_t>(i));
        if (to == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
        if (kind == "whole") {
          vantor::ipc::Send(to, request, {.timeoutMs = 60000});
          continue;
        }
        const int fd = vantor::testing::ConnectToSocket(folder + "/" + std::to_string(to) + ".TVantorMessager");
        if (fd < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        if (kind == "half") (void)!send(fd, "VIPC", 4, MSG_NOSIGNAL);
        HoldUntilClosed(fd, end);
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // then another, as a program would
      }
    });
  }
  std::ofstream(argv[1]) << "ready\n";
  long asked = 0, answered = 0;
  while (Clock::now() < end) {
    const std::vector<vantor::ipc::EndpointId> found = vantor::ipc::FindEndpoints("TVantorMessager");
    {
      std::lock_guard lk(lock);
      targets = found;
    }
    if (kind == "polite" && !found.empty()) {
      for (const vantor::ipc::EndpointId to : found) {
        const bool heard = vantor::ipc::Send(to, request, {.timeoutMs = 5000}).Answered();
        if (!heard && !vantor::ipc::EndpointAlive(to)) continue;  // its program has ended meanwhile
        ++asked;
        answered += heard ? 1 : 0;
      }
      if (!report.empty()) {
        std::ofstream(report + ".new") << asked << ' ' << answered << '\n';
        std::rename((report + ".new").c_str(), report.c_str());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::thread& t : crowd) t.join();
  return 0;
}
