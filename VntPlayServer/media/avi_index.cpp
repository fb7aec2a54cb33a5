/*
 * Turns an AVI file into a list of chunk positions and sizes per stream. A first pass over the
 * RIFF segments reads the stream headers and notes where the "movi" lists and indexes lie, without
 * collecting chunks. Only then is one source chosen to fill the chunk lists, falling back from the
 * super indexes to "idx1" to a walk of the lists. The index readers build their result aside and
 * hand it over only when complete, so a rejected index leaves nothing behind for the next source
 * to trip on.
 */
#include "VntPlayServer/media/avi_index.h"

#include <cstring>
#include <optional>

#include "VntPlayServer/media/byte_order.h"
#include "VntPlayServer/media/read_only_file.h"

namespace vps {
namespace {

constexpr HRESULT kBadFormat = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
constexpr HRESULT kShortRead = HRESULT_FROM_WIN32(ERROR_READ_FAULT);

// Chunks the headers may hold; anything larger is not a header of ours.
constexpr std::uint32_t kMaxHeaderChunk = 1u << 20;

// Takes exactly four characters and the terminator, so a literal of another length does not
// compile. The first character lands in the low byte, as it does when Le32 reads an id from the
// file.
constexpr FOURCC Fcc(const char (&s)[5]) { return MAKEFOURCC(s[0], s[1], s[2], s[3]); }


// The stream number of a data chunk id ("00dc", "01wb", ...), or -1 for any
// other chunk (lists, "ix##", "JUNK", palette changes).
int StreamOfChunk(FOURCC id) {
  // The id's first character is its low byte: "01wb" gives 0 and 1, so stream 1, while the 'i' of
  // "ix00" is far above 9 and gives -1.
  const int a = static_cast<int>(id & 0xFF) - '0';
  const int b = static_cast<int>((id >> 8) & 0xFF) - '0';
  if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
  const char c = static_cast<char>((id >> 16) & 0xFF);
  const char d = static_cast<char>((id >> 24) & 0xFF);
  if (c == 'p' && d == 'c') return -1;
  return a * 10 + b;
}

struct Span {
  std::uint64_t start;  // first byte of the span's content
  std::uint64_t end;    // one past its last byte
};

// Filled by the pass over the segments and read afterwards by the three chunk sources. The indx
// list grows together with index_.streams, so one subscript serves both.
struct Layout {
  std::vector<Span> movi;  // contents of every "movi" list, past the list type
  std::uint64_t movi0 = 0;  // position of the first "movi" list's type
  std::optional<Span> idx1;
  std::vector<std::vector<BYTE>> indx;  // per stream, empty without one
};

// Serves one Run. It holds references only, so the file and the index must outlive it.
class Parser {
 public:
  Parser(ReadOnlyFile& file, AviIndex& index) : file_(file), index_(index) {}

  HRESULT Run(AviIndexSource source) {
    BYTE head[12];
    // Tells a file too small to be an AVI file from one that could not be read.
    if (!file_.ReadExact(0, head, 12)) return file_.Size() < 12 ? kBadFormat : kShortRead;
    if (Le32(head) != Fcc("RIFF") || Le32(head + 8) != Fcc("AVI ")) return kBadFormat;
    std::uint64_t pos = 0;
    bool first = true;
    while (pos + 12 <= file_.Size()) {
      if (!file_.ReadExact(pos, head, 12)) return kShortRead;
      if (Le32(head) != Fcc("RIFF")) break;
      // The first segment was checked above to be "AVI "; a later one must be "AVIX", and anything
      // else ends the pass without an error.
      if (!first && Le32(head + 8) != Fcc("AVIX")) break;
      const std::uint64_t end = Clamp(pos + 8 + Le32(head + 4));
      if (HRESULT hr = WalkSegment(pos + 12, end, first); FAILED(hr)) return hr;
      first = false;
      // Segments start on even positions: one of size 101 at 0 ends at 109, and the next is looked
      // for at 110.
      pos = end + (end & 1);
    }
    if (!hdrl_seen_) return kBadFormat;
    // Checked before any index is tried, since an index could still list chunks that lie past the
    // cut.
    if (cut_movi_end_) {
      index_.cut_movi_end = cut_movi_end_;
      return kAviCutShort;
    }

    bool done = false;
    // kBest tries all three in turn, kIdx1 skips the super indexes, and kWalk goes straight to the
    // walk, which cannot fail.
    if (source == AviIndexSource::kBest) done = FromSuperIndexes();
    if (!done && source != AviIndexSource::kWalk) done = FromIdx1();
    if (!done) FromWalk();
    return S_OK;
  }

