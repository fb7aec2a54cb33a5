/*
 * Builds named-file operations with position tracking and error reports on a few virtual hooks,
 * which aWinFile implements with Win32 handles. A hook that fails stores the system error and
 * returns false; the public method then picks the message, and ErrorBox shows it and closes the
 * file. With afQuiet the box is left out but the file is closed all the same. Seek and Read do
 * nothing until an Open has succeeded, and after a failure the file must be opened again.
 */
#include "framework/files.h"

#include <string>

#include "framework/app_services.h"
#include "framework/process_utils.h"
#include "framework/translation.h"
#include "platform/win/error.h"
#include "platform/win/file.h"

namespace {
// Message numbers, zero until the constructor of gRegisterFileMessages has run. A file opened from
// a static initialiser elsewhere could find them still unset.
std::int32_t mFileError, mCreatingFile, mNew, mOpenRead, mOpenWrite, mDelete, mAskReplace, mSeek, mSeekP,
    mSeteof, mSeteofP, mRead, mReadP, mWrite, mWriteP, mRename, mRenameP, mFormat;

struct RegisterFileMessages {
  RegisterFileMessages() {
    RegisterMessage(mFileError, "File error", "");
    RegisterMessage(mCreatingFile, "Creating file", "");
    RegisterMessage(mNew, "ferrNew", "Cannot create file");
    RegisterMessage(mOpenRead, "ferrOpenread", "Cannot open file for read");
    RegisterMessage(mOpenWrite, "ferrOpenwrite", "Cannot open file for read/write");
    RegisterMessage(mDelete, "ferrDelete", "Cannot delete file");
    RegisterMessage(mAskReplace, "AskReplace", "File already exist\n%1\nDo you want to replace it?");
    RegisterMessage(mSeek, "ferrSeek", "Cannot seek file");
    RegisterMessage(mSeekP, "ferrSeekP", "position %1, file size %2");
    RegisterMessage(mSeteof, "ferrSeteof", "Cannot set file size");
    RegisterMessage(mSeteofP, "ferrSeteofP", "old size %1, new size %2");
    RegisterMessage(mRead, "ferrRead", "Failed read file");
    RegisterMessage(mReadP, "ferrReadP", "position %1, file size %2\nread size %3, actual read %4");
    RegisterMessage(mWrite, "ferrWrite", "Failed write file");
    RegisterMessage(mWriteP, "ferrWriteP", "position %1, file size %2\nwrite size %3, actual write %4");
    RegisterMessage(mRename, "ferrRename", "Failed rename file");
    RegisterMessage(mRenameP, "ferrRenameP", "to new name\n%1");
    RegisterMessage(mFormat, "ferrFormat", "Invalid file format");
  }
} gRegisterFileMessages;

// Copies of texts that live in the ring, so that building the box cannot overwrite them.
std::string Keep(aStrd s) { return s.Str(); }
}  // namespace

aFile::aFile() = default;

aFile::~aFile() {
  // A derived file has closed itself already; here only the base operations remain.
  Close(true);
}

aStrd aFile::ErrorText() { return ApiErrorText(lastError_); }

int aFile::StoreLastError() {
  // Must run straight after the failing call, since a later system call may replace the thread's
  // error code.
  lastError_ = GetLastError();
  return 0;
}

int aFile::SetFormatError() {
  lastError_ = ERROR_INVALID_DATA;
  return 0;
}

void aFile::SetName(aStrd name) { name_.Assign(name); }

bool aFile::Open(aStrd name, std::uint32_t flags) {
  std::string copy = name.Str();  // the name may be our own
  SetName(aStrd(copy));
  return Open(flags);
}

