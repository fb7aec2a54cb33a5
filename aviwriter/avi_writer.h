// Writes one AVI file with at most one video and one audio stream past the
// 1 GiB limit of a plain RIFF file: a first "AVI " segment followed by "AVIX"
// extension segments, each with per-stream standard indexes ("ix##"), one
// super index ("indx") per stream and a classic "idx1" in the first segment.
// Failures are thrown as AviError carrying an HRESULT; the COM face turns
// them into method results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aviwriter/avi_file.h"
#include "platform/win/types.h"

namespace avrix {

struct AviError {
  HRESULT hr;
};

// Largest extension segment, counted from its own "RIFF" on.
inline constexpr std::uint64_t kDefaultSegmentLimit = 0x40000000;
// Room in the super index, hence the most segments a file can have.
inline constexpr DWORD kSuperIndexEntries = 100;

// The OpenDML index records, little-endian, as the writer lays them out.
#pragma pack(push, 4)
// The "indx" chunk's body in each stream header list: one entry per segment,
// pointing at that segment's standard index.
struct AviSuperIndex {
  WORD wLongsPerEntry;  // 4
  BYTE bIndexSubType;   // 0
  BYTE bIndexType;      // 0: an index of indexes
  DWORD nEntriesInUse;
  DWORD dwChunkId;
  DWORD dwReserved[3];
  struct Entry {
    std::uint64_t qwOffset;  // of the "ix##" chunk
    DWORD dwSize;            // its whole size
    DWORD dwDuration;        // frames or samples of the segment
  } aIndex[kSuperIndexEntries];
};
// An "ix##" chunk, its own chunk header included, then nEntriesInUse entries.
struct AviStandardIndex {
  FOURCC fcc;
  DWORD cb;
  WORD wLongsPerEntry;  // 2
  BYTE bIndexSubType;   // 0
  BYTE bIndexType;      // 1: an index of chunks
  DWORD nEntriesInUse;
  DWORD dwChunkId;
  std::uint64_t qwBaseOffset;
  DWORD dwReserved;
  struct Entry {
    DWORD dwOffset;  // from qwBaseOffset to the chunk's data
    DWORD dwSize;    // bit 31 set: not a key frame
  };
};
#pragma pack(pop)
static_assert(sizeof(AviSuperIndex) == 24 + 16 * kSuperIndexEntries);
static_assert(sizeof(AviStandardIndex) == 32 && offsetof(AviStandardIndex, qwBaseOffset) == 20);
inline constexpr DWORD kSuperIndexSize = sizeof(AviSuperIndex);  // 1624
inline constexpr UINT kMainHeaderSize = 56;
inline constexpr UINT kMinStreamHeaderSize = 48;
inline constexpr UINT kMinAudioFormatSize = 12;
inline constexpr DWORD kKeyFrameFlag = 0x10;  // "idx1" AVIIF_KEYFRAME
// Reported when a chunk would need a 101st segment.
inline constexpr DWORD kErrorFileTooLarge = 223;

// Where the data of an extension segment starting at `start` begins: past
// the "AVIX" header and a "JUNK" filler, on a 512-byte boundary.
std::int64_t ExtensionDataStart(std::int64_t start);

struct CAviChunk {
  FOURCC id = 0;
  std::vector<BYTE> data;  // a private copy; copying the record copies it
  std::int64_t position = -1;
};

struct CAviList {
  FOURCC list = 0;  // "LIST" or "RIFF"
  DWORD size = 4;
  FOURCC type = 0;
  std::int64_t position = -1;
};

struct CAviStream {
  struct IndexEntry {
    DWORD offset;
    DWORD size;
  };

  CAviList strl;
  // "strh", "strf", "indx" and, for video with an extended format, "vprp".
  std::vector<CAviChunk> chunks;
  FOURCC chunk_id = 0;
  FOURCC index_id = 0;
  bool video = false;
  std::vector<IndexEntry> entries;  // standard index of the current segment
  std::int64_t base_offset = -1;
  DWORD chunk_count = 0;       // in the whole file
  DWORD segment_duration = 0;  // stream units in the current segment
  DWORD super_entries = 0;