 private:
  std::uint64_t Clamp(std::uint64_t end) const { return end > file_.Size() ? file_.Size() : end; }

  HRESULT WalkSegment(std::uint64_t pos, std::uint64_t end, bool first) {
    BYTE head[12];
    while (pos + 8 <= end) {
      if (!file_.ReadExact(pos, head, 8)) return kShortRead;
      const FOURCC id = Le32(head);
      // Kept unclamped, because only the claimed end shows a cut: in a file of 1000 bytes, a list
      // at 500 with size 700 claims to end at 1208, while chunk_end is 1000.
      const std::uint64_t claimed_end = pos + 8 + Le32(head + 4);  // may lie past the file's end
      const std::uint64_t chunk_end = Clamp(claimed_end);
      if (id == Fcc("LIST") && pos + 12 <= chunk_end) {
        if (!file_.ReadExact(pos + 8, head + 8, 4)) return kShortRead;
        const FOURCC type = Le32(head + 8);
        // Only the first header list of the first segment counts; a second one would add its
        // streams again and shift the numbering.
        if (type == Fcc("hdrl") && first && !hdrl_seen_) {
          if (HRESULT hr = WalkHeaders(pos + 12, chunk_end); FAILED(hr)) return hr;
          hdrl_seen_ = true;
        } else if (type == Fcc("movi")) {
          // The position of the type, not of the first chunk, since "idx1" offsets are measured
          // from here.
          if (layout_.movi.empty()) layout_.movi0 = pos + 8;
          layout_.movi.push_back({pos + 12, chunk_end});
          if (claimed_end > file_.Size() && !cut_movi_end_) cut_movi_end_ = claimed_end;
        }
      } else if (id == Fcc("idx1") && first && !layout_.idx1 && claimed_end <= file_.Size()) {
        // An index cut short would leave out the last frames without a word.
        layout_.idx1 = Span{pos + 8, chunk_end};
      }
      pos = chunk_end + (chunk_end & 1);
    }
    return S_OK;
  }

  HRESULT WalkHeaders(std::uint64_t pos, std::uint64_t end) {
    BYTE head[12];
    while (pos + 8 <= end) {
      if (!file_.ReadExact(pos, head, 8)) return kShortRead;
      const std::uint64_t chunk_end = Clamp(pos + 8 + Le32(head + 4));
      if (Le32(head) == Fcc("LIST") && pos + 12 <= chunk_end) {
        if (!file_.ReadExact(pos + 8, head + 8, 4)) return kShortRead;
        if (Le32(head + 8) == Fcc("strl")) {
          if (HRESULT hr = ReadStreamList(pos + 12, chunk_end); FAILED(hr)) return hr;
        }
      }
      pos = chunk_end + (chunk_end & 1);
    }
    return S_OK;
  }

  HRESULT ReadStreamList(std::uint64_t pos, std::uint64_t end) {
    AviStreamIndex stream;
    // Streams are numbered by the order of their "strl" lists, which is the number their chunk ids
    // carry.
    stream.number = static_cast<int>(index_.streams.size());
    std::vector<BYTE> indx;
    BYTE head[8];
    while (pos + 8 <= end) {
      if (!file_.ReadExact(pos, head, 8)) return kShortRead;
      const FOURCC id = Le32(head);
      const std::uint32_t size = Le32(head + 4);
      const std::uint64_t chunk_end = Clamp(pos + 8 + size);
      std::vector<BYTE>* into = id == Fcc("strh")   ? &stream.header
                                : id == Fcc("strf") ? &stream.format
                                : id == Fcc("indx") ? &indx
                                                    : nullptr;
      if (into) {
        // Checked before the resize, so that a damaged size cannot ask for gigabytes.
        if (size > kMaxHeaderChunk) return kBadFormat;
        // The end passed in is already clamped to the file, so a file cut inside its headers is
        // caught here.
        if (pos + 8 + size > end) return kShortRead;
        into->resize(size);
        if (!file_.ReadExact(pos + 8, into->data(), size)) return kShortRead;
      }
      pos = chunk_end + (chunk_end & 1);
    }
    // The header opens with the stream type; a shorter one leaves the type 0.
    if (stream.header.size() >= 4) stream.type = Le32(stream.header.data());
    index_.streams.push_back(std::move(stream));
    layout_.indx.push_back(std::move(indx));
    return S_OK;
  }

