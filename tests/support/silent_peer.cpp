// A program that connects to the messager endpoints of the machine and sends
// nothing: it keeps sixteen connections to each endpoint of class
// "TVantorMessager" open, silent, and opens new ones as the endpoints let old
// ones go (it looks for endpoints every 20 ms, so it finds those that come).
//   silent_peer READY-FILE
// Writes READY-FILE once it has begun, then lives until it is ended (at most
// ten minutes, so a test that dies first leaves none behind).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"
#include "vantor/testing/raw_socket.h"

namespace {
constexpr std::size_t kPerEndpoint = 16;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = vantor::ipc::EndpointFolder();
  if (folder.empty()) return 1;
  std::ofstream(argv[1]) << "ready\n";
  std::map<vantor::ipc::EndpointId, std::vector<int>> open;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::chrono::steady_clock::now() < end) {
    for (const vantor::ipc::EndpointId id : vantor::ipc::FindEndpoints("TVantorMessager")) {
      std::vector<int>& fds = open[id];
      for (auto it = fds.begin(); it != fds.end();) {
        if (vantor::testing::ClosedByPeer(*it)) {
          close(*it);
          it = fds.erase(it);
        } else {
          ++it;
        }
      }
      while (fds.size() < kPerEndpoint) {
        const int fd = vantor::testing::ConnectToSocket(folder + "/" + std::to_string(id) + ".TVantorMessager", false);
        if (fd < 0) break;
        fds.push_back(fd);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
