// The framework's file object: a named file with a 64-bit position and size.
// Every failure is reported once in a message box in the program's own words
// (or, with afQuiet, silently) and leaves the file closed.
#pragma once

#include <cstdint>

#include "framework/strings.h"
#include "platform/win/types.h"

enum : std::uint32_t {
  afCreate = 0x1,     // create (always, truncating) instead of opening
  afWrite = 0x2,      // read and write, no sharing
  afQuiet = 0x4,      // no message boxes: a failure only closes the file
  afNoAsk = 0x8,      // no replace question when creating over a file
  afTemp = 0x100,     // delete the file when it is closed
  afNoBuffer = 0x200, // no system buffering
  afNoSize = 0x400,   // don't read the size at open
};

class aFile {
 public:
  aFile();
  virtual ~aFile();
  aFile(const aFile&) = delete;
  aFile& operator=(const aFile&) = delete;

  virtual bool OpenHandle() = 0;
  virtual void CloseHandle() {}
  virtual bool Flush() { return true; }
  virtual bool ReadBlock(void* buffer, DWORD count, DWORD& done) = 0;
  virtual bool WriteBlock(const void* buffer, DWORD count, DWORD& done) = 0;
  virtual bool SeekTo(std::int64_t position) = 0;
  virtual bool Truncate() = 0;
  virtual aStrd ErrorText();
  virtual int StoreLastError();
  virtual int SetFormatError();

  void SetName(aStrd name);
  bool Open(aStrd name, std::uint32_t flags);
  bool Open(std::uint32_t flags);
  int Close(bool flush = true);
  bool Seek(std::int64_t position);
  bool Skip(std::int64_t delta) { return Seek(position_ + delta); }
  bool Read(void* buffer, std::int32_t count);
  // 0 when the read fails (the file is then closed).
  std::int32_t ReadInt();
  bool Delete();
  int FormatError(aStrd detail);
  int ReportError(aStrd message, aStrd detail);

  bool IsOpen() const { return open_; }
  DWORD LastError() const { return lastError_; }
  aStrd Name() const { return name_.Strd(); }
  std::int64_t Position() const { return position_; }
  std::int64_t Size() const { return size_; }
  std::uint32_t Flags() const { return flags_; }

 protected:
  int ErrorBox(aStrd message, aStrd detail, aStrd extra);

  DWORD lastError_ = 0;
  aString name_{80, 80};
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  bool open_ = false;
  std::uint32_t flags_ = 0;
};

class aWinFile : public aFile {
 public:
  aWinFile() = default;
  // Closes through its own operations, so a temporary file is deleted here.
  ~aWinFile() override;

  bool OpenHandle() override;
  void CloseHandle() override;
  bool ReadBlock(void* buffer, DWORD count, DWORD& done) override;
  bool WriteBlock(const void* buffer, DWORD count, DWORD& done) override;
  bool SeekTo(std::int64_t position) override;
  bool Truncate() override;

 private:
  HANDLE handle_ = nullptr;
};
