#include "platform/ipc/ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/win/debug.h"
#include "platform/win/process.h"
#include "platform/win/registry/root.h"

namespace vantor::ipc {
namespace {

constexpr std::uint32_t kMagic = 0x43504956;  // "VIPC"
enum : std::uint32_t { kSend = 1, kPost = 2, kUserData = 3 };

#pragma pack(push, 1)
struct RequestHeader {
  std::uint32_t magic, type, msg, textLength;
  std::uint64_t wparam;
  std::int64_t lparam;
  std::int64_t from;
};
struct ReplyHeader {
  std::uint32_t magic, status;  // status 0: answered, 1: refused
  std::int64_t result;
};
#pragma pack(pop)

std::atomic<long> g_trustedUid{-1};
long TrustedUid() {
  const long u = g_trustedUid.load();
  return u >= 0 ? u : static_cast<long>(getuid());
}

using Clock = std::chrono::steady_clock;
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The calling thread's calls: the cancel it watches, and how they ended.
thread_local const CallCancel* t_watched = nullptr;
thread_local CallCounts t_counts;
thread_local bool t_timedOut = false;  // the call under way waited out its time

int CancelDescriptor() { return t_watched ? t_watched->Descriptor() : -1; }

// Waits for the descriptor, within the deadline; false when it is not ready
// by then, or the thread's calls are cancelled meanwhile.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {CancelDescriptor(), POLLIN, 0}};
    const int r = poll(p, p[1].fd >= 0 ? 2 : 1, RemainingMs(deadline));
    if (r > 0 && p[1].revents) return false;
    if (r > 0) return (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
    if (r == 0) {
      t_timedOut = true;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const void* data, std::size_t size, Clock::time_point deadline) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size, Clock::time_point deadline) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    const ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;  // closed: the peer died or refused
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the connection's peer is the user we trust; `pid` gets its process.
bool PeerIsTrusted(int fd, long* pid = nullptr) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (pid) *pid = static_cast<long>(cred.pid);
  return static_cast<long>(cred.uid) == TrustedUid();
}

std::string ProgramOfProcess(long pid) { return vantor::win::ProcessProgramName(pid); }

// A program whose requests an endpoint of this process refused is said once:
// it sends faster than it is answered, and every refusal would flood the log.
void SayRefused(long pid) {
  static std::mutex lock;
  static std::set<long> said;
  constexpr std::size_t kMostSaid = 256;  // a crowd of programs is not said without end either
  {
    std::lock_guard lk(lock);
    if (said.size() >= kMostSaid || !said.insert(pid).second) return;
  }
  const std::string name = ProgramOfProcess(pid);
  std::string printable;
  for (const char c : name) printable += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  vantor::win::SayMachineNotice(
      "The program " + (printable.empty() ? "of process " + std::to_string(pid)
                                          : printable + " (process " + std::to_string(pid) + ")") +
      " sends requests faster than this program answers them: past " +
      std::to_string(Endpoint::kMostWaitingFromOne) + " of its requests waiting (" +
      std::to_string(Endpoint::kMostWaiting) + " of all programs'), the rest are refused");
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

int Connect(EndpointId to, Clock::time_point deadline) {
  const std::string path = PathOf(to);
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  (void)deadline;  // a local connect does not wait for the peer
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerIsTrusted(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::atomic<std::uint32_t> g_sequence{0};

}  // namespace

// ---- the endpoint ---------------------------------------------------------------

// An endpoint reads its connections side by side on one thread, each within
// its own time limit, so a peer that connects and sends nothing (or half a
// request) holds nobody else's call; user data is answered there at once.
// Whole requests go to a second thread, which calls the handler one at a
// time (or queues them for the owner's pump) and answers. What it keeps of
// each program is bounded (Endpoint::kMost...), so a program that sends
// without end holds neither its descriptors nor anyone else's calls.
struct Endpoint::Impl {
  EndpointId id = 0;
  std::thread::id owner;  // answers queued requests
  std::string className;
  std::string path;
  Handler handler;
  Delivery delivery = Delivery::Direct;
  int listenFd = -1;
  int wake[2] = {-1, -1};    // stops the thread
  int notify[2] = {-1, -1};  // readable while queued requests wait
  std::atomic<std::int64_t> userData{0};
  std::atomic<bool> stop{false};
  std::thread thread;     // reads the connections
  std::thread deliverer;  // hands whole requests to the handler

  struct Pending {
    Message message;
    std::promise<std::int64_t> answer;
  };
  std::mutex queueLock;
  std::condition_variable queued;
  std::deque<std::shared_ptr<Pending>> queue;

  // A connection whose request is being read (the reading thread's).
  struct Reading {
    int fd = -1;
    long pid = 0;  // the peer's process
    Clock::time_point deadline;
    RequestHeader header{};
    std::size_t got = 0;  // bytes of the header, then of the text
    std::string text;
  };
  std::vector<Reading> reading;

  // Requests read whole, waiting for the deliverer.
  struct Request {
    int fd = -1;
    long pid = 0;
    std::uint32_t type = 0;
    Message message;
  };
  std::mutex requestLock;
  std::condition_variable requestWaiting;
  std::deque<Request> requests;

  // Whether a whole request of the process may wait for its answer, or is
  // refused: every program has its share of the waiting room.
  bool RoomFor(long pid) {
    std::lock_guard lk(requestLock);
    if (requests.size() >= kMostWaiting) return false;
    std::size_t mine = 0;
    for (const Request& r : requests) mine += r.pid == pid;
    return mine < kMostWaitingFromOne;
  }

  std::int64_t Deliver(const Message& m) {
    if (delivery == Delivery::Direct) return handler ? handler(m) : 0;
    auto p = std::make_shared<Pending>();
    p->message = m;
    auto answer = p->answer.get_future();
    {
      std::lock_guard lk(queueLock);
      queue.push_back(p);
    }
    queued.notify_all();
    const char byte = 1;
    (void)!write(notify[1], &byte, 1);
    // Wait for the owner's pump, or for the endpoint to close.
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      if (stop) return 0;
    return answer.get();
  }

  static void Reply(int fd, std::uint32_t status, std::int64_t result) {
    ReplyHeader r{kMagic, status, result};
    WriteAll(fd, &r, sizeof r, Clock::now() + std::chrono::milliseconds(kDefaultTimeoutMs));
  }

  // Reads what the connection has sent; false once it is done with here
  // (closed, refused, answered, or handed to the deliverer).
  bool ReadSome(Reading& c) {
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
          close(c.fd);  // the peer gave up or died
          return false;
        }
        c.got += static_cast<std::size_t>(n);
      }
      if (c.got < sizeof c.header) continue;
      if (c.got == sizeof c.header && c.text.empty() && c.header.textLength > 0) {
        if (c.header.magic != kMagic || c.header.textLength > kMaxText) {
          Reply(c.fd, 1, 0);
          close(c.fd);
          return false;
        }
        c.text.resize(c.header.textLength);
        continue;
      }
      if (c.got < sizeof c.header + c.header.textLength) continue;
      if (c.header.magic != kMagic || c.header.textLength > kMaxText) {
        Reply(c.fd, 1, 0);
        close(c.fd);
        return false;
      }
      if (c.header.type == kUserData) {
        Reply(c.fd, 0, userData.load());
        close(c.fd);
        return false;
      }
      if (!RoomFor(c.pid)) {
        Reply(c.fd, 1, 0);
        close(c.fd);
        SayRefused(c.pid);
        return false;
      }
      Request r;
      r.fd = c.fd;
      r.pid = c.pid;
      r.type = c.header.type;
      r.message.msg = c.header.msg;
      r.message.wparam = c.header.wparam;
      r.message.lparam = c.header.lparam;
      r.message.from = c.header.from;
      r.message.text = std::move(c.text);
      {
        std::lock_guard lk(requestLock);
        requests.push_back(std::move(r));
      }
      requestWaiting.notify_all();
      return false;
    }
  }

