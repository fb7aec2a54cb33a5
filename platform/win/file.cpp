#include "platform/win/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "platform/win/device.h"
#include "platform/win/error.h"
#include "platform/win/debug.h"
#include "platform/win/lock_record.h"
#include "platform/win/private_folder.h"
#include "platform/win/sync.h"

namespace vantor::win {

BOOL StreamObject::Read(void*, DWORD, DWORD* done, OVERLAPPED*) {
  if (done) *done = 0;
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

BOOL StreamObject::Write(const void*, DWORD, DWORD* done, OVERLAPPED*) {
  if (done) *done = 0;
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

FILETIME FileTimeFromUnix(std::int64_t seconds, long nanoseconds) {
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL + static_cast<std::uint64_t>(nanoseconds / 100);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::string ToHostPath(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.rfind("//?/", 0) == 0) s.erase(0, 4);
  if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    s.erase(0, 2);
    if (s.empty() || s[0] != '/') s.insert(s.begin(), '/');
  }
  return s;
}

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Opens a regular file to read, never waiting on or acting on what is no
// file: looked at before it is opened (opening a device may act on it, a
// FIFO's open waits for a peer), opened without blocking should a FIFO take
// its place meanwhile, and looked at again. -1 with the last error set (and
// `why` in words) on failure; `st` describes the open file.
int OpenRegularFile(const std::string& host, struct stat& st, std::string* why = nullptr) {
  auto refuse = [&](DWORD error, std::string text) {
    SetLastError(error);
    if (why) *why = std::move(text);
    return -1;
  };
  auto failed = [&](int err) {
    SetLastErrorFromErrno(err, host);
    if (why) *why = err == ENOENT || err == ENOTDIR ? std::string("file not found") : std::string(std::strerror(err));
    return -1;
  };
  if (stat(host.c_str(), &st) != 0) return failed(errno);
  if (const char* kind = NotAFileKind(st.st_mode))
    return refuse(ERROR_ACCESS_DENIED, std::string("it is ") + kind + ", not a file");
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed(errno);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return refuse(ERROR_ACCESS_DENIED, "it is not a regular file");
  }
  return fd;
}

// Finds `name` in `dir` ignoring case; the exact name wins.
bool MatchInFolder(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      ok = true;
      if (found == name) break;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

std::string ResolveExistingPath(std::string_view path) {
  std::string host = ToHostPath(path);
  if (host.empty() || Exists(host)) return host;
  // Walk the components, keeping exact matches and repairing case elsewhere.
  std::string out = host[0] == '/' ? "" : ".";
  std::size_t pos = host[0] == '/' ? 1 : 0;
  bool first = true;
  while (pos <= host.size()) {
    std::size_t next = host.find('/', pos);
    if (next == std::string::npos) next = host.size();
    std::string comp = host.substr(pos, next - pos);
    pos = next + 1;
    if (comp.empty()) continue;
    std::string candidate = out + "/" + comp;
    if (comp == "." || comp == ".." || Exists(candidate)) {
      out = candidate;
    } else {
      std::string found;
      if (!MatchInFolder(out.empty() ? "/" : out, comp, found)) return host;
      out += "/" + found;
    }
    first = false;
  }
  (void)first;
  if (host[0] != '/') out.erase(0, 2);  // drop the "./" we started from
  return out;
}

namespace {

// ---- share modes ------------------------------------------------------------
// A lock record per file (keyed by device and inode) in a private folder; each
// open holds shared locks on bytes telling what it does and what it denies.
enum LockByte : off_t {
  kGate = 0,
  kHasRead = 1,
  kHasWrite = 2,
  kHasDelete = 3,
  kDenyRead = 4,
  kDenyWrite = 5,
  kDenyDelete = 6,
  kLockBytes = 7
};

std::string RecordFor(const struct stat& st) {
  char name[64];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return name;
}

bool HeldByOthers(int fd, off_t byte) { return detail::RecordByteHeldByOthers(fd, byte); }

// Opens the lock record of a file and takes its gate; -1 if no record can be
// had (then share modes are not enforced for this file).
int OpenLockedGate(const struct stat& st) { return detail::OpenRecordWithGate(RecordFor(st)); }

void ReleaseGate(int fd) { detail::ReleaseRecordGate(fd); }

struct ShareBits {
  bool read, write, del;
};

ShareBits AccessBits(DWORD access) {
  return {(access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA | GENERIC_EXECUTE)) != 0,
          (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0,
          (access & (DELETE | GENERIC_ALL)) != 0};
}

// Checks an open's wishes against the holders of the record and, if they
// agree, takes its locks. Call with the gate held.
bool AcquireShare(int lockFd, ShareBits want, DWORD share) {
  // An open without data or delete access (attributes only) takes part in no
  // sharing check, as on Windows.
  if (!want.read && !want.write && !want.del) return true;
  const bool shareRead = share & FILE_SHARE_READ, shareWrite = share & FILE_SHARE_WRITE,
             shareDelete = share & FILE_SHARE_DELETE;
  if ((want.read && HeldByOthers(lockFd, kDenyRead)) || (want.write && HeldByOthers(lockFd, kDenyWrite)) ||
      (want.del && HeldByOthers(lockFd, kDenyDelete)) || (!shareRead && HeldByOthers(lockFd, kHasRead)) ||
      (!shareWrite && HeldByOthers(lockFd, kHasWrite)) || (!shareDelete && HeldByOthers(lockFd, kHasDelete)))
    return false;
  const std::pair<bool, off_t> bytes[] = {{want.read, kHasRead},  {want.write, kHasWrite},  {want.del, kHasDelete},
                                          {!shareRead, kDenyRead}, {!shareWrite, kDenyWrite}, {!shareDelete, kDenyDelete}};
  for (auto& [on, byte] : bytes)
    if (on) detail::HoldRecordByte(lockFd, byte);
  return true;
}

// Removes the lock record when no other open holds anything on it.
void DropLockRecord(int lockFd, const struct stat& st) { detail::CloseRecord(lockFd, RecordFor(st), kLockBytes); }

// An open's place in the file's share modes: its lock record with its locks
// taken; kNoRecord when no record can be had (share modes are then not
// enforced for this file); kDenied, the last error set, when another open's
// share mode refuses it.
constexpr int kNoRecord = -1, kDenied = -2;
int TakeShare(const struct stat& st, ShareBits want, DWORD share) {
  const int lockFd = OpenLockedGate(st);
  if (lockFd < 0) return kNoRecord;
  const bool ok = AcquireShare(lockFd, want, share);
  ReleaseGate(lockFd);
  if (ok) return lockFd;
  DropLockRecord(lockFd, st);
  SetLastError(ERROR_SHARING_VIOLATION);
  return kDenied;
}

// Whether the file may be deleted or renamed now: no open denies delete.
bool DeleteAllowed(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  int fd = detail::OpenExistingRecord(RecordFor(st));
  if (fd < 0) return true;  // nobody has it open
  bool allowed = !HeldByOthers(fd, kDenyDelete);
  close(fd);
  return allowed;
}

// The sharing check of a file about to be replaced, held until it is: the
// file's gate stays taken, so no open through CreateFileA completes between
// the check and the rename (such an open waits, then finds the new file).
class ReplaceCheck {
 public:
  ReplaceCheck() = default;
  ReplaceCheck(const ReplaceCheck&) = delete;
  ReplaceCheck& operator=(const ReplaceCheck&) = delete;
  ~ReplaceCheck() { Release(); }
  // False, with ERROR_SHARING_VIOLATION, when an open denies deletion.
  bool Take(const std::string& host) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (stat(host.c_str(), &st_) != 0 || !S_ISREG(st_.st_mode)) return true;
      fd_ = OpenLockedGate(st_);
      if (fd_ < 0) return true;  // no records: share modes are not kept for it
      struct stat now;
      if (stat(host.c_str(), &now) == 0 && now.st_dev == st_.st_dev && now.st_ino == st_.st_ino) {
        if (!HeldByOthers(fd_, kDenyDelete)) return true;
        Release();
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
      }
      Release();  // replaced meanwhile: the file now there is the one to check
    }
    return true;
  }
  void Release() {
    if (fd_ < 0) return;
    ReleaseGate(fd_);
    DropLockRecord(fd_, st_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  struct stat st_ {};
};

// ---- file objects -----------------------------------------------------------

class FileObject : public StreamObject {
 public:
  FileObject(int fd, int lockFd, std::string path, const struct stat& st, bool deleteOnClose)
      : fd_(fd), lockFd_(lockFd), path_(std::move(path)), st_(st), deleteOnClose_(deleteOnClose) {}
  ~FileObject() override {
    if (deleteOnClose_) unlink(path_.c_str());
    close(fd_);
    DropLockRecord(lockFd_, st_);
  }

  int fd() const { return fd_; }

  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override {
    return Transfer(const_cast<void*>(buffer), size, done, ov, false);
  }
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override {
    return Transfer(const_cast<void*>(buffer), size, done, ov, true);
  }

 private:
  BOOL Transfer(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov, bool write) {
    if (done) *done = 0;
    if (buffer == nullptr && size > 0) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return FALSE;
    }
    off_t offset = ov ? static_cast<off_t>((static_cast<std::uint64_t>(ov->OffsetHigh) << 32) | ov->Offset) : -1;
    DWORD total = 0;
    DWORD error = ERROR_SUCCESS;
    while (total < size) {
      char* p = static_cast<char*>(buffer) + total;
      std::size_t n = size - total;
      ssize_t r;
      if (write)
        r = ov ? pwrite(fd_, p, n, offset + total) : ::write(fd_, p, n);
      else
        r = ov ? pread(fd_, p, n, offset + total) : ::read(fd_, p, n);
      if (r < 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL && DropDirectIo()) continue;
        // A handle opened without this access: Windows says access denied.
        error = errno == EBADF ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno);
        break;
      }
      if (r == 0) {
        if (write) error = ERROR_DISK_FULL;
        break;  // end of file on reads
      }
      total += static_cast<DWORD>(r);
    }
    if (done) *done = total;
    if (ov) {
      ov->Internal = error;
      ov->InternalHigh = total;
      if (ov->hEvent) SetEvent(ov->hEvent);
    }
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  }

