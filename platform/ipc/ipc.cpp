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
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/win/debug.h"
#include "platform/win/process.h"
#include "platform/win/registry/root.h"

namespace vantor::ipc {
namespace {

constexpr std::uint32_t kMagic = 0x43504956;  // "VIPC"
enum : std::uint32_t { kSend = 1, kPost = 2, kUserData = 3 };
// The end of the socket's name of an endpoint that serves its own program alone.
constexpr const char* kOwnSuffix = ".own";
enum : std::uint32_t { kAnsweredStatus = 0, kRefusedStatus = 1 };

#pragma pack(push, 1)
struct RequestHeader {
  std::uint32_t magic, type, msg, textLength;
  std::uint64_t wparam;
  std::int64_t lparam;
  std::int64_t from;
};
struct ReplyHeader {
  std::uint32_t magic, status;
  std::int64_t result;
};
#pragma pack(pop)

std::atomic<long> g_trustedUid{-1};
long TrustedUid() {
  const long u = g_trustedUid.load();
  return u >= 0 ? u : static_cast<long>(getuid());
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The process and user at the other end of a connection.
bool PeerOf(int fd, long& pid, long& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  pid = static_cast<long>(cred.pid);
  uid = static_cast<long>(cred.uid);
  return true;
}

// A folder we own, with nobody else's access (made when missing).
bool PrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

std::string Hex(std::uint64_t v) {
  static const char d[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = d[v & 15];
  return s;
}

std::string SafeClass(const std::string& name) {
  std::string s;
  for (char c : name.substr(0, 40))
    s += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
  return s.empty() ? "_" : s;
}

// Socket names are "<id>.<class>".
std::string PathOf(EndpointId id) {
  const std::string folder = EndpointFolder();
  if (folder.empty()) return {};
  const std::string prefix = std::to_string(id) + ".";
  std::string found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
        found = folder + "/" + e->d_name;
        break;
      }
    closedir(d);
  }
  return found;
}

bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

void Signal(int eventFd) {
  const std::uint64_t one = 1;
  (void)!write(eventFd, &one, sizeof one);
}

void Drain(int eventFd) {
  std::uint64_t count = 0;
  (void)!read(eventFd, &count, sizeof count);
}

// An answer of the endpoint's: a few bytes on a connection no one else
// writes to, so it goes whole at once (or the caller has gone).
void Reply(int fd, std::uint32_t status, std::int64_t result) {
  const ReplyHeader r{kMagic, status, result};
  (void)!::send(fd, &r, sizeof r, MSG_NOSIGNAL | MSG_DONTWAIT);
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

// A request on its way to one endpoint: connecting, sending, then reading its
// answer. Its socket never blocks: every call out waits in one poll.
struct Out {
  std::string path;  // the endpoint's socket
  int fd = -1;
  bool connected = false;
  std::size_t sent = 0;
  ReplyHeader reply{};
  std::size_t got = 0;
  bool ended = false;
  CallResult result;

  void End(Outcome outcome) {
    if (fd >= 0) close(fd);
    fd = -1;
    ended = true;
    result.outcome = outcome;
    if (outcome == Outcome::kAnswered) result.value = reply.result;
  }

  // Tries the connect once. A listener whose backlog is full (its program
  // stands still, or is crowded) takes no connection until it accepts one:
  // false while it is to be tried again.
  bool TryConnect() {
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
      End(Outcome::kRefused);
      return true;
    }
    if (fd < 0) fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      End(Outcome::kRefused);
      return true;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return false;
      End(Outcome::kRefused);
      return true;
    }
    long pid = 0, uid = -1;
    if (!PeerOf(fd, pid, uid) || uid != TrustedUid()) End(Outcome::kRefused);
    connected = true;
    return true;
  }