  void Accept() {
    for (;;) {
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      long pid = 0;
      if (!PeerIsTrusted(fd, &pid)) {
        Reply(fd, 1, 0);
        close(fd);
        continue;
      }
      // Past its share, a program's connection waiting longest is let go;
      // past the whole room, anyone's.
      auto oldest = reading.end();
      std::size_t mine = 0;
      for (auto it = reading.begin(); it != reading.end(); ++it)
        if (it->pid == pid && mine++ == 0) oldest = it;
      if (mine < kMostReadingFromOne) oldest = reading.size() >= kMostReading ? reading.begin() : reading.end();
      if (oldest != reading.end()) {
        close(oldest->fd);
        reading.erase(oldest);
      }
      Reading c;
      c.fd = fd;
      c.pid = pid;
      c.deadline = Clock::now() + std::chrono::milliseconds(kDefaultTimeoutMs);
      reading.push_back(std::move(c));
    }
  }

  void Run() {
    std::vector<pollfd> polled;
    while (!stop) {
      polled.assign({{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}});
      auto soonest = Clock::time_point::max();
      for (const Reading& c : reading) {
        polled.push_back({c.fd, POLLIN, 0});
        soonest = std::min(soonest, c.deadline);
      }
      const int r = poll(polled.data(), polled.size(), soonest == Clock::time_point::max() ? -1 : RemainingMs(soonest));
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (polled[1].revents) break;
      std::vector<Reading> still;
      const auto now = Clock::now();
      for (std::size_t i = 0; i < reading.size(); ++i) {
        Reading& c = reading[i];
        if (polled[i + 2].revents && !ReadSome(c)) continue;
        if (now >= c.deadline) {
          close(c.fd);  // it has had its time to send its request
          continue;
        }
        still.push_back(std::move(c));
      }
      reading = std::move(still);
      if (polled[0].revents & POLLIN) Accept();
    }
    for (const Reading& c : reading) close(c.fd);
    reading.clear();
  }