  std::vector<BYTE>& Header() { return chunks[0].data; }
  std::vector<BYTE>& Format() { return chunks[1].data; }
  std::vector<BYTE>& SuperIndex() { return chunks[2].data; }
};

class CAviWriter {
 public:
  explicit CAviWriter(std::unique_ptr<AviFile> file = nullptr,
                      std::uint64_t segment_limit = kDefaultSegmentLimit);
  ~CAviWriter();
  CAviWriter(const CAviWriter&) = delete;
  CAviWriter& operator=(const CAviWriter&) = delete;

  void Open(const std::string& name, const BYTE* header, UINT size);
  void CreateVideoStream(const BYTE* header, UINT header_size, const BYTE* format, UINT format_size,
                         const BYTE* format_ex, UINT format_ex_size);
  void CreateAudioStream(const BYTE* header, UINT header_size, const BYTE* format, UINT format_size);
  void WriteVideo(const BYTE* data, UINT size, DWORD flags);
  void WriteAudio(const BYTE* data, UINT size);
  void Close();
  void Reset();
  std::uint64_t EstimateFileSize(DWORD data_bytes, DWORD chunk_count) const;

  // Gives up an open file whose finishing failed: the handle is closed and
  // the unfinished file stays under its temporary name, never the final one.
  void Abandon();

  bool IsOpen() const { return file_->IsOpen(); }
  // Where the file lives until it is finished. A name that already is a part
  // name (a client keeping its own unfinished file there) is written in place,
  // so that a writer that is killed never leaves a part of a part.
  static std::string TemporaryName(const std::string& name) {
    static constexpr std::string_view kPart = ".avrix-part";
    const bool part = name.size() >= kPart.size() && name.compare(name.size() - kPart.size(), kPart.size(), kPart) == 0;
    return part ? name : name + std::string(kPart);
  }

 private:
  void CreateStream(bool video, const BYTE* header, UINT header_size, const BYTE* format, UINT format_size,
                    const BYTE* format_ex, UINT format_ex_size);
  void BeginData();
  void WriteChunk(CAviStream& stream, const BYTE* data, UINT size, DWORD flags, bool key);
  std::uint64_t IndexSizeEstimate(std::uint64_t chunks, std::uint64_t bytes) const;
  void FinishSegment();
  void BeginExtensionSegment();

  void WriteStreamList(CAviStream& stream);
  void WriteChunkRecord(CAviChunk& chunk);
  void WriteListHeader(CAviList& list);
  // Runs a write that starts at `start`; when it fails, the position goes back
  // there (set again before the next write) and the failure goes on.
  template <class Write>
  void WriteOrRewind(std::int64_t start, Write&& write);
  void SeekTo(std::int64_t position);
  void Put(const void* data, std::size_t size);
  void PutFourCC(FOURCC fcc);
  void PutDword(DWORD value);
  void PatchDword(std::int64_t position, DWORD value);
  void CheckOpen() const;

  std::unique_ptr<AviFile> file_;
  std::uint64_t segment_limit_;
  std::string name_;
  std::int64_t pos_ = -1;  // current file position, kept here to spare queries
  bool resync_ = false;    // the system's position may differ from pos_
  CAviList riff_;
  CAviList hdrl_;
  CAviChunk avih_;
  std::vector<CAviStream> streams_;
  int video_ = -1;
  int audio_ = -1;
  CAviList odml_;
  CAviChunk dmlh_;
  CAviList movi_;
  struct Idx1Entry {
    FOURCC id;
    DWORD flags;
    DWORD offset;
    DWORD size;
  };
  std::vector<Idx1Entry> idx1_;
  bool data_begun_ = false;
  bool segment_open_ = false;  // a "movi" list is open for chunks
  DWORD segment_ = 0;          // 0 = the first RIFF
};

}  // namespace avrix