bool aFile::Open(std::uint32_t flags) {
  Close(true);
  flags_ = flags;
  position_ = size_ = 0;
  if ((flags & afCreate) && !(flags & (afQuiet | afNoAsk))) {
    std::string name = name_.Strd().Str();
    if (!name.empty() && GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
      std::string text = Keep(FormatText(MessageText(mAskReplace), aStrd(name)));
      std::string caption = Keep(MessageText(mCreatingFile));
      // With no presenter installed, UnansweredMessageBox answers "Yes|No" with 0, so the open is
      // given up when nobody can be asked.
      if (AppMessageBox(aStrd(text), aStrd(caption), "!", "Yes|No") != 1) return false;
    }
  }
  if (OpenHandle()) {
    open_ = true;
    return true;
  }
  // Cleared before the report, because ReportError ends in Close, which would otherwise delete a
  // file that this object never managed to open.
  flags_ &= ~static_cast<std::uint32_t>(afTemp);
  // afCreate wins over afWrite: flags 0x3 report mNew, 0x2 mOpenWrite and 0 mOpenRead.
  std::int32_t message = (flags & afCreate) ? mNew : (flags & afWrite) ? mOpenWrite : mOpenRead;
  ReportError(MessageText(message), aStrd());
  return false;
}

int aFile::Close(bool flush) {
  if (open_) {
    if (flush) Flush();
    // The handle is released before the temporary file is deleted below, since it was opened
    // without delete sharing and Windows would refuse the deletion.
    open_ = false;
    CloseHandle();
  }
  if ((flags_ & afTemp) && name_.Length() > 0) {
    // Delete calls Close again, so the flag has to go first or the two would call each other
    // without end.
    flags_ &= ~static_cast<std::uint32_t>(afTemp);
    Delete();
  }
  // Only afQuiet outlives a close, so a later Delete or error report on this object still knows to
  // stay silent.
  flags_ &= afQuiet;
  return 0;
}

bool aFile::Seek(std::int64_t position) {
  if (!open_) return false;
  // Set before the attempt, so position_ holds the requested place even when SeekTo fails.
  position_ = position;
  if (SeekTo(position)) return true;
  if (flags_ & afQuiet) {
    Close(true);
    return false;
  }
  std::string detail = Keep(FormatText(MessageText(mSeekP), Keep(Int64Text(position, 0)), Keep(Int64Text(size_, 0))));
  ReportError(MessageText(mSeek), aStrd(detail));
  return false;
}

bool aFile::Read(void* buffer, std::int32_t count) {
  if (!open_) return false;
  DWORD done = 0;
  // A short read is a failure even when ReadBlock succeeds: asking for 100 bytes with 40 left
  // gives done == 40, leaves position_ alone and closes the file. A negative count fails without
  // reaching ReadBlock.
  if (count >= 0 && ReadBlock(buffer, static_cast<DWORD>(count), done) && done == static_cast<DWORD>(count)) {
    position_ += count;
    return true;
  }
  if (flags_ & afQuiet) {
    Close(true);
    return false;
  }
  std::string detail =
      Keep(FormatText(MessageText(mReadP), Keep(Int64Text(position_, 0)), Keep(Int64Text(size_, 0)),
                      Keep(IntText(count, 0)), Keep(Int64Text(done, 0))));
  ReportError(MessageText(mRead), aStrd(detail));
  return false;
}

