// The serving side of an endpoint: its socket, the thread that serves every
// connection, and the handler's turn (a thread of its own, or the owner's pump).
#include <fcntl.h>
#include <poll.h>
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
#include <set>
#include <thread>

#include "platform/ipc/ipc.h"
#include "platform/ipc/wire.h"
#include "platform/win/debug.h"
#include "platform/win/process.h"

namespace vantor::ipc {

using namespace detail;

namespace {
std::atomic<std::uint32_t> g_sequence{0};
}  // namespace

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

}  // namespace vantor::ipc
