// The serving side of an endpoint: its socket (or, for one that serves its
// own program alone, none: its callers' connections are handed to it), the
// thread that serves every connection, and the handler's turn (a thread of
// its own, or the owner's pump).
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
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
std::atomic<int> g_sendWithinMs{Endpoint::kSendWithinMs};
// The endpoints open in this process: they share a quarter of its descriptors.
std::atomic<int> g_endpoints{0};
// Each endpoint's own: its socket, its two wake-ups, and the newcomer it
// looks at before it lets another go for it.
constexpr std::uint64_t kOwnDescriptors = 4;
// Newcomers taken before the connections already taken are read again.
constexpr int kTakenARound = 64;
// Connects waiting to be taken: a round's worth. A caller finding no place
// waits for one in the kernel, woken as the endpoint takes a connect; once
// in, it waits behind a round of takes at most, however many a crowd keeps
// coming (each connect, even one closed before it is taken, costs a take).
constexpr int kBacklog = kTakenARound;

}  // namespace

// One thread serves the endpoint: it takes every newcomer at once (the
// kernel's listen backlog is where callers wait, and only a newcomer taken
// shows whether its request is whole), reads every connection without
// blocking, answers user-data reads at once, refuses what is past a
// program's share, and sends the handler's answers back. Whole requests wait
// for the handler (on a thread of the endpoint's own, or the owner's Pump),
// which takes them one program after another, so a program with many
// waiting delays the others by one request each.
struct Endpoint::Impl {
  EndpointId id = 0;
  std::thread::id owner;  // answers queued requests
  std::string className;
  std::string folder, path;  // its socket (none when it serves its own program alone)
  Handler handler;
  Delivery delivery = Delivery::Direct;
  std::chrono::milliseconds sendWithin{kSendWithinMs};
  int listenFd = -1;
  int wake = -1;    // the serving thread: a stop, answers to send, or connections handed over
  int notify = -1;  // readable while queued requests wait for the owner's pump
  std::atomic<std::int64_t> userData{0};
  std::atomic<bool> stop{false};
  std::thread serving;
  std::thread answering;  // Direct delivery's handler

  // Whole requests waiting for the handler, its answers on their way back,
  // and this program's connections handed over (shared by the serving
  // thread, the handler's and this program's callers, under `lock`).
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
  std::deque<int> handed;  // waiting to be taken, as connects wait in a listen backlog

  // The serving thread's own.
  struct Connection {
    int fd = -1;
    long pid = 0;
    Clock::time_point came;     // when it was taken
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
  std::size_t comingIn = 0;  // of all programs
  std::set<long> said;       // the programs refused, said once each
  std::vector<std::pair<long, std::size_t>> holding;  // NextToLetGo's: each program's connections coming in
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

