// A program of the same user that sends the machine's messagers requests
// without end: two threads send every endpoint of class "TVantorMessager"
// (or of the classes named) a question (WM_USER, code 8) after another, each
// given up after a millisecond, as fast as they go; and it keeps 20
// connections to each that send half a request's header, more than a
// program's share of connections coming in, opened again once let go (so the
// endpoint refuses some of its calls however fast it answers the others).
// Meanwhile it watches the programs behind those endpoints and keeps, per
// process, the most descriptors it saw open.
//   flood_peer READY-FILE REPORT-FILE [CLASS...]
// Writes READY-FILE once it has begun; REPORT-FILE ("PID MOST-DESCRIPTORS"
// per line, written aside and renamed) every 50 ms. Lives until it is ended
// (at most ten minutes, so a test that dies first leaves none behind).
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"
#include "vantor/testing/raw_socket.h"

namespace {

int OpenDescriptors(long pid) {
  int n = 0;
  if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n - 2;  // "." and ".."
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string report = argv[2];
  std::vector<std::string> classes(argv + 3, argv + argc);
  if (classes.empty()) classes.push_back("TVantorMessager");
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::mutex lock;
  std::vector<vantor::ipc::EndpointId> targets;
  std::vector<std::string> paths;  // their sockets
  std::atomic<bool> done{false};
  std::vector<std::thread> senders;
  for (int i = 0; i < 2; ++i) {
    senders.emplace_back([&] {
      vantor::ipc::Message m;
      m.msg = 0x400;
      m.wparam = 8;
      m.text = "flood";
      while (!done) {
        std::vector<vantor::ipc::EndpointId> now;
        {
          std::lock_guard lk(lock);
          now = targets;
        }
        if (now.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const vantor::ipc::EndpointId id : now) vantor::ipc::Send(id, m, {.timeoutMs = 1});
      }
    });
  }
  // The connections past the share: 20 an endpoint, each sending half a header, kept open.
  senders.emplace_back([&] {
    std::map<std::string, std::vector<int>> held;  // by the endpoint's socket
    while (!done) {
      std::vector<std::string> now;
      {
        std::lock_guard lk(lock);
        now = paths;
      }
      for (const std::string& path : now) {
        std::vector<int>& fds = held[path];
        fds.resize(20, -1);
        vantor::testing::KeepSilentConnections(fds, path, true);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& [path, fds] : held)
      for (int fd : fds)
        if (fd >= 0) close(fd);
  });
  std::ofstream(argv[1]) << "ready\n";
  std::map<long, int> most;
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    std::vector<vantor::ipc::EndpointId> found;
    std::vector<std::string> sockets;
    for (const std::string& name : classes)
      for (const vantor::ipc::EndpointId id : vantor::ipc::FindEndpoints(name)) {
        found.push_back(id);
        sockets.push_back(vantor::ipc::EndpointFolder() + "/" + std::to_string(id) + "." + name);
      }
    {
      std::lock_guard lk(lock);
      targets = found;
      paths = sockets;
    }
    for (const vantor::ipc::EndpointId id : found) {
      const long pid = vantor::ipc::EndpointProcess(id);
      if (pid != static_cast<long>(getpid())) most[pid] = std::max(most[pid], OpenDescriptors(pid));
    }
    if (round % 10 == 0) {
      {
        std::ofstream out(report + ".new");
        for (const auto& [pid, n] : most) out << pid << ' ' << n << '\n';
      }
      std::rename((report + ".new").c_str(), report.c_str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  done = true;
  for (std::thread& t : senders) t.join();
  return 0;
}
