// The movie source of a timeline: the output frames mapped to the movie's
// frames and the audio chunks found at set-up, then whole sector-aligned file
// ranges read straight into FIFO memory under the disk turn, the frames
// declared block by block and the audio converted into the FIFO's audio part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VntPlayServer/media/vnt_play_movie.h"
#include "formats/boardjpeg/frame_check.h"
#include "VntPlayServer/timeline/movie_audio.h"
#include "VntPlayServer/timeline/timeline_items.h"

namespace vnt::timeline {

inline constexpr std::uint64_t kSector = 512;
inline constexpr std::uint64_t kMergeGap = 262144;
inline constexpr std::uint64_t kDefaultReadLimit = 786432;

// An output frame that has bytes to write, and where they lie in the file.
struct FrameEntry {
  LONG index;  // output frame from the piece's first
  std::uint64_t offset;
  std::uint32_t size;
};

// What the movie sources know of their file: the output frames that have a
// movie frame to write (the others repeat the picture before them) and the
// audio chunks of the piece. Only frames the file's index holds get an entry,
// so a header whose rate stretches a few frames over years costs no memory.
struct MovieLayout {
  MovieLayout() = default;
  ~MovieLayout();
  MovieLayout(const MovieLayout&) = delete;
  MovieLayout& operator=(const MovieLayout&) = delete;

  // Opens the file and maps movie frames `itemRate` x `start` on for `piece`
  // seconds onto `frames` output frames at `timelineRate`.
  HRESULT SetUp(const std::string& fileName, IVntPlayMovieData* data, LONG kinds, LONG frames, double movieRate,
                double itemRate, double start, double piece, double timelineRate);
  // The audio part, for kinds with VntPlayAudio, a movie with audio and a volume above 0.
  HRESULT SetUpAudio(IVntPlayMovieData* data, LONG kinds, double movieRate, double audioRatio, double itemRate,
                     double start, double piece, double volume, double fadeIn, double fadeOut, LONG declick);

  std::string fileName;
  int fd = -1;
  std::uint64_t fileSize = 0;  // when it was opened
  std::vector<FrameEntry> entries;  // in output order
  MovieAudio audio;
};

// A video frame (index: output frame) or audio chunk (index: chunk) in the file.
struct FilePiece {
  bool audio;
  std::size_t index;
  std::uint64_t offset, size;
};

// One read: pieces close behind each other, and the sectors holding them.
struct ReadRange {
  std::vector<FilePiece> pieces;
  std::uint64_t from = 0, to = 0;              // the pieces' bytes
  std::uint64_t sectorFrom = 0, sectorTo = 0;  // widened to whole sectors
};

// Walks the frames and chunks in the order they are due on the output (ties:
// file order, the frame first) and merges those that follow within 262144
// bytes and the read limit. Taking them by their time rather than their place
// in the file keeps the audio up with the pictures when a header's rate puts
// the frames far from the sound beside them (a clip slower than the output).
class ReadPlanner {
 public:
  // `frameRate`: the output's, to compare the chunks' times with the frames.
  ReadPlanner(const MovieLayout& layout, bool withAudio, DWORD pageLimit, double frameRate);
  bool Next(ReadRange* range);

 private:
  bool Peek(FilePiece* piece);
  const MovieLayout& layout_;
  const std::vector<AudioChunk>* chunks_;
  std::uint64_t limit_;
  double frameRate_;
  std::size_t v_ = 0, a_ = 0;
};

class MovieTimelineItem final : public TimelineItem {
 public:
  // `pageLimit`: the FIFO page limit (pages of 4096 bytes; 0 reads each range
  // in one call); `width` x `height`: the movie's picture, which the board
  // decodes its JPEG fields at.
  MovieTimelineItem(LONG kinds, LONG frames, DWORD pageLimit, LONG width, LONG height);

  // Movie frames `itemRate` x `start` on for `piece` seconds, onto frames at `timelineRate`.
  HRESULT SetUp(const std::string& fileName, IVntPlayMovieData* data, double movieRate, double itemRate,
                double start, double piece, double timelineRate);
  // The audio part, for kinds with VntPlayAudio, a movie with audio (`audioRatio` above 0) and a volume above 0.
  HRESULT SetUpAudio(IVntPlayMovieData* data, double movieRate, double audioRatio, double itemRate, double start,
                     double piece, double volume, double fadeIn, double fadeOut, LONG declick);
  HRESULT Fill(FifoPlayer& player, LONG first, double frameRate) override;

  // Bytes of each output frame (0: nothing to write), and the reads made.
  std::vector<std::uint32_t> FrameSizes() const;
  std::size_t FramesToWrite() const { return layout_.entries.size(); }
  int ReadCalls() const { return readCalls_; }

 private:
  // Declares output frame `index` of the item (frame `number` of the FIFO).
  HRESULT Declare(FifoPlayer& player, BYTE* frame, std::uint32_t size, LONG index, LONG number, BYTE*& declared);
  HRESULT NotDecoded(std::string why);

  DWORD pageLimit_;
  MovieLayout layout_;
  vnt::boardjpeg::FrameCheck check_;
  int readCalls_ = 0;
};

// The audio of a movie alone: its chunks read through a buffer of its own,
// converted into the FIFO's audio part, the frames advanced behind the audio.
class AudioTimelineItem final : public TimelineItem {
 public:
  explicit AudioTimelineItem(LONG frames);

  HRESULT SetUp(const std::string& fileName, IVntPlayMovieData* data, double movieRate, double itemRate,
                double start, double piece, double volume, double fadeIn, double fadeOut, LONG declick);
  HRESULT Fill(FifoPlayer& player, LONG first, double frameRate) override;

 private:
  MovieLayout layout_;
};

// Reads `length` bytes of `fd` from `from` into `into`, in calls of `call`
// bytes (0: one call); S_OK when the first `needed` bytes arrived. A failing
// call's system error goes to `error` (0 when the file simply ended).
HRESULT ReadFileRange(int fd, BYTE* into, std::uint64_t from, std::size_t length, std::size_t needed,
                      std::size_t call, int* calls, int* error = nullptr);

// Why a read of `range` failed, in words: the file ending before a frame or
// sound chunk of it (cut short since it was opened), or the system's error.
std::string ReadFailure(const MovieLayout& layout, const ReadRange& range, int error);

}  // namespace vnt::timeline
