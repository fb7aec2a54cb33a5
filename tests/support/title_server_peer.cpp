// A title server that is not ours: it speaks the title-server protocol from
// outside, through nothing but a messager endpoint of class "TVantorMessager"
// (code 5 of WM_USER answers its endpoint; WM_USER + 1 carries the commands;
// its state is the endpoint's user data), and misbehaves as it is told.
//   title_server_peer READY-FILE MODE [ARGUMENT]
// Modes:
//   reason FILE  every title fails to load (state 6); asked why (command 12),
//                it sends FILE's bytes back as the reason, whatever they are
//   huge         the same with a reason of 1 MiB (control characters, bad UTF-8)
//   lies         says a title loaded and runs, with states, lengths and
//                answers no server gives (-7, 99, 2^40); claims to have sent
//                a reason it never sent
//   slow MS      answers every request MS milliseconds late
//   late MS      answers the search for it at once, and every title command
//                MS milliseconds late
//   silent       takes requests and never answers one
// Writes READY-FILE once it can be found, and adds a line to it for each
// request as it comes ("heard MSG COMMAND"), before taking its time to
// answer; lives until it is ended (at most ten minutes, so a test that dies
// first leaves none behind).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/ipc/ipc.h"

namespace {

constexpr std::uint32_t kWmUser = 0x400, kCommand = kWmUser + 1;
constexpr std::uint64_t kWhy = 12;

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string HugeReason() {
  std::string why;
  while (why.size() < (1u << 20)) why += "huge \x1B[2J\x07\r\xFF\xC0 reason ";
  return why;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  const std::string reason = mode == "reason" && argc > 3 ? ReadFile(argv[3]) : mode == "huge" ? HugeReason() : "";
  const int lateMs = (mode == "slow" || mode == "late") && argc > 3 ? std::atoi(argv[3]) : 0;
  const bool fails = mode == "reason" || mode == "huge";
  std::unique_ptr<vantor::ipc::Endpoint> endpoint;
  vantor::ipc::Endpoint* self = nullptr;
  auto answer = [&](const vantor::ipc::Message& m) -> std::int64_t {
    std::ofstream(argv[1], std::ios::app) << "heard " << m.msg << ' ' << m.wparam << '\n';
    if (lateMs > 0 && (mode == "slow" || m.msg == kCommand)) std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
    while (!self) std::this_thread::yield();
    if (m.msg == kWmUser) return m.wparam == 5 ? self->Id() : 0;
    if (m.msg != kCommand) return 0;
    switch (m.wparam) {
      case 0: return mode == "lies" ? -7 : self->UserData();
      case 2:
      case 3:
        self->SetUserData(fails ? 6 : mode == "lies" ? 99 : 2);
        return 0;
      case 4: return mode == "lies" ? std::int64_t{1} << 40 : 10000;
      case 5:
        if (mode == "lies") self->SetUserData(4);
        else if (self->UserData() == 2) self->SetUserData(5);
        return 0;
      case 6: self->SetUserData(4); return 0;
      case 8: self->SetUserData(0); return 0;
      case kWhy: {
        if (mode == "lies" || !fails || m.from == 0) return 1;
        vantor::ipc::Message reply;
        reply.msg = kCommand;
        reply.wparam = kWhy;
        reply.text = reason;
        reply.from = self->Id();
        return vantor::ipc::Send(m.from, reply, 2000).value_or(0) != 0 ? 1 : 0;
      }
      default: return 0;
    }
  };
  const auto delivery =
      mode == "silent" ? vantor::ipc::Endpoint::Delivery::Queued : vantor::ipc::Endpoint::Delivery::Direct;
  endpoint = vantor::ipc::Endpoint::Open("TVantorMessager", answer, delivery);
  if (!endpoint) return 1;
  self = endpoint.get();
  std::ofstream(argv[1]) << "ready\n";
  // Silent: requests wait in its queue, never pumped.
  std::this_thread::sleep_for(std::chrono::minutes(10));
  return 0;
}
