// Files: CreateFileA and friends over POSIX files, folders, find-file, paths.
//
// Paths accept "\" and "/" alike; a drive prefix ("C:") is dropped so that a
// Windows absolute path becomes a host absolute path. When an existing path is
// not found as written, its components are matched case-insensitively (Windows
// names such as "SYSTEM.INI" find "system.ini"). Share modes are enforced
// between every open made through CreateFileA, in this process and across
// processes, by advisory locks on a per-file lock record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/handle.h"
#include "platform/win/types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
inline constexpr DWORD GENERIC_ALL = 0x10000000u;
inline constexpr DWORD DELETE = 0x00010000u;
inline constexpr DWORD FILE_READ_DATA = 0x0001;
inline constexpr DWORD FILE_WRITE_DATA = 0x0002;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;
inline constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;

inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

inline constexpr DWORD FILE_TYPE_UNKNOWN = 0;
inline constexpr DWORD FILE_TYPE_DISK = 1;
inline constexpr DWORD FILE_TYPE_CHAR = 2;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using PWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// A name "\\.\NAME" opens an emulated device (device.h).
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Synchronous. A handle opened with FILE_APPEND_DATA but no other write
// access writes at the end. With an OVERLAPPED record the transfer happens at its offset
// and its event (if any) is set on completion.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
DWORD GetFileType(HANDLE hFile);
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime);

// Transfers are synchronous, so the result is always complete; it reports
// what the OVERLAPPED record holds.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0, GetFileExMaxInfoLevel = 1 };
struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA*;
BOOL GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);

// For the file system holding the folder (nullptr: the current folder).
BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);

BOOL DeleteFileA(LPCSTR lpFileName);
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
// The copy is written to a temporary name beside the target and renamed.
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
DWORD GetFileAttributesA(LPCSTR lpFileName);
// FILE_ATTRIBUTE_READONLY clears or restores the write permission bits; other
// attributes are accepted and not kept.
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryA(LPCSTR lpPathName);

// Wildcards * and ? in the last component, matched case-insensitively; "*.*"
// matches every name. As on Windows, "." and ".." are listed for "*".
// Entries come sorted by name.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// Path texts use "/" and the folders end with "/". The DWORD results follow
// Windows: the length copied without the terminator, or the size needed
// (with the terminator) when the buffer is too small, or 0 on failure.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);

namespace vantor::win {

// The host form of a Windows or host path: "\" → "/", a leading "\\?\" and a
// drive prefix dropped.
std::string ToHostPath(std::string_view path);
// The path of an existing file or folder, matching components
// case-insensitively where the exact name is missing; the host form of the
// path itself when nothing matches.
std::string ResolveExistingPath(std::string_view path);

// Writes a whole file under a temporary name beside it, flushes it and renames
// it over the target, so readers see the old or the new content, never a
// mixture. Keeps the permissions of a file it replaces. A file that an open
// through CreateFileA holds without FILE_SHARE_DELETE is not replaced
// (ERROR_SHARING_VIOLATION), as MoveFileExA would not. On failure returns
// false with the last error set and leaves the target untouched.
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size);
inline bool WriteFileAtomically(const std::string& path, std::string_view content) {
  return WriteFileAtomically(path, content.data(), content.size());
}
class NewFileVersion;
// The same with the content put into the new file by `write`, which returns
// false (errno set) when a write fails.
bool WriteFileAtomically(const std::string& path, const std::function<bool(NewFileVersion&)>& write);