  // Sends what is left of the request, or reads what has come of the answer.
  void Go(const std::string& request) {
    if (sent < request.size()) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (n <= 0) return End(Outcome::kRefused);
      sent += static_cast<std::size_t>(n);
      return;
    }
    const ssize_t n = ::recv(fd, reinterpret_cast<char*>(&reply) + got, sizeof reply - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) return End(Outcome::kRefused);  // closed: the endpoint refused, or ended
    got += static_cast<std::size_t>(n);
    if (got < sizeof reply) return;
    End(reply.magic == kMagic && reply.status == kAnsweredStatus ? Outcome::kAnswered : Outcome::kRefused);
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
  for (std::size_t i = 0; i < to.size(); ++i) outs[i].path = PathOf(to[i]);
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
  int pauseMs = 1;  // between the tries of a connect whose listener's backlog is full
  while (!rest) {
    bool waiting = false, backlogFull = false;
    for (std::size_t i = 0; i < outs.size() && !rest; ++i) {
      if (!outs[i].ended && !outs[i].connected && !outs[i].TryConnect()) backlogFull = true;
      if (tell(i)) rest = Outcome::kCancelled;
      waiting = waiting || !outs[i].ended;
    }
    if (rest || !waiting) break;
    polled.clear();
    whose.clear();
    for (std::size_t i = 0; i < outs.size(); ++i)
      if (!outs[i].ended && outs[i].connected) {
        polled.push_back({outs[i].fd, static_cast<short>(outs[i].sent < request.size() ? POLLOUT : POLLIN), 0});
        whose.push_back(i);
      }
    const std::size_t own = polled.size();
    polled.push_back({o.cancel ? o.cancel->Descriptor() : -1, POLLIN, 0});
    polled.push_back({o.cancel ? o.cancel->Watched() : -1, POLLIN, 0});
    polled.push_back({o.pump ? o.pump->WaitDescriptor() : -1, POLLIN, 0});
    int waitMs = RemainingMs(deadline);
    if (backlogFull) {
      waitMs = std::min(waitMs, pauseMs);
      pauseMs = std::min(pauseMs * 2, 20);
    }
    const int r = poll(polled.data(), polled.size(), waitMs);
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

std::atomic<std::uint32_t> g_sequence{0};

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

// ---- the endpoint ---------------------------------------------------------------

// One thread serves the endpoint: it accepts, reads every connection without
// blocking, answers user-data reads at once, refuses what is past a
// program's share, and sends the handler's answers back. Whole requests wait
// for the handler (on a thread of the endpoint's own, or the owner's Pump),
// which takes them one program after another, so a program with many
// waiting delays the others by one request each.
struct Endpoint::Impl {
  EndpointId id = 0;
  std::thread::id owner;  // answers queued requests
  std::string className;
  std::string path;
  Handler handler;
  Delivery delivery = Delivery::Direct;
  bool ownProgramOnly = false;  // Reach::ThisProgram
  int listenFd = -1;
  int wake = -1;    // the serving thread: a stop, or answers to send
  int notify = -1;  // readable while queued requests wait for the owner's pump
  std::atomic<std::int64_t> userData{0};
  std::atomic<bool> stop{false};
  std::thread serving;
  std::thread answering;  // Direct delivery's handler

  // Whole requests waiting for the handler, and its answers on their way
  // back (shared by the serving thread and the handler's, under `lock`).
  struct Request {
    std::uint64_t ticket = 0;
    long pid = 0;
    Message message;
  };
  struct Answer {
    std::uint64_t ticket = 0;
    long pid = 0;
    std::int64_t value = 0;
  };
  std::mutex lock;
  std::condition_variable waiting;
  std::map<long, std::deque<Request>> queued;  // by program
  std::deque<long> turns;                     // the programs with requests queued, in their turn
  std::vector<Answer> answers;

  // The serving thread's own.
  struct Connection {
    int fd = -1;
    long pid = 0;
    Clock::time_point by;       // its request is whole by then, or it is closed
    std::uint64_t ticket = 0;   // 0 while its request comes in; then the request waiting for its answer
    RequestHeader header{};
    std::size_t got = 0;  // bytes of the header, then of the text
    std::string text;
  };
  struct Program {
    std::size_t comingIn = 0, waiting = 0;
  };
  std::vector<Connection> connections;
  std::map<long, Program> programs;
  std::set<long> said;  // the programs refused, said once each
  std::uint64_t tickets = 0;

  // ---- the handler's side ----

  Request TakeNext() {
    const long pid = turns.front();
    turns.pop_front();
    std::deque<Request>& mine = queued[pid];
    Request r = std::move(mine.front());
    mine.pop_front();
    if (mine.empty()) queued.erase(pid);
    else turns.push_back(pid);  // its next one after the others' next
    return r;
  }

  void Answered(const Request& r, std::int64_t value) {
    {
      std::lock_guard lk(lock);
      answers.push_back({r.ticket, r.pid, value});
    }
    Signal(wake);
  }

  void Answering() {
    for (;;) {
      Request r;
      {
        std::unique_lock lk(lock);
        waiting.wait(lk, [this] { return stop || !turns.empty(); });
        if (stop) return;
        r = TakeNext();
      }
      Answered(r, handler ? handler(r.message) : 0);
    }
  }

  // ---- the serving thread ----

  void Say(long pid) {
    constexpr std::size_t kMostSaid = 256;  // a crowd of programs is not said without end either
    if (said.size() >= kMostSaid || !said.insert(pid).second) return;
    std::string name;
    for (const char c : vantor::win::ProcessProgramName(pid)) name += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    vantor::win::SayMachineNotice(
        "The program " + (name.empty() ? "of process " + std::to_string(pid)
                                       : name + " (process " + std::to_string(pid) + ")") +
        " calls this program more than its share allows: past " + std::to_string(kShareComingIn) +
        " of its connections coming in, or " + std::to_string(kShareWaiting) +
        " of its requests waiting for their answers, the rest are refused");
  }

  void Refuse(int fd, long pid) {
    Reply(fd, kRefusedStatus, 0);
    close(fd);
    Say(pid);
  }

  void Forget(long pid) {
    const auto it = programs.find(pid);
    if (it != programs.end() && it->second.comingIn == 0 && it->second.waiting == 0) programs.erase(it);
  }

  // Reads what the connection has sent; false once it is done with here
  // (closed, refused, answered); a whole request waits for its answer.
  bool ReadSome(Connection& c) {
    for (;;) {
      char* into = nullptr;
      std::size_t want = 0;
      if (c.got < sizeof c.header) {
        into = reinterpret_cast<char*>(&c.header) + c.got;
        want = sizeof c.header - c.got;
      } else {
        const std::size_t textGot = c.got - sizeof c.header;
        into = c.text.data() + textGot;
        want = c.text.size() - textGot;
      }
      if (want > 0) {
        const ssize_t n = ::recv(c.fd, into, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;  // more later
        if (n <= 0) {
          close(c.fd);  // the caller gave up or ended
          return false;
        }
        c.got += static_cast<std::size_t>(n);
        continue;
      }
      if (c.header.magic != kMagic || c.header.textLength > kMaxText) {
        Reply(c.fd, kRefusedStatus, 0);
        close(c.fd);
        return false;
      }
      if (c.got == sizeof c.header && c.text.size() != c.header.textLength) {
        c.text.resize(c.header.textLength);
        continue;
      }
      return Whole(c);
    }
  }

  bool Whole(Connection& c) {
    const std::uint32_t type = c.header.type;
    if (type == kUserData) {
      Reply(c.fd, kAnsweredStatus, userData.load());
      close(c.fd);
      return false;
    }
    if (type != kSend && type != kPost) {
      Reply(c.fd, kRefusedStatus, 0);
      close(c.fd);
      return false;
    }
    Program& program = programs[c.pid];
    if (program.waiting >= kShareWaiting) {
      Refuse(c.fd, c.pid);
      return false;
    }
    ++program.waiting;
    Request r;
    r.ticket = ++tickets;
    r.pid = c.pid;
    r.message.msg = c.header.msg;
    r.message.wparam = c.header.wparam;
    r.message.lparam = c.header.lparam;
    r.message.from = c.header.from;
    r.message.text = std::move(c.text);
    c.ticket = r.ticket;
    {
      std::lock_guard lk(lock);
      std::deque<Request>& mine = queued[c.pid];
      if (mine.empty()) turns.push_back(c.pid);
      mine.push_back(std::move(r));
      if (delivery == Delivery::Queued) Signal(notify);
    }
    waiting.notify_all();
    if (type == kPost) {
      // Handed over: the caller does not wait for the handler.
      Reply(c.fd, kAnsweredStatus, 0);
      close(c.fd);
      return false;
    }
    return true;
  }

  // All programs together hold the most connections: a newcomer's program
  // that holds fewer coming in than another takes the place of that one's
  // oldest connection still coming in (a whole request is never let go).
  bool MakeRoomFor(long pid) {
    const std::size_t mine = programs[pid].comingIn;
    long most = 0;
    std::size_t holds = 0;
    for (const auto& [other, program] : programs)
      if (other != pid && program.comingIn > holds) most = other, holds = program.comingIn;
    if (holds <= mine) return false;
    auto oldest = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it)
      if (it->pid == most && it->ticket == 0 && (oldest == connections.end() || it->by < oldest->by)) oldest = it;
    if (oldest == connections.end()) return false;
    Refuse(oldest->fd, most);
    --programs[most].comingIn;
    connections.erase(oldest);
    return true;
  }

  void Accept() {
    for (;;) {
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      long pid = 0, uid = -1;
      if (!PeerOf(fd, pid, uid) || uid != TrustedUid() || (ownProgramOnly && pid != static_cast<long>(getpid()))) {
        Reply(fd, kRefusedStatus, 0);
        close(fd);
        continue;
      }
      if (programs[pid].comingIn >= kShareComingIn ||
          (connections.size() >= kMostConnections && !MakeRoomFor(pid))) {
        Refuse(fd, pid);
        Forget(pid);
        continue;
      }
      ++programs[pid].comingIn;
      Connection c;
      c.fd = fd;
      c.pid = pid;
      c.by = Clock::now() + std::chrono::milliseconds(kSendWithinMs);
      connections.push_back(std::move(c));
    }
  }

  // The handler's answers go back to the callers still waiting.
  void SendAnswers() {
    std::vector<Answer> done;
    {
      std::lock_guard lk(lock);
      done.swap(answers);
    }
    for (const Answer& a : done) {
      --programs[a.pid].waiting;
      const auto it = std::find_if(connections.begin(), connections.end(),
                                   [&](const Connection& c) { return c.ticket == a.ticket; });
      if (it != connections.end() && it->fd >= 0) {
        Reply(it->fd, kAnsweredStatus, a.value);
        close(it->fd);
        it->fd = -1;
        it->ticket = 0;
      }
      Forget(a.pid);
    }
  }

  void Serve() {
    std::vector<pollfd> polled;
    while (!stop) {
      polled.assign({{listenFd, POLLIN, 0}, {wake, POLLIN, 0}});
      auto soonest = Clock::time_point::max();
      for (const Connection& c : connections) {
        // A request waiting for its answer is watched only for its caller's going.
        polled.push_back({c.fd, static_cast<short>(c.ticket == 0 ? POLLIN : 0), 0});
        if (c.ticket == 0) soonest = std::min(soonest, c.by);
      }
      const int r = poll(polled.data(), polled.size(), soonest == Clock::time_point::max() ? -1 : RemainingMs(soonest));
      if (r < 0 && errno != EINTR) break;
      if (polled[1].revents) Drain(wake);
      if (stop) break;
      SendAnswers();
      std::vector<Connection> still;
      const auto now = Clock::now();
      for (std::size_t i = 0; i + 2 < polled.size(); ++i) {
        Connection& c = connections[i];
        if (c.fd < 0) continue;  // answered above
        const short got = r > 0 ? polled[i + 2].revents : 0;
        if (c.ticket != 0) {
          // Its caller gave up: the request keeps its turn (the handler still
          // hears it, as a window hears a message its sender stopped waiting
          // for), with no one to answer.
          if (got & (POLLHUP | POLLERR)) close(c.fd);
          else still.push_back(std::move(c));
          continue;
        }
        bool keep = got == 0 || ReadSome(c);
        if (keep && c.ticket == 0 && now >= c.by) {
          close(c.fd);  // it has had its time to send its request
          keep = false;
        }
        if (!keep || c.ticket != 0) --programs[c.pid].comingIn;  // whole, it waits for its answer
        if (!keep) {
          Forget(c.pid);
          continue;
        }
        still.push_back(std::move(c));
      }
      connections = std::move(still);
      if (polled[0].revents & POLLIN) Accept();
    }
    // Closed: what is not answered gets no answer from here.
    for (const Connection& c : connections)
      if (c.fd >= 0) close(c.fd);
    connections.clear();
  }
};

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Endpoint> Endpoint::Open(const std::string& className, Handler handler, Delivery delivery,
                                         Reach reach) {
  const std::string folder = EndpointFolder();
  if (folder.empty()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->className = SafeClass(className);
  impl->handler = std::move(handler);
  impl->delivery = delivery;
  impl->owner = std::this_thread::get_id();
  impl->id = (static_cast<EndpointId>(getpid()) << 20) | (g_sequence.fetch_add(1) & 0xFFFFF);
  impl->ownProgramOnly = reach == Reach::ThisProgram;
  // One of this program's own is named so that another's search passes it by.
  impl->path = folder + "/" + std::to_string(impl->id) + "." + impl->className + (impl->ownProgramOnly ? kOwnSuffix : "");
  sockaddr_un addr{};
  // Bound and listening under a name no search matches, then renamed: a peer
  // never finds an endpoint that cannot take its call yet.
  const std::string pending = impl->path + ".new";
  if (pending.size() >= sizeof addr.sun_path) return nullptr;
  impl->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  impl->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  impl->notify = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, pending.c_str(), pending.size() + 1);
  unlink(pending.c_str());
  if (impl->listenFd < 0 || impl->wake < 0 || impl->notify < 0 ||
      bind(impl->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(pending.c_str(), 0600) != 0 || listen(impl->listenFd, 16) != 0 ||
      rename(pending.c_str(), impl->path.c_str()) != 0) {
    for (int fd : {impl->listenFd, impl->wake, impl->notify})
      if (fd >= 0) close(fd);
    unlink(pending.c_str());
    return nullptr;
  }
  Impl* raw = impl.get();
  impl->serving = std::thread([raw] { raw->Serve(); });
  if (delivery == Delivery::Direct) impl->answering = std::thread([raw] { raw->Answering(); });
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

Endpoint::~Endpoint() {
  unlink(impl_->path.c_str());  // found no more
  {
    std::lock_guard lk(impl_->lock);  // the handler's thread sees the stop under its lock
    impl_->stop = true;
  }
  impl_->waiting.notify_all();
  Signal(impl_->wake);
  impl_->serving.join();
  if (impl_->answering.joinable()) impl_->answering.join();
  for (int fd : {impl_->listenFd, impl_->wake, impl_->notify}) close(fd);
}

EndpointId Endpoint::Id() const { return impl_->id; }
const std::string& Endpoint::ClassName() const { return impl_->className; }
void Endpoint::SetUserData(std::int64_t value) { impl_->userData = value; }
std::int64_t Endpoint::UserData() const { return impl_->userData; }
int Endpoint::WaitDescriptor() const { return impl_->notify; }

bool Endpoint::PumpsOnThisThread() const {
  return impl_->delivery == Delivery::Queued && std::this_thread::get_id() == impl_->owner;
}

int Endpoint::Pump(int timeoutMs) {
  // One thread answers: a handler never runs on two threads at once, nor on
  // a thread that only calls through the endpoint.
  if (!PumpsOnThisThread()) return 0;
  std::vector<Impl::Request> work;
  {
    std::unique_lock lk(impl_->lock);
    impl_->waiting.wait_for(lk, std::chrono::milliseconds(std::max(0, timeoutMs)),
                            [this] { return impl_->stop || !impl_->turns.empty(); });
    while (!impl_->turns.empty()) work.push_back(impl_->TakeNext());
    Drain(impl_->notify);
  }
  for (const Impl::Request& r : work) impl_->Answered(r, impl_->handler ? impl_->handler(r.message) : 0);
  return static_cast<int>(work.size());
}

// ---- the client side ----------------------------------------------------------------

std::string EndpointFolder() {
  std::string base;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
    struct stat st {};
    if (lstat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) base = std::string(run) + "/vantor";
  }
  if (base.empty()) base = "/tmp/vantor-" + std::to_string(getuid());
  if (!PrivateFolder(base)) return {};
  // One folder per machine root: two emulated machines never see each other.
  const std::string root = vantor::MachineRoot();
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : root) h = (h ^ c) * 1099511628211ull;
  const std::string folder = base + "/" + Hex(h);
  return PrivateFolder(folder) ? folder : std::string();
}

std::vector<EndpointId> FindEndpoints(const std::string& className) {
  std::vector<EndpointId> ids;
  const std::string folder = EndpointFolder();
  if (folder.empty()) return ids;
  const std::string suffix = "." + SafeClass(className), own = suffix + kOwnSuffix;
  auto endsWith = [](const std::string& name, const std::string& end) {
    return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      const bool ours = endsWith(name, own);
      if (!ours && !endsWith(name, suffix)) continue;
      char* end = nullptr;
      const long long id = std::strtoll(name.c_str(), &end, 10);
      if (end != name.c_str() + (name.size() - (ours ? own : suffix).size()) || id <= 0) continue;
      // A killed program leaves its socket behind: drop it.
      if (!ProcessAlive(static_cast<pid_t>(id >> 20))) {
        unlink((folder + "/" + name).c_str());
        continue;
      }
      // Another program's own endpoint is not this one's to find.
      if (!ours || (id >> 20) == static_cast<long long>(getpid())) ids.push_back(id);
    }
    closedir(d);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool EndpointAlive(EndpointId id) {
  if (!ProcessAlive(static_cast<pid_t>(id >> 20))) return false;
  return !PathOf(id).empty();
}

long EndpointProcess(EndpointId id) { return static_cast<long>(id >> 20); }

std::string EndpointProgram(EndpointId id) {
  const long pid = EndpointProcess(id);
  return vantor::win::ProcessProgramName(pid);
}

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
