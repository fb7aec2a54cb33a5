/*
 * Reads RIFF files through the multimedia I/O calls, for regular files opened read-only. mmioOpenA
 * creates a handle and enters it in a process-wide set guarded by gLock; the other handle calls
 * look it up there before using it. Each handle keeps its own 64-bit position, which reads, seeks,
 * descends and ascends move. Parsing alternates the last two: mmioDescend finds a chunk and stops
 * at its contents, mmioAscend uses the filled record to step past it.
 */
#include "platform/mm/mmio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

struct HMMIO__ {
  int fd = -1;
  // The position lives here because pread takes an explicit offset and leaves the descriptor's own
  // offset alone.
  std::int64_t pos = 0;
};

namespace {

std::mutex gLock;
// Callers must hold gLock. The set is allocated once and not deleted, so it still exists while
// static objects are destroyed at exit.
std::set<HMMIO>& Open() {
  static auto* s = new std::set<HMMIO>;
  return *s;
}

// Only looks the pointer up and does not dereference it, so an unknown value can be passed in.
bool Valid(HMMIO h) {
  std::lock_guard lock(gLock);
  return h && Open().count(h) != 0;
}

std::int64_t FileSize(HMMIO h) {
  struct stat st;
  // A failed fstat counts as size 0, which makes reads return no bytes and searches find no chunk.
  return ::fstat(h->fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Reads exactly n bytes at pos; false when the file holds fewer.
bool ReadAt(HMMIO h, std::int64_t pos, void* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(h->fd, static_cast<char*>(out) + done, n - done, pos + static_cast<std::int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

MMRESULT OpenError(int err) {
  switch (err) {
    case ENOENT: return MMIOERR_FILENOTFOUND;
    case ENOTDIR: return MMIOERR_PATHNOTFOUND;
    case EACCES: case EPERM: return MMIOERR_ACCESSDENIED;
    case EMFILE: case ENFILE: return MMIOERR_TOOMANYOPENFILES;
    case ENOMEM: return MMIOERR_OUTOFMEMORY;
    default: return MMIOERR_CANNOTOPEN;
  }
}

}  // namespace

extern "C" {

HMMIO mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD flags) {
  // The info record is optional, so a caller without one learns only that the result is null.
  auto fail = [info](MMRESULT e) -> HMMIO {
    if (info) info->wErrorRet = e;
    return nullptr;
  };
  if (info && (info->pIOProc || info->fccIOProc)) return fail(MMSYSERR_NOTSUPPORTED);
  if (flags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE | MMIO_PARSE | MMIO_DELETE | MMIO_EXIST | MMIO_GETTEMP))
    return fail(MMSYSERR_NOTSUPPORTED);
  if (!fileName || !*fileName) return fail(MMIOERR_FILENOTFOUND);
  std::string path = fileName;
  // Not blocking: a FIFO under the name must be refused below, not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT && path.find('\\') != std::string::npos) {
    // A Windows-style name: "\" separates folders.
    for (char& c : path)
      if (c == '\\') c = '/';
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) return fail(OpenError(errno));
  struct stat st;
  // Only regular files pass, since the size from fstat and reads at arbitrary offsets are relied
  // on throughout.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(MMIOERR_CANNOTOPEN);
  }
  auto* h = new (std::nothrow) HMMIO__;
  if (!h) {
    ::close(fd);
    return fail(MMIOERR_OUTOFMEMORY);
  }
  h->fd = fd;
  {
    std::lock_guard lock(gLock);
    Open().insert(h);
  }
  if (info) {
    info->wErrorRet = MMSYSERR_NOERROR;
    info->hmmio = h;
  }
  return h;
}

MMRESULT mmioClose(HMMIO h, UINT) {
  {
    std::lock_guard lock(gLock);
    // Erasing under the lock decides who owns the cleanup: a second close of the same handle finds
    // nothing to erase and returns before touching it.
    if (!h || Open().erase(h) == 0) return MMSYSERR_INVALHANDLE;
  }
  ::close(h->fd);
  delete h;
  return MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO h, HPSTR buffer, LONG count) {
  if (!Valid(h) || count < 0 || (!buffer && count > 0)) return -1;
  std::int64_t size = FileSize(h);
  // Seeking may leave the position beyond the end, so this clamps to 0 instead of going negative.
  // With 100 bytes, position 90 and count 20, 10 bytes are read.
  std::int64_t avail = size > h->pos ? size - h->pos : 0;
  std::size_t want = static_cast<std::size_t>(count < avail ? count : avail);
  std::size_t done = 0;
  while (done < want) {
    ssize_t r = ::pread(h->fd, buffer + done, want - done, h->pos + static_cast<std::int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    // An error drops what this call already read: the position is advanced only after the loop.
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  h->pos += static_cast<std::int64_t>(done);
  return static_cast<LONG>(done);
}

LONG mmioSeek(HMMIO h, LONG offset, int origin) {
  if (!Valid(h)) return -1;
  std::int64_t base;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = h->pos; break;
    case SEEK_END: base = FileSize(h); break;
    default: return -1;
  }
  std::int64_t pos = base + offset;
  // The upper limit keeps the new position representable in the LONG result. A refused seek leaves
  // the old position in place.
  if (pos < 0 || pos > INT32_MAX) return -1;
  h->pos = pos;
  return static_cast<LONG>(pos);
}

MMRESULT mmioDescend(HMMIO h, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags) {
  if (!Valid(h)) return MMSYSERR_INVALHANDLE;
  if (!ck) return MMSYSERR_INVALPARAM;
  const UINT find = flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
  // At most one search kind may be given; with none, the chunk at the current position matches
  // whatever it is.
  if (find != 0 && find != MMIO_FINDCHUNK && find != MMIO_FINDRIFF && find != MMIO_FINDLIST)
    return MMSYSERR_INVALFLAG;

  // The search stays inside the parent's data and inside the file.
  std::int64_t limit = FileSize(h);
  if (parent) {
    // Widened before adding, so an offset and size near the 32-bit limit cannot wrap round to a
    // small end.
    std::int64_t parentEnd = static_cast<std::int64_t>(parent->dwDataOffset) + parent->cksize;
    if (parentEnd < limit) limit = parentEnd;
  }
  // The record is both input and output, so the wanted ids are copied first. It and the position
  // change only on a match.
  const FOURCC wantId = ck->ckid, wantType = ck->fccType;
  std::int64_t pos = h->pos;
  for (;;) {
    if (pos + 8 > limit) return MMIOERR_CHUNKNOTFOUND;
    DWORD head[2];
    if (!ReadAt(h, pos, head, sizeof head)) return MMIOERR_CANNOTREAD;
    const FOURCC id = head[0];
    const DWORD size = head[1];
    const std::int64_t data = pos + 8;
    // A chunk that claims more than its parent or the file holds is broken:
    // nothing after it can be found either.
    if (data + static_cast<std::int64_t>(size) > limit) return MMIOERR_CHUNKNOTFOUND;
    // The data offset must fit the DWORD field dwDataOffset.
    if (data > UINT32_MAX) return MMIOERR_CHUNKNOTFOUND;
    const bool isList = id == FOURCC_RIFF || id == FOURCC_LIST;
    DWORD type = 0;
    if (isList) {
      if (size < 4) return MMIOERR_CHUNKNOTFOUND;
      if (!ReadAt(h, data, &type, sizeof type)) return MMIOERR_CANNOTREAD;
    }
    bool match;
    switch (find) {
      case MMIO_FINDCHUNK: match = id == wantId; break;
      case MMIO_FINDRIFF: match = id == FOURCC_RIFF && (wantType == 0 || type == wantType); break;
      case MMIO_FINDLIST: match = id == FOURCC_LIST && (wantType == 0 || type == wantType); break;
      default: match = true; break;
    }
    if (match) {
      ck->ckid = id;
      ck->cksize = size;
      if (isList) ck->fccType = type;
      ck->dwDataOffset = static_cast<DWORD>(data);
      ck->dwFlags = 0;
      // Lists stop after their type word, at the first child: a RIFF header at 0 has its data at 8
      // and leaves the position at 12.
      h->pos = data + (isList ? 4 : 0);
      return MMSYSERR_NOERROR;
    }
    // Size 5 with data at 20 puts the next header at 26. Each pass moves at least 8 bytes, so even
    // empty chunks cannot stall the loop.
    pos = data + size + (size & 1);  // chunks are padded to even sizes
  }
}

MMRESULT mmioAscend(HMMIO h, LPMMCKINFO ck, UINT) {
  if (!Valid(h)) return MMSYSERR_INVALHANDLE;
  if (!ck) return MMSYSERR_INVALPARAM;
  // cksize counts from dwDataOffset, type word included, so one sum serves lists and plain chunks
  // alike.
  h->pos = static_cast<std::int64_t>(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
  return MMSYSERR_NOERROR;
}

FOURCC mmioStringToFOURCCA(LPCSTR text, UINT flags) {
  // Short text stays padded with spaces: "wav" with MMIO_TOUPPER becomes "WAV ". Null text gives
  // four spaces, and characters after the fourth are ignored.
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && text && text[i]; ++i) {
    c[i] = text[i];
    if ((flags & MMIO_TOUPPER) && c[i] >= 'a' && c[i] <= 'z') c[i] = static_cast<char>(c[i] - 32);
  }
  return MAKEFOURCC(c[0], c[1], c[2], c[3]);
}

}  // extern "C"
