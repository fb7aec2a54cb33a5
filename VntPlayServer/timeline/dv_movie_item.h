// The DV movie source of a timeline: the reading thread reads the movie's
// file ranges into two ring buffers; a decode thread of the source's own
// decodes each DV frame straight into FIFO memory in the board's layout and
// writes the audio through the clip audio converter.
#pragma once

#include <memory>
#include <string>

#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/timeline/timeline_items.h"

namespace vnt::timeline {

class DvMovieTimelineItem final : public TimelineItem {
 public:
  // The output's width and height: what the decoder writes.
  DvMovieTimelineItem(LONG kinds, LONG frames, DWORD pageLimit, LONG width, LONG height);
  // Ends the decode thread and waits for it before the buffers and the decoder go.
  ~DvMovieTimelineItem() override;

  // As the movie source's set-up (video and audio); E_OUTOFMEMORY when the decoder cannot be opened.
  HRESULT SetUp(const std::string& fileName, IVntPlayMovieData* data, double movieRate, double audioRatio,
                double itemRate, double start, double piece, double timelineRate, double volume, double fadeIn,
                double fadeOut, LONG declick);
  HRESULT Fill(FifoPlayer& player, LONG first, double frameRate) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vnt::timeline
