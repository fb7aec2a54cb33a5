#include "platform/ipc/ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/ipc/wire.h"
#include "platform/win/process.h"

namespace vantor::ipc {

namespace detail {
std::atomic<long> g_trustedUid{-1};
}  // namespace detail

using namespace detail;

namespace {

// Socket names are "<id>.<class>": an endpoint's is found once (a look in the
// folder), then remembered while the endpoint lives (its id is the machine's
// alone meanwhile), so that calls do not read the folder again.
struct KnownPaths {
  std::mutex lock;
  std::map<EndpointId, std::string> paths;
};

KnownPaths& Known() {
  static KnownPaths* known = new KnownPaths;  // never destroyed: calls may be made from static destructors' time
  return *known;
}

void Remember(EndpointId id, const std::string& path) {
  constexpr std::size_t kMostKnown = 4096;  // endpoints come and go: the oldest ids are let go
  std::lock_guard lk(Known().lock);
  auto& paths = Known().paths;
  paths[id] = path;
  while (paths.size() > kMostKnown) paths.erase(paths.begin());
}

void ForgetPath(EndpointId id) {
  std::lock_guard lk(Known().lock);
  Known().paths.erase(id);
}

std::string PathOf(EndpointId id) {
  const std::string folder = EndpointFolder();
  if (folder.empty()) return {};
  {
    std::lock_guard lk(Known().lock);
    const auto it = Known().paths.find(id);
    if (it != Known().paths.end() && it->second.compare(0, folder.size() + 1, folder + "/") == 0) return it->second;
  }
  const std::string prefix = std::to_string(id) + ".";
  std::string found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 && !std::string_view(e->d_name).ends_with(".new")) {
        found = folder + "/" + e->d_name;
        break;
      }
    closedir(d);
  }
  if (!found.empty()) Remember(id, found);
  return found;
}

// ---- the calling side ----------------------------------------------------------

// The time a call ends by: its own deadline, or its caller's when sooner.
Clock::time_point DeadlineOf(const CallOptions& o) {
  const auto own = Clock::now() + std::chrono::milliseconds(std::max(0, o.timeoutMs));
  return o.deadline != Clock::time_point{} && o.deadline < own ? o.deadline : own;
}

// Whether a descriptor is readable now.
bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

bool AddressOf(const std::string& path, sockaddr_un& addr) {
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A request on its way to one endpoint: connecting, sending, then reading its
// answer. Its socket never blocks but in a connect's short wait for a place:
// every call out waits in one poll.
struct Out {
  EndpointId to = 0;
  bool own = false;  // one of this program's alone: its connection is handed to it
  std::string path;  // else the endpoint's socket
  int fd = -1;
  bool connected = false;
  std::size_t sent = 0;
  ReplyHeader reply{};
  std::size_t got = 0;
  bool ended = false;
  bool full = false;  // its listener's backlog was full at the last try
  CallResult result;

  void End(Outcome outcome) {
    if (fd >= 0) close(fd);
    fd = -1;
    ended = true;
    result.outcome = outcome;
    if (outcome == Outcome::kAnswered) result.value = reply.result;
  }

  // Tries the connect, waiting up to `waitMs` for a place in the listener's
  // backlog. A listener whose backlog is full (its program stands still, or
  // is crowded) takes no connection until it accepts one (`full`). The wait
  // is the kernel's, woken as the listener takes a connection: a crowd
  // connecting as fast as it can fills a place freed within microseconds, so
  // a caller that only tried again now and then would seldom find one.
  // Once connected, the request goes at once: the endpoint, taking the
  // connection, usually finds it whole.
  void TryConnect(const std::string& request, int waitMs) {
    if (own) {
      // On the connection before it is handed over: the endpoint reads it whole.
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return End(Outcome::kRefused);
      fd = ends[0];
      connected = true;
      Go(request);
      if (!HandWithinThisProgram(to, ends[1])) {
        close(ends[1]);
        End(Outcome::kRefused);
      }
      return;
    }
    sockaddr_un addr{};
    if (!AddressOf(path, addr)) return End(Outcome::kRefused);
    if (fd < 0) fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return End(Outcome::kRefused);
    // Blocking for the connect alone (its wait bounded by the send timeout), then never again.
    const int flags = fcntl(fd, F_GETFL);
    const timeval within{waitMs / 1000, (waitMs % 1000) * 1000};
    const bool waits = waitMs > 0 && flags >= 0 &&
                       setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &within, sizeof within) == 0 &&
                       fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    int made = -1;
    while ((made = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) != 0 && errno == EINTR) {}
    const int why = made == 0 ? 0 : errno;
    if (waits) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    full = why == EAGAIN;
    if (full) return;
    if (why != 0) {
      if (why == ENOENT || why == ECONNREFUSED) ForgetPath(to);  // gone: its id may name another one day
      return End(Outcome::kRefused);
    }
    long pid = 0, uid = -1;
    if (!PeerOf(fd, pid, uid) || uid != TrustedUid()) return End(Outcome::kRefused);
    connected = true;
    Go(request);
  }

  // Sends what is left of the request, or reads what has come of the answer.
  void Go(const std::string& request) {
    if (sent < request.size()) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (n <= 0) return Read(true);  // closed: what the endpoint said first, if anything
      sent += static_cast<std::size_t>(n);
      return;
    }
    Read(false);
  }

  // Reads what has come of the answer (`closed`: the endpoint has closed the
  // connection, and what it said before is all there is).
  void Read(bool closed) {
    for (;;) {
      const ssize_t n = ::recv(fd, reinterpret_cast<char*>(&reply) + got, sizeof reply - got, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && !closed) return;
      if (n <= 0) return End(Outcome::kRefused);  // closed: the endpoint refused, or ended
      got += static_cast<std::size_t>(n);
      if (got == sizeof reply) break;
      if (!closed) return;
    }
    if (reply.magic == kMagic && reply.status == kAgainStatus) return Again();
    End(reply.magic == kMagic && reply.status == kAnsweredStatus ? Outcome::kAnswered : Outcome::kRefused);
  }

  // The endpoint gave the connection's place to another before it had the
  // whole request (its table full): nothing of it was heard, and it is sent
  // again on a new connection, within the call's deadline.
  void Again() {
    close(fd);
    fd = -1;
    connected = false;
    sent = got = 0;
    reply = {};
  }
};

