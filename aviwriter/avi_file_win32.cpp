#include "aviwriter/avi_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/win/error.h"
#include "platform/win/file.h"

namespace avrix {
namespace {

HRESULT LastErrorResult() {
  const DWORD e = GetLastError();
  return HRESULT_FROM_WIN32(e != 0 ? e : ERROR_GEN_FAILURE);
}

class Win32AviFile final : public AviFile {
 public:
  ~Win32AviFile() override { Close(); }

  HRESULT Create(const std::string& name) override {
    Close();
    // The part name is fixed: a file of our own is put there first, so that a
    // link or a FIFO left under it is replaced, never followed or waited on;
    // from then on the file is reached through what was created, never by
    // its name again.
    const std::string host = vantor::win::ToHostPath(name);
    if (!part_.Create(host)) return HRESULT_FROM_WIN32(vantor::win::SetLastErrorFromErrno(errno, host));
    handle_ = vantor::win::HandleOnOpenFile(part_.Fd(), host, GENERIC_READ | GENERIC_WRITE, 0);
    if (handle_ == INVALID_HANDLE_VALUE) {
      const HRESULT hr = LastErrorResult();
      part_.Discard();
      return hr;
    }
    return S_OK;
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
  HRESULT CheckTarget(const std::string& name) override {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (name.empty() || name.back() == '/' || name.back() == '\\') return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    return S_OK;
  }
  // The finished part file takes its name from what was created, even when
  // something else took its part name meanwhile. A file its caller named as
  // a part name of its own stays there and is kept open, so that the caller
  // names this file, not whatever takes the part name before it does.
  HRESULT Rename(const std::string& from, const std::string& to) override {
    if (!part_.IsOpen() || part_.Path() != vantor::win::ToHostPath(from)) {
      if (from == to) return S_OK;
      return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? S_OK : LastErrorResult();
    }
    const std::string host = vantor::win::ToHostPath(to);
    const auto how = host == part_.Path() ? part_.FinishAndKeep() : part_.Finish(host);
    if (how == vantor::win::FixedNameFile::Finished::kFailed)
      return HRESULT_FROM_WIN32(vantor::win::SetLastErrorFromErrno(errno, host));
    return S_OK;
  }
  // Only the file this writer made goes; whatever took its name stays.
  HRESULT Remove(const std::string& name) override {
    if (part_.IsOpen() && part_.Path() == vantor::win::ToHostPath(name)) {
      part_.Discard();
      return S_OK;
    }
    return DeleteFileA(name.c_str()) ? S_OK : LastErrorResult();
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  vantor::win::FixedNameFile part_;  // kept after the handle closes, until the file is named or removed
};

}  // namespace

std::unique_ptr<AviFile> MakeWin32AviFile() { return std::make_unique<Win32AviFile>(); }

}  // namespace avrix