  // Says a program refused past its share, once, naming it and the endpoint.
  // The machine's notices never wait on what the program makes of them (its
  // sink hands them to the program's own thread): this thread goes on serving.
  void Say(long pid) {
    constexpr std::size_t kMostSaid = 256;  // a crowd of programs is not said without end either
    if (said.size() >= kMostSaid || !said.insert(pid).second) return;
    const std::string name = vantor::win::ProcessProgramNameToSay(pid);
    vantor::win::SayMachineNotice(
        "The program " + (name.empty() ? "of process " + std::to_string(pid)
                                       : name + " (process " + std::to_string(pid) + ")") +
        " calls this program's endpoint " + className + " more than its share allows: past " +
        std::to_string(kShareComingIn) + " of its connections coming in, or " + std::to_string(kShareWaiting) +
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

  // A connection of the program no longer coming in (whole, or done with).
  void CameIn(long pid) {
    --programs[pid].comingIn;
    --comingIn;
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
    r.message.process = c.pid;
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

  // The connections this endpoint may hold now: its part of the quarter of
  // the process's descriptor limit that its endpoints share (read each time:
  // the program may change its limit, and endpoints open and close), less
  // its own descriptors; at most kMostConnections, and at least one.
  static std::size_t Room() {
    rlimit limit{};
    const std::uint64_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                   ? static_cast<std::uint64_t>(limit.rlim_cur)
                                   : std::uint64_t{1} << 20;
    const std::uint64_t share = most / 4 / static_cast<std::uint64_t>(std::max(1, g_endpoints.load()));
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(share > kOwnDescriptors ? share - kOwnDescriptors : 1, 1, kMostConnections));
  }

  // The connection coming in to let go for another: one of the program that
  // has most coming in, the one there longest among theirs, whatever it has
  // sent meanwhile. A crowd's programs give up theirs before a caller whose
  // one connection is taken and not yet read.
  std::vector<Connection>::iterator NextToLetGo() {
    holding.clear();  // by process, as the programs are kept
    for (const auto& [pid, program] : programs) holding.emplace_back(pid, program.comingIn);
    auto chosen = connections.end();
    std::size_t chosenHolds = 0;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (it->ticket != 0 || it->fd < 0) continue;
      const std::size_t holds = Holds(it->pid);
      if (chosen == connections.end() || holds > chosenHolds || (holds == chosenHolds && it->came < chosen->came)) {
        chosen = it;
        chosenHolds = holds;
      }
    }
    return chosen;
  }
  // NextToLetGo's count of the program's connections coming in.
  std::size_t Holds(long pid) const {
    const auto at = std::lower_bound(holding.begin(), holding.end(), std::pair<long, std::size_t>{pid, 0});
    return at != holding.end() && at->first == pid ? at->second : 0;
  }

  // Gives a connection's place up before its request was whole: it is told
  // so (a caller connects again, within its deadline), closed, and its
  // program not blamed (it was within its share).
  void GiveUp(int fd, long pid) {
    Reply(fd, kAgainStatus, 0);
    close(fd);
    CameIn(pid);
    Forget(pid);
  }

  void LetGo(std::vector<Connection>::iterator it) {
    GiveUp(it->fd, it->pid);
    connections.erase(it);
  }

  // Whether a newcomer can be taken: while there is room, or while a
  // connection coming in can give way to it. While every connection carries
  // a whole request, newcomers wait where they are.
  bool Taking(std::size_t room) const { return connections.size() < room || comingIn > 0; }

  // Takes a newcomer (accepted, or handed over by this program). A program
  // past its share is refused and said. What it has sent already is read at
  // once: a caller's whole request is usually there. When the table is full,
  // a connection coming in gives its place to a whole request, however it
  // sends its bytes; to a newcomer still coming in, only when its program
  // holds more such connections than the newcomer's (else the newcomer goes:
  // a caller taken before its request connects again).
  void Welcome(int fd, std::size_t room) {
    long pid = 0, uid = -1;
    if (!PeerOf(fd, pid, uid) || uid != TrustedUid()) {
      Reply(fd, kRefusedStatus, 0);
      close(fd);
      return;
    }
    if (programs[pid].comingIn >= kShareComingIn) {
      Refuse(fd, pid);
      Forget(pid);
      return;
    }
    ++programs[pid].comingIn;
    ++comingIn;
    Connection c;
    c.fd = fd;
    c.pid = pid;
    c.came = Clock::now();
    c.by = c.came + sendWithin;
    if (!TakeIn(c, c.came, true)) return;
    if (connections.size() >= room) {
      const auto out = NextToLetGo();
      if (out != connections.end() && (c.ticket != 0 || Holds(out->pid) > Holds(c.pid))) {
        LetGo(out);
      } else if (c.ticket == 0) {
        GiveUp(c.fd, c.pid);
        return;
      }
    }
    connections.push_back(std::move(c));
  }

  // Takes newcomers while there are any, a round's worth at most, so that
  // the connections already taken are read in between.
  void Accept(std::size_t room) {
    for (int taken = 0; taken < kTakenARound && Taking(room); ++taken) {
      int fd = -1;
      if (listenFd >= 0) {
        fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      } else {
        std::lock_guard lk(lock);
        if (!handed.empty()) {
          fd = handed.front();
          handed.pop_front();
        }
      }
      if (fd < 0) return;
      Welcome(fd, room);
    }
  }

  // A connection still coming in: reads what it has sent when `readable`,
  // and closes it once it has had its time. False once it is done with here;
  // a whole request then waits for its answer.
  bool TakeIn(Connection& c, Clock::time_point now, bool readable) {
    bool keep = !readable || ReadSome(c);
    if (keep && c.ticket == 0 && now >= c.by) {
      close(c.fd);  // it has had its time to send its request
      keep = false;
    }
    if (!keep || c.ticket != 0) CameIn(c.pid);  // whole, it waits for its answer
    if (!keep) Forget(c.pid);
    return keep;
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
        if (a.value == kRefuseRequest) Reply(it->fd, kRefusedStatus, 0);
        else Reply(it->fd, kAnsweredStatus, a.value);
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
      // Room shrunk (another endpoint opened, a lower limit): those coming in go first.
      const std::size_t room = Room();
      for (auto next = connections.end();
           connections.size() > room && (next = NextToLetGo()) != connections.end();)
        LetGo(next);
      const bool taking = Taking(room);
      bool handedWaiting = false;
      if (listenFd < 0 && taking) {
        std::lock_guard lk(lock);
        handedWaiting = !handed.empty();
      }
      polled.assign({{listenFd, static_cast<short>(taking ? POLLIN : 0), 0}, {wake, POLLIN, 0}});
      auto soonest = handedWaiting ? Clock::now() : Clock::time_point::max();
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
        if (TakeIn(c, now, got != 0)) still.push_back(std::move(c));
      }
      connections = std::move(still);
      Accept(room);
    }
    // Closed: what is not answered gets no answer from here.
    for (const Connection& c : connections)
      if (c.fd >= 0) close(c.fd);
    connections.clear();
  }
};

