// Named endpoints between the programs of one machine, in place of hidden
// windows found by their class: a program opens an endpoint of a class, others
// find it by the class and send it numbered requests (an integer answer) or
// post to it. Unix sockets in a folder of the user's own (mode 0700, one per
// machine root); every connection's peer must be the same user.
//
// A call has one deadline, from its start (the connect too) to its answer,
// and gives back how it ended with its answer: answered, refused, timed out
// or cancelled (an answer that has come by the cancel is an answer). An endpoint is served by one thread, which reads every
// connection without blocking and keeps room for each program that calls it:
// a program past its share is refused alone, and said once. The endpoints of
// a process together hold at most a quarter of its descriptor limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantor::ipc {

// An endpoint's number: unique on the machine while it lives (like a window handle).
using EndpointId = std::int64_t;
using Clock = std::chrono::steady_clock;

struct Message {
  std::uint32_t msg = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  std::string text;  // at most kMaxText bytes travel
  EndpointId from = 0;  // the endpoint the sender names as its own, 0 for none: its word only
  // The sender's process as the endpoint sees it (its connection's peer
  // credentials), set where the message is delivered, never taken from the
  // sender: who sent a message is this, not `from`.
  long process = 0;
};

inline constexpr std::size_t kMaxText = 65536;
inline constexpr int kDefaultTimeoutMs = 5000;

using Handler = std::function<std::int64_t(const Message&)>;
// A handler's answer that refuses the request: its caller's call ends
// refused, as though no endpoint had taken it.
inline constexpr std::int64_t kRefuseRequest = INT64_MIN;

// How a call ended.
enum class Outcome {
  kAnswered,   // with its answer
  kRefused,    // no endpoint took it: gone, refusing it, or ended before it answered
  kTimedOut,   // no answer by the call's deadline
  kCancelled,  // its caller gave it up (CallCancel)
};
// "answered", "refused", "timed out", "cancelled".
const char* OutcomeName(Outcome outcome);

struct CallResult {
  Outcome outcome = Outcome::kRefused;
  std::int64_t value = 0;  // the answer, when answered
  bool Answered() const { return outcome == Outcome::kAnswered; }
  std::int64_t ValueOr(std::int64_t otherwise) const { return Answered() ? value : otherwise; }
};

class Endpoint;

// Gives up the calls made with it from another thread, at once (the call
// under way too, whatever it waits for), as the platform's CancelSynchronousIo
// does. Once cancelled it stays so: the next call is made with a new one.
class CallCancel {
 public:
  CallCancel();
  ~CallCancel();
  CallCancel(const CallCancel&) = delete;
  CallCancel& operator=(const CallCancel&) = delete;

  void Cancel();
  // Cancelled too once `descriptor` is readable (a program's end request,
  // which a signal makes readable): it is only looked at, never read or closed.
  void Watch(int descriptor) { watched_ = descriptor; }
  bool Cancelled() const;
  // Readable once cancelled (for a wait that watches it), and the descriptor it watches (-1: none).
  int Descriptor() const { return fd_; }
  int Watched() const { return watched_; }

 private:
  int fd_ = -1;
  int watched_ = -1;
  std::atomic<bool> cancelled_{false};
};

struct CallOptions {
  int timeoutMs = kDefaultTimeoutMs;  // the call's deadline, from its start
  Clock::time_point deadline{};       // the caller's own, when sooner (none by default)
  const CallCancel* cancel = nullptr;
  // While waiting on the thread that owns it, the caller's own queued
  // endpoint keeps answering requests sent to it (two programs calling each
  // other do not wait on each other).
  Endpoint* pump = nullptr;
};

class Endpoint {
 public:
  // Direct: requests are answered on a thread of the endpoint's own, one at
  // a time. Queued: they wait for the owner's Pump (its GUI thread, between
  // window messages); the owner is the thread that opened the endpoint, and
  // no other answers them.
  enum class Delivery { Direct, Queued };
  // Who may find and call it: any program of the user's on the machine (its
  // socket is in the endpoints' folder), or only the program that opened it:
  // it has no socket, nothing another program can open; this program finds
  // it by its class as any other, and each call's connection is a socket
  // pair handed to its serving thread, the call as any other (one deadline,
  // its outcome, its cancel).
  enum class Reach { Machine, ThisProgram };

