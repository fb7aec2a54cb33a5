#include "aviwriter/avi_writer.h"

#include <algorithm>
#include <cstring>

namespace avrix {
namespace {

constexpr FOURCC kRiff = MAKEFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC kList = MAKEFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC kAvi = MAKEFOURCC('A', 'V', 'I', ' ');
constexpr FOURCC kAvix = MAKEFOURCC('A', 'V', 'I', 'X');
constexpr FOURCC kHdrl = MAKEFOURCC('h', 'd', 'r', 'l');
constexpr FOURCC kAvih = MAKEFOURCC('a', 'v', 'i', 'h');
constexpr FOURCC kStrl = MAKEFOURCC('s', 't', 'r', 'l');
constexpr FOURCC kStrh = MAKEFOURCC('s', 't', 'r', 'h');
constexpr FOURCC kStrf = MAKEFOURCC('s', 't', 'r', 'f');
constexpr FOURCC kIndx = MAKEFOURCC('i', 'n', 'd', 'x');
constexpr FOURCC kVprp = MAKEFOURCC('v', 'p', 'r', 'p');
constexpr FOURCC kOdml = MAKEFOURCC('o', 'd', 'm', 'l');
constexpr FOURCC kDmlh = MAKEFOURCC('d', 'm', 'l', 'h');
constexpr FOURCC kJunk = MAKEFOURCC('J', 'U', 'N', 'K');
constexpr FOURCC kMovi = MAKEFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC kIdx1 = MAKEFOURCC('i', 'd', 'x', '1');
constexpr FOURCC kVids = MAKEFOURCC('v', 'i', 'd', 's');
constexpr FOURCC kAuds = MAKEFOURCC('a', 'u', 'd', 's');

// Offsets in the main header.
constexpr std::size_t kAvihMaxBytesPerSec = 4;
constexpr std::size_t kAvihFlags = 12;
constexpr std::size_t kAvihTotalFrames = 16;
constexpr std::size_t kAvihStreams = 24;
constexpr std::size_t kAvihSuggestedBuffer = 28;
constexpr DWORD kAvifHasIndex = 0x10;
// Offsets in a stream header.
constexpr std::size_t kStrhType = 0;
constexpr std::size_t kStrhScale = 20;
constexpr std::size_t kStrhRate = 24;
constexpr std::size_t kStrhLength = 32;
constexpr std::size_t kStrhSuggestedBuffer = 36;
constexpr std::size_t kStrhSampleSize = 44;
// Offset of nAvgBytesPerSec in an audio format.
constexpr std::size_t kWaveAvgBytesPerSec = 8;

// The first segment's data starts here (the "movi" list header ends at 4096).
constexpr std::int64_t kFirstJunkEnd = 4084;
// Headroom an extension segment needs before its first chunk, at most.
constexpr std::uint64_t kExtensionOverhead = 1024;
constexpr DWORD kNotKeyFrame = 0x80000000u;

DWORD Get32(const std::vector<BYTE>& v, std::size_t off) {
  return static_cast<DWORD>(v[off]) | (static_cast<DWORD>(v[off + 1]) << 8) |
         (static_cast<DWORD>(v[off + 2]) << 16) | (static_cast<DWORD>(v[off + 3]) << 24);
}

void Set32(std::vector<BYTE>& v, std::size_t off, DWORD x) {
  v[off] = static_cast<BYTE>(x);
  v[off + 1] = static_cast<BYTE>(x >> 8);
  v[off + 2] = static_cast<BYTE>(x >> 16);
  v[off + 3] = static_cast<BYTE>(x >> 24);
}

void Set16(std::vector<BYTE>& v, std::size_t off, WORD x) {
  v[off] = static_cast<BYTE>(x);
  v[off + 1] = static_cast<BYTE>(x >> 8);
}

void Set64(std::vector<BYTE>& v, std::size_t off, std::uint64_t x) {
  Set32(v, off, static_cast<DWORD>(x));
  Set32(v, off + 4, static_cast<DWORD>(x >> 32));
}

void Fail(HRESULT hr) { throw AviError{hr}; }

std::uint64_t Padded(std::uint64_t size) { return size + (size & 1); }

FOURCC StreamFourCC(std::size_t index, char a, char b, bool digits_first) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char hi = kHex[(index >> 4) & 0xF];
  const char lo = kHex[index & 0xF];
  return digits_first ? MAKEFOURCC(hi, lo, a, b) : MAKEFOURCC(a, b, hi, lo);
}

}  // namespace