// The request to each endpoint, side by side, within one deadline from the
// start (the connects too), watching the cancel and answering the requests
// of the caller's own endpoint meanwhile. `enough`, told of each as it ends,
// gives up the rest once it says so (they end cancelled). An answer that has
// come when the cancel or the deadline does is an answer.
std::vector<CallResult> CallEach(const std::vector<EndpointId>& to, std::uint32_t type, const Message& m,
                                 const CallOptions& given, const Enough& enough = {}) {
  CallOptions o = given;
  if (o.pump && !o.pump->PumpsOnThisThread()) o.pump = nullptr;  // only its own thread answers its requests
  const auto deadline = DeadlineOf(o);
  const std::size_t textLength = std::min(m.text.size(), kMaxText);
  const RequestHeader h{kMagic, type, m.msg, static_cast<std::uint32_t>(textLength), m.wparam, m.lparam, m.from};
  std::string request(reinterpret_cast<const char*>(&h), sizeof h);
  request.append(m.text.data(), textLength);
  std::vector<Out> outs(to.size());
  for (std::size_t i = 0; i < to.size(); ++i) {
    outs[i].to = to[i];
    outs[i].own = ServesThisProgramAlone(to[i]);
    if (!outs[i].own) outs[i].path = PathOf(to[i]);
  }
  std::vector<bool> told(outs.size(), false);
  // True once `enough` says the calls ended so far are enough.
  auto tell = [&](std::size_t i) {
    if (!outs[i].ended || told[i]) return false;
    told[i] = true;
    return enough && enough(i, outs[i].result);
  };
  // How the calls still out end, once the wait for them ends.
  std::optional<Outcome> rest;
  if (o.cancel && o.cancel->Cancelled()) rest = Outcome::kCancelled;
  std::vector<pollfd> polled;
  std::vector<std::size_t> whose;
  // Goes on with each call the poll found ready (`all`: each one, as at the end); true once enough.
  auto go = [&](bool all) {
    for (std::size_t k = 0; k < whose.size(); ++k) {
      if (outs[whose[k]].ended || (!all && polled[k].revents == 0)) continue;
      outs[whose[k]].Go(request);
      if (tell(whose[k])) return true;
    }
    return false;
  };
  // The connects that found their listener's backlog full wait for a place
  // in the kernel one at a time, in turn, a few milliseconds each, so that
  // the cancel, the deadline, the pump and the other calls are looked at
  // between: however many programs stand still with full backlogs, the call
  // keeps its deadline and its cancel within that much.
  constexpr int kConnectWaitMs = 4;
  std::size_t turn = 0;
  while (!rest) {
    bool waiting = false, connecting = false;
    std::size_t full = 0;
    for (std::size_t i = 0; i < outs.size() && !rest; ++i) {
      Out& out = outs[i];
      // Connects again at once when its place was given up as it connected; a full backlog waits its turn.
      if (!out.ended && !out.connected && !out.full) out.TryConnect(request, 0);
      if (tell(i)) rest = Outcome::kCancelled;
      waiting = waiting || !out.ended;
      full += !out.ended && out.full ? 1 : 0;
    }
    if (rest || !waiting) break;
    if (full > 0) {
      // The next one in turn whose backlog was full waits for a place.
      std::size_t k = turn % outs.size();
      while (outs[k].ended || !outs[k].full) k = (k + 1) % outs.size();
      turn = k + 1;
      outs[k].TryConnect(request, std::clamp(RemainingMs(deadline), 0, kConnectWaitMs));
      if (tell(k)) {
        rest = Outcome::kCancelled;
        break;
      }
    }
    polled.clear();
    whose.clear();
    for (std::size_t i = 0; i < outs.size(); ++i) {
      connecting = connecting || (!outs[i].ended && !outs[i].connected);
      if (!outs[i].ended && outs[i].connected) {
        polled.push_back({outs[i].fd, static_cast<short>(outs[i].sent < request.size() ? POLLOUT : POLLIN), 0});
        whose.push_back(i);
      }
    }
    const std::size_t own = polled.size();
    polled.push_back({o.cancel ? o.cancel->Descriptor() : -1, POLLIN, 0});
    polled.push_back({o.cancel ? o.cancel->Watched() : -1, POLLIN, 0});
    polled.push_back({o.pump ? o.pump->WaitDescriptor() : -1, POLLIN, 0});
    // A call still to connect (its listener's backlog full, or its place
    // given up as it connected) goes on at once.
    const int r = poll(polled.data(), polled.size(), connecting ? 0 : RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      rest = Outcome::kRefused;
      break;
    }
    if (polled[own + 2].revents & POLLIN) o.pump->Pump(0);
    if (go(false)) {
      rest = Outcome::kCancelled;  // given up: enough has ended
      break;
    }
    const bool cancelled = o.cancel && o.cancel->Cancelled();
    if (cancelled || Clock::now() >= deadline) {
      // What has come by now is an answer, whatever ends the wait.
      rest = cancelled ? Outcome::kCancelled : Outcome::kTimedOut;
      go(true);
    }
  }
  std::vector<CallResult> results;
  for (Out& out : outs) {
    if (!out.ended) out.End(*rest);
    results.push_back(out.result);
  }
  return results;
}