  void Deliverer() {
    for (;;) {
      Request r;
      {
        std::unique_lock lk(requestLock);
        requestWaiting.wait(lk, [this] { return stop || !requests.empty(); });
        if (stop) return;
        r = std::move(requests.front());
        requests.pop_front();
      }
      switch (r.type) {
        case kPost:
          // Handed over: the sender does not wait for the handler.
          Reply(r.fd, 0, 0);
          close(r.fd);
          Deliver(r.message);
          break;
        case kSend: {
          const std::int64_t result = Deliver(r.message);
          Reply(r.fd, 0, result);
          close(r.fd);
          break;
        }
        default:
          Reply(r.fd, 1, 0);
          close(r.fd);
          break;
      }
    }
  }
};

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Endpoint> Endpoint::Open(const std::string& className, Handler handler, Delivery delivery) {
  const std::string folder = EndpointFolder();
  if (folder.empty()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->className = SafeClass(className);
  impl->handler = std::move(handler);
  impl->delivery = delivery;
  impl->owner = std::this_thread::get_id();
  impl->id = (static_cast<EndpointId>(getpid()) << 20) | (g_sequence.fetch_add(1) & 0xFFFFF);
  impl->path = folder + "/" + std::to_string(impl->id) + "." + impl->className;
  sockaddr_un addr{};
  if (impl->path.size() >= sizeof addr.sun_path) return nullptr;
  impl->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl->listenFd < 0) return nullptr;
  // Bound and listening under a name no search matches, then renamed: a peer
  // never finds an endpoint that cannot take its call yet.
  const std::string pending = impl->path + ".new";
  if (pending.size() >= sizeof addr.sun_path) {
    close(impl->listenFd);
    return nullptr;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, pending.c_str(), pending.size() + 1);
  unlink(pending.c_str());
  if (bind(impl->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(pending.c_str(), 0600) != 0 || listen(impl->listenFd, 16) != 0 ||
      pipe2(impl->wake, O_CLOEXEC) != 0 || pipe2(impl->notify, O_CLOEXEC | O_NONBLOCK) != 0 ||
      rename(pending.c_str(), impl->path.c_str()) != 0) {
    for (int fd : {impl->listenFd, impl->wake[0], impl->wake[1], impl->notify[0], impl->notify[1]})
      if (fd >= 0) close(fd);
    unlink(pending.c_str());
    return nullptr;
  }
  fcntl(impl->listenFd, F_SETFL, fcntl(impl->listenFd, F_GETFL) | O_NONBLOCK);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->Run(); });
  impl->deliverer = std::thread([raw] { raw->Deliverer(); });
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

Endpoint::~Endpoint() {
  impl_->stop = true;
  const char byte = 1;
  (void)!write(impl_->wake[1], &byte, 1);
  impl_->thread.join();
  {
    std::lock_guard lk(impl_->requestLock);  // the deliverer sees the stop under its lock
  }
  impl_->requestWaiting.notify_all();
  impl_->deliverer.join();
  for (const auto& r : impl_->requests) close(r.fd);  // never answered: the callers see no answer
  unlink(impl_->path.c_str());
  close(impl_->listenFd);
  for (int fd : {impl_->wake[0], impl_->wake[1], impl_->notify[0], impl_->notify[1]}) close(fd);
  // Requests still queued get no answer from us.
  std::lock_guard lk(impl_->queueLock);
  for (auto& p : impl_->queue) p->answer.set_value(0);
}

EndpointId Endpoint::Id() const { return impl_->id; }
const std::string& Endpoint::ClassName() const { return impl_->className; }
void Endpoint::SetUserData(std::int64_t value) { impl_->userData = value; }
std::int64_t Endpoint::UserData() const { return impl_->userData; }
int Endpoint::WaitDescriptor() const { return impl_->notify[0]; }

bool Endpoint::PumpsOnThisThread() const {
  return impl_->delivery == Delivery::Queued && std::this_thread::get_id() == impl_->owner;
}

