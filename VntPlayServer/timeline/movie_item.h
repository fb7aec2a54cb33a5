// The movie source of a timeline, its video part: the output frames mapped
// to the movie's frames at set-up, then whole sector-aligned file ranges read
// straight into FIFO memory under the disk turn and declared block by block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VntPlayServer/media/vnt_play_movie.h"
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
  int readCalls_ = 0;
};

}  // namespace vnt::timeline
