// Another program of the user's that sends the title server commands, as a
// play-out would or as a hostile one would in another's name:
//   title_command_peer TO FROM COMMAND[:TEXT]...
// TO: the title server's endpoint. FROM: the endpoint named as the sender,
// "own" for a messager of this program's own, opened first. Each command
// (WM_USER + 1 with that command, the text after ":") is sent in turn and
// its outcome printed on a line of its own: the answer, or "refused",
// "timed out". The program ends after the last, its messager gone with it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ipc/ipc.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const vantor::ipc::EndpointId to = std::atoll(argv[1]);
  std::unique_ptr<vantor::ipc::Endpoint> own;
  vantor::ipc::EndpointId from = 0;
  if (std::strcmp(argv[2], "own") == 0) {
    own = vantor::ipc::Endpoint::Open("TVantorMessager", [](const vantor::ipc::Message&) { return std::int64_t{0}; });
    if (!own) return 1;
    from = own->Id();
  } else {
    from = std::atoll(argv[2]);
  }
  for (int i = 3; i < argc; ++i) {
    const std::string command = argv[i];
    const std::size_t colon = command.find(':');
    vantor::ipc::Message m;
    m.msg = 0x401;
    m.wparam = std::strtoull(command.substr(0, colon).c_str(), nullptr, 10);
    if (colon != std::string::npos) m.text = command.substr(colon + 1);
    m.from = from;
    const vantor::ipc::CallResult r = vantor::ipc::Send(to, m);
    if (r.Answered()) std::printf("%lld\n", static_cast<long long>(r.value));
    else std::printf("%s\n", vantor::ipc::OutcomeName(r.outcome));
  }
  return 0;
}