  // The file system or the buffer refused unbuffered transfer: carry on buffered.
  bool DropDirectIo() {
    int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || !(flags & O_DIRECT)) return false;
    return fcntl(fd_, F_SETFL, flags & ~O_DIRECT) == 0;
  }

  int fd_;
  int lockFd_;
  std::string path_;
  struct stat st_;
  bool deleteOnClose_;
};

std::shared_ptr<FileObject> FileOf(HANDLE h) {
  auto f = LookupHandleAs<FileObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

bool IsDevicePath(const char* name) {
  return (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/') && name[2] == '.' &&
         (name[3] == '\\' || name[3] == '/');
}

// Opens the named path; fills `existed`. Never truncates.
int OpenPath(const std::string& host, int accessFlags, DWORD disposition, mode_t mode, bool& existed) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    switch (disposition) {
      case CREATE_NEW:
        existed = false;
        return open(host.c_str(), accessFlags | O_CREAT | O_EXCL, mode);
      case OPEN_EXISTING:
      case TRUNCATE_EXISTING:
        existed = true;
        return open(host.c_str(), accessFlags);
      default: {  // CREATE_ALWAYS, OPEN_ALWAYS
        int fd = open(host.c_str(), accessFlags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) {
          existed = false;
          return fd;
        }
        fd = open(host.c_str(), accessFlags);
        if (fd >= 0 || errno != ENOENT) {
          existed = true;
          return fd;
        }
        break;  // removed between the two opens: try again
      }
    }
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace
}  // namespace vantor::win

using namespace vantor::win;

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (lpFileName == nullptr || *lpFileName == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (std::strlen(lpFileName) > 4 && IsDevicePath(lpFileName)) {
    return OpenDevice(lpFileName + 4, dwDesiredAccess);
  }
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const ShareBits want = AccessBits(dwDesiredAccess);
  if (want.write) KeepRunningPastFileSizeLimit();
  if (dwCreationDisposition == TRUNCATE_EXISTING && !want.write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string host = (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING ||
                      dwCreationDisposition == OPEN_ALWAYS)
                         ? ResolveExistingPath(lpFileName)
                         : ToHostPath(lpFileName);
  if (dwCreationDisposition == CREATE_ALWAYS) {
    std::string resolved = ResolveExistingPath(lpFileName);
    if (Exists(resolved)) host = resolved;
  }

  struct stat st;
  if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || dwCreationDisposition == CREATE_NEW) {
      SetLastError(dwCreationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      SetLastErrorFromErrno(errno, host);
      return INVALID_HANDLE_VALUE;
    }
    fstat(fd, &st);
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<FileObject>(fd, -1, host, st, false));
  }

  // Files here are files: a FIFO or socket under the name is refused, as its
  // open would wait for a peer that may never come.
  const bool exists = stat(host.c_str(), &st) == 0;
  if (exists && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  // The read-only attribute binds everyone, the superuser included, as on Windows.
  if (exists && S_ISREG(st.st_mode) && !(st.st_mode & 0222) &&
      (want.write || dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  int flags = O_CLOEXEC;
  flags |= want.read && want.write ? O_RDWR : want.write ? O_WRONLY : O_RDONLY;
  if ((dwDesiredAccess & FILE_APPEND_DATA) && !(dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)))
    flags |= O_APPEND;
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  bool existed = false;
  int fd = -1, lockFd = kNoRecord;
  for (int attempt = 0;; ++attempt) {
    if (dwFlagsAndAttributes & FILE_FLAG_NO_BUFFERING) {
      fd = OpenPath(host, flags | O_DIRECT, dwCreationDisposition, mode, existed);
      if (fd < 0 && errno == EINVAL) {
        // tmpfs and some others refuse direct I/O: fall back to buffered.
        fd = OpenPath(host, flags, dwCreationDisposition, mode, existed);
      }
    } else {
      fd = OpenPath(host, flags, dwCreationDisposition, mode, existed);
    }
    if (fd < 0) {
      if (errno == EEXIST)
        SetLastError(ERROR_FILE_EXISTS);
      else
        SetLastErrorFromErrno(errno, host);
      return INVALID_HANDLE_VALUE;
    }
    fstat(fd, &st);

    lockFd = TakeShare(st, want, dwShareMode);
    if (lockFd == kDenied) {
      close(fd);
      return INVALID_HANDLE_VALUE;
    }
    // The share is taken once the file is open: a save that replaced the
    // file meanwhile (holding its gate) leaves this open on the old one,
    // which the name no longer is; the open is made again on the new one.
    struct stat now;
    if (!existed || attempt >= 8 || stat(host.c_str(), &now) != 0 ||
        (now.st_dev == st.st_dev && now.st_ino == st.st_ino))
      break;
    close(fd);
    DropLockRecord(lockFd, st);
  }
  if (existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING)) {
    // A handle opened for reading only still empties the file it replaces.
    if (ftruncate(fd, 0) != 0 && !((errno == EBADF || errno == EINVAL) && truncate(host.c_str(), 0) == 0)) {
      DWORD e = Win32ErrorFromErrno(errno);
      close(fd);
      DropLockRecord(lockFd, st);
      SetLastError(e);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (dwFlagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (dwFlagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

  HANDLE h = InsertHandle(
      std::make_shared<FileObject>(fd, lockFd, host, st, (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0));
  SetLastError(existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD n, LPDWORD lpRead, LPOVERLAPPED lpOverlapped) {
  auto s = LookupHandleAs<StreamObject>(hFile);
  if (!s) {
    if (lpRead) *lpRead = 0;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return s->Read(lpBuffer, n, lpRead, lpOverlapped);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD n, LPDWORD lpWritten, LPOVERLAPPED lpOverlapped) {
  auto s = LookupHandleAs<StreamObject>(hFile);
  if (!s) {
    if (lpWritten) *lpWritten = 0;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return s->Write(lpBuffer, n, lpWritten, lpOverlapped);
}

static bool Seek(HANDLE hFile, LONGLONG distance, DWORD method, LONGLONG& result) {
  auto f = FileOf(hFile);
  if (!f) return false;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  off_t base = 0;
  if (whence != SEEK_SET) {
    if (whence == SEEK_CUR) {
      base = lseek(f->fd(), 0, SEEK_CUR);
    } else {
      struct stat st;
      base = fstat(f->fd(), &st) == 0 ? st.st_size : -1;
    }
    if (base < 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
  }
  if ((distance > 0 && base > INT64_MAX - distance)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  LONGLONG target = base + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  off_t r = lseek(f->fd(), static_cast<off_t>(target), SEEK_SET);
  if (r < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  result = r;
  return true;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  LONGLONG distance = lpDistanceToMoveHigh
                          ? static_cast<LONGLONG>((static_cast<std::uint64_t>(static_cast<DWORD>(*lpDistanceToMoveHigh))
                                                   << 32) |
                                                  static_cast<DWORD>(lDistanceToMove))
                          : static_cast<LONGLONG>(lDistanceToMove);
  if (!lpDistanceToMoveHigh) {
    // Without the high word the result must fit in 32 bits; check before moving.
    LONGLONG probe;
    auto f = FileOf(hFile);
    if (!f) return INVALID_SET_FILE_POINTER;
    off_t cur = lseek(f->fd(), 0, SEEK_CUR);
    if (!Seek(hFile, distance, dwMoveMethod, probe)) return INVALID_SET_FILE_POINTER;
    if (probe > 0xFFFFFFFELL) {
      lseek(f->fd(), cur, SEEK_SET);
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(probe);
  }
  LONGLONG result;
  if (!Seek(hFile, distance, dwMoveMethod, result)) return INVALID_SET_FILE_POINTER;
  *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(result) >> 32);
  SetLastError(ERROR_SUCCESS);  // a low word of 0xFFFFFFFF is then no failure
  return static_cast<DWORD>(result);
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  LONGLONG result;
  if (!Seek(hFile, liDistanceToMove.QuadPart, dwMoveMethod, result)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = result;
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size.HighPart);
  SetLastError(ERROR_SUCCESS);
  return size.LowPart;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (lpFileSize) lpFileSize->QuadPart = st.st_size;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  off_t pos = lseek(f->fd(), 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd(), pos) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (fsync(f->fd()) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileType(HANDLE hFile) {
  if (LookupHandleAs<FileObject>(hFile)) return FILE_TYPE_DISK;
  if (LookupHandleAs<StreamObject>(hFile)) return FILE_TYPE_CHAR;
  SetLastError(ERROR_INVALID_HANDLE);
  return FILE_TYPE_UNKNOWN;
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime) {
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (lpCreationTime) *lpCreationTime = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  if (lpLastAccessTime) *lpLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  if (lpLastWriteTime) *lpLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL) {
  if (!lpOverlapped || !LookupHandle(hFile)) {
    SetLastError(lpOverlapped ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpNumberOfBytesTransferred) *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
  if (lpOverlapped->Internal != 0) {
    SetLastError(static_cast<DWORD>(lpOverlapped->Internal));
    return FALSE;
  }
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  std::string host = lpDirectoryName ? ResolveExistingPath(lpDirectoryName) : std::string(".");
  struct statvfs vs;
  if (statvfs(host.c_str(), &vs) != 0) {
    SetLastErrorFromErrno(errno, host);
    return FALSE;
  }
  const ULONGLONG unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = vs.f_bavail * unit;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = vs.f_blocks * unit;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = vs.f_bfree * unit;
  return TRUE;
}

// ---- names ------------------------------------------------------------------

BOOL DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string host = ResolveExistingPath(lpFileName);
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & 0222)))) {
    SetLastError(ERROR_ACCESS_DENIED);  // folders, and files marked read-only
    return FALSE;
  }
  ReplaceCheck check;  // held until the name is gone
  if (!check.Take(host)) return FALSE;
  if (unlink(host.c_str()) != 0) {
    SetLastErrorFromErrno(errno, host);
    return FALSE;
  }
  return TRUE;
}

static bool CopyContents(const std::string& from, const std::string& to, bool failIfExists,
                         bool targetChecked = false);

// The host path a move or copy goes to: an existing file of that name in
// another case, else the name as given.
static std::string TargetPath(LPCSTR name) {
  std::string to = ToHostPath(name);
  if (!Exists(to)) {
    std::string resolved = ResolveExistingPath(name);
    if (Exists(resolved)) to = resolved;
  }
  return to;
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  if (!lpExistingFileName || !lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string from = ResolveExistingPath(lpExistingFileName);
  std::string to = TargetPath(lpNewFileName);
  // The sharing checks of the file moved and of the one it replaces are held
  // until the rename is made, so no open completes between check and act.
  // They are taken in the order of the files' identities: two moves the
  // other way round wait for each other, not each for the other.
  ReplaceCheck first, second;
  std::string firstName = from, secondName = (dwFlags & MOVEFILE_REPLACE_EXISTING) ? to : std::string();
  struct stat a {}, b {};
  if (!secondName.empty() && stat(from.c_str(), &a) == 0 && stat(to.c_str(), &b) == 0) {
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) secondName.clear();  // one file under both names
    else if (std::pair(b.st_dev, b.st_ino) < std::pair(a.st_dev, a.st_ino)) std::swap(firstName, secondName);
  }
  if (!first.Take(firstName) || (!secondName.empty() && !second.Take(secondName))) return FALSE;
  int r;
  if (dwFlags & MOVEFILE_REPLACE_EXISTING) {
    struct stat st;
    if (stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    r = rename(from.c_str(), to.c_str());
  } else {
    r = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL) {
      // The file system has no no-replace rename: link and unlink instead.
      r = link(from.c_str(), to.c_str());
      if (r == 0) unlink(from.c_str());
    }
  }
  if (r != 0) {
    int err = errno;
    if (err == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED)) {
      // Onto another file system: copied under the checks held here (the
      // target's taken again would wait on itself).
      const bool replace = (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0;
      if (!CopyContents(from, to, !replace, replace)) return FALSE;
      unlink(from.c_str());
      return TRUE;
    }
    if (err == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
    } else if (err == ENOENT && !Exists(from)) {
      SetLastErrorFromErrno(err, from);
    } else {
      SetLastErrorFromErrno(err, to);
    }
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileExA(lpExistingFileName, lpNewFileName, 0);
}

// Streams the file into a new version of the target. A copy reads what the
// file holds, but no more than its size at the start and one whole-file
// limit more (a file that grows while it is copied): a file that never ends
// is refused as too large, not copied without end. `targetChecked`: the
// caller holds the target's sharing check until the copy is in place.
static bool CopyContents(const std::string& from, const std::string& to, bool failIfExists, bool targetChecked) {
  struct stat src;
  const int in = OpenRegularFile(from, src);
  if (in < 0) return false;
  struct CloseIn {
    int fd;
    ~CloseIn() { close(fd); }
  } closeIn{in};
  struct stat st;
  if (failIfExists && lstat(to.c_str(), &st) == 0) {
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  if (stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!DeleteAllowed(to)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  // The copy keeps the original's permissions and last-write time, as on Windows.
  NewFileVersion copy;
  if (!copy.Create(to, src.st_mode & 07777)) {
    SetLastErrorFromErrno(errno, to);
    return false;
  }
  const std::uint64_t most = static_cast<std::uint64_t>(src.st_size) + kWholeFileLimit;
  std::uint64_t done = 0;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetLastErrorFromErrno(errno, from);
      return false;
    }
    if (r == 0) break;
    done += static_cast<std::uint64_t>(r);
    if (done > most) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return false;
    }
    if (!copy.Write(buf.data(), static_cast<std::size_t>(r))) {
      SetLastErrorFromErrno(errno, to);
      return false;
    }
  }
  const timespec times[2] = {src.st_atim, src.st_mtim};
  futimens(copy.Fd(), times);
  // Without replacing: a file that appeared under the name meanwhile stays.
  ReplaceCheck check;
  if (!targetChecked && !check.Take(to)) return false;
  if (!copy.Commit(!failIfExists)) {
    if (errno == EEXIST)
      SetLastError(ERROR_FILE_EXISTS);
    else
      SetLastErrorFromErrno(errno, to);
    return false;
  }
  return true;
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string from = ResolveExistingPath(lpExistingFileName);
  std::string to = TargetPath(lpNewFileName);
  return CopyContents(from, to, bFailIfExists != FALSE) ? TRUE : FALSE;
}

static DWORD AttributesOf(const struct stat& st, const std::string& name) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & 0222)) a |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) a |= FILE_ATTRIBUTE_DEVICE;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Attributes, times and size of a file, as the attribute record and the find
// record both hold them.
template <class Info>
static void FillFileInfo(Info& d, const struct stat& st, const std::string& name) {
  d.dwFileAttributes = AttributesOf(st, name);
  d.ftCreationTime = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  d.ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  d.ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  const std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d.nFileSizeLow = static_cast<DWORD>(size);
}

static std::string BaseName(const std::string& p) {
  auto s = p.find_last_of('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string host = ResolveExistingPath(lpFileName);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, host);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st, BaseName(host));
}

BOOL GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  if (!lpFileName || !lpFileInformation || fInfoLevelId != GetFileExInfoStandard) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string host = ResolveExistingPath(lpFileName);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, host);
    return FALSE;
  }
  FillFileInfo(*static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation), st, BaseName(host));
  return TRUE;
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string host = ResolveExistingPath(lpFileName);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, host);
    return FALSE;
  }
  mode_t mode = st.st_mode & 07777;
  if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~0222;
  else if (!(mode & 0200))
    mode |= 0200;
  if (chmod(host.c_str(), mode) != 0) {
    SetLastErrorFromErrno(errno, host);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (!lpPathName || !*lpPathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string host = ToHostPath(lpPathName);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (mkdir(host.c_str(), 0777) != 0) {
    if (errno == EEXIST)
      SetLastError(ERROR_ALREADY_EXISTS);
    else if (errno == ENOENT)
      SetLastError(ERROR_PATH_NOT_FOUND);
    else
      SetLastErrorFromErrno(errno, host);
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string host = ResolveExistingPath(lpPathName);
  if (rmdir(host.c_str()) != 0) {
    if (errno == ENOTDIR)
      SetLastError(ERROR_DIRECTORY);
    else
      SetLastErrorFromErrno(errno, host);
    return FALSE;
  }
  return TRUE;
}

// ---- find files -------------------------------------------------------------

namespace vantor::win {
namespace {

bool WildMatch(const char* pattern, const char* name) {
  // Iterative matcher with one back-tracking point for '*'.
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starP = ++pattern;
      starN = name;
    } else if (*pattern == '?' ||
               std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*name))) {
      ++pattern;
      ++name;
    } else if (starP) {
      pattern = starP;
      name = ++starN;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool MatchFileName(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (WildMatch(pattern.c_str(), name.c_str())) return true;
  // "name.*" also matches "name" without an extension, as on Windows.
  if (pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
    return WildMatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  return false;
}

class FindObject : public KernelObject {
 public:
  std::vector<WIN32_FIND_DATAA> entries;
  std::size_t next = 0;
};

bool FillFindData(const std::string& folder, const std::string& name, WIN32_FIND_DATAA& fd) {
  if (name.size() >= MAX_PATH) return false;
  struct stat st;
  std::string full = (folder == "/" ? "" : folder) + "/" + name;
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return false;
  std::memset(&fd, 0, sizeof fd);
  FillFileInfo(fd, st, name);
  std::memcpy(fd.cFileName, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace
}  // namespace vantor::win

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFileName || !*lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string host = ToHostPath(lpFileName);
  auto slash = host.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  std::string pattern = slash == std::string::npos ? host : host.substr(slash + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  folder = ResolveExistingPath(folder);
  DIR* d = opendir(folder.c_str());
  if (!d) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (MatchFileName(pattern, e->d_name)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  auto find = std::make_shared<FindObject>();
  for (auto& n : names) {
    WIN32_FIND_DATAA fd;
    if (FillFindData(folder, n, fd)) find->entries.push_back(fd);
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = find->entries[0];
  find->next = 1;
  return InsertHandle(find);
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto find = LookupHandleAs<FindObject>(hFindFile);
  if (!find || !lpFindFileData) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  if (!LookupHandleAs<FindObject>(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(hFindFile);
}

// ---- paths ------------------------------------------------------------------

static DWORD CopyOut(const std::string& s, DWORD n, LPSTR buf) {
  if (buf == nullptr || s.size() + 1 > n) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return static_cast<DWORD>(s.size());
}

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string dir;
  for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      dir = v;
      break;
    }
  }
  if (dir.empty()) dir = "/tmp";
  if (dir.back() != '/') dir += '/';
  return CopyOut(dir, nBufferLength, lpBuffer);
}

UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string dir = ToHostPath(lpPathName);
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  std::string prefix = lpPrefixString ? std::string(lpPrefixString).substr(0, 3) : "";
  auto make = [&](UINT n) {
    char num[16];
    std::snprintf(num, sizeof num, "%X", n & 0xFFFF);
    return dir + prefix + num + ".TMP";
  };
  if (uUnique != 0) {
    std::string name = make(uUnique);
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return uUnique & 0xFFFF;
  }
  std::random_device rd;
  UINT start = (rd() & 0xFFFF) | 1;
  for (UINT i = 0; i < 0xFFFF; ++i) {
    UINT n = ((start + i - 1) % 0xFFFF) + 1;
    std::string name = make(n);
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
      return n;
    }
    if (errno != EEXIST) {
      SetLastErrorFromErrno(errno, name);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

static std::string CurrentDir() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string host = ToHostPath(lpFileName);
  if (host[0] != '/') host = CurrentDir() + "/" + host;
  bool trailing = host.back() == '/';
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    std::size_t next = host.find('/', pos);
    if (next == std::string::npos) next = host.size();
    std::string comp = host.substr(pos, next - pos);
    pos = next + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(comp);
  }
  std::string out;
  for (auto& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  if (trailing && out != "/") out += '/';
  DWORD r = CopyOut(out, nBufferLength, lpBuffer);
  if (lpFilePart) {
    *lpFilePart = nullptr;
    if (lpBuffer && r == out.size() && !trailing && !parts.empty())
      *lpFilePart = lpBuffer + out.size() - parts.back().size();
  }
  return r;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return CopyOut(CurrentDir(), nBufferLength, lpBuffer);
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string host = ResolveExistingPath(lpPathName);
  if (chdir(host.c_str()) != 0) {
    SetLastErrorFromErrno(errno, host);
    return FALSE;
  }
  return TRUE;
}

// ---- whole files ------------------------------------------------------------

namespace vantor::win {

void KeepRunningPastFileSizeLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        !(current.sa_flags & SA_SIGINFO))
      std::signal(SIGXFSZ, SIG_IGN);
  });
}

namespace {

// The folder and the last name of a host path ("a/b": "a" and "b"; "b": "."
// and "b"); false when the path names no file ("", "a/", "." or "..").
bool SplitFolder(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = name.empty() ? EISDIR : EINVAL;
    return false;
  }
  return true;
}

int OpenFolder(const std::string& folder) { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void CloseKeepingErrno(int& fd) {
  if (fd < 0) return;
  const int err = errno;
  close(fd);
  errno = err;
  fd = -1;
}

// Six characters no one can guess, for a unique name.
std::string UniqueSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                      std::random_device{}()};
  std::string s(6, 'X');
  for (char& c : s) c = kChars[random() % (sizeof kChars - 1)];
  return s;
}

bool SameFile(const struct stat& a, unsigned long long device, unsigned long long inode) {
  return static_cast<unsigned long long>(a.st_dev) == device && static_cast<unsigned long long>(a.st_ino) == inode;
}

// Whether `name` in the folder is the file itself (not a link to it).
bool NamesFile(int folder, const std::string& name, unsigned long long device, unsigned long long inode) {
  struct stat st;
  return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, device, inode);
}

// Whether what is at `name` in the folder (not followed) is nothing or the
// user's own; a file another user made first there is said once, naming
// whose it is (`path`: the name to say), and not written over.
bool TheUsersOwnAt(int folder, const std::string& name, const std::string& path) {
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  const std::string whose = NotTheUsersOwn(st);
  if (whose.empty()) return true;
  SayMachineProblem("the file " + path, "The file " + path + " is not written: " + whose);
  return false;
}

// A temporary name for a new version of `stem` in its folder: "STEM.tmpPID-XXXXXX",
// the saving process's number in it, so that the next save knows one whose
// program has ended without a look at /proc.
std::string TemporaryName(const std::string& stem) {
  return stem + ".tmp" + std::to_string(getpid()) + "-" + UniqueSuffix();
}

// A new file under a temporary name made from `stem` in the folder, created
// exclusively: what already has a name there (a link, a FIFO) is never
// opened. Read and write, close-on-exec, mode 0600 until the caller sets it,
// and locked (flock) while it is open: the lock tells a live save's file
// from one whose save was ended (RemoveTemporariesLeft).
int CreateUniqueIn(int folder, const std::string& stem, std::string& name) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = TemporaryName(stem);
    const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);  // a file of its own, just made: no one else holds it
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Removes the temporaries of `stem` in the folder that saves ended in the
// middle left behind (a program killed while it saved): only names of the
// system's own temporaries, files of the user's own, whose process has gone
// and which no open file holds locked, so that no live save's file goes,
// another program's or this one's. Works without /proc.
void RemoveTemporariesLeft(int folder, const std::string& stem) {
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* d = fdopendir(listed);
  if (!d) {
    close(listed);
    return;
  }
  const std::string prefix = stem + ".tmp";
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    // "PID-XXXXXX" after the stem.
    const std::size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || name.size() != dash + 7 ||
        name.find_first_not_of("0123456789", prefix.size()) != dash)
      continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;  // its saver may live
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        NamesFile(folder, name, st.st_dev, st.st_ino))
      unlinkat(folder, name.c_str(), 0);
    close(fd);
  }
  closedir(d);
}

