/*
 * Reads a file by absolute position through one handle, which each Open replaces and the
 * destructor closes. ReadAt loops until the request is filled or the file ends, and ReadExact
 * accepts only a full read. Both move the handle's file pointer, so threads must not share an
 * object without a lock.
 */
#include "VntPlayServer/media/read_only_file.h"

#include <algorithm>
#include <limits>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"

namespace vps {

ReadOnlyFile::~ReadOnlyFile() { Close(); }

void ReadOnlyFile::Close() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
  size_ = 0;
}

HRESULT ReadOnlyFile::Open(const std::string& path, bool sequential) {
  Close();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         sequential ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    return HRESULT_FROM_WIN32(error ? error : ERROR_READ_FAULT);
  }
  handle_ = h;
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return S_OK;
}

HRESULT ReadOnlyFile::ReadAt(std::uint64_t position, void* buffer, std::size_t n, std::size_t* got) {
  *got = 0;
  if (!handle_) return E_UNEXPECTED;
  // QuadPart is signed: a position past 2^63-1 would turn negative.
  if (position > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return HRESULT_FROM_WIN32(ERROR_SEEK);
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return HRESULT_FROM_WIN32(GetLastError());
  auto* out = static_cast<BYTE*>(buffer);
  while (*got < n) {
    // ReadFile counts in a DWORD, so 2.5 GiB goes as 1, 1 and 0.5 GiB.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - *got, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(handle_, out + *got, want, &read, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    // End of file is still S_OK; callers must compare got with n.
    if (read == 0) break;
    *got += read;
  }
  return S_OK;
}

bool ReadOnlyFile::ReadExact(std::uint64_t position, void* buffer, std::size_t n) {
  std::size_t got = 0;
  return ReadAt(position, buffer, n, &got) == S_OK && got == n;
}

}  // namespace vps
