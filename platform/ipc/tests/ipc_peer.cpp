// Another program of the machine with one endpoint of a class. How it answers:
// "answer N" answers N to every request (and keeps the texts it got in its
// user data's length), "hang" never answers, "die" ends the program inside
// the request. Or it floods another: "flood ID N FILE" sends endpoint ID N
// requests without waiting for their answers (each call gives up after a
// millisecond), one after another, then writes FILE. It lives until killed
// (or 20 s).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ipc/ipc.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  const long long answer = argc > 3 ? std::atoll(argv[3]) : 0;
  if (mode == "flood" && argc > 5) {
    const vantor::ipc::EndpointId to = std::atoll(argv[3]);
    vantor::ipc::Message m;
    m.msg = 0x400;
    m.text = "flood";
    for (long long i = 0, n = std::atoll(argv[4]); i < n; ++i) vantor::ipc::Send(to, m, 1);
    std::fclose(std::fopen(argv[5], "w"));
    std::this_thread::sleep_for(std::chrono::seconds(20));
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
  std::this_thread::sleep_for(std::chrono::seconds(20));
  return 0;
}
