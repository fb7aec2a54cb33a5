// The folder of the machine's endpoints: one per user and machine root, the
// user's own.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/win/debug.h"
#include "platform/win/registry/root.h"

namespace vantor::ipc {
namespace {

std::mutex g_problemLock;
std::string g_problem;  // why the folder cannot be used, empty when it can

std::string UserOf(uid_t uid) {
  passwd entry{}, *found = nullptr;
  char names[4096];
  if (getpwuid_r(uid, &entry, names, sizeof names, &found) == 0 && found && found->pw_name)
    return "user " + std::to_string(uid) + " (" + found->pw_name + ")";
  return "user " + std::to_string(uid);
}

// A folder of the user's own that no one else may enter, made when missing;
// empty when it is one, else why not. One another user made, or one others
// may enter, is not used nor changed: what they put in it would be trusted.
std::string PrivateFolder(const std::string& path) {
  const std::string folder = "the endpoints' folder " + path;
  const char* notUsed = ": it is not used, and no calls between programs can be made";
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return folder + " cannot be made (" + std::strerror(errno) + ")";
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return folder + " cannot be read (" + std::strerror(errno) + ")";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder" + notUsed;
  if (st.st_uid != getuid())
    return folder + " belongs to " + UserOf(st.st_uid) + ", not to this program's " + UserOf(getuid()) + notUsed;
  if ((st.st_mode & 077) != 0) {
    char rights[16];
    std::snprintf(rights, sizeof rights, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return folder + " may be entered by other users (its rights are " + rights + ")" + notUsed;
  }
  return {};
}

std::string Hex(std::uint64_t v) {
  static const char d[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = d[v & 15];
  return s;
}

// Keeps why the folder cannot be used, said once (and again only once it was
// mended and went wrong anew).
void Found(const std::string& problem) {
  {
    std::lock_guard lk(g_problemLock);
    g_problem = problem;
  }
  std::string said = problem;
  if (!said.empty()) said[0] = 'T';
  vantor::win::SayMachineProblem("the endpoints' folder", said);
}

}  // namespace

std::string EndpointFolder() {
  std::string base;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
    struct stat st {};
    if (lstat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) base = std::string(run) + "/vantor";
  }
  if (base.empty()) base = "/tmp/vantor-" + std::to_string(getuid());
  // One folder per machine root: two emulated machines never see each other.
  const std::string root = vantor::MachineRoot();
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : root) h = (h ^ c) * 1099511628211ull;
  const std::string folder = base + "/" + Hex(h);
  std::string problem = PrivateFolder(base);
  if (problem.empty()) problem = PrivateFolder(folder);
  Found(problem);
  return problem.empty() ? folder : std::string();
}

std::string EndpointFolderProblem() {
  std::lock_guard lk(g_problemLock);
  return g_problem;
}

}  // namespace vantor::ipc