CallResult Call(EndpointId to, std::uint32_t type, const Message& m, const CallOptions& o) {
  return CallEach({to}, type, m, o).front();
}

}  // namespace

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAnswered: return "answered";
    case Outcome::kRefused: return "refused";
    case Outcome::kTimedOut: return "timed out";
    case Outcome::kCancelled: return "cancelled";
  }
  return "";
}

std::vector<EndpointId> FindEndpoints(const std::string& className) {
  std::vector<EndpointId> ids;
  const std::string folder = EndpointFolder();
  const std::string safe = SafeClass(className), suffix = "." + safe;
  if (DIR* d = folder.empty() ? nullptr : opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      char* end = nullptr;
      const long long id = std::strtoll(name.c_str(), &end, 10);
      if (end != name.c_str() + (name.size() - suffix.size()) || id <= 0) continue;
      // A killed program leaves its socket behind: it goes.
      if (RemoveIfLeftByAnEndedProgram(folder, name)) continue;
      ids.push_back(id);
      Remember(id, folder + "/" + name);
    }
    closedir(d);
  }
  const std::vector<EndpointId> own = EndpointsOfThisProgramAlone(safe);
  ids.insert(ids.end(), own.begin(), own.end());
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool EndpointAlive(EndpointId id) {
  if (ServesThisProgramAlone(id)) return true;
  if (!ProcessAlive(EndpointProcess(id))) return false;
  // Its socket, still there (one remembered may have gone since).
  const std::string path = PathOf(id);
  struct stat st {};
  if (!path.empty() && lstat(path.c_str(), &st) == 0) return true;
  ForgetPath(id);
  return false;
}

long EndpointProcess(EndpointId id) { return static_cast<long>(id >> 20); }

std::string EndpointProgram(EndpointId id) { return vantor::win::ProcessProgramNameToSay(EndpointProcess(id)); }

CallResult Send(EndpointId to, const Message& m, const CallOptions& options) { return Call(to, kSend, m, options); }

std::vector<CallResult> SendEach(const std::vector<EndpointId>& to, const Message& m, const CallOptions& options,
                                 const Enough& enough) {
  return CallEach(to, kSend, m, options, enough);
}

CallResult Post(EndpointId to, const Message& m, const CallOptions& options) {
  CallOptions o = options;
  o.pump = nullptr;
  return Call(to, kPost, m, o);
}

CallResult ReadUserData(EndpointId to, const CallOptions& options) {
  CallOptions o = options;
  o.pump = nullptr;
  return Call(to, kUserData, Message{}, o);
}

// ---- giving up calls -----------------------------------------------------------------

CallCancel::CallCancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CallCancel::~CallCancel() {
  if (fd_ >= 0) close(fd_);
}

void CallCancel::Cancel() {
  cancelled_ = true;
  if (fd_ >= 0) Signal(fd_);
}

bool CallCancel::Cancelled() const { return cancelled_ || Readable(watched_); }

namespace testing {
void SetTrustedUid(long uid) { g_trustedUid = uid; }
}  // namespace testing

}  // namespace vantor::ipc