std::int64_t ExtensionDataStart(std::int64_t start) {
  std::int64_t a = (start + 12 + 511) / 512 * 512;
  // The filler needs 8 bytes of its own and the "movi" list header 12.
  if (a - (start + 12) < 20) a += 512;
  return a;
}

CAviWriter::CAviWriter(std::unique_ptr<AviFile> file, std::uint64_t segment_limit)
    : file_(file ? std::move(file) : MakeWin32AviFile()),
      segment_limit_(std::clamp<std::uint64_t>(segment_limit, 16 * 1024, kDefaultSegmentLimit)) {
  streams_.reserve(2);
  idx1_.reserve(1000);
}

CAviWriter::~CAviWriter() {
  // The owner closes; whatever is still open here is given up, not finished.
  Abandon();
}

void CAviWriter::CheckOpen() const {
  if (!file_->IsOpen()) Fail(E_FAIL);
}

// ---- low-level output --------------------------------------------------------

template <class Write>
void CAviWriter::WriteOrRewind(std::int64_t start, Write&& write) {
  try {
    write();
  } catch (...) {
    pos_ = start;
    resync_ = true;
    throw;
  }
}

void CAviWriter::SeekTo(std::int64_t position) {
  const HRESULT hr = file_->Seek(position);
  if (FAILED(hr)) {
    resync_ = true;
    Fail(hr);
  }
  pos_ = position;
  resync_ = false;
}

void CAviWriter::Put(const void* data, std::size_t size) {
  if (resync_) SeekTo(pos_);
  const HRESULT hr = file_->Write(data, static_cast<DWORD>(size));
  if (FAILED(hr)) {
    // The system's position is unknown after a short write.
    resync_ = true;
    Fail(hr);
  }
  pos_ += static_cast<std::int64_t>(size);
}

void CAviWriter::PutFourCC(FOURCC fcc) { PutDword(fcc); }

void CAviWriter::PutDword(DWORD value) {
  const BYTE b[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                     static_cast<BYTE>(value >> 24)};
  Put(b, 4);
}

void CAviWriter::PatchDword(std::int64_t position, DWORD value) {
  const std::int64_t back = pos_;
  SeekTo(position);
  PutDword(value);
  SeekTo(back);
}

void CAviWriter::WriteListHeader(CAviList& list) {
  if (list.position < 0) list.position = pos_;
  if (pos_ != list.position) SeekTo(list.position);
  PutFourCC(list.list);
  PutDword(list.size);
  PutFourCC(list.type);
}

void CAviWriter::WriteChunkRecord(CAviChunk& chunk) {
  if (chunk.position < 0) chunk.position = pos_;
  if (pos_ != chunk.position) SeekTo(chunk.position);
  PutFourCC(chunk.id);
  PutDword(static_cast<DWORD>(chunk.data.size()));
  Put(chunk.data.data(), chunk.data.size());
  // Header chunks of odd size are padded like any RIFF chunk, or a reader
  // would lose its step on the next chunk.
  if (chunk.data.size() & 1) Put("", 1);
}

void CAviWriter::WriteStreamList(CAviStream& stream) {
  std::uint64_t size = 4;
  for (const CAviChunk& c : stream.chunks) size += 8 + Padded(c.data.size());
  stream.strl.size = static_cast<DWORD>(size);
  WriteListHeader(stream.strl);
  for (CAviChunk& c : stream.chunks) {
    c.position = pos_;
    WriteChunkRecord(c);
  }
}

// ---- opening and headers -----------------------------------------------------

void CAviWriter::Open(const std::string& name, const BYTE* header, UINT size) {
  if (header == nullptr || size < kMainHeaderSize) Fail(E_INVALIDARG);
  if (file_->IsOpen()) {
    try {
      Close();
    } catch (...) {
      // The old file cannot be finished now; keep it under its temporary
      // name and free the writer for the new one.
      Abandon();
      throw;
    }
  }
  CAviChunk avih{kAvih, std::vector<BYTE>(header, header + size), 24};
  // The file is written aside and renamed when finished: a name that cannot
  // take a file (none, a folder) fails here, not after all the data.
  HRESULT hr = file_->CheckTarget(name);
  if (FAILED(hr)) Fail(hr);
  hr = file_->Create(TemporaryName(name));
  if (FAILED(hr)) Fail(hr);
  name_ = name;
  pos_ = 0;
  resync_ = false;
  segment_ = 0;
  riff_ = CAviList{kRiff, 4, kAvi, 0};
  hdrl_ = CAviList{kList, 4, kHdrl, 12};
  avih_ = std::move(avih);
  WriteListHeader(riff_);
  WriteListHeader(hdrl_);
  WriteChunkRecord(avih_);
}