// A new version of a file, written beside it and renamed over it: the one way
// the system saves a file. The new file is made nameless in the target's
// folder (O_TMPFILE), so that a program ended in the middle of a save leaves
// nothing behind, and given a temporary name there only to be put at the
// target ("TARGET.tmpPID-XXXXXX"; where the file system cannot make a
// nameless file, or one could not be named from its descriptor later because
// /proc is not mounted, it is created exclusively under that name at once,
// O_CREAT|O_EXCL|O_NOFOLLOW): nothing already in the folder, a link or a FIFO
// left under a fixed temporary name, is followed, emptied or waited on; the
// folder is held open from the start, so the rename happens where the file
// was made. The new file is locked (flock) while it is open, and each save
// first removes the temporaries of the target that saves ended in the middle
// left (their process gone, no lock held on them: never a live save's,
// whoever's). A target another user made first is not replaced (EACCES,
// said once, naming its owner). Dropped without Commit, the new file is
// removed.
class NewFileVersion {
 public:
  NewFileVersion() = default;
  NewFileVersion(const NewFileVersion&) = delete;
  NewFileVersion& operator=(const NewFileVersion&) = delete;
  ~NewFileVersion();
  // `target` is the host path the new version replaces, taken as it is (no
  // case matching). False with errno set.
  bool Create(const std::string& target, unsigned mode);
  int Fd() const { return fd_; }
  // Writes all of it; false with errno set.
  bool Write(const void* data, std::size_t size);
  // Flushes the file to the disk and puts it at the target (with `replace`
  // false, only where nothing has the target's name: EEXIST otherwise), then
  // closes it; false with errno set (the new file is then removed, the
  // target untouched). The temporary name is exchanged with the target
  // (RENAME_EXCHANGE), and the target looked at afterwards: should something
  // have taken the temporary name (a link put there, hard or not), what came
  // goes back out and the old version back in, and the file is put there
  // from its descriptor under a new temporary name; nothing outside is
  // written, and a temporary name taken so is never what ends at the
  // target. Where every try finds its temporary name taken, EAGAIN, the old
  // version in place and nothing beside it.
  bool Commit(bool replace = true);
  // Puts the new version in place of the file `expected` only, never of
  // another's that took the target's name meanwhile: the two names are
  // exchanged at once, and should what came out not be `expected`, they are
  // exchanged back (again while something newer comes out), so that what
  // another program put there stays. Then the file that came out is removed
  // (its other names keep it) and this one closed. False with errno set;
  // `theirs` is set when another program's version was kept (and true
  // returned: nothing failed, nothing was replaced).
  bool CommitInPlaceOf(const struct stat& expected, bool* theirs);

 private:
  void Drop();
  bool Named();
  bool Closed();
  int fd_ = -1;
  int folder_ = -1;             // the target's folder, held open
  std::string temp_, target_;  // names in that folder (no temporary one while it is nameless)
  std::string folderPath_;      // the folder as it was named, for the test seam
};

// Test seam: called before each temporary name is put at its target (by
// NewFileVersion::Commit, and where a file is named anew from its
// descriptor), with the temporary path, so that a test can swap the name in
// that moment (and WriteFileAtomically holds its sharing check then).
// nullptr: none.
void SetNewFileCommitHook(void (*hook)(const std::string& tempPath));

// A file that keeps a fixed name while it is written (a recording's ".part",
// the AVI writer's part file) and takes its final name when it is finished.
// It is made under a unique name and renamed onto the fixed name, so that a
// file, link, FIFO or socket there is replaced without being opened, followed
// or waited on (a link's target stays as it was); a folder there refuses it.
// From then on everything goes through the descriptor and the folder's handle
// it holds, never through the name again: a name swapped while it is written
// (a link put in its place) changes nothing outside, and the finished file
// takes its final name even when its fixed name no longer is it.
class FixedNameFile {
 public:
  enum class Finished {
    kNamed,     // renamed from its fixed name to the final one
    kNameLost,  // its fixed name was no longer this file (something else was
                // put there, or it was moved or removed); the file was given
                // the final name from its descriptor all the same
    kFailed,    // errno set; the file stays where it was
  };
  FixedNameFile() = default;
  FixedNameFile(const FixedNameFile&) = delete;
  FixedNameFile& operator=(const FixedNameFile&) = delete;
  ~FixedNameFile() { Close(); }

