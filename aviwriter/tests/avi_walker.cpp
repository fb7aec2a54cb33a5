/*
 * Reads an AVI file independently of the writer and records its structure along with every
 * inconsistency it notices. WalkAvi goes through the RIFF segments from the start of the file, and
 * the Walker descends from each into its lists, collecting headers, chunks and the old "idx1"
 * index. Only then are the indexes followed, since they need the streams and the "movi" position
 * found on the way. Problems are gathered as text instead of stopping the caller, so a test can
 * look at both the contents and the complaints.
 */
#include "avi_walker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace avrix::test {

// The first letter goes into the lowest byte, so the result equals Le32 of the same four bytes in
// a file. The array of five is four letters and the terminating zero.
std::uint32_t FourCC(const char (&s)[5]) {
  return static_cast<std::uint8_t>(s[0]) | (static_cast<std::uint8_t>(s[1]) << 8) |
         (static_cast<std::uint8_t>(s[2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24);
}

std::string FourCCText(std::uint32_t f) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((f >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& v, std::size_t off) {
  // Reading past the end gives 0, so a field missing from a short or failed read compares as zero.
  if (off + 4 > v.size()) return 0;
  return v[off] | (v[off + 1] << 8) | (v[off + 2] << 16) | (static_cast<std::uint32_t>(v[off + 3]) << 24);
}

std::uint64_t Le64(const std::vector<std::uint8_t>& v, std::size_t off) {
  return Le32(v, off) | (static_cast<std::uint64_t>(Le32(v, off + 4)) << 32);
}

namespace {

// Owns a read-only descriptor. Reads name their position, so they don't depend on one another's
// order.
class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st{};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }
  std::vector<std::uint8_t> Read(std::uint64_t pos, std::size_t n) const {
    std::vector<std::uint8_t> v(n);
    // Index offsets may be garbage, so the test subtracts: pos + n could overflow and seem to fit.
    // Either the whole range is returned or nothing.
    if (pos > size_ || n > size_ - pos) return {};
    std::size_t got = 0;
    // pread may deliver less than asked for, so the loop goes on until the range is full.
    while (got < n) {
      const ssize_t r = ::pread(fd_, v.data() + got, n - got, static_cast<off_t>(pos + got));
      if (r <= 0) return {};
      got += static_cast<std::size_t>(r);
    }
    return v;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

struct Walker {
  const File& f;
  WalkedAvi& out;

  void Problem(std::string s) {
    // A damaged file could yield a complaint for each chunk; the first 50 are kept.
    if (out.problems.size() < 50) out.problems.push_back(std::move(s));
  }

  // Checks that a chunk header with `id` and `size` sits at `pos`.
  bool ExpectChunk(std::uint64_t pos, std::uint32_t id, std::uint32_t size, const std::string& who) {
    const auto h = f.Read(pos, 8);
    if (h.size() != 8) {
      Problem(who + ": points past the end of the file at " + std::to_string(pos));
      return false;
    }
    if (Le32(h, 0) != id || Le32(h, 4) != size) {
      Problem(who + ": expected " + FourCCText(id) + "/" + std::to_string(size) + " at " + std::to_string(pos) +
              ", found " + FourCCText(Le32(h, 0)) + "/" + std::to_string(Le32(h, 4)));
      return false;
    }
    return true;
  }

  // Walks the chunks of a list's body [begin, end).
  template <class Fn>
  void Chunks(std::uint64_t begin, std::uint64_t end, Fn fn) {
    // `fn` receives the position of the chunk's header; its payload starts 8 bytes later.
    std::uint64_t p = begin;
    while (p + 8 <= end) {
      const auto h = f.Read(p, 8);
      if (h.size() != 8) break;
      const std::uint32_t id = Le32(h, 0), size = Le32(h, 4);
      if (p + 8 + size > end) {
        Problem("chunk " + FourCCText(id) + " at " + std::to_string(p) + " runs past its list");
        return;
      }
      fn(id, size, p);
      // Chunks are padded to even length, but the size leaves the pad out: one of size 5 takes 8 +
      // 5 + 1 = 14 bytes.
      p += 8 + size + (size & 1);
    }
    // One byte over is accepted, for a list whose size leaves out the pad of its last chunk.
    if (p != end && p != end + 1) Problem("list body ends unevenly at " + std::to_string(p));
  }

  // Streams are appended in file order, so a stream's place in `out.streams` is its number.
  void StreamList(std::uint64_t begin, std::uint64_t end) {
    WalkedStream s;
    Chunks(begin, end, [&](std::uint32_t id, std::uint32_t size, std::uint64_t p) {
      if (id == FourCC("strh")) s.strh = f.Read(p + 8, size);
      if (id == FourCC("strf")) s.strf = f.Read(p + 8, size);
      if (id == FourCC("indx")) s.indx = f.Read(p + 8, size);
      if (id == FourCC("vprp")) s.vprp = f.Read(p + 8, size);
    });
    out.streams.push_back(std::move(s));
  }

  void HeaderList(std::uint64_t begin, std::uint64_t end) {
    Chunks(begin, end, [&](std::uint32_t id, std::uint32_t size, std::uint64_t p) {
      if (id == FourCC("avih")) out.avih = f.Read(p + 8, size);
      if (id == FourCC("LIST")) {
        const std::uint32_t type = Le32(f.Read(p + 8, 4), 0);
        // A list has its type word at p + 8, so its chunks start at p + 12, while its size counts
        // from p + 8.
        if (type == FourCC("strl")) StreamList(p + 12, p + 8 + size);
        if (type == FourCC("odml"))
          Chunks(p + 12, p + 8 + size, [&](std::uint32_t id2, std::uint32_t size2, std::uint64_t p2) {
            if (id2 == FourCC("dmlh")) out.dmlh = f.Read(p2 + 8, size2);
          });
      }
    });
  }

  // Headers and "idx1" are taken from the first segment only, "movi" chunks from each one.
  void Segment(std::uint64_t pos, std::uint32_t size, bool first) {
    Chunks(pos + 12, pos + 8 + size, [&](std::uint32_t id, std::uint32_t csize, std::uint64_t p) {
      if (id == FourCC("LIST")) {
        const std::uint32_t type = Le32(f.Read(p + 8, 4), 0);
        if (type == FourCC("hdrl") && first) HeaderList(p + 12, p + 8 + csize);
        if (type == FourCC("movi")) {
          // This is the position of the LIST header, so the "movi" word that "idx1" offsets count
          // from is at movi0 + 8.
          if (first) out.movi0 = p;
          Chunks(p + 12, p + 8 + csize, [&](std::uint32_t id2, std::uint32_t size2, std::uint64_t p2) {
            out.top.push_back({id2, size2, p2});
          });
        }
      }
      if (id == FourCC("idx1") && first) {
        const auto v = f.Read(p + 8, csize);
        for (std::size_t i = 0; i + 16 <= v.size(); i += 16)
          out.idx1.push_back({Le32(v, i), Le32(v, i + 4), Le32(v, i + 8), Le32(v, i + 12)});
      }
    });
  }

  void Indexes() {
    for (const Idx1Entry& e : out.idx1)
      ExpectChunk(out.movi0 + 8 + e.offset, e.id, e.size, "idx1 entry " + FourCCText(e.id));
    for (std::size_t si = 0; si < out.streams.size(); ++si) {
      WalkedStream& s = out.streams[si];
      const auto& x = s.indx;
      const std::string who = "stream " + std::to_string(si);
      if (x.size() < 24) {
        Problem(who + ": no super index");
        continue;
      }
      // A super index has 4 longwords per entry and zero for both its subtype and type.
      if ((x[0] | (x[1] << 8)) != 4 || x[2] != 0 || x[3] != 0) Problem(who + ": super index has a bad form");
      const std::uint32_t n = Le32(x, 4);
      s.chunk_id = Le32(x, 8);
      // The 64-bit product matters: with n = 0x10000000, 16 * n would wrap to 0 in 32 bits and the
      // claim would seem to fit.
      if (24 + 16ull * n > x.size()) {
        Problem(who + ": super index claims " + std::to_string(n) + " entries");
        continue;
      }
      // Takes "ix" and the stream digits of the chunk id: "01wb" gives "ix01".
      const std::uint32_t ix_id = (FourCC("ix00") & 0xFFFF) | ((s.chunk_id & 0xFFFF) << 16);
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint64_t off = Le64(x, 24 + 16 * k);
        const std::uint32_t size = Le32(x, 32 + 16 * k);
        // Stored before the entry is checked, so there is one duration for each claimed entry.
        s.durations.push_back(Le32(x, 36 + 16 * k));
        const std::string w = who + " super entry " + std::to_string(k);
        // The entry's size includes the 8-byte chunk header, which the chunk's own size does not.
        // Below 32 there is no room for that header and the 24 fixed bytes.
        if (size < 32 || !ExpectChunk(off, ix_id, size - 8, w)) continue;
        const auto ix = f.Read(off + 8, size - 8);
        const std::uint32_t e = Le32(ix, 4);
        // A standard index has 2 longwords per entry and type 1, and its entries must fill it
        // exactly: 10 entries make 24 + 80 = 104 bytes.
        if ((ix[0] | (ix[1] << 8)) != 2 || ix[3] != 1 || Le32(ix, 8) != s.chunk_id || 24 + 8ull * e != ix.size()) {
          Problem(w + ": standard index has a bad form");
          continue;
        }
        const std::uint64_t base = Le64(ix, 12);
        for (std::uint32_t i = 0; i < e; ++i) {
          const std::uint32_t o = Le32(ix, 24 + 8 * i), sz = Le32(ix, 28 + 8 * i);
          // The top bit of the size marks a frame that is not a key frame: 0x80000BB8 is 3000
          // bytes, not key.
          const WalkedIndexEntry entry{base + o, sz & 0x7FFFFFFFu, (sz & 0x80000000u) == 0};
          if (o < 8 || !ExpectChunk(entry.data - 8, s.chunk_id, entry.size, w + " entry " + std::to_string(i)))
            continue;
          // Only entries that lead to a matching chunk header are kept, so the count of `chunks`
          // is a count of verified chunks.
          s.chunks.push_back(entry);
        }
      }
    }
  }
};

}  // namespace

std::vector<std::uint8_t> ReadAt(const std::string& path, std::uint64_t position, std::size_t n) {
  const File f(path);
  if (position > f.size()) return {};
  // Shortens the range at the end of the file, where File::Read alone would return nothing.
  return f.Read(position, static_cast<std::size_t>(std::min<std::uint64_t>(n, f.size() - position)));
}

WalkedAvi WalkAvi(const std::string& path) {
  WalkedAvi out;
  File f(path);
  if (!f.ok()) {
    out.problems.push_back("cannot open " + path);
    return out;
  }
  out.file_size = f.size();
  Walker w{f, out};
  std::uint64_t p = 0;
  while (p + 12 <= f.size()) {
    const auto h = f.Read(p, 12);
    const std::uint32_t size = Le32(h, 4);
    const bool first = p == 0;
    // The first segment has the form "AVI ", later ones "AVIX".
    if (Le32(h, 0) != FourCC("RIFF") || Le32(h, 8) != (first ? FourCC("AVI ") : FourCC("AVIX"))) {
      w.Problem("no RIFF segment at " + std::to_string(p));
      break;
    }
    if (p + 8 + size > f.size()) {
      w.Problem("segment at " + std::to_string(p) + " runs past the end of the file");
      break;
    }
    out.segment_starts.push_back(p);
    out.segment_sizes.push_back(size);
    w.Segment(p, size, first);
    p += 8 + size + (size & 1);
  }
  if (p != f.size()) w.Problem("file has " + std::to_string(f.size() - p) + " bytes after its last segment");
  // Runs even when the loop stopped early, on whatever was collected until then.
  w.Indexes();
  return out;
}

}  // namespace avrix::test