// Renames without replacing what has the new name (EEXIST then).
int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
  if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system has no such rename: a hard link cannot replace either.
  if (linkat(fromFolder, from, toFolder, to, 0) != 0) return -1;
  unlinkat(fromFolder, from, 0);
  return 0;
}

// Copies the first `size` bytes of the file open on `from` to `to`, at its
// position; false with errno set.
bool CopyBytes(int from, int to, off_t size) {
  off_t in = 0;
  bool byHand = false;
  while (in < size) {
    if (!byHand) {
      const ssize_t n = copy_file_range(from, &in, to, nullptr, static_cast<std::size_t>(size - in), 0);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      if (n == 0) break;
      // Not offered between these two files: by hand.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
      byHand = true;
      continue;
    }
    char buffer[1 << 16];
    const ssize_t r = pread(from, buffer, sizeof buffer, in);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    for (ssize_t put = 0; put < r;) {
      const ssize_t w = ::write(to, buffer + put, static_cast<std::size_t>(r - put));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = ENOSPC;
        return false;
      }
      put += w;
    }
    in += r;
  }
  return true;
}

// The name through which an open file is named anew (linkat follows it to
// the file itself, nameless or not); where /proc is not mounted there is
// none, and a file made nameless could not be named at all.
std::string SelfName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
bool CanNameAnew(int fd) {
  struct stat st;
  return fstatat(AT_FDCWD, SelfName(fd).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Gives the open file `fd` a new temporary name made from `stem` in
// `folder` (its name in `name`); false with errno set.
bool LinkUniqueName(int fd, int folder, const std::string& stem, std::string& name) {
  const std::string self = SelfName(fd);
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = TemporaryName(stem);
    if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    name.clear();
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

void (*gFixedNameFinishHook)(const std::string&) = nullptr;
void (*gNewFileCommitHook)(const std::string&) = nullptr;

// Puts the file at the temporary name `temp` in the folder (the new
// version: `device`, `inode`) at `name`: exchanged with what is there, so
// that should something else have taken the temporary name (a link put
// there, hard or not), what that brought to the name goes back out, and the
// old version back in; renamed where nothing is there yet (or, with
// `replace` false, only then: EEXIST otherwise). The temporary name is gone
// afterwards, whatever took it (nothing outside is touched: only that name
// goes). 0; EAGAIN when what came was not the file; or errno.
int PutAtName(int folder, const std::string& folderPath, const std::string& temp, const std::string& name,
              unsigned long long device, unsigned long long inode, bool replace) {
  if (gNewFileCommitHook) gNewFileCommitHook(folderPath + "/" + temp);
  bool exchanged = false, over = false;
  int r = -1;
  if (replace) {
    r = renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
    exchanged = r == 0;
    if (r != 0 && errno == ENOENT && faccessat(folder, temp.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
      r = RenameNoReplace(folder, temp.c_str(), folder, name.c_str());  // nothing at the name yet
    else if (r != 0 && (errno == EINVAL || errno == ENOSYS))
      over = (r = renameat(folder, temp.c_str(), folder, name.c_str())) == 0;  // no exchange here: over it
  } else {
    r = RenameNoReplace(folder, temp.c_str(), folder, name.c_str());
  }
  if (r != 0) {
    const int err = errno;
    if (!NamesFile(folder, temp, device, inode)) unlinkat(folder, temp.c_str(), 0);  // taken: not left behind
    return err;
  }
  if (NamesFile(folder, name, device, inode)) {
    if (exchanged) unlinkat(folder, temp.c_str(), 0);  // the old version
    return 0;
  }
  // Not the file: the temporary name was taken before the rename. Where the
  // names were exchanged, what came goes back and the old version with it;
  // where nothing was there, it goes back out. A file system without the
  // exchange has it replaced from the descriptor in turn.
  if (exchanged) renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
  else if (!over) RenameNoReplace(folder, name.c_str(), folder, temp.c_str());
  unlinkat(folder, temp.c_str(), 0);
  return EAGAIN;
}

// Gives the open file `fd` the name `name` in `folder` from its descriptor,
// whatever its own names have become: first through the temporary name
// `temp` (when given, and still the file), then as a new link while it has
// a name anywhere, else as a copy of its bytes, each under a new temporary
// name put at `name` (PutAtName). 0 or errno; EAGAIN when every round found
// its temporary name taken. A copy made is left open in `copied` (read and
// write, close-on-exec) when it is given.
int NameFromDescriptor(int fd, int folder, const std::string& folderPath, const std::string& name, bool replace,
                       int* copied = nullptr, std::string temp = {}) {
  if (copied) *copied = -1;
  int err = EAGAIN;
  for (int round = 0; round < 8 && err == EAGAIN; ++round) {
    if (copied) CloseKeepingErrno(*copied);
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    unsigned long long device = st.st_dev, inode = st.st_ino;
    if (!temp.empty() && !NamesFile(folder, temp, device, inode)) temp.clear();
    if (temp.empty() && st.st_nlink > 0 && !LinkUniqueName(fd, folder, name, temp)) temp.clear();
    int copy = -1;
    if (temp.empty()) {
      copy = CreateUniqueIn(folder, name, temp);
      if (copy < 0) return errno;
      struct stat made;
      const bool ok =
          fstat(copy, &made) == 0 && fchmod(copy, st.st_mode & 07777) == 0 && CopyBytes(fd, copy, st.st_size);
      device = made.st_dev;
      inode = made.st_ino;
      if (!ok) {
        err = errno ? errno : EIO;
        unlinkat(folder, temp.c_str(), 0);
        close(copy);
        return err;
      }
    }
    err = PutAtName(folder, folderPath, temp, name, device, inode, replace);
    temp.clear();
    if (copy >= 0 && err == 0 && copied) {
      flock(copy, LOCK_UN);  // the file itself from now on
      *copied = copy;
    } else if (copy >= 0) {
      close(copy);
    }
    if (err == ENOENT) err = EAGAIN;  // its temporary name went before the rename: again
  }
  return err;
}

}  // namespace

void SetNewFileCommitHook(void (*hook)(const std::string& tempPath)) { gNewFileCommitHook = hook; }

NewFileVersion::~NewFileVersion() { Drop(); }

void NewFileVersion::Drop() {
  if (fd_ >= 0) {
    struct stat st;
    // Only the new file's own name is removed, never what took its place.
    if (!temp_.empty() && fstat(fd_, &st) == 0 && NamesFile(folder_, temp_, st.st_dev, st.st_ino))
      unlinkat(folder_, temp_.c_str(), 0);
    close(fd_);
  }
  if (folder_ >= 0) close(folder_);
  fd_ = folder_ = -1;
  temp_.clear();
}

bool NewFileVersion::Create(const std::string& target, unsigned mode) {
  Drop();
  KeepRunningPastFileSizeLimit();
  std::string folder;
  if (!SplitFolder(target, folder, target_)) return false;
  folder_ = OpenFolder(folder);
  if (folder_ < 0) return false;
  folderPath_ = folder;
  // What another user made first at the name is not replaced.
  if (!TheUsersOwnAt(folder_, target_, folderPath_ + "/" + target_)) {
    Drop();
    errno = EACCES;
    return false;
  }
  // What saves of the file ended in the middle left goes now.
  RemoveTemporariesLeft(folder_, target_);
  // Nameless until it is put in place: a program that ends before (killed
  // in the middle of a save) leaves nothing behind. Where the file system
  // cannot make such a file, or it could not be named later (no /proc), it
  // is made under a temporary name at once (the next save removes it should
  // this one be ended).
  fd_ = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0 && !CanNameAnew(fd_)) {
    close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) flock(fd_, LOCK_EX | LOCK_NB);  // as a temporary's: held while it is written
  if (fd_ < 0) fd_ = CreateUniqueIn(folder_, target_, temp_);
  if (fd_ < 0 || fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) {
    const int err = errno;
    Drop();
    errno = err;
    return false;
  }
  return true;
}

bool NewFileVersion::Write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t w = ::write(fd_, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

// A file still nameless gets its temporary name now, beside the target.
bool NewFileVersion::Named() { return !temp_.empty() || LinkUniqueName(fd_, folder_, target_, temp_); }

bool NewFileVersion::Commit(bool replace) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  int err = 0;
  struct stat st;
  if (fsync(fd_) != 0 || fstat(fd_, &st) != 0 || !Named()) err = errno;
  // The rename is by name: something may take the temporary name before it
  // (a link put there), and then what reaches the target is not this file.
  // The target is looked at afterwards: what came instead goes back, and
  // the new version is put there from its descriptor under a new name.
  if (err == 0) err = NameFromDescriptor(fd_, folder_, folderPath_, target_, replace, nullptr, temp_);
  if (err != 0) {
    Drop();
    errno = err;
    return false;
  }
  return Closed();
}

// Put in place under its name: closed, with nothing left to remove.
bool NewFileVersion::Closed() {
  temp_.clear();
  const bool closed = close(fd_) == 0;
  const int closeErr = errno;
  fd_ = -1;
  Drop();
  errno = closeErr;
  return closed;
}

bool NewFileVersion::CommitInPlaceOf(const struct stat& expected, bool* theirs) {
  *theirs = false;
  struct stat own;
  if (fd_ < 0 || fsync(fd_) != 0 || fstat(fd_, &own) != 0 || !Named() ||
      !NamesFile(folder_, temp_, own.st_dev, own.st_ino)) {
    const int err = fd_ < 0 ? EBADF : errno ? errno : EAGAIN;
    Drop();
    errno = err;
    return false;
  }
  if (gNewFileCommitHook) gNewFileCommitHook(folderPath_ + "/" + temp_);
  // Each exchange brings out what had the target's name: the file expected,
  // this one (put back out by a later exchange), or another program's. One
  // of theirs not seen before is newer than what is at the name now, and
  // goes back there; one seen before was replaced by a newer one of theirs.
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (int round = 0; round < 16; ++round) {
    if (renameat2(folder_, temp_.c_str(), folder_, target_.c_str(), RENAME_EXCHANGE) != 0) {
      const int err = errno;
      // A file system that cannot exchange names: renamed over it, as before there was a check.
      if (round == 0 && (err == EINVAL || err == ENOSYS)) return Commit();
      if (round > 0) temp_.clear();  // theirs is at the temporary name now: not removed
      Drop();
      errno = err;
      return false;
    }
    struct stat out;
    if (fstatat(folder_, temp_.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0) break;
    const std::pair<dev_t, ino_t> id{out.st_dev, out.st_ino};
    const bool known = SameFile(out, expected.st_dev, expected.st_ino) || SameFile(out, own.st_dev, own.st_ino) ||
                       std::find(seen.begin(), seen.end(), id) != seen.end();
    if (known) {
      unlinkat(folder_, temp_.c_str(), 0);
      break;
    }
    *theirs = true;
    seen.push_back(id);
  }
  return Closed();
}

// ---- files at a fixed name --------------------------------------------------

void SetFixedNameFinishHook(void (*hook)(const std::string& path)) { gFixedNameFinishHook = hook; }

bool FixedNameFile::Begin(const std::string& path) {
  Close();
  std::string folder;
  if (!SplitFolder(path, folder, name_)) return false;
  folder_ = OpenFolder(folder);
  if (folder_ < 0) return false;
  path_ = path;
  return true;
}

bool FixedNameFile::Held(int err) {
  struct stat st;
  if (err == 0 && fstat(fd_, &st) != 0) err = errno;
  if (err != 0) {
    Close();
    errno = err;
    return false;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return true;
}

bool FixedNameFile::Create(const std::string& path, unsigned mode) {
  KeepRunningPastFileSizeLimit();
  if (!Begin(path)) return false;
  // What another user made first at the name is not replaced.
  if (!TheUsersOwnAt(folder_, name_, path)) return Held(EACCES);
  RemoveTemporariesLeft(folder_, name_);
  std::string temp;
  fd_ = CreateUniqueIn(folder_, name_, temp);
  if (fd_ < 0) return Held(errno);
  // Renamed in place at once: from here on the name is the file's, empty.
  if (fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0 ||
      renameat(folder_, temp.c_str(), folder_, name_.c_str()) != 0) {
    const int err = errno;
    unlinkat(folder_, temp.c_str(), 0);
    return Held(err);
  }
  flock(fd_, LOCK_UN);  // a temporary no more
  return Held(0);
}

bool FixedNameFile::Open(const std::string& path) {
  if (!Begin(path)) return false;
  // Looked at before it is opened: a device or FIFO there is not opened, and
  // a file of another name as well (a hard link) is not taken up.
  struct stat st;
  if (fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink > 1))
    return Held(S_ISLNK(st.st_mode) ? ELOOP : S_ISREG(st.st_mode) ? EMLINK : EACCES);
  fd_ = openat(folder_, name_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return Held(errno);
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Held(EACCES);
  return Held(st.st_nlink > 1 ? EMLINK : 0);
}

bool FixedNameFile::StillNamed() const { return fd_ >= 0 && NamesFile(folder_, name_, device_, inode_); }

FixedNameFile::Finished FixedNameFile::Place(const std::string& finalPath) {
  if (fd_ < 0) {
    errno = EBADF;
    return Finished::kFailed;
  }
  std::string folderPath, name;
  if (!SplitFolder(finalPath, folderPath, name)) return Finished::kFailed;
  int folder = -1;
  std::string ownFolder, ownName;
  SplitFolder(path_, ownFolder, ownName);
  const bool sameFolder = folderPath == ownFolder;
  const int target = sameFolder ? folder_ : (folder = OpenFolder(folderPath));
  auto done = [&](Finished how) {
    const int err = errno;
    if (folder >= 0) close(folder);
    errno = err;
    return how;
  };
  if (target < 0) return done(Finished::kFailed);
  // What another user made first at the final name is not replaced.
  if (!TheUsersOwnAt(target, name, finalPath)) {
    errno = EACCES;
    return done(Finished::kFailed);
  }
  if (StillNamed()) {
    if (gFixedNameFinishHook) gFixedNameFinishHook(path_);
    // Something may take the fixed name between the look and the rename;
    // then what was renamed (or found missing) is not this file, which
    // still needs its name.
    if (renameat(folder_, name_.c_str(), target, name.c_str()) != 0 && errno != ENOENT)
      return done(Finished::kFailed);
    if (NamesFile(target, name, device_, inode_)) return done(Finished::kNamed);
  }
  // The name is lost: the file gets its final name from the descriptor, as
  // a new link while it has a name anywhere, else as a copy of its bytes,
  // which is the file from then on.
  int copy = -1;
  if (const int err = NameFromDescriptor(fd_, target, folderPath, name, true, &copy); err != 0) {
    errno = err;
    return done(Finished::kFailed);
  }
  struct stat st;
  if (copy >= 0 && fstat(copy, &st) == 0) {
    std::swap(fd_, copy);
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  CloseKeepingErrno(copy);
  return done(Finished::kNameLost);
}

FixedNameFile::Finished FixedNameFile::Finish(const std::string& finalPath) {
  const Finished how = Place(finalPath);
  Close();  // keeps errno
  return how;
}

namespace {

// Files finished under their own fixed name and kept open for the program to
// name (the AVI writer's part, which its caller then names): the latest few.
struct KeptFile {
  unsigned long long device, inode;  // of the folder
  std::string name;
  std::unique_ptr<FixedNameFile> file;
  bool lost;  // its name was lost while it was written
};
std::mutex& KeptMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::deque<KeptFile>& Kept() {
  static auto* kept = new std::deque<KeptFile>;
  return *kept;
}

}  // namespace

FixedNameFile::Finished FixedNameFile::FinishAndKeep() {
  const std::string path = path_;
  const Finished how = Place(path);
  struct stat folder;
  if (how == Finished::kFailed || fstat(folder_, &folder) != 0) {
    Close();
    return how;
  }
  auto kept = std::make_unique<FixedNameFile>();
  std::swap(kept->fd_, fd_);
  std::swap(kept->folder_, folder_);
  kept->path_ = path_;
  kept->name_ = name_;
  kept->device_ = device_;
  kept->inode_ = inode_;
  Close();
  KeptFile entry{static_cast<unsigned long long>(folder.st_dev), static_cast<unsigned long long>(folder.st_ino),
                 kept->name_, std::move(kept), how == Finished::kNameLost};
  std::lock_guard lock(KeptMutex());
  auto& list = Kept();
  for (auto it = list.begin(); it != list.end();)
    it = it->device == entry.device && it->inode == entry.inode && it->name == entry.name ? list.erase(it) : it + 1;
  if (list.size() >= kMostKeptFinishedFiles) list.pop_front();
  list.push_back(std::move(entry));
  return how;
}

FixedNameFile::Finished NameFinishedFile(const std::string& part, const std::string& finalPath) {
  // The file this program finished there, when it kept it: named through
  // its descriptor, whatever has taken the part name since.
  std::string folder, name;
  struct stat st;
  if (SplitFolder(part, folder, name) && stat(folder.c_str(), &st) == 0) {
    std::unique_ptr<FixedNameFile> kept;
    bool lost = false;
    {
      std::lock_guard lock(KeptMutex());
      auto& list = Kept();
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->device == static_cast<unsigned long long>(st.st_dev) &&
            it->inode == static_cast<unsigned long long>(st.st_ino) && it->name == name) {
          kept = std::move(it->file);
          lost = it->lost;
          list.erase(it);
          break;
        }
    }
    if (kept) {
      const auto how = kept->Finish(finalPath);
      return how == FixedNameFile::Finished::kNamed && lost ? FixedNameFile::Finished::kNameLost : how;
    }
  }
  FixedNameFile file;
  if (!file.Open(part)) return FixedNameFile::Finished::kFailed;
  return file.Finish(finalPath);
}

void FixedNameFile::Discard() {
  if (StillNamed()) unlinkat(folder_, name_.c_str(), 0);
  Close();
}

void FixedNameFile::Close() {
  CloseKeepingErrno(fd_);
  CloseKeepingErrno(folder_);
  path_.clear();
  name_.clear();
}

namespace {

constexpr const char* kLinkWhy = "it is a link, not a file";
constexpr const char* kNotAFileWhy = "it is not a regular file";
// How long a writer waits for a file changed in place that another program
// holds: they hold it only while they change it.
constexpr auto kInPlaceWait = std::chrono::seconds(5);

int Refused(int err, const std::string& text, std::string* why) {
  SetLastError(ERROR_ACCESS_DENIED);
  if (why) *why = text;
  errno = err;
  return -1;
}

// Takes the flock `how` (LOCK_SH, LOCK_EX), waiting at most kInPlaceWait.
bool LockWithinWait(int fd, int how) {
  const auto until = std::chrono::steady_clock::now() + kInPlaceWait;
  while (flock(fd, how | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Opens the entry under the name itself, made with `mode` when missing; `st`
// gets the file opened. Looked at before it is opened: opening a device may
// act on it, a FIFO's open may wait for a peer.
int OpenEntry(const std::string& path, int flags, unsigned mode, struct stat& st, std::string* why) {
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Refused(ELOOP, kLinkWhy, why);
    if (const char* kind = NotAFileKind(st.st_mode))
      return Refused(EACCES, std::string("it is ") + kind + ", not a file", why);
  }
  // Opened without following or waiting, should something else take the name meanwhile.
  const int fd = open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      static_cast<mode_t>(mode & 07777));
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) return Refused(ELOOP, kLinkWhy, why);
    if (err == ENXIO || err == EISDIR) return Refused(EACCES, kNotAFileWhy, why);
    SetLastErrorFromErrno(err, path);
    if (why) *why = err == ENOENT || err == ENOTDIR ? std::string("file not found") : std::string(std::strerror(err));
    errno = err;
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Refused(EACCES, kNotAFileWhy, why);
  }
  return fd;
}

enum class OwnFile { kMade, kTheirsKept, kNotNeeded, kLocked, kFailed };

// Makes the file `seen` under `path`, which has other names too, a file of
// its own: its bytes, copied under an exclusive lock (its writers hold a
// shared one while they write) to a new file with its permissions, put in
// its place. Its other names keep the file as it was. kTheirsKept when
// another program put a new version under the name meanwhile (kept, the copy
// dropped); kNotNeeded when the name is no longer that file, or it has no
// other name left; kFailed with errno set.
OwnFile MakeOwnFile(const std::string& path, const struct stat& seen) {
  int old = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (old < 0) return errno == ENOENT || errno == ELOOP ? OwnFile::kNotNeeded : OwnFile::kFailed;
  auto done = [&](OwnFile how) {
    CloseKeepingErrno(old);
    return how;
  };
  struct stat st;
  if (fstat(old, &st) != 0 || !SameFile(st, seen.st_dev, seen.st_ino)) return done(OwnFile::kNotNeeded);
  if (!LockWithinWait(old, LOCK_EX)) return done(OwnFile::kLocked);
  if (!NameIsOpenFile(path, old) || fstat(old, &st) != 0 || st.st_nlink < 2) return done(OwnFile::kNotNeeded);
  // Put in place only of the file copied: another program's new version,
  // renamed onto the name while this was copied, stays.
  NewFileVersion copy;
  bool theirs = false;
  if (!copy.Create(path, st.st_mode & 07777) || !CopyBytes(old, copy.Fd(), st.st_size) ||
      !copy.CommitInPlaceOf(st, &theirs))
    return done(OwnFile::kFailed);
  return done(theirs ? OwnFile::kTheirsKept : OwnFile::kMade);
}

}  // namespace

bool NameIsOpenFile(const std::string& path, int fd) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(named, open.st_dev, open.st_ino);
}

int OpenLockFile(const std::string& path, unsigned mode, std::string* why) {
  struct stat st;
  return OpenEntry(path, O_RDONLY, mode, st, why);
}

int OpenFileInPlace(const std::string& path, int access, unsigned mode, std::string* why, std::string* notice) {
  // A few rounds: each one that does not end here saw the name change under it.
  for (int round = 0; round < 8; ++round) {
    struct stat st;
    const int fd = OpenEntry(path, access, mode, st, why);
    if (fd < 0) return -1;
    // A file another user made first at the name is theirs, not written to.
    if (const std::string whose = NotTheUsersOwn(st); !whose.empty()) {
      close(fd);
      return Refused(EACCES, whose, why);
    }
    if (st.st_nlink > 1) {
      close(fd);
      // The other names may be anyone's (a backup, or a name put there by
      // someone): never written through.
      switch (MakeOwnFile(path, st)) {
        case OwnFile::kMade:
          if (notice)
            *notice = "it had another name too (a hard link, as a backup makes); it is now a file of its own, "
                      "and the other name keeps what it had";
          break;
        case OwnFile::kTheirsKept:
          if (notice)
            *notice = "it had another name too (a hard link, as a backup makes); while it was made a file of its "
                      "own, another program put a new version of it in its place, which is kept";
          break;
        case OwnFile::kNotNeeded:
          break;
        case OwnFile::kLocked:
          return Refused(EMLINK, "it has another name too, and another program keeps it locked", why);
        case OwnFile::kFailed:
          return Refused(EMLINK, std::string("it has another name too, and it cannot be made a file of its own (") +
                                     std::strerror(errno) + ")", why);
      }
      continue;
    }
    // Held while the caller writes: a file is not made one of its own under
    // a writer, and once held the name must still be this file alone.
    if (!LockWithinWait(fd, LOCK_SH)) {
      close(fd);
      return Refused(EWOULDBLOCK, "another program keeps it locked", why);
    }
    if (NameIsOpenFile(path, fd) && fstat(fd, &st) == 0 && st.st_nlink == 1) return fd;
    close(fd);
  }
  return Refused(EAGAIN, "its name keeps changing", why);
}

HANDLE HandleOnOpenFile(int fd, const std::string& path, DWORD access, DWORD share) {
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  struct stat st;
  if (own < 0 || fstat(own, &st) != 0) {
    SetLastErrorFromErrno(errno);
    if (own >= 0) close(own);
    return INVALID_HANDLE_VALUE;
  }
  const int lockFd = TakeShare(st, AccessBits(access), share);
  if (lockFd == kDenied) {
    close(own);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<FileObject>(own, lockFd, path, st, false));
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(NewFileVersion&)>& write) {
  std::string host = ToHostPath(path);
  if (host.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string resolved = ResolveExistingPath(host);
  if (Exists(resolved)) host = resolved;
  struct stat old;
  bool replacing = stat(host.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  NewFileVersion file;
  if (!file.Create(host, replacing ? (old.st_mode & 07777) : 0644) || !write(file)) {
    SetLastErrorFromErrno(errno, host);
    return false;
  }
  // An open that does not share deletion keeps its file: replacing it by
  // rename would pull the name from under it. The check holds until the
  // rename is done.
  ReplaceCheck check;
  if (!check.Take(host)) return false;
  if (!file.Commit()) {
    SetLastErrorFromErrno(errno, host);
    return false;
  }
  return true;
}

bool AppendToFile(const std::string& path, std::string_view text, std::string* why, std::string* notice) {
  KeepRunningPastFileSizeLimit();
  const std::string host = ToHostPath(path);
  const int fd = OpenFileInPlace(host, O_WRONLY | O_APPEND, 0644, why, notice);
  if (fd < 0) return false;
  auto failed = [&](int err) {
    close(fd);
    SetLastErrorFromErrno(err, host);
    if (why) *why = std::strerror(err);
    return false;
  };
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return failed(w == 0 ? ENOSPC : errno);
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  if (close(fd) != 0) {
    SetLastErrorFromErrno(errno, host);
    if (why) *why = std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
  return WriteFileAtomically(path, [&](NewFileVersion& file) { return file.Write(data, size); });
}

const char* NotAFileKind(unsigned mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string SizeInWords(std::uint64_t bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  std::uint64_t whole = bytes;
  while (unit < 4 && whole >= 1024 && whole % 1024 == 0) whole /= 1024, ++unit;
  if (unit == 0 && bytes >= 1024) {
    // Not a whole number of KiB or more: one decimal of the largest unit.
    double v = static_cast<double>(bytes);
    while (unit < 4 && v >= 1024) v /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", v, units[unit]);
    return text;
  }
  return std::to_string(whole) + " " + units[unit];
}

namespace {

bool Refuse(std::string* why, std::string text, DWORD error) {
  if (why) *why = std::move(text);
  SetLastError(error);
  return false;
}

std::string TooLarge(std::size_t limit) { return "it is too large (more than " + SizeInWords(limit) + ")"; }

template <class Bytes>
bool ReadWholeFdInto(int fd, Bytes& content, std::size_t limit, std::string* why, std::size_t unsizedLimit) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    SetLastErrorFromErrno(err);
    if (why) *why = std::string(std::strerror(err));
    return false;
  }
  if (const char* kind = NotAFileKind(st.st_mode))
    return Refuse(why, std::string("it is ") + kind + ", not a file", ERROR_ACCESS_DENIED);
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit)
    return Refuse(why, TooLarge(limit), ERROR_FILE_TOO_LARGE);
  if (st.st_size == 0 && unsizedLimit > 0 && unsizedLimit < limit) limit = unsizedLimit;
  // What the size says is only a hint: the read itself stops once it has
  // more than the limit, which tells a file that goes on from one that ends
  // there. Always whole blocks: some files under /proc take no other reads.
  Bytes text;
  text.reserve(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0));
  char buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int err = errno;
      SetLastErrorFromErrno(err);
      if (why) *why = std::string(std::strerror(err));
      return false;
    }
    if (r == 0) break;
    text.insert(text.end(), buf, buf + r);
    if (text.size() > limit) return Refuse(why, TooLarge(limit), ERROR_FILE_TOO_LARGE);
  }
  content = std::move(text);
  return true;
}

template <class Bytes>
bool ReadWholeFdOrRefuse(int fd, Bytes& content, std::size_t limit, std::string* why, std::size_t unsizedLimit = 0) {
  try {
    return ReadWholeFdInto(fd, content, limit, why, unsizedLimit);
  } catch (const std::bad_alloc&) {
    return Refuse(why, "there is not enough memory to read it", ERROR_NOT_ENOUGH_MEMORY);
  }
}

template <class Bytes>
bool ReadWholeFileInto(const std::string& path, Bytes& content, std::size_t limit, std::string* why,
                       std::size_t unsizedLimit) {
  struct stat st;
  const int fd = OpenRegularFile(ResolveExistingPath(path), st, why);
  if (fd < 0) return false;
  const bool ok = ReadWholeFdOrRefuse(fd, content, limit, why, unsizedLimit);
  close(fd);
  return ok;
}

}  // namespace

bool ReadWholeFd(int fd, std::string& content, std::size_t limit, std::string* why, std::size_t unsizedLimit) {
  return ReadWholeFdOrRefuse(fd, content, limit, why, unsizedLimit);
}

bool ReadWholeFile(const std::string& path, std::string& content, std::size_t limit, std::string* why,
                   std::size_t unsizedLimit) {
  return ReadWholeFileInto(path, content, limit, why, unsizedLimit);
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& content, std::size_t limit, std::string* why,
                   std::size_t unsizedLimit) {
  return ReadWholeFileInto(path, content, limit, why, unsizedLimit);
}

}  // namespace vantor::win
