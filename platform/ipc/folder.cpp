// The folder of the machine's endpoints: one per user and machine root, the
// user's own, looked at once a program (again only while it cannot be used,
// or once the environment names another), and a root's folder made by the
// first endpoint opened in it and removed by the last that closes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/ipc/wire.h"
#include "platform/win/debug.h"
#include "platform/win/private_folder.h"
#include "platform/win/registry/root.h"

namespace vantor::ipc {
namespace {

const char* const kNotUsed = ", and no calls between programs can be made";

struct Looked {
  std::mutex lock;
  std::string key;      // the environment it was looked at for
  std::string folder;   // the root's folder, when it can be used
  std::string problem;  // why not, else empty
};

Looked& Folder() {
  static Looked* looked = new Looked;  // never destroyed: endpoints close after static destructors may have run
  return *looked;
}

std::atomic<long> g_looks{0};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Hex(std::uint64_t v) {
  static const char d[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = d[v & 15];
  return s;
}

// Removes what programs that have ended left in the endpoints' folder `base`
// (killed, they closed nothing): their sockets in every root's folder, and
// a root's folder emptied by that. A live program's socket stays, and a
// root's folder another program makes again as it opens an endpoint there.
void RemoveWhatEndedProgramsLeft(const std::string& base) {
  DIR* roots = opendir(base.c_str());
  if (!roots) return;
  while (dirent* r = readdir(roots)) {
    const std::string root = r->d_name;
    if (root.size() != 16 || root.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    const std::string folder = base + "/" + root;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d)) detail::RemoveIfLeftByAnEndedProgram(folder, e->d_name);
      closedir(d);
    }
    rmdir(folder.c_str());  // only once empty
  }
  closedir(roots);
}

// The user's own folder of endpoints (made when missing), and in it the
// machine root's; or why it cannot be used.
void Look(const std::string& run, const std::string& root, std::string& folder, std::string& problem) {
  ++g_looks;
  std::string base;
  if (run.size() > 1 && run[0] == '/') {
    struct stat st {};
    if (lstat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) base = run + "/vantor";
  }
  if (base.empty()) base = "/tmp/vantor-" + std::to_string(getuid());
  // One folder per machine root: two emulated machines never see each other.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : root) h = (h ^ c) * 1099511628211ull;
  folder = base + "/" + Hex(h);
  problem = vantor::win::PrivateFolderProblem("the endpoints' folder", base, kNotUsed);
  if (problem.empty()) RemoveWhatEndedProgramsLeft(base);
}

// Keeps why the folder cannot be used, said once (and again only once it was
// mended and went wrong anew).
void Say(const std::string& problem) {
  std::string said = problem;
  if (!said.empty()) said[0] = 'T';
  vantor::win::SayMachineProblem("the endpoints' folder", said);
}

}  // namespace

namespace {

std::string LookedAt(bool again) {
  const std::string run = Env("XDG_RUNTIME_DIR"), root = vantor::MachineRootPath();
  const std::string key = run + '\n' + root;
  Looked& looked = Folder();
  std::string folder, problem;
  {
    std::lock_guard lk(looked.lock);
    if (!again && looked.key == key && looked.problem.empty()) return looked.folder;
    Look(run, root, looked.folder, looked.problem);
    looked.key = key;
    folder = looked.folder;
    problem = looked.problem;
  }
  Say(problem);
  return problem.empty() ? folder : std::string();
}

}  // namespace

std::string EndpointFolder() { return LookedAt(false); }

std::string EndpointFolderProblem() {
  std::lock_guard lk(Folder().lock);
  return Folder().problem;
}

namespace detail {

// The root's folder, made for an endpoint about to be opened in it: inside
// the user's own, so whatever is there is the user's (a folder of ours, or
// nothing).
bool MakeRootFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
  }
  return false;
}

std::string EndpointFolderLookedAtAgain() { return LookedAt(true); }

EndpointId SocketNameId(const std::string& name) {
  char* end = nullptr;
  const long long id = std::strtoll(name.c_str(), &end, 10);
  return end != name.c_str() && *end == '.' && end[1] != '\0' && std::isdigit(static_cast<unsigned char>(name[0])) && id > 0
             ? id
             : 0;
}

bool RemoveIfLeftByAnEndedProgram(const std::string& folder, const std::string& name) {
  const EndpointId id = SocketNameId(name);
  if (id == 0 || ProcessAlive(EndpointProcess(id))) return false;
  const std::string path = folder + "/" + name;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return false;
  if (!name.ends_with(".new")) {
    // Something still listening there is a live program's, whatever its number says.
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    close(fd);
    if (!refused) return false;
  }
  return unlink(path.c_str()) == 0;
}

void RemoveRootFolderIfEmpty(const std::string& folder) {
  // Fails while any endpoint of any program is in it; one another program is
  // about to open finds it gone and makes it again (MakeRootFolder).
  rmdir(folder.c_str());
}

}  // namespace detail

namespace testing {
long FolderLooks() { return g_looks.load(); }
}  // namespace testing

}  // namespace vantor::ipc