void CAviWriter::CreateVideoStream(const BYTE* header, UINT header_size, const BYTE* format, UINT format_size,
                                   const BYTE* format_ex, UINT format_ex_size) {
  CreateStream(true, header, header_size, format, format_size, format_ex, format_ex_size);
}

void CAviWriter::CreateAudioStream(const BYTE* header, UINT header_size, const BYTE* format, UINT format_size) {
  CreateStream(false, header, header_size, format, format_size, nullptr, 0);
}

void CAviWriter::CreateStream(bool video, const BYTE* header, UINT header_size, const BYTE* format,
                              UINT format_size, const BYTE* format_ex, UINT format_ex_size) {
  if (header == nullptr || header_size < kMinStreamHeaderSize) Fail(E_INVALIDARG);
  if (format == nullptr || format_size == 0) Fail(E_INVALIDARG);
  if (!video && format_size < kMinAudioFormatSize) Fail(E_INVALIDARG);
  if (format_ex_size != 0 && format_ex == nullptr) Fail(E_INVALIDARG);
  CheckOpen();
  // A stream list written after the data began would land inside "movi";
  // the index layout has room for one video and one audio stream.
  if (data_begun_ || streams_.size() >= 2 || (video ? video_ : audio_) >= 0) Fail(E_FAIL);

  const std::size_t index = streams_.size();
  CAviStream s;
  s.video = video;
  s.chunk_id = StreamFourCC(index, video ? 'd' : 'w', video ? 'c' : 'b', true);
  s.index_id = StreamFourCC(index, 'i', 'x', false);
  s.strl = CAviList{kList, 4, kStrl, -1};
  s.chunks.reserve(4);
  s.chunks.push_back(CAviChunk{kStrh, std::vector<BYTE>(header, header + header_size), -1});
  s.chunks.push_back(CAviChunk{kStrf, std::vector<BYTE>(format, format + format_size), -1});
  CAviChunk indx{kIndx, std::vector<BYTE>(kSuperIndexSize, 0), -1};
  Set16(indx.data, offsetof(AviSuperIndex, wLongsPerEntry), 4);  // sub-type 0, type 0: index of indexes
  Set32(indx.data, offsetof(AviSuperIndex, dwChunkId), s.chunk_id);
  s.chunks.push_back(std::move(indx));
  if (video && format_ex_size != 0)
    s.chunks.push_back(CAviChunk{kVprp, std::vector<BYTE>(format_ex, format_ex + format_ex_size), -1});
  s.entries.reserve(1000);

  WriteOrRewind(pos_, [&] { WriteStreamList(s); });
  streams_.push_back(std::move(s));
  (video ? video_ : audio_) = static_cast<int>(index);
}

// ---- data --------------------------------------------------------------------

void CAviWriter::WriteVideo(const BYTE* data, UINT size, DWORD flags) {
  if (!file_->IsOpen() || video_ < 0) Fail(E_FAIL);
  if (!data_begun_) BeginData();
  WriteChunk(streams_[video_], data, size, flags, (flags & kKeyFrameFlag) != 0);
}

void CAviWriter::WriteAudio(const BYTE* data, UINT size) {
  if (!file_->IsOpen() || audio_ < 0) Fail(E_FAIL);
  if (!data_begun_) BeginData();
  WriteChunk(streams_[audio_], data, size, 0, true);
}

void CAviWriter::BeginData() {
  const std::int64_t p = pos_;
  WriteOrRewind(p, [&] {
    odml_ = CAviList{kList, 16, kOdml, p};
    dmlh_ = CAviChunk{kDmlh, std::vector<BYTE>(4, 0), p + 12};
    WriteListHeader(odml_);
    WriteChunkRecord(dmlh_);
    PatchDword(hdrl_.position + 4, static_cast<DWORD>(p + 24 - 20));
    if (p + 24 <= kFirstJunkEnd - 8) {
      const DWORD j = static_cast<DWORD>(kFirstJunkEnd - 8 - (p + 24));
      PutFourCC(kJunk);
      PutDword(j);
      const std::vector<BYTE> zeros(j, 0);
      Put(zeros.data(), zeros.size());
    }
    movi_ = CAviList{kList, 4, kMovi, pos_};
    WriteListHeader(movi_);
  });
  data_begun_ = true;
  segment_open_ = true;
}