int Endpoint::Pump(int timeoutMs) {
  // One thread answers: a handler never runs on two threads at once, nor on
  // a thread that only calls through the endpoint.
  if (!PumpsOnThisThread()) return 0;
  std::deque<std::shared_ptr<Impl::Pending>> work;
  {
    std::unique_lock lk(impl_->queueLock);
    impl_->queued.wait_for(lk, std::chrono::milliseconds(std::max(0, timeoutMs)),
                           [this] { return !impl_->queue.empty(); });
    work.swap(impl_->queue);
  }
  char drain[64];
  while (read(impl_->notify[0], drain, sizeof drain) > 0) {
  }
  for (auto& p : work) p->answer.set_value(impl_->handler ? impl_->handler(p->message) : 0);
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
  const std::string suffix = "." + SafeClass(className);
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      char* end = nullptr;
      const long long id = std::strtoll(name.c_str(), &end, 10);
      if (end != name.c_str() + (name.size() - suffix.size()) || id <= 0) continue;
      // A killed program leaves its socket behind: drop it.
      if (!ProcessAlive(static_cast<pid_t>(id >> 20))) {
        unlink((folder + "/" + name).c_str());
        continue;
      }
      ids.push_back(id);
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
  return pid > 0 ? ProgramOfProcess(pid) : std::string();
}

namespace {

std::optional<std::int64_t> Call(EndpointId to, std::uint32_t type, const Message& m, int timeoutMs, Endpoint* pump) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  std::optional<std::int64_t> result;
  t_timedOut = false;
  const int fd = t_watched && t_watched->Cancelled() ? -1 : Connect(to, deadline);
  if (fd >= 0) {
    // Only the endpoint's own thread answers its requests meanwhile.
    if (pump && !pump->PumpsOnThisThread()) pump = nullptr;
    const std::size_t textLength = std::min(m.text.size(), kMaxText);
    RequestHeader h{kMagic, type, m.msg, static_cast<std::uint32_t>(textLength), m.wparam, m.lparam, m.from};
    if (WriteAll(fd, &h, sizeof h, deadline) && WriteAll(fd, m.text.data(), textLength, deadline)) {
      // Wait for the answer; a queued endpoint of ours keeps answering meanwhile,
      // so two programs sending to each other do not wait on each other.
      for (;;) {
        if (pump) {
          pollfd p[3] = {{fd, POLLIN, 0}, {pump->WaitDescriptor(), POLLIN, 0}, {CancelDescriptor(), POLLIN, 0}};
          const int r = poll(p, p[2].fd >= 0 ? 3 : 2, RemainingMs(deadline));
          if (r < 0 && errno == EINTR) continue;
          t_timedOut = r == 0;
          if (r <= 0 || p[2].revents) break;
          if (p[1].revents & POLLIN) pump->Pump(0);
          if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        }
        ReplyHeader r{};
        if (ReadAll(fd, &r, sizeof r, deadline) && r.magic == kMagic && r.status == 0) result = r.result;
        break;
      }
    }
    close(fd);
  }
  if (result) ++t_counts.answered;
  else if (t_watched && t_watched->Cancelled()) ++t_counts.cancelled;
  else if (t_timedOut) ++t_counts.timedOut;
  else ++t_counts.unanswered;
  return result;
}

}  // namespace

std::optional<std::int64_t> Send(EndpointId to, const Message& m, int timeoutMs, Endpoint* pump) {
  return Call(to, kSend, m, timeoutMs, pump);
}

bool Post(EndpointId to, const Message& m, int timeoutMs) { return Call(to, kPost, m, timeoutMs, nullptr).has_value(); }

std::optional<std::int64_t> ReadUserData(EndpointId to, int timeoutMs) {
  return Call(to, kUserData, Message{}, timeoutMs, nullptr);
}

CallCounts ThisThreadsCalls() { return t_counts; }

// ---- cancelling a thread's calls -----------------------------------------------------

CallCancel::CallCancel() {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

CallCancel::~CallCancel() {
  for (int fd : fds_)
    if (fd >= 0) close(fd);
}

void CallCancel::Cancel() {
  cancelled_ = true;
  const char byte = 1;
  if (fds_[1] >= 0) (void)!write(fds_[1], &byte, 1);
}

void CallCancel::Rearm() {
  char drain[16];
  while (fds_[0] >= 0 && read(fds_[0], drain, sizeof drain) > 0) {
  }
  cancelled_ = false;
}

bool CallCancel::Cancelled() const { return cancelled_; }

CallCancel::Watch::Watch(const CallCancel& cancel) : previous_(t_watched) { t_watched = &cancel; }
CallCancel::Watch::~Watch() { t_watched = previous_; }

namespace testing {
void SetTrustedUid(long uid) { g_trustedUid = uid; }
}  // namespace testing

}  // namespace vantor::ipc