  bool InFile(std::uint64_t position, std::uint32_t size) const {
    // Subtracts instead of adding, so a position near the top of the 64-bit range cannot wrap
    // round and pass.
    return position <= file_.Size() && size <= file_.Size() - position;
  }

  // Entries of a standard index ("ix##", or an "indx" that indexes chunks):
  // `data` starts at the index's header (wLongsPerEntry...).
  bool ReadChunkIndex(const BYTE* data, std::size_t size, std::vector<AviChunkEntry>& out) const {
    if (size < 24) return false;
    const unsigned longs = Le16(data);
    // Byte 3 is the index type, 1 for an index of chunks. An entry needs at least two 32-bit
    // words, offset and size; extra words are stepped over by the stride.
    if (data[3] != 1 || longs < 2) return false;
    const std::uint64_t count = Le32(data + 4);
    const std::uint64_t base = Le64(data + 12);
    const std::size_t stride = 4u * longs;
    // Dividing avoids an overflow in count * stride: 56 bytes with 8-byte entries leave room for
    // (56 - 24) / 8 = 4.
    if (count > (size - 24) / stride) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const BYTE* e = data + 24 + i * stride;
      const std::uint32_t offset = Le32(e);
      // The top bit is a flag (not a key frame), not part of the size.
      const std::uint32_t chunk = Le32(e + 4) & 0x7FFFFFFFu;
      // With the base inside the file, adding a 32-bit offset cannot overflow. These offsets lead
      // to the chunk's data, so no 8 is added as for "idx1".
      if (base > file_.Size()) return false;
      const std::uint64_t position = base + offset;
      // Every chunk has its own 8-byte header, so no file holds more.
      if (!InFile(position, chunk) || out.size() >= file_.Size() / 8) return false;
      out.push_back({position, chunk});
    }
    return true;
  }

  // Returns false when no stream has an index or when one index is bad, so the streams are never
  // filled from a mix of sources.
  bool FromSuperIndexes() {
    bool any = false;
    std::vector<std::vector<AviChunkEntry>> found(index_.streams.size());
    for (std::size_t s = 0; s < index_.streams.size(); ++s) {
      const std::vector<BYTE>& indx = layout_.indx[s];
      if (indx.empty()) continue;
      any = true;
      if (indx.size() < 24) return false;
      // A small file may carry its chunk index directly in "indx", without the level of "ix##"
      // chunks.
      if (indx[3] == 1) {
        if (!ReadChunkIndex(indx.data(), indx.size(), found[s])) return false;
        continue;
      }
      // Type 0 is an index of indexes, whose entries are 4 words, or 16 bytes, long.
      if (indx[3] != 0 || Le16(indx.data()) != 4) return false;
      const std::uint64_t count = Le32(indx.data() + 4);
      if (count > (indx.size() - 24) / 16) return false;
      std::vector<BYTE> ix;
      for (std::uint64_t i = 0; i < count; ++i) {
        const BYTE* e = indx.data() + 24 + i * 16;
        const std::uint64_t at = Le64(e);
        BYTE head[8];
        if (!InFile(at, 8) || !file_.ReadExact(at, head, 8)) return false;
        // The length comes from the "ix##" chunk's own header, not from the super index entry.
        const std::uint32_t size = Le32(head + 4);
        if (!InFile(at + 8, size)) return false;
        ix.resize(size);
        if (!file_.ReadExact(at + 8, ix.data(), size)) return false;
        if (!ReadChunkIndex(ix.data(), size, found[s])) return false;
      }
    }
    if (!any) return false;
    for (std::size_t s = 0; s < found.size(); ++s) index_.streams[s].chunks = std::move(found[s]);
    return true;
  }

