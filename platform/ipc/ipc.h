// Named endpoints between the programs of one machine, in place of hidden
// windows found by their class: a program opens an endpoint of a class, others
// find it by the class and send it numbered requests (an integer answer) or
// post to it. Unix sockets in a folder of the user's own (mode 0700, one per
// machine root); every connection's peer must be the same user, and every
// call has a time-out: a peer that hangs or dies is no answer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantor::ipc {

// An endpoint's number: unique on the machine while it lives (like a window handle).
using EndpointId = std::int64_t;

struct Message {
  std::uint32_t msg = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::string text;  // at most kMaxText bytes travel
  EndpointId from = 0;  // the sender's endpoint, 0 for none
};

inline constexpr std::size_t kMaxText = 65536;
inline constexpr int kDefaultTimeoutMs = 5000;

using Handler = std::function<std::int64_t(const Message&)>;

class Endpoint {
 public:
  // Direct: requests are answered on the endpoint's own thread. Queued: they
  // wait for the owner's Pump (its GUI thread, between window messages); the
  // owner is the thread that opened the endpoint, and no other answers them.
  enum class Delivery { Direct, Queued };

  // An endpoint keeps only so much for its peers: connections whose request
  // is still coming in (past these, the one waiting longest is let go), and
  // whole requests waiting to be answered (past these, a request is refused
  // at once, and the first refusal of a program is said, naming it). Each
  // program has its share, so one that sends without end holds nobody else's
  // calls.
  static constexpr std::size_t kMostReading = 64, kMostReadingFromOne = 16;
  static constexpr std::size_t kMostWaiting = 64, kMostWaitingFromOne = 16;

  // Opens an endpoint of the class; null when the folder or socket cannot be made.
  static std::unique_ptr<Endpoint> Open(const std::string& className, Handler handler,
                                        Delivery delivery = Delivery::Direct);
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  EndpointId Id() const;
  const std::string& ClassName() const;
  // A value peers can read without disturbing the owner (a window's user data).
  void SetUserData(std::int64_t value);
  std::int64_t UserData() const;
  // Queued delivery: answers the requests waiting now, waiting up to
  // `timeoutMs` for the first. Returns how many were answered; on a thread
  // other than the owner's, none.
  int Pump(int timeoutMs = 0);
  // Whether this thread answers the endpoint's queued requests (its owner).
  bool PumpsOnThisThread() const;
  // A descriptor that becomes readable while requests wait (for event loops).
  int WaitDescriptor() const;

  struct Impl;

 private:
  explicit Endpoint(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The live endpoints of a class, in the order they were opened.
std::vector<EndpointId> FindEndpoints(const std::string& className);
// Whether an endpoint still answers.
bool EndpointAlive(EndpointId id);
// The process that opened an endpoint, and the name of its program (empty
// when the process is gone): to say which program a call went to.
long EndpointProcess(EndpointId id);
std::string EndpointProgram(EndpointId id);
// A request and its answer; none when the endpoint is gone, refuses the call,
// hangs past the time-out or dies before it answers, or when the call is
// cancelled (below). While waiting on the thread that owns it, `pump` (the
// caller's own queued endpoint) keeps answering requests sent to it.
std::optional<std::int64_t> Send(EndpointId to, const Message& message, int timeoutMs = kDefaultTimeoutMs,
                                 Endpoint* pump = nullptr);
// Delivered without waiting for an answer; false when it could not be handed over.
bool Post(EndpointId to, const Message& message, int timeoutMs = kDefaultTimeoutMs);
// The endpoint's user data; none when it is gone.
std::optional<std::int64_t> ReadUserData(EndpointId to, int timeoutMs = kDefaultTimeoutMs);

// The folder of the machine's endpoints (made on first use).
std::string EndpointFolder();

// How the calling thread's calls (Send, Post, ReadUserData) have ended since
// it began: a thread that makes calls for others tells from these how the
// calls of one of its jobs went.
struct CallCounts {
  std::uint64_t answered = 0;
  std::uint64_t timedOut = 0;    // no answer within the call's time-out
  std::uint64_t unanswered = 0;  // the endpoint gone, refusing, or dead before it answered
  std::uint64_t cancelled = 0;
};
CallCounts ThisThreadsCalls();

// Ends a thread's calls from another, as the platform's CancelSynchronousIo
// does: while a thread watches a CallCancel (a Watch of it lives there),
// Cancel ends the call the thread waits in now, and every call it makes
// after, at once and with no answer, until Rearm.
class CallCancel {
 public:
  CallCancel();
  ~CallCancel();
  CallCancel(const CallCancel&) = delete;
  CallCancel& operator=(const CallCancel&) = delete;

  void Cancel();
  void Rearm();
  bool Cancelled() const;
  // Readable once cancelled (for a wait that watches it).
  int Descriptor() const { return fds_[0]; }

  class Watch {
   public:
    explicit Watch(const CallCancel& cancel);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    const CallCancel* previous_;
  };

 private:
  int fds_[2] = {-1, -1};
  std::atomic<bool> cancelled_{false};
};

namespace testing {
// The user id peers must have (default: this process's); tests set another to
// see a peer refused.
void SetTrustedUid(long uid);
}  // namespace testing

}  // namespace vantor::ipc