std::uint64_t CAviWriter::IndexSizeEstimate(std::uint64_t chunks, std::uint64_t bytes) const {
  // Each new chunk costs its 8-byte header and its 8-byte standard-index entry.
  std::uint64_t total = bytes + 16 * chunks;
  std::uint64_t entries = 0;
  for (const CAviStream& s : streams_) {
    total += 8 * s.entries.size() + 32;
    entries += s.entries.size();
  }
  if (segment_ == 0) total += 16 * (entries + chunks) + 8;
  return total;
}

void CAviWriter::WriteChunk(CAviStream& stream, const BYTE* data, UINT size, DWORD flags, bool key) {
  if (size > 0 && data == nullptr) Fail(E_INVALIDARG);
  const std::uint64_t even = Padded(size);
  // A size that would wrap when rounded to even, or a chunk that could not fit
  // even into an empty extension segment, would send the writer through empty
  // segments to the end of the super index.
  if (even > 0xFFFFFFFEu || even + kExtensionOverhead > segment_limit_) Fail(E_INVALIDARG);

  if (!segment_open_) {
    // A previous switch to a new segment failed after finishing the old one.
    if (segment_ + 1 >= kSuperIndexEntries) Fail(HRESULT_FROM_WIN32(kErrorFileTooLarge));
    BeginExtensionSegment();
  }
  if (static_cast<std::uint64_t>(pos_ - riff_.position) + IndexSizeEstimate(1, even) > segment_limit_) {
    if (segment_ + 1 >= kSuperIndexEntries) Fail(HRESULT_FROM_WIN32(kErrorFileTooLarge));
    FinishSegment();
    BeginExtensionSegment();
  }

  // Make room first so that nothing can fail once the chunk is on disk.
  if (stream.entries.size() == stream.entries.capacity()) stream.entries.reserve(stream.entries.size() * 2 + 16);
  if (segment_ == 0 && idx1_.size() == idx1_.capacity()) idx1_.reserve(idx1_.size() * 2 + 16);

  const std::int64_t start = pos_;
  // A failed chunk leaves the file as if it had never been offered.
  WriteOrRewind(start, [&] {
    // The size field carries the true size; the pad byte follows unannounced.
    // Header, data and pad: three writes at most for each chunk.
    const BYTE header[8] = {static_cast<BYTE>(stream.chunk_id), static_cast<BYTE>(stream.chunk_id >> 8),
                            static_cast<BYTE>(stream.chunk_id >> 16), static_cast<BYTE>(stream.chunk_id >> 24),
                            static_cast<BYTE>(size), static_cast<BYTE>(size >> 8),
                            static_cast<BYTE>(size >> 16), static_cast<BYTE>(size >> 24)};
    Put(header, sizeof header);
    if (size > 0) Put(data, size);
    if (size & 1) Put("", 1);
  });

  ++stream.chunk_count;
  if (stream.entries.empty()) stream.base_offset = start;
  std::vector<BYTE>& h = stream.Header();
  Set32(h, kStrhSuggestedBuffer, std::max<DWORD>(Get32(h, kStrhSuggestedBuffer), static_cast<DWORD>(even)));
  const DWORD sample_size = Get32(h, kStrhSampleSize);
  const DWORD units = sample_size != 0 ? size / sample_size : 1;
  Set32(h, kStrhLength, Get32(h, kStrhLength) + units);
  stream.segment_duration += units;
  stream.entries.push_back({static_cast<DWORD>(start - stream.base_offset + 8), size | (key ? 0 : kNotKeyFrame)});
  if (segment_ == 0)
    idx1_.push_back({stream.chunk_id, flags, static_cast<DWORD>(start - (movi_.position + 8)), size});
}

// ---- segments ----------------------------------------------------------------

