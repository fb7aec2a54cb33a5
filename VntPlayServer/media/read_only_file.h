// A file opened for shared reading through the platform's Win32 files, read
// at 64-bit positions: the movie's indexes and frame reads go through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/types.h"

namespace vps {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // S_OK or the system error of the open as an HRESULT.
  HRESULT Open(const std::string& path, bool sequential = false);
  void Close();
  std::uint64_t Size() const { return size_; }

  // Reads up to n bytes at `position`; *got is what arrived (fewer at the end
  // of the file). S_OK, or the system error of the seek or read.
  HRESULT ReadAt(std::uint64_t position, void* buffer, std::size_t n, std::size_t* got);
  // True only when all n bytes were read.
  bool ReadExact(std::uint64_t position, void* buffer, std::size_t n);

 private:
  HANDLE handle_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace vps
