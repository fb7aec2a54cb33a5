#include "aviwriter/avi_file.h"

#if AVRIX_WIN32_FILES
#include "platform/win/error.h"
#include "platform/win/file.h"
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace avrix {
namespace {

#if AVRIX_WIN32_FILES
HRESULT LastErrorResult() {
  const DWORD e = GetLastError();
  return HRESULT_FROM_WIN32(e != 0 ? e : ERROR_GEN_FAILURE);
}

class Win32AviFile final : public AviFile {
 public:
  ~Win32AviFile() override { Close(); }

  HRESULT Create(const std::string& name) override {
    Close();
    handle_ = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ == INVALID_HANDLE_VALUE ? LastErrorResult() : S_OK;
  }
  HRESULT Write(const void* data, DWORD size) override {
    const BYTE* p = static_cast<const BYTE*>(data);
    while (size > 0) {
      DWORD done = 0;
      if (!WriteFile(handle_, p, size, &done, nullptr)) return LastErrorResult();
      if (done == 0) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
      p += done;
      size -= done;
    }
    return S_OK;
  }
  HRESULT Seek(std::int64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = position;
    return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) ? S_OK : LastErrorResult();
  }
  HRESULT SetEnd() override { return SetEndOfFile(handle_) ? S_OK : LastErrorResult(); }
  HRESULT Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return S_OK;
    const BOOL ok = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok ? S_OK : LastErrorResult();
  }
  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  HRESULT Rename(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? S_OK : LastErrorResult();
  }
  HRESULT Remove(const std::string& name) override {
    return DeleteFileA(name.c_str()) ? S_OK : LastErrorResult();
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
#else
HRESULT ErrnoResult(int e) {
  switch (e) {
    case ENOSPC: return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case ENOENT: case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES: case EPERM: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    default: return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
  }
}

class Win32AviFile final : public AviFile {
 public:
  ~Win32AviFile() override { Close(); }
  HRESULT Create(const std::string& name) override {
    Close();
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ < 0 ? ErrnoResult(errno) : S_OK;
  }
  HRESULT Write(const void* data, DWORD size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrnoResult(errno);
      }
      if (n == 0) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
      p += n;
      size -= static_cast<DWORD>(n);
    }
    return S_OK;
  }
  HRESULT Seek(std::int64_t position) override {
    return ::lseek(fd_, position, SEEK_SET) < 0 ? ErrnoResult(errno) : S_OK;
  }
  HRESULT SetEnd() override {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at < 0 || ::ftruncate(fd_, at) != 0 ? ErrnoResult(errno) : S_OK;
  }
  HRESULT Close() override {
    if (fd_ < 0) return S_OK;
    const int r = ::close(fd_);
    fd_ = -1;
    return r != 0 ? ErrnoResult(errno) : S_OK;
  }
  bool IsOpen() const override { return fd_ >= 0; }
  HRESULT Rename(const std::string& from, const std::string& to) override {
    return std::rename(from.c_str(), to.c_str()) != 0 ? ErrnoResult(errno) : S_OK;
  }
  HRESULT Remove(const std::string& name) override {
    return ::unlink(name.c_str()) != 0 ? ErrnoResult(errno) : S_OK;
  }

 private:
  int fd_ = -1;
};
#endif

}  // namespace

std::unique_ptr<AviFile> MakeWin32AviFile() { return std::make_unique<Win32AviFile>(); }

}  // namespace avrix