namespace {

// The endpoints that serve their own program alone: found and reached here,
// through nothing another program can open.
struct OwnEndpoints {
  std::mutex lock;
  std::map<EndpointId, Endpoint::Impl*> open;
};

OwnEndpoints& Own() {
  static OwnEndpoints* own = new OwnEndpoints;  // never destroyed: endpoints may close after static destructors
  return *own;
}

}  // namespace

namespace detail {

bool ServesThisProgramAlone(EndpointId id) {
  std::lock_guard lk(Own().lock);
  return Own().open.count(id) != 0;
}

std::vector<EndpointId> EndpointsOfThisProgramAlone(const std::string& safeClass) {
  std::vector<EndpointId> ids;
  std::lock_guard lk(Own().lock);
  for (const auto& [id, impl] : Own().open)
    if (impl->className == safeClass) ids.push_back(id);
  return ids;
}

bool HandWithinThisProgram(EndpointId id, int connection) {
  std::lock_guard lk(Own().lock);  // the endpoint stays open while its connection is handed over
  const auto it = Own().open.find(id);
  if (it == Own().open.end()) return false;
  Endpoint::Impl& to = *it->second;
  {
    std::lock_guard handing(to.lock);
    to.handed.push_back(connection);
  }
  Signal(to.wake);
  return true;
}

}  // namespace detail

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

namespace {

// Binds and listens under a name no search matches, then renames it: a peer
// never finds an endpoint that cannot take its call yet. The root's folder
// is made for it, and made again should the last endpoint of another
// program have removed it in between.
bool Listen(Endpoint::Impl& e) {
  sockaddr_un addr{};
  const std::string pending = e.path + ".new";
  if (pending.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, pending.c_str(), pending.size() + 1);
  if (e.listenFd < 0) e.listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (e.listenFd < 0) return false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!MakeRootFolder(e.folder)) return false;
    unlink(pending.c_str());
    if (bind(e.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno != ENOENT || attempt == 7) return false;
  }
  if (chmod(pending.c_str(), 0600) != 0 || listen(e.listenFd, kBacklog) != 0 ||
      rename(pending.c_str(), e.path.c_str()) != 0) {
    unlink(pending.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Endpoint> Endpoint::Open(const std::string& className, Handler handler, Delivery delivery,
                                         Reach reach) {
  // One of this program's alone has no socket: it needs nothing of the folder.
  const std::string folder = reach == Reach::Machine ? EndpointFolder() : std::string();
  if (reach == Reach::Machine && folder.empty()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->className = SafeClass(className);
  impl->handler = std::move(handler);
  impl->delivery = delivery;
  impl->owner = std::this_thread::get_id();
  impl->sendWithin = std::chrono::milliseconds(g_sendWithinMs.load());
  impl->id = (static_cast<EndpointId>(getpid()) << 20) | (g_sequence.fetch_add(1) & 0xFFFFF);
  impl->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  impl->notify = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  bool opened = impl->wake >= 0 && impl->notify >= 0;
  // One of this program's own has no socket: its callers are handed theirs.
  // Should the root's folder not be made where the endpoints' folder was
  // found (something else took its place since), that is looked at again.
  for (int look = 0; opened && reach == Reach::Machine && look < 2; ++look) {
    impl->folder = look == 0 ? folder : EndpointFolderLookedAtAgain();
    impl->path = impl->folder + "/" + std::to_string(impl->id) + "." + impl->className;
    if (impl->folder.empty()) opened = false;
    else if (Listen(*impl)) break;
    else if (look == 1 || MakeRootFolder(impl->folder)) opened = false;
  }
  if (!opened) {
    for (int fd : {impl->listenFd, impl->wake, impl->notify})
      if (fd >= 0) close(fd);
    return nullptr;
  }
  ++g_endpoints;
  Impl* raw = impl.get();
  impl->serving = std::thread([raw] { raw->Serve(); });
  if (delivery == Delivery::Direct) impl->answering = std::thread([raw] { raw->Answering(); });
  if (reach == Reach::ThisProgram) {
    std::lock_guard lk(Own().lock);
    Own().open[raw->id] = raw;
  }
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

Endpoint::~Endpoint() {
  if (!impl_->path.empty()) {
    unlink(impl_->path.c_str());  // found no more
    RemoveRootFolderIfEmpty(impl_->folder);
  } else {
    std::lock_guard lk(Own().lock);  // found no more, and nothing more handed over
    Own().open.erase(impl_->id);
  }
  {
    std::lock_guard lk(impl_->lock);  // the handler's thread sees the stop under its lock
    impl_->stop = true;
  }
  impl_->waiting.notify_all();
  Signal(impl_->wake);
  impl_->serving.join();
  if (impl_->answering.joinable()) impl_->answering.join();
  for (int fd : impl_->handed) close(fd);  // their callers find their calls refused
  for (int fd : {impl_->listenFd, impl_->wake, impl_->notify})
    if (fd >= 0) close(fd);
  --g_endpoints;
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

namespace testing {
void SetSendWithinMs(int ms) { g_sendWithinMs = ms; }
}  // namespace testing

}  // namespace vantor::ipc