  bool FromIdx1() {
    if (!layout_.idx1) return false;
    const Span span = *layout_.idx1;
    // Entries are 16 bytes; a leftover is ignored, so 100 bytes hold 6.
    const std::uint64_t count = (span.end - span.start) / 16;
    std::vector<BYTE> data(count * 16);
    if (!file_.ReadExact(span.start, data.data(), data.size())) return false;
    // Offsets count from the first "movi" list's type, or, in some writers'
    // files, from the start of the file: the first data entry tells which.
    std::optional<std::uint64_t> base;
    for (std::uint64_t i = 0; i < count && !base; ++i) {
      const BYTE* e = data.data() + i * 16;
      const FOURCC id = Le32(e);
      if (StreamOfChunk(id) < 0) continue;
      for (std::uint64_t candidate : {layout_.movi0, std::uint64_t{0}}) {
        BYTE head[4];
        // The right base is the one at which the chunk's own id is found. With "movi" at 2000 and
        // a first offset of 4, the id is looked for at 2004, then at 4.
        if (file_.ReadExact(candidate + Le32(e + 8), head, 4) && Le32(head) == id) {
          base = candidate;
          break;
        }
      }
      // Only the first data entry is tried; if neither base fits it, the whole index is given up.
      if (!base) return false;
    }
    if (!base) return false;
    std::vector<std::vector<AviChunkEntry>> found(index_.streams.size());
    for (std::uint64_t i = 0; i < count; ++i) {
      const BYTE* e = data.data() + i * 16;
      const int stream = StreamOfChunk(Le32(e));
      if (stream < 0) continue;
      // An entry for a stream the headers don't declare discredits the index, and the walk takes
      // over.
      if (static_cast<std::size_t>(stream) >= found.size()) return false;
      // The offset leads to the chunk's header, so 8 more bytes reach the data: 2000 + 4 + 8 =
      // 2012.
      const std::uint64_t position = *base + Le32(e + 8) + 8;
      const std::uint32_t size = Le32(e + 12);
      if (!InFile(position, size)) return false;
      found[stream].push_back({position, size});
    }
    for (std::size_t s = 0; s < found.size(); ++s) index_.streams[s].chunks = std::move(found[s]);
    return true;
  }

  // Reports no failure: a list that turns unreadable or inconsistent ends early, the chunks found
  // so far stay, and the next list is still walked.
  void FromWalk() {
    for (auto& stream : index_.streams) stream.chunks.clear();
    for (const Span& movi : layout_.movi) {
      std::uint64_t pos = movi.start;
      BYTE head[12];
      while (pos + 8 <= movi.end && file_.ReadExact(pos, head, 8)) {
        const FOURCC id = Le32(head);
        const std::uint32_t size = Le32(head + 4);
        if (id == Fcc("LIST")) {
          // Steps over id, size and type only, so that the chunks inside the group are met next.
          pos += 12;  // "rec " groups: their chunks follow in line
          continue;
        }
        const int stream = StreamOfChunk(id);
        if (!InFile(pos + 8, size) || pos + 8 + size > movi.end) break;
        if (stream >= 0 && static_cast<std::size_t>(stream) < index_.streams.size())
          index_.streams[stream].chunks.push_back({pos + 8, size});
        const std::uint64_t next = pos + 8 + size;
        // Chunks are padded to even positions: 5 bytes of data from 108 end at 113, and the next
        // chunk starts at 114.
        pos = next + (next & 1);
      }
    }
  }

  ReadOnlyFile& file_;
  AviIndex& index_;
  Layout layout_;
  bool hdrl_seen_ = false;
  // End claimed by the first "movi" list that runs past the file, or 0.
  std::uint64_t cut_movi_end_ = 0;
};

}  // namespace

// The index pointer must not be null. After a failed parse it holds the file size and, for a cut
// file, the claimed end, but no streams.
HRESULT IndexAviFile(const std::string& path, AviIndex* index, AviIndexSource source) {
  *index = AviIndex{};
  ReadOnlyFile file;
  if (HRESULT hr = file.Open(path); FAILED(hr)) return hr;
  index->file_size = file.Size();
  AviIndex built;
  built.file_size = file.Size();
  Parser parser(file, built);
  const HRESULT hr = parser.Run(source);
  // Copied before the result is checked, because it matters only when the parse fails with
  // kAviCutShort.
  index->cut_movi_end = built.cut_movi_end;
  if (FAILED(hr)) return hr;
  *index = std::move(built);
  return S_OK;
}

}  // namespace vps
