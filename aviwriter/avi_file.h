// The writer's only door to the file system. The writer speaks to this seam so
// that tests can put a failing disk or a recording file in front of it; the
// module's own implementation sits on the platform's Win32 file calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/types.h"

namespace avrix {

class AviFile {
 public:
  virtual ~AviFile() = default;
  // Creates (or truncates) the file for reading and writing, not shared.
  virtual HRESULT Create(const std::string& name) = 0;
  virtual HRESULT Write(const void* data, DWORD size) = 0;
  virtual HRESULT Seek(std::int64_t position) = 0;
  // Cuts the file at the current position.
  virtual HRESULT SetEnd() = 0;
  virtual HRESULT Close() = 0;
  virtual bool IsOpen() const = 0;
  // Whether `name` can later take the finished file: S_OK, or the error that
  // creating a file there would give.
  virtual HRESULT CheckTarget(const std::string& name) = 0;
  // Replaces `to` by `from`; `from` and `to` the same name keeps the file
  // there.
  virtual HRESULT Rename(const std::string& from, const std::string& to) = 0;
  virtual HRESULT Remove(const std::string& name) = 0;
};

// The platform's files (CreateFileA, WriteFile, SetFilePointerEx, ...).
std::unique_ptr<AviFile> MakeWin32AviFile();

}  // namespace avrix
