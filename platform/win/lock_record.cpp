#include "platform/win/lock_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/win/debug.h"
#include "platform/win/private_folder.h"

namespace vantor::win::detail {
namespace {

std::string Folder() {
  static std::once_flag once;
  static std::string* folder = new std::string;
  std::call_once(once, [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string f = std::string(base) + "/vantor-share-" + std::to_string(getuid());
    // What someone else planted there (a folder, a link) is not ours to
    // trust: without it, opens do not hold each other off, and the person
    // running the program is told so.
    const std::string problem = PrivateFolderProblem(
        "The sharing locks' folder", f, ", and the locks that keep two programs from writing one file are off for this run");
    if (!problem.empty()) return SayMachineProblem("the sharing locks' folder", problem);
    *folder = f;
  });
  return *folder;
}

std::string PathOf(const std::string& record) {
  std::string f = Folder();
  return f.empty() ? f : f + "/" + record;
}

bool SetLock(int fd, short type, off_t start, off_t len, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

}  // namespace

int OpenRecordWithGate(const std::string& record) {
  const std::string path = PathOf(record);
  if (path.empty()) return -1;
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (!SetLock(fd, F_WRLCK, 0, 1, true)) {
      close(fd);
      return -1;
    }
    // The record may have been removed by its last user meanwhile.
    if (SameFile(fd, path)) return fd;
    close(fd);
  }
  return -1;
}

int OpenExistingRecord(const std::string& record) {
  const std::string path = PathOf(record);
  if (path.empty()) return -1;
  return open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

void ReleaseRecordGate(int fd) { SetLock(fd, F_UNLCK, 0, 1, false); }

bool HoldRecordByte(int fd, off_t byte) { return SetLock(fd, F_RDLCK, byte, 1, false); }

bool RecordByteHeldByOthers(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

void CloseRecord(int fd, const std::string& record, off_t bytes) {
  if (fd < 0) return;
  // Under the gate, look whether any other open still holds a byte; if none
  // does, the record goes (a late opener re-checks the name under the gate).
  if (SetLock(fd, F_WRLCK, 0, 1, true)) {
    bool othersHold = false;
    for (off_t b = 1; b < bytes && !othersHold; ++b) othersHold = RecordByteHeldByOthers(fd, b);
    const std::string path = PathOf(record);
    if (!othersHold && !path.empty() && SameFile(fd, path)) unlink(path.c_str());
  }
  close(fd);  // drops every lock this open held
}

}  // namespace vantor::win::detail
