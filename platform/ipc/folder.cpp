// The folder of the machine's endpoints: one per user and machine root.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/win/registry/root.h"

namespace vantor::ipc {
namespace {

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

}  // namespace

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

}  // namespace vantor::ipc
