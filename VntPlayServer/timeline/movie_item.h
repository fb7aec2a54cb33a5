// The movie source of a timeline: the output frames mapped to the movie's
// frames and the audio chunks found at set-up, then whole sector-aligned file
// ranges read straight into FIFO memory under the disk turn, the frames
// declared block by block and the audio converted into the FIFO's audio part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/timeline/movie_audio.h"
#include "VntPlayServer/timeline/timeline_items.h"

namespace vnt::timeline {

class MovieTimelineItem final : public TimelineItem {
 public:
  // `pageLimit`: the FIFO page limit (pages of 4096 bytes; 0 reads each range in one call).
  MovieTimelineItem(LONG kinds, LONG frames, DWORD pageLimit);
  ~MovieTimelineItem() override;

  // Movie frames `itemRate` x `start` on for `piece` seconds, onto frames at `timelineRate`.
  HRESULT SetUp(const std::string& fileName, IVntPlayMovieData* data, double movieRate, double itemRate,
                double start, double piece, double timelineRate);
  // The audio part, for kinds with VntPlayAudio, a movie with audio (`audioRatio` above 0) and a volume above 0.
  HRESULT SetUpAudio(IVntPlayMovieData* data, double movieRate, double audioRatio, double itemRate, double start,
                     double piece, double volume, double fadeIn, double fadeOut, LONG declick);
  HRESULT Fill(FifoPlayer& player, LONG first, double frameRate) override;

  // Bytes of each output frame (0: nothing to write), and the reads made.
  const std::vector<std::uint32_t>& FrameSizes() const { return sizes_; }
  int ReadCalls() const { return readCalls_; }

 private:
  HRESULT ReadRange(BYTE* into, std::uint64_t from, std::size_t length, std::size_t needed);
  HRESULT Declare(FifoPlayer& player, BYTE* frame, std::uint32_t size, LONG number, BYTE*& declared);

  DWORD pageLimit_;
  int fd_ = -1;
  std::uint64_t fileSize_ = 0;
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint32_t> sizes_;
  MovieAudio audio_;
  int readCalls_ = 0;
};

// The audio of a movie alone: its chunks read through a buffer of its own,
// converted into the FIFO's audio part, the frames advanced behind the audio.
class AudioTimelineItem final : public TimelineItem {
 public:
  explicit AudioTimelineItem(LONG frames);
  ~AudioTimelineItem() override;

  HRESULT SetUp(const std::string& fileName, IVntPlayMovieData* data, double movieRate, double itemRate,
                double start, double piece, double volume, double fadeIn, double fadeOut, LONG declick);
  HRESULT Fill(FifoPlayer& player, LONG first, double frameRate) override;

 private:
  int fd_ = -1;
  MovieAudio audio_;
};

// Reads `length` bytes of `fd` from `from` into `into`, in calls of `call`
// bytes (0: one call); S_OK when the first `needed` bytes arrived.
HRESULT ReadFileRange(int fd, BYTE* into, std::uint64_t from, std::size_t length, std::size_t needed,
                      std::size_t call, int* calls);

}  // namespace vnt::timeline