  // Makes the new, empty file at `path` (a host path, taken as it is), open
  // to read and write, close-on-exec. False with errno set (EACCES: another
  // user made the file at the name first, said once naming its owner).
  bool Create(const std::string& path, unsigned mode = 0644);
  // Takes up a file another writer finished at `path` (its own part name),
  // to give it its final name: the regular file under the name itself, never
  // one a link there points to (ELOOP), nor one with another name as well
  // (EMLINK: a hard link to a file elsewhere), never a FIFO or device (EACCES).
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Whether the fixed name is still this file.
  bool StillNamed() const;
  // Gives the file the name `finalPath` and closes it. A final path equal to
  // the fixed one keeps the file there, put back from the descriptor when its
  // name was lost. A final name another user made first is not taken
  // (kFailed, EACCES, said once naming its owner).
  Finished Finish(const std::string& finalPath);
  // Finishes the file under its own fixed name (put back there when its name
  // was lost) and keeps it open in the process instead of closing it, so
  // that NameFinishedFile for that name later names this file itself, not
  // whatever took the name in between. The latest kMostKeptFinishedFiles are
  // kept, an older one closed where it is.
  Finished FinishAndKeep();
  // Removes the fixed name when it is still this file, and closes it.
  void Discard();
  // Closes the file where it is.
  void Close();

 private:
  bool Begin(const std::string& path);  // the folder held, nothing open yet
  Finished Place(const std::string& finalPath);  // Finish without closing
  bool Held(int err);                   // keeps what was opened, or closes all with errno `err`
  int fd_ = -1, folder_ = -1;
  std::string path_, name_;
  unsigned long long device_ = 0, inode_ = 0;
};

// How many files FixedNameFile::FinishAndKeep keeps open at most.
inline constexpr std::size_t kMostKeptFinishedFiles = 16;

// Gives a file another writer finished under a part name of its caller's
// (the AVI writer's file, once closed) its final name. A file this process
// finished there and kept (FixedNameFile::FinishAndKeep) is named through its
// descriptor, kNameLost when its part name was taken at any time since it
// was made; the file all the same takes the final name. What took the part
// name while the file was written was replaced by the file when it was
// finished (FinishAndKeep puts it back there), so the part name then holds
// nothing; what took it after the finish stays there. Else the file under
// the part name is taken up (FixedNameFile::Open) and finished. kFailed with
// errno set (ELOOP: a link has the part name).
FixedNameFile::Finished NameFinishedFile(const std::string& part, const std::string& finalPath);

// Test seam: called by FixedNameFile::Finish after it has seen that the fixed
// name is still the file and before it renames it, with the fixed path, so
// that a test can swap the name in that moment. nullptr: none.
void SetFixedNameFinishHook(void (*hook)(const std::string& path));

// Opens a regular file to change in place (a table kept under a lock, a log
// book appended to), made with `mode` when missing. `access` is O_RDWR or
// O_WRONLY, with O_APPEND where wanted. The entry under the name is what is
// opened: a link there is not followed (nor its missing target made), and a
// folder, FIFO, socket or device is refused without being opened or waited on;
// a file another user made first there is theirs, refused (EACCES, `why` naming
// its owner). A file that has another name as well (a backup made with hard
// links, `cp -al`) is first made a file of its own: copied, with its
// permissions, to a new file renamed over the name, under an exclusive lock
// (flock) on it, so that what is written here never reaches the other names,
// which keep what they had; `notice` (when given) then says so in words. Where
// that cannot be done it is refused (EMLINK): the copy cannot be made. The
// descriptor (close-on-exec) holds a shared lock (flock) on the file, taken
// when the name was still the file: a file is not made one of its own while
// another writes to it. A caller that takes the exclusive lock itself looks
// again, once it holds it, that the name is still its file (NameIsOpenFile). -1
// with errno and the last error set (ERROR_ACCESS_DENIED for what is no file of
// its own), and `why` (when given) in words without the file's name ("it is a
// link, not a file", "it is a FIFO, not a file", "file not found", or the
// system's text).
int OpenFileInPlace(const std::string& path, int access, unsigned mode = 0600, std::string* why = nullptr,
                    std::string* notice = nullptr);

