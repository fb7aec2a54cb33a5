// Another program of the machine with one endpoint of a class. How it answers:
// "answer N" answers N to every request (and keeps the texts it got in its
// user data's length), "hang" never answers, "die" ends the program inside
// the request. Or it crowds another's endpoint ID: "flood ID N FILE" sends it
// N requests without waiting for their answers (each call gives up after a
// millisecond), one after another, then writes FILE; "idle ID N FILE" keeps N
// connections to it that send nothing (half a request's header with "half"),
// opening each again once the endpoint has let it go, and writes FILE once
// it has opened them; "crowd ID PROGRAMS N FILE" starts PROGRAMS programs
// (processes of its own, ended with it) that each keep N such connections,
// and writes FILE once all of them have opened theirs. It lives until killed
// (or 20 s; a crowd two minutes); SIGTERM ends one with an endpoint as a
// program ends, its endpoint closed.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

namespace {

// Keeps `count` connections to the socket that send nothing (half a
// request's header when `half`), opening each again once the endpoint has
// let it go; `opened` is called once all were opened the first time.
template <typename Opened>
void KeepSilent(const std::string& path, std::size_t count, bool half, std::chrono::steady_clock::time_point end,
                Opened opened) {
  std::vector<int> open(count, -1);
  bool said = false;
  while (std::chrono::steady_clock::now() < end) {
    vantor::testing::KeepSilentConnections(open, path, half);
    if (!said) opened();
    said = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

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
    const std::string path = vantor::ipc::EndpointFolder() + "/" + argv[3] + "." + argv[1];
    KeepSilent(path, static_cast<std::size_t>(std::atoll(argv[4])), mode == "half", end,
               [&] { std::fclose(std::fopen(argv[5], "w")); });
    return 0;
  }
  if (mode == "crowd" && argc > 6) {
    const std::string path = vantor::ipc::EndpointFolder() + "/" + argv[3] + "." + argv[1];
    const int programs = std::atoi(argv[4]);
    const auto count = static_cast<std::size_t>(std::atoll(argv[5]));
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    const pid_t parent = getpid();
    int opened[2];
    if (pipe2(opened, O_CLOEXEC) != 0) return 1;
    for (int i = 0; i < programs; ++i) {
      if (fork() != 0) continue;
      // A program of its own for the endpoint (its process), ended with the crowd.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      close(opened[0]);
      KeepSilent(path, count, false, until, [&] {
        (void)!write(opened[1], "o", 1);
        close(opened[1]);
      });
      _exit(0);
    }
    close(opened[1]);
    char byte = 0;
    int all = 0;
    while (all < programs && read(opened[0], &byte, 1) == 1) ++all;
    if (all == programs) std::fclose(std::fopen(argv[6], "w"));
    std::this_thread::sleep_until(until);
    return 0;
  }
  // SIGTERM ends it as a program ends, its endpoint closed (taken on this
  // thread alone: blocked before the endpoint's threads start).
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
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
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
  const timespec wait{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
  sigtimedwait(&term, nullptr, &wait);
  return 0;
}
