// Internal to vantor_ipc: what the calling and the serving side share: the
// messages on a connection, the peer's credentials, the endpoints' socket
// names, and the eventfd signals of both sides' waits.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ipc/ipc.h"

namespace vantor::ipc::detail {

inline constexpr std::uint32_t kMagic = 0x43504956;  // "VIPC"
enum : std::uint32_t { kSend = 1, kPost = 2, kUserData = 3 };
// kAgainStatus: the connection gave its place up before its request was
// whole (nothing of it was heard): its caller connects again.
enum : std::uint32_t { kAnsweredStatus = 0, kRefusedStatus = 1, kAgainStatus = 2 };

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

extern std::atomic<long> g_trustedUid;
inline long TrustedUid() {
  const long u = g_trustedUid.load();
  return u >= 0 ? u : static_cast<long>(getuid());
}

inline int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The process and user at the other end of a connection.
inline bool PeerOf(int fd, long& pid, long& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  pid = static_cast<long>(cred.pid);
  uid = static_cast<long>(cred.uid);
  return true;
}

// Whether a process lives (one of another user's too).
inline bool ProcessAlive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// An endpoint's socket name, "<id>.<class>" (or "<id>.<class>.new" while it
// is being bound): its id, 0 for any other name.
EndpointId SocketNameId(const std::string& name);
// Removes the socket `name` in the root's folder when its program has ended:
// its process is gone and nothing listens on it (a program of another
// process namespace, whose number here means another process, still
// listens); one being bound goes only once its process is gone. True when removed.
bool RemoveIfLeftByAnEndedProgram(const std::string& folder, const std::string& name);

// The endpoints that serve their own program alone (endpoint.cpp): whether
// an id is one, those of a class, and the endpoint's end of a connection
// (one of a socket pair) handed to it: false when it is not open.
bool ServesThisProgramAlone(EndpointId id);
std::vector<EndpointId> EndpointsOfThisProgramAlone(const std::string& safeClass);
bool HandWithinThisProgram(EndpointId id, int connection);

// The machine root's folder in the user's own (folder.cpp): made for an
// endpoint about to be opened there, and removed once empty; and the
// endpoints' folder looked at again, when the root's could not be made in it.
bool MakeRootFolder(const std::string& folder);
std::string EndpointFolderLookedAtAgain();
void RemoveRootFolderIfEmpty(const std::string& folder);

inline std::string SafeClass(const std::string& name) {
  std::string s;
  for (char c : name.substr(0, 40))
    s += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
  return s.empty() ? "_" : s;
}

inline void Signal(int eventFd) {
  const std::uint64_t one = 1;
  (void)!write(eventFd, &one, sizeof one);
}

inline void Drain(int eventFd) {
  std::uint64_t count = 0;
  (void)!read(eventFd, &count, sizeof count);
}

// An answer of the endpoint's: a few bytes on a connection no one else
// writes to, so it goes whole at once (or the caller has gone).
inline void Reply(int fd, std::uint32_t status, std::int64_t result) {
  const ReplyHeader r{kMagic, status, result};
  (void)!::send(fd, &r, sizeof r, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace vantor::ipc::detail
