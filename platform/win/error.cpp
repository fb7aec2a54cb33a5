/*
 * Holds each thread's last error and translates between errno values, Win32 codes and message
 * texts. A failed host call is reported through SetLastErrorFromErrno, which maps the errno,
 * stores the code for GetLastError on the same thread and returns it. The overloads that take a
 * path query the file system again to tell a missing file from a missing folder. FormatMessageA
 * wraps the text lookup and delivers the result in the caller's buffer or in one it allocates.
 */
#include "platform/win/error.h"

#include "platform/win/heap.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// One value per thread, starting at 0: a failure must be read on the thread that had it, and other
// threads cannot overwrite it.
thread_local DWORD t_lastError = 0;

// The text points at a string literal and carries no line break; FormatMessageA adds that.
struct ErrorText {
  DWORD code;
  const char* text;
};

// Searched from the top, so the lookup does not depend on the ascending order, but a second row
// for the same code would not be reached. A code without a row still gets a generic text.
constexpr ErrorText kTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {12, "The access code is invalid."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {16, "The directory cannot be removed."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {23, "Data error (cyclic redundancy check)."},
    {24, "The program issued a command but the command length is incorrect."},
    {25, "The drive cannot locate a specific area or track on the disk."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {55, "The specified network resource or device is no longer available."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {110, "The system cannot open the device or file specified."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "The file is not a valid application."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {487, "Attempt to access invalid address."},
    {534, "Arithmetic result exceeded 32 bits."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1114, "A dynamic link library (DLL) initialization routine failed."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1167, "The device is not connected."},
    {1223, "The operation was canceled by the user."},
    {1400, "Invalid window handle."},
    {1444, "Invalid thread identifier."},
    {1450, "Insufficient system resources exist to complete the requested service."},
    {1460, "This operation returned because the timeout period expired."},
    {1629, "The data supplied is of the wrong type."},
    {1630, "Data of this type is not supported."},
    {1812, "The specified image file did not contain a resource section."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
    {1921, "The name of the file cannot be resolved by the system."},
};

// Tells whether the folder part of a path is absent or is not a folder: for "/data/log/a.txt" it
// tests "/data/log". A bare name or one directly under the root gives false, as there is no
// separate parent to test. Any failure of stat counts as missing.
bool ParentFolderMissing(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  struct stat st;
  std::string parent = path.substr(0, slash);
  if (stat(parent.c_str(), &st) != 0) return true;
  return !S_ISDIR(st.st_mode);
}
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

namespace vantor::win {

// Accepts plain Win32 codes and those wrapped in an HRESULT, and gives a text for any value, so
// callers need no fallback of their own.
std::string Win32ErrorText(DWORD error) {
  DWORD code = error;
  // 0x8007 in the upper half marks a wrapped Win32 code: 0x80070005 becomes 5, "Access is denied."
  if ((error & 0xFFFF0000u) == 0x80070000u) code = error & 0xFFFF;
  for (const auto& t : kTexts)
    if (t.code == code) return t.text;
  char buf[64];
  // Prints the value as passed in, not the unwrapped code. Values with the top bit set are shown
  // in hex as HRESULTs usually are: 0x80004005 gives "Unknown error 0x80004005.", while 9999 gives
  // "Unknown error 9999."
  if (error & 0x80000000u)
    std::snprintf(buf, sizeof buf, "Unknown error 0x%08X.", static_cast<unsigned>(error));
  else
    std::snprintf(buf, sizeof buf, "Unknown error %u.", static_cast<unsigned>(error));
  return buf;
}

// Several errno values share one Win32 code, so the mapping cannot be reversed. An errno not
// listed becomes ERROR_GEN_FAILURE, so an unfamiliar failure is not taken for success.
DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    // ENOTDIR means that a component used as a folder is something else, so the path is at fault
    // rather than the file.
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // The three labels share this return; only a read-only file system is reported as
    // write-protected.
    case EROFS: return err == EROFS ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC: return ERROR_DISK_FULL;
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_BUSY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    // A non-blocking lock attempt on a file locked elsewhere fails with EAGAIN, hence the sharing
    // error. On Linux EWOULDBLOCK has the same value, so a case of its own would not compile.
    case EAGAIN: return ERROR_SHARING_VIOLATION;
    case EIO: return ERROR_IO_DEVICE;
    case ENODEV:
    case ENXIO: return ERROR_DEV_NOT_EXIST;
    case ESPIPE: return ERROR_SEEK;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOSYS:
    // Covers ENOTSUP too, which is the same number on Linux.
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case EMLINK: return ERROR_TOO_MANY_LINKS;
    case EFAULT: return ERROR_NOACCESS;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

// ENOENT alone does not say which part of the path is missing. With "/data/log/a.txt", an absent
// "/data/log" gives ERROR_PATH_NOT_FOUND, and an existing one gives ERROR_FILE_NOT_FOUND. The
// check runs after the failed call, so it sees the folder as it is by then.
DWORD Win32ErrorFromErrno(int err, const std::string& hostPath) {
  if (err == ENOENT && ParentFolderMissing(hostPath)) return ERROR_PATH_NOT_FOUND;
  return Win32ErrorFromErrno(err);
}

DWORD SetLastErrorFromErrno(int err) {
  DWORD e = Win32ErrorFromErrno(err);
  SetLastError(e);
  return e;
}

// The errno comes in by value, so the stat made during the mapping may change errno without
// affecting the result.
DWORD SetLastErrorFromErrno(int err, const std::string& hostPath) {
  DWORD e = Win32ErrorFromErrno(err, hostPath);
  SetLastError(e);
  return e;
}

}  // namespace vantor::win

// Serves system messages only; the source, language and argument parameters are ignored, so
// nothing is inserted into the text. Returns the length without the terminating NUL, or 0 with the
// last error set.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize, va_list*) {
  // A buffer pointer is required in both modes, since the allocating one stores its result through
  // it.
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || lpBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The system's texts end with a line break, as callers strip it.
  std::string text = vantor::win::Win32ErrorText(dwMessageId) + "\r\n";
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Here nSize is a minimum, not a limit. Code 5 needs 20 bytes (17 characters, the line break
    // and the NUL): nSize 0 allocates 20, nSize 256 allocates 256. The block passes to the caller,
    // who releases it with LocalFree.
    char* p = static_cast<char*>(LocalAlloc(LMEM_FIXED, text.size() + 1 > nSize ? text.size() + 1 : nSize));
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    // In this mode lpBuffer is really the address of a char*, which receives the new block.
    std::memcpy(p, text.c_str(), text.size() + 1);
    *reinterpret_cast<char**>(lpBuffer) = p;
    return static_cast<DWORD>(text.size());
  }
  // The NUL must fit as well: for code 5 an nSize of 20 is enough, while 19 fails and leaves the
  // buffer unwritten, with no shortened text.
  if (text.size() + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpBuffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}