void CAviWriter::FinishSegment() {
  const std::int64_t data_end = pos_;
  try {
    std::vector<BYTE>& m = avih_.data;
    Set32(m, kAvihMaxBytesPerSec, 0);
    Set32(m, kAvihSuggestedBuffer, 0);
    Set32(m, kAvihStreams, 0);
    Set32(m, kAvihFlags, Get32(m, kAvihFlags) | kAvifHasIndex);
    DWORD max_bytes = 0;
    for (CAviStream& s : streams_) {
      std::vector<BYTE>& h = s.Header();
      Set32(m, kAvihStreams, Get32(m, kAvihStreams) + 1);
      const FOURCC type = Get32(h, kStrhType);
      std::uint64_t rate = 0;
      if (type == kVids) {
        const DWORD scale = Get32(h, kStrhScale);
        if (scale != 0)
          rate = static_cast<std::uint64_t>(Get32(h, kStrhSuggestedBuffer)) * Get32(h, kStrhRate) / scale;
      } else if (type == kAuds && s.Format().size() >= kWaveAvgBytesPerSec + 4) {
        rate = Get32(s.Format(), kWaveAvgBytesPerSec);
      }
      // Summed wide and clamped: a 32-bit product overflows at broadcast rates.
      max_bytes = static_cast<DWORD>(std::min<std::uint64_t>(0xFFFFFFFFu, std::uint64_t{max_bytes} + rate));
      Set32(m, kAvihSuggestedBuffer, std::max(Get32(m, kAvihSuggestedBuffer), Get32(h, kStrhSuggestedBuffer)));

      // The standard index of this segment.
      const std::int64_t ix_pos = pos_;
      const DWORD e = static_cast<DWORD>(s.entries.size());
      constexpr DWORD kHeader = sizeof(AviStandardIndex), kEntry = sizeof(AviStandardIndex::Entry);
      std::vector<BYTE> ix(kHeader + kEntry * static_cast<std::size_t>(e), 0);
      Set32(ix, offsetof(AviStandardIndex, fcc), s.index_id);
      Set32(ix, offsetof(AviStandardIndex, cb), kHeader - 8 + kEntry * e);
      Set16(ix, offsetof(AviStandardIndex, wLongsPerEntry), 2);
      ix[offsetof(AviStandardIndex, bIndexType)] = 1;  // index of chunks
      Set32(ix, offsetof(AviStandardIndex, nEntriesInUse), e);
      Set32(ix, offsetof(AviStandardIndex, dwChunkId), s.chunk_id);
      Set64(ix, offsetof(AviStandardIndex, qwBaseOffset), e != 0 ? static_cast<std::uint64_t>(s.base_offset) : 0);
      for (DWORD i = 0; i < e; ++i) {
        Set32(ix, kHeader + kEntry * i + offsetof(AviStandardIndex::Entry, dwOffset), s.entries[i].offset);
        Set32(ix, kHeader + kEntry * i + offsetof(AviStandardIndex::Entry, dwSize), s.entries[i].size);
      }
      Put(ix.data(), ix.size());
      const std::int64_t end = pos_;

      // Its entry in the super index, committed only once the segment is done.
      std::vector<BYTE>& indx = s.SuperIndex();
      const std::size_t slot = offsetof(AviSuperIndex, aIndex) + sizeof(AviSuperIndex::Entry) * s.super_entries;
      Set32(indx, offsetof(AviSuperIndex, nEntriesInUse), s.super_entries + 1);
      Set64(indx, slot + offsetof(AviSuperIndex::Entry, qwOffset), static_cast<std::uint64_t>(ix_pos));
      Set32(indx, slot + offsetof(AviSuperIndex::Entry, dwSize), kHeader + kEntry * e);
      Set32(indx, slot + offsetof(AviSuperIndex::Entry, dwDuration), s.segment_duration);
      WriteStreamList(s);
      SeekTo(end);
    }
    Set32(m, kAvihMaxBytesPerSec, max_bytes);
    movi_.size = static_cast<DWORD>(pos_ - movi_.position - 8);
    PatchDword(movi_.position + 4, movi_.size);

    if (segment_ == 0) {
      std::vector<BYTE> idx(8 + 16 * idx1_.size());
      Set32(idx, 0, kIdx1);
      Set32(idx, 4, static_cast<DWORD>(16 * idx1_.size()));
      for (std::size_t i = 0; i < idx1_.size(); ++i) {
        Set32(idx, 8 + 16 * i, idx1_[i].id);
        Set32(idx, 12 + 16 * i, idx1_[i].flags);
        Set32(idx, 16 + 16 * i, idx1_[i].offset);
        Set32(idx, 20 + 16 * i, idx1_[i].size);
      }
      Put(idx.data(), idx.size());
      if (video_ >= 0) Set32(m, kAvihTotalFrames, streams_[video_].chunk_count);
    }

    const std::int64_t end = pos_;
    riff_.size = static_cast<DWORD>(end - riff_.position - 8);
    PatchDword(riff_.position + 4, riff_.size);
    WriteChunkRecord(avih_);
    if (video_ >= 0) {
      Set32(dmlh_.data, 0, streams_[video_].chunk_count);
      WriteChunkRecord(dmlh_);
    }
    SeekTo(end);
  } catch (...) {
    // Take back the super-index entries of this try; a later Close or chunk
    // finishes the segment again from the end of its data.
    for (CAviStream& s : streams_) {
      std::vector<BYTE>& indx = s.SuperIndex();
      Set32(indx, offsetof(AviSuperIndex, nEntriesInUse), s.super_entries);
      const std::size_t slot = offsetof(AviSuperIndex, aIndex) + sizeof(AviSuperIndex::Entry) * s.super_entries;
      std::fill_n(indx.begin() + static_cast<std::ptrdiff_t>(slot), sizeof(AviSuperIndex::Entry), BYTE{0});
    }
    pos_ = data_end;
    resync_ = true;
    throw;
  }
  for (CAviStream& s : streams_) {
    ++s.super_entries;
    s.entries.clear();
    s.segment_duration = 0;
  }
  segment_open_ = false;
}

