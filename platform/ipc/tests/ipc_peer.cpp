// Another program of the machine with one endpoint of a class. How it answers:
// "answer N" answers N to every request (and keeps the texts it got in its
// user data's length), "hang" never answers, "die" ends the program inside
// the request. Or it crowds another's endpoint ID: "flood ID N FILE" sends it
// N requests without waiting for their answers (each call gives up after a
// millisecond), one after another, then writes FILE; "idle ID N FILE" keeps N
// connections to it that send nothing (half a request's header with "half"),
// opening each again once the endpoint has let it go, and writes FILE once
// it has opened them. It lives until killed (or 20 s).
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"
#include "vantor/testing/raw_socket.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  const long long answer = argc > 3 ? std::atoll(argv[3]) : 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  if (mode == "flood" && argc > 5) {
    const vantor::ipc::EndpointId to = std::atoll(argv[3]);
    vantor::ipc::Message m;
    m.msg = 0x400;
    m.text = "flood";
    for (long long i = 0, n = std::atoll(argv[4]); i < n; ++i) vantor::ipc::Send(to, m, {.timeoutMs = 1});
    std::fclose(std::fopen(argv[5], "w"));
    std::this_thread::sleep_until(end);
    return 0;
  }
  if ((mode == "idle" || mode == "half") && argc > 5) {
    const vantor::ipc::EndpointId to = std::atoll(argv[3]);
    std::vector<int> open(static_cast<std::size_t>(std::atoll(argv[4])), -1);
    bool said = false;
    while (std::chrono::steady_clock::now() < end) {
      for (int& fd : open) {
        if (fd >= 0 && !vantor::testing::ClosedByPeer(fd)) continue;
        if (fd >= 0) close(fd);
        fd = vantor::testing::ConnectToSocket(
            vantor::ipc::EndpointFolder() + "/" + std::to_string(to) + "." + argv[1], false);
        if (fd >= 0 && mode == "half") (void)!send(fd, "VIPC", 4, MSG_NOSIGNAL);
      }
      if (!said) std::fclose(std::fopen(argv[5], "w"));
      said = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  // A request may come in before Open has returned the endpoint.
  std::atomic<vantor::ipc::Endpoint*> self{nullptr};
  auto endpoint = vantor::ipc::Endpoint::Open(argv[1], [&](const vantor::ipc::Message& m) -> std::int64_t {
    if (mode == "hang") std::this_thread::sleep_for(std::chrono::seconds(30));
    if (mode == "die") _exit(3);
    while (!self) std::this_thread::yield();
    self.load()->SetUserData(static_cast<std::int64_t>(m.text.size()));
    return answer;
  });
  if (!endpoint) return 1;
  self = endpoint.get();
  std::printf("ready %lld\n", static_cast<long long>(endpoint->Id()));
  std::fflush(stdout);
  std::this_thread::sleep_until(end);
  return 0;
}
