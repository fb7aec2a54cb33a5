// The folder of the machine's endpoints: one per user and machine root, the
// user's own, looked at once a program (again only while it cannot be used,
// or once the environment names another), and a root's folder made by the
// first endpoint opened in it and removed by the last that closes.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