// Opens a lock file, made with `mode` when missing: a file that is only
// locked (flock), never read or written, so whatever other names it has
// (a backup made with hard links) it is taken as it is. A link there is not
// followed (nor its target made); a folder, FIFO, socket or device is
// refused without being opened. The descriptor (read only, close-on-exec),
// or -1 with errno, the last error and `why` as OpenFileInPlace sets them.
int OpenLockFile(const std::string& path, unsigned mode = 0600, std::string* why = nullptr);

// Whether `path`, as it is (a link there is not followed), is the file open
// on `fd`.
bool NameIsOpenFile(const std::string& path, int fd);

// A handle for CreateFileA's callers on a file opened another way (a
// FixedNameFile's), on a duplicate of the descriptor: it takes part in share
// modes as an open through CreateFileA with `access` and `share` does
// (ERROR_SHARING_VIOLATION when another open denies it). INVALID_HANDLE_VALUE
// with the last error set on failure.
HANDLE HandleOnOpenFile(int fd, const std::string& path, DWORD access, DWORD share);

// Appends to a file, made when missing (a log book), as OpenFileInPlace
// opens it: a link, folder, FIFO, socket or device under the name is refused
// (ERROR_ACCESS_DENIED), never followed, waited on or written to, and a file
// with another name too is made a file of its own first (`notice` says so).
// False with the last error set and `why` (when given) in words.
bool AppendToFile(const std::string& path, std::string_view text, std::string* why = nullptr,
                  std::string* notice = nullptr);

// The most a whole-file read takes unless its reader says otherwise.
inline constexpr std::size_t kWholeFileLimit = std::size_t{16} << 20;

// Reads a whole regular file of at most `limit` bytes. The read stops at the
// limit whatever size the file reports (a file under /proc says 0 and may
// never end): such a file, or one whose size is above the limit, is refused
// as too large (ERROR_FILE_TOO_LARGE). A folder, FIFO, socket or device under
// the name is refused (ERROR_ACCESS_DENIED), never opened, waited on or read.
// On failure: false, the last error set, `content` unchanged, and `why` (when
// given) says why in words without the file's name ("file not found", "it is
// a FIFO, not a file", "it is too large (more than 16 MiB)", or the system's
// text such as "Permission denied"). A reader may set a smaller limit,
// `unsizedLimit`, for a file whose size reads 0 (0: `limit`): no file it
// takes says 0 and holds more, so a file that does (one under /proc) is
// refused as soon as it passes that, not read on to the whole limit.
bool ReadWholeFile(const std::string& path, std::string& content, std::size_t limit = kWholeFileLimit,
                   std::string* why = nullptr, std::size_t unsizedLimit = 0);
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& content, std::size_t limit,
                   std::string* why = nullptr, std::size_t unsizedLimit = 0);
// The same from an open descriptor, from its current position; the caller
// keeps the descriptor.
bool ReadWholeFd(int fd, std::string& content, std::size_t limit, std::string* why = nullptr,
                 std::size_t unsizedLimit = 0);
// A size as a person reads it: "16 MiB", "512 KiB", "100 bytes".
std::string SizeInWords(std::uint64_t bytes);
// What a file's mode (st_mode) says it is when it is no regular file, in words:
// "a folder", "a FIFO", "a socket", "a device" or "not a regular file"; null
// for a regular file.
const char* NotAFileKind(unsigned mode);

// A write past the process's file-size limit (`ulimit -f`) then fails with
// EFBIG (ERROR_FILE_TOO_LARGE), as a write to a full disk fails, instead of
// raising SIGXFSZ, which would end the process with nothing said and its
// files left under their final names. Leaves a handler the program set
// itself. Called by whatever opens a file to write; cheap after the first call.
void KeepRunningPastFileSizeLimit();

// Base of the objects ReadFile and WriteFile serve (files, devices, pipes).
class StreamObject : public KernelObject {
 public:
  virtual BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
  virtual BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
};

// FILETIME for a host time (seconds and nanoseconds since 1970).
FILETIME FileTimeFromUnix(std::int64_t seconds, long nanoseconds);

}  // namespace vantor::win
