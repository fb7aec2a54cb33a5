/*
 * Turns the environment into the folder that holds the machine and makes it on demand.
 * MachineRoot() reads the variables first, then, under the lock of one process-wide cache, reuses
 * the last answer while the environment and the disk still agree with it, or else names and makes
 * the root anew. The subfolder calls and SystemIniPath() go through it, so they make the root too;
 * MachineRootPath() uses neither the cache nor mkdir. Failure travels up as an empty string.
 */
#include "platform/win/registry/root.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {
namespace {

struct RootCache {
  std::mutex lock;
  std::string key;   // the environment the cached root was derived from
  std::string path;  // resolved and created, or empty
};

// Never destroyed, like the registry's own state: detach hooks run at exit.
RootCache& Cache() {
  alignas(RootCache) static unsigned char storage[sizeof(RootCache)];
  static RootCache& cache = *new (storage) RootCache;
  return cache;
}

std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvOr("HOME");
  if (!home.empty()) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

// mkdir -p; true when the folder exists afterwards.
bool MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string::size_type slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // Parents are asked for with 0755 and only the last folder takes the caller's mode: a fresh
    // ~/.local/share/vantor gets 0700, .local and share do not.
    if (!MakeFolders(path.substr(0, slash), 0755)) return false;
  }
  // Another process may make the folder between the stat and the mkdir, so EEXIST is no failure;
  // the second stat rules out a plain file of that name.
  if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return false;
}

std::string Absolute(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return {};
  return std::string(cwd) + "/" + path;
}

// The root the environment names, absolute; empty when none can be named.
std::string NamedRoot(const std::string& vroot, const std::string& xdg) {
  if (!vroot.empty()) return Absolute(vroot);
  if (!xdg.empty() && xdg[0] == '/') return Absolute(xdg) + "/vantor";  // a relative XDG_DATA_HOME is to be ignored
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : Absolute(home) + "/.local/share/vantor";
}

std::string SubFolder(const char* name) {
  std::string root = MachineRoot();
  if (root.empty()) return {};
  std::string path = root + "/" + name;
  return MakeFolders(path, 0755) ? path : std::string();
}

}  // namespace

std::string MachineRoot() {
  std::string vroot = EnvOr("VANTOR_ROOT");
  std::string xdg = EnvOr("XDG_DATA_HOME");
  // The newlines keep the parts apart: /a as VANTOR_ROOT alone gives "/a\n\n", as XDG_DATA_HOME
  // alone "\n/a\n".
  std::string key = vroot + '\n' + xdg + '\n' + (vroot.empty() && xdg.empty() ? HomeFolder() : std::string());
  RootCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  if (cache.key == key && !cache.path.empty()) {
    struct stat st;
    // A root removed since the last call fails this test and is made again below.
    if (stat(cache.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return cache.path;
  }
  std::string path = NamedRoot(vroot, xdg);
  if (path.empty() || !MakeFolders(path, 0700)) path.clear();
  cache.key = key;
  // An empty path is stored too, but the test above never accepts it, so the next call tries
  // again.
  cache.path = path;
  return path;
}

std::string MachineRootPath() { return NamedRoot(EnvOr("VANTOR_ROOT"), EnvOr("XDG_DATA_HOME")); }

std::string RegistryFolder() { return SubFolder("registry"); }
std::string SystemFolder() { return SubFolder("system"); }
std::string BoardFolder() { return SubFolder("board"); }

std::string SystemIniPath() {
  std::string root = MachineRoot();
  return root.empty() ? std::string() : root + "/system.ini";
}

void ForgetMachineRoot() {
  RootCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.key.clear();
  cache.path.clear();
}

}  // namespace vantor