std::int32_t aFile::ReadInt() {
  unsigned char b[4] = {0, 0, 0, 0};
  if (!Read(b, 4)) return 0;
  // Lowest byte first, whatever the host's order: bytes 01 02 00 00 give 0x201, which is 513. A
  // stored zero also returns 0, so callers tell it from a failure by IsOpen.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                   (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

bool aFile::Delete() {
  Close(true);
  if (name_.Length() == 0) return false;
  std::string name = name_.Strd().Str();
  if (DeleteFileA(name.c_str())) return true;
  StoreLastError();
  if (flags_ & afQuiet) {
    Close(true);
    return false;
  }
  ErrorBox(MessageText(mDelete), aStrd(), ErrorText());
  return false;
}

int aFile::FormatError(aStrd detail) {
  // Recorded even in quiet mode, so LastError shows the reason where no box appears. The error
  // paths return Close's 0, which lets a caller pass the result on as false.
  SetFormatError();
  if (flags_ & afQuiet) return Close(true);
  return ErrorBox(MessageText(mFormat), detail, aStrd());
}

int aFile::ReportError(aStrd message, aStrd detail) {
  if (flags_ & afQuiet) return Close(true);
  return ErrorBox(message, detail, ErrorText());
}

int aFile::ErrorBox(aStrd message, aStrd detail, aStrd extra) {
  // Copied before any further text is built; the box then shows message, name, detail and system
  // text on separate lines, with empty ones skipped.
  std::string parts[4] = {Keep(message), name_.Strd().Str(), Keep(detail), Keep(extra)};
  std::string text;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!text.empty()) text += '\n';
    text += p;
  }
  std::string caption = Keep(MessageText(mFileError));
  AppMessageBox(aStrd(text), aStrd(caption), "x", aStrd());
  return Close(true);
}

// ---- on the Win32 file calls ------------------------------------------------------
aWinFile::~aWinFile() { Close(true); }

bool aWinFile::OpenHandle() {
  std::string name = name_.Strd().Str();
  bool write = (flags_ & afWrite) != 0;
  // Writing takes the file exclusively, while reading lets others read it too. With afNoBuffer
  // Windows requires offsets, counts and buffer addresses that suit the sector size, so callers of
  // Read must keep to that.
  HANDLE h = CreateFileA(name.c_str(), write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ,
                         write ? 0 : FILE_SHARE_READ, nullptr, (flags_ & afCreate) ? CREATE_ALWAYS : OPEN_EXISTING,
                         (flags_ & afNoBuffer) ? FILE_FLAG_NO_BUFFERING : 0, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    StoreLastError();
    return false;
  }
  handle_ = h;
  // size_ keeps the 0 set by Open: right for a file just created or truncated, but with afNoSize
  // it only means that the size was not read.
  if (flags_ & (afNoSize | afCreate)) return true;
  DWORD high = 0;
  // 0xFFFFFFFF is both the failure value and a possible low half, as in a size of 0x1FFFFFFFF.
  // Only the error code separates them, so an old one must be cleared first.
  SetLastError(0);
  DWORD low = GetFileSize(handle_, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) {
    // Stored before ::CloseHandle, which could overwrite the error of GetFileSize.
    StoreLastError();
    ::CloseHandle(handle_);
    handle_ = nullptr;
    return false;
  }
  size_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  return true;
}

void aWinFile::CloseHandle() {
  if (handle_) ::CloseHandle(handle_);
  handle_ = nullptr;
}

bool aWinFile::ReadBlock(void* buffer, DWORD count, DWORD& done) {
  done = 0;
  // At the end of the file ReadFile succeeds with done == 0; judging the short count is left to
  // aFile::Read.
  if (ReadFile(handle_, buffer, count, &done, nullptr)) return true;
  StoreLastError();
  return false;
}

bool aWinFile::WriteBlock(const void* buffer, DWORD count, DWORD& done) {
  done = 0;
  if (WriteFile(handle_, buffer, count, &done, nullptr)) return true;
  StoreLastError();
  return false;
}

bool aWinFile::SeekTo(std::int64_t position) {
  // The offset travels in two halves: 0x180000000 becomes high 1 and low 0x80000000, which Windows
  // takes as unsigned because `high` is passed. A negative offset fails, while one past the end is
  // accepted and shows up only at the next Read.
  LONG high = static_cast<LONG>(static_cast<std::uint64_t>(position) >> 32);
  SetLastError(0);
  DWORD low = SetFilePointer(handle_, static_cast<LONG>(static_cast<std::uint32_t>(position)), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) {
    StoreLastError();
    return false;
  }
  return true;
}

bool aWinFile::Truncate() {
  // Cuts or extends the file at the current file pointer, so SeekTo has to place it first.
  if (SetEndOfFile(handle_)) return true;
  StoreLastError();
  return false;
}