void CAviWriter::BeginExtensionSegment() {
  const std::int64_t s = pos_;
  const std::int64_t a = ExtensionDataStart(s);
  WriteOrRewind(s, [&] {
    riff_ = CAviList{kRiff, 4, kAvix, s};
    WriteListHeader(riff_);
    const DWORD k = static_cast<DWORD>(a - (s + 12) - 20);
    PutFourCC(kJunk);
    PutDword(k);
    const std::vector<BYTE> zeros(k, 0);
    Put(zeros.data(), zeros.size());
    movi_ = CAviList{kList, 4, kMovi, a - 12};
    WriteListHeader(movi_);
  });
  ++segment_;
  segment_open_ = true;
}

// ---- closing -----------------------------------------------------------------

void CAviWriter::Close() {
  if (!file_->IsOpen()) return;
  if (!data_begun_) {
    // Only headers were written: nothing worth keeping.
    file_->Close();
    const std::string tmp = TemporaryName(name_);
    Reset();
    file_->Remove(tmp);
    return;
  }
  if (segment_open_) FinishSegment();
  if (resync_) SeekTo(pos_);
  // Cut whatever a failed write may have left beyond the last segment.
  HRESULT hr = file_->SetEnd();
  if (FAILED(hr)) Fail(hr);
  hr = file_->Close();
  const std::string tmp = TemporaryName(name_);
  const std::string name = name_;
  Reset();
  if (FAILED(hr)) Fail(hr);
  // Only a finished file takes the caller's name. A file the caller named
  // as a part name of its own stays there, put back there should something
  // else have taken the name while it was written.
  hr = file_->Rename(tmp, name);
  if (FAILED(hr)) Fail(hr);
}

void CAviWriter::Abandon() {
  if (file_->IsOpen()) file_->Close();
  Reset();
}

void CAviWriter::Reset() {
  if (file_->IsOpen()) file_->Close();
  name_.clear();
  pos_ = -1;
  resync_ = false;
  riff_ = CAviList{};
  riff_.position = -1;
  hdrl_ = CAviList{};
  avih_ = CAviChunk{};
  streams_.clear();
  video_ = audio_ = -1;
  odml_ = CAviList{};
  dmlh_ = CAviChunk{};
  movi_ = CAviList{};
  idx1_.clear();
  data_begun_ = false;
  segment_open_ = false;
  segment_ = 0;
}

std::uint64_t CAviWriter::EstimateFileSize(DWORD data_bytes, DWORD chunk_count) const {
  CheckOpen();
  // One pad byte allowed per chunk.
  const std::uint64_t v = static_cast<std::uint64_t>(pos_) +
                          IndexSizeEstimate(chunk_count, std::uint64_t{data_bytes} + chunk_count);
  if (v - static_cast<std::uint64_t>(riff_.position) <= segment_limit_) return v;
  return v + 1024 + 32 * streams_.size();
}

}  // namespace avrix
