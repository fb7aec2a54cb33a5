#include "emu/board/server/disk_turns.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/debug.h"
#include "platform/win/file.h"
#include "platform/win/registry/file_lock.h"
#include "platform/win/registry/root.h"

namespace vantor::emu::server {

namespace {

struct Turn {
  long pid = 0;
  unsigned long long reader = 0;
  long weight = 0;
};

bool Alive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

std::vector<Turn> Parse(const std::string& text) {
  std::vector<Turn> turns;
  std::istringstream in(text);
  Turn t;
  while (in >> t.pid >> t.reader >> t.weight)
    if (t.weight > 0 && t.weight <= kDiskCapacity && Alive(t.pid)) turns.push_back(t);
  return turns;
}

// The turns of this process alone, when the machine's file cannot be used:
// one list for taking and handing back alike.
struct OwnTurns {
  std::mutex mu;
  std::vector<Turn> turns;
};
OwnTurns& Own() {
  static OwnTurns* own = new OwnTurns;  // never destroyed: readers may go in static destructors
  return *own;
}

// Said once, not at every turn: the program goes on with turns of its own.
void SayUnusable(const std::string& path, const std::string& why) {
  vantor::win::SayMachineProblem("disk turns", "vantor board: the machine's disk turns file " + path +
                                                   " cannot be used (" + why +
                                                   "); this program's readers take their turns among themselves");
}

// Runs `change` on the machine's turns under the file lock; without a board
// folder, or when the file cannot be used, on this process's own list.
bool WithTurns(const std::function<bool(std::vector<Turn>&)>& change) {
  const std::string folder = vantor::BoardFolder();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = folder + "/disk_turns.txt";
    // The file itself, changed in place: a link there is not followed (its
    // target is not emptied), a FIFO or device is not opened; one with
    // another name too (a backup's) is made a file of its own first, said once.
    std::string why;
    int fd = -1;
    for (int round = 0; round < 8; ++round) {
      std::string notice;
      fd = vantor::win::OpenFileInPlace(path, O_RDWR, 0600, &why, &notice);
      if (!notice.empty())
        vantor::win::SayMachineNotice("vantor board: the machine's disk turns file " + path + ": " + notice);
      vantor::registry::ExclusiveFileLock lock(fd);
      if (!lock.Held()) break;
      // Made a file of its own by another program while this one waited:
      // the turns are in the file under the name now.
      if (!vantor::win::NameIsOpenFile(path, fd)) {
        why = "its name keeps changing";
        fd = -1;
        continue;
      }
      std::string text;
      char buffer[4096];
      ssize_t n = 0;
      // A line a process: read no further than any machine's turns need,
      // whatever the file is.
      constexpr std::size_t kMostBytes = 1u << 20;
      for (off_t at = 0; text.size() < kMostBytes && (n = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
        text.append(buffer, n);
      std::vector<Turn> turns = Parse(text);
      const bool result = change(turns);
      std::string out;
      for (const Turn& t : turns)
        out += std::to_string(t.pid) + " " + std::to_string(t.reader) + " " + std::to_string(t.weight) + "\n";
      if (::ftruncate(fd, 0) == 0 && !out.empty()) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, out.data(), out.size(), 0);
      }
      vantor::win::SayMachineProblem("disk turns", {});
      return result;
    }
    SayUnusable(path, fd < 0 ? why : std::strerror(errno));
  }
  std::lock_guard lk(Own().mu);
  return change(Own().turns);
}

}  // namespace

bool TakeDiskTurn(std::uint64_t reader, LONG weight) {
  return WithTurns([&](std::vector<Turn>& turns) {
    long used = 0;
    for (const Turn& t : turns) used += t.weight;
    if (used + weight > kDiskCapacity) return false;
    turns.push_back({static_cast<long>(getpid()), reader, weight});
    return true;
  });
}

void ReturnDiskTurn(std::uint64_t reader, LONG weight) {
  WithTurns([&](std::vector<Turn>& turns) {
    long left = weight < 0 ? kDiskCapacity * 1000L : weight;
    for (auto it = turns.begin(); it != turns.end() && left > 0;) {
      if (it->pid == getpid() && it->reader == reader && it->weight <= left) {
        left -= it->weight;
        it = turns.erase(it);
      } else {
        ++it;
      }
    }
    return true;
  });
}

}  // namespace vantor::emu::server