  // The room an endpoint keeps for each program (the process at the other
  // end): so many connections whose request is still coming in, and so many
  // whole requests waiting for their answers; past either, the program's
  // next one is refused (said once, naming it and the endpoint). All programs
  // together hold at most kMostConnections, and the endpoints of a process
  // together a quarter of its descriptor limit (the rest is the program's
  // own). Newcomers are taken as soon as they come (the listen backlog, a
  // round of takes long, is where they wait, and only one taken shows
  // whether its request is whole; a caller finding it full waits for a place
  // in the kernel, woken as one is taken). When the table is full, a connection
  // whose request is still coming in gives its place to a whole request,
  // however it sends its bytes: of the program holding most such, the one
  // there longest goes, its program not blamed. A newcomer whose request is
  // not whole yet takes the place of one that has been in for a moment (a
  // caller taken between its connect and its request keeps its own
  // meanwhile), or else goes itself; a whole request is never let go for
  // one, and while the table holds nothing else newcomers wait in the
  // backlog. A connection that has sent no whole request within
  // kSendWithinMs is closed. The endpoint's
  // notices go through the machine's (platform/win/debug.h), whose sink a
  // program hands to its own thread: serving never waits on them.
  static constexpr std::size_t kShareComingIn = 16, kShareWaiting = 16;
  static constexpr std::size_t kMostConnections = 512;
  static constexpr int kSendWithinMs = 1000;

  // Opens an endpoint of the class; null when its socket cannot be made (for
  // one of the machine's: the endpoints' folder cannot be used). One of this
  // program's alone needs no folder, whatever is at its name.
  static std::unique_ptr<Endpoint> Open(const std::string& className, Handler handler,
                                        Delivery delivery = Delivery::Direct, Reach reach = Reach::Machine);
  // Closes it: its threads end (a handler under way ends first), and the
  // requests it has not answered are refused.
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

// The live endpoints of a class this program may call, in the order they
// were opened (this program's own alone among them, even where the
// endpoints' folder cannot be used).
std::vector<EndpointId> FindEndpoints(const std::string& className);
// Whether an endpoint still answers.
bool EndpointAlive(EndpointId id);
// The process that opened an endpoint, and the name of its program, whole
// (empty when the process is gone): to say which program a call went to. A
// program whose name alone would pass for one of the system's (a program of
// that name lies beside this one, and it is not that one) is named by its
// file's whole path.
long EndpointProcess(EndpointId id);
std::string EndpointProgram(EndpointId id);

// A request and its answer.
CallResult Send(EndpointId to, const Message& message, const CallOptions& options = {});
// The request to each endpoint, side by side, all within the one deadline:
// their outcomes in the order given. `enough`, told of each call as it ends
// (its index and how), ends the wait once it says so: the calls still out
// are given up (cancelled).
using Enough = std::function<bool(std::size_t index, const CallResult& result)>;
std::vector<CallResult> SendEach(const std::vector<EndpointId>& to, const Message& message,
                                 const CallOptions& options = {}, const Enough& enough = {});
// Delivered without waiting for the handler: answered once handed over.
CallResult Post(EndpointId to, const Message& message, const CallOptions& options = {});
// The endpoint's user data, answered by its serving thread whatever its handler does.
CallResult ReadUserData(EndpointId to, const CallOptions& options = {});

// The folder of the machine's endpoints, the user's own: looked at once a
// program (made 0700 when missing, its owner and rights checked), and again
// only while it cannot be used or once the environment names another root.
// Empty when it cannot be used (what another user put there, a folder, a
// link, a file or a FIFO, or one of ours others may enter, is not used); then
// EndpointFolderProblem says why, naming what is there and whose, and the
// machine's notices have said so once. The root's folder in it is made by
// the first endpoint opened there and removed by the last one closed.
std::string EndpointFolder();
std::string EndpointFolderProblem();

namespace testing {
// The user id peers must have (default: this process's); tests set another to
// see a peer refused.
void SetTrustedUid(long uid);
// How long a connection may take to send its whole request (default
// Endpoint::kSendWithinMs), for endpoints opened afterwards: a test that
// fills a table with silent connections keeps them there meanwhile.
void SetSendWithinMs(int ms);
// How many times this program has looked at the endpoints' folder (made it,
// read its owner and rights): once, while it can be used.
long FolderLooks();
}  // namespace testing

}  // namespace vantor::ipc
