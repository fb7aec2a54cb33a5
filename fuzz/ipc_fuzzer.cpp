// The ipc layer's endpoints, as a peer reaches them: the input is what a peer
// writes on one connection to an endpoint (its request header and text, or
// anything else), and the endpoint answers it. The endpoint's thread reads it,
// and the program's handler sees what it made of the message: both must
// survive. Seeds are the requests the layer's own callers write (a send with
// and without text, a post, a user-data read), caught on a socket of the
// endpoints' folder that stands in for an endpoint.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fuzz/fuzz_support.h"
#include "platform/ipc/ipc.h"

namespace ipc = vantor::ipc;

namespace {

int ConnectTo(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything readable on fd until it stays quiet for `quietMs` or closes.
std::string Drain(int fd, int quietMs) {
  std::string got;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Runs `call` (a client of the layer) against a socket posing as endpoint
// `id` and returns the bytes it wrote.
template <class Call>
std::string Catch(ipc::EndpointId id, Call call) {
  // The root's folder, as the first endpoint opened there makes it.
  const std::string folder = ipc::EndpointFolder();
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/" + std::to_string(id) + ".FuzzSeed";
  unlink(path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0) std::abort();
  std::thread client(call);
  const int fd = accept(listener, nullptr, nullptr);
  std::string bytes = Drain(fd, 300);
  // The answer a request waits for: magic, status 0, result 7.
  const unsigned char reply[16] = {'V', 'I', 'P', 'C', 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  (void)!write(fd, reply, sizeof reply);
  client.join();
  close(fd);
  close(listener);
  unlink(path.c_str());
  rmdir(folder.c_str());
  return bytes;
}

void WriteSeeds(const std::string& folder) {
  const ipc::EndpointId id = (static_cast<ipc::EndpointId>(getpid()) << 20) | 0xFFFFF;
  ipc::Message m;
  m.msg = 0x400;  // a program's own message number
  m.wparam = 3;
  m.lparam = -1;
  m.from = id - 1;
  vantor::fuzz::WriteSeed(folder, "send", Catch(id, [&] { ipc::Send(id, m, {.timeoutMs = 2000}); }));
  m.text = "Title: \"Evening news\"";
  vantor::fuzz::WriteSeed(folder, "send-text", Catch(id, [&] { ipc::Send(id, m, {.timeoutMs = 2000}); }));
  vantor::fuzz::WriteSeed(folder, "post", Catch(id, [&] { ipc::Post(id, m, {.timeoutMs = 2000}); }));
  vantor::fuzz::WriteSeed(folder, "user-data", Catch(id, [&] { ipc::ReadUserData(id, {.timeoutMs = 2000}); }));
}

std::unique_ptr<ipc::Endpoint> g_endpoint;
std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantor::fuzz::StartTarget(WriteSeeds);
  // The handler does what a program's does with a message: reads all of it.
  g_endpoint = ipc::Endpoint::Open("FuzzPeer", [](const ipc::Message& m) -> std::int64_t {
    std::size_t sum = m.msg + m.wparam + static_cast<std::size_t>(m.lparam) + static_cast<std::size_t>(m.from);
    for (char c : m.text) sum += static_cast<unsigned char>(c);
    return static_cast<std::int64_t>(sum);
  });
  if (!g_endpoint) std::abort();
  g_path = ipc::EndpointFolder() + "/" + std::to_string(g_endpoint->Id()) + ".FuzzPeer";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ConnectTo(g_path);
  if (fd < 0) std::abort();
  // Written while the endpoint reads; it may stop reading (and close) early.
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  Drain(fd, 10000);
  close(fd);
  return 0;
}
