// The data sources a timeline queues, one a piece of a super-clip: each
// fills the board FIFO through the FIFO player from a given first frame.
// Fill answers S_OK when all frames were written, S_FALSE when the player was
// deactivated, else the failure that ended it.
#pragma once

#include <string>

#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/timeline/fifo_player.h"
#include "platform/com/com_ptr.h"

namespace vnt::timeline {

enum SourceType : LONG { kSourcePause = 0, kSourcePicture = 1, kSourceJpeg = 2, kSourceMovie = 3, kSourceAudio = 4 };

class TimelineItem {
 public:
  TimelineItem(LONG kinds, LONG banks, LONG frames, LONG type)
      : kinds(kinds), banks(banks), frames(frames), sourceType(type) {}
  virtual ~TimelineItem() = default;
  TimelineItem(const TimelineItem&) = delete;
  TimelineItem& operator=(const TimelineItem&) = delete;

  virtual HRESULT Fill(FifoPlayer& player, LONG first, double frameRate) = 0;

  TimelineItem* next = nullptr;  // the queue's link
  LONG kinds;                    // VntPlayDataType bits
  LONG banks;                    // VntPlayShowType bits
  LONG frames;
  LONG sourceType;
  // What ended a failed fill, in words, and the file it concerns; empty when
  // the fill did not say. Read by the timeline once the fill has returned.
  std::string failure, failedFile;
};

// What a fill ends with when a movie frame cannot be decoded (its `failure`
// names the frame and why).
inline constexpr HRESULT kFrameNotDecoded = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);

// An empty-frame command block at the player's next frame, then end marks
// while the next frame is below `until`.
HRESULT AdvanceFrames(FifoPlayer& player, LONG until);
// End marks at the player's next frame while it is below `until`.
HRESULT EndMarksUpTo(FifoPlayer& player, LONG until);

// A pause: the board keeps showing what it shows.
class EmptyTimelineItem final : public TimelineItem {
 public:
  explicit EmptyTimelineItem(LONG frames) : TimelineItem(0, 6, frames, kSourcePause) {}
  HRESULT Fill(FifoPlayer& player, LONG first, double frameRate) override;
};

// A YCrCb picture written once and standing for all its frames.
class ImageTimelineItem final : public TimelineItem {
 public:
  ImageTimelineItem(IUnknown* picture, LONG kinds, LONG banks, LONG frames)
      : TimelineItem(kinds, banks, frames, kSourcePicture), picture_(picture) {}
  HRESULT Fill(FifoPlayer& player, LONG first, double frameRate) override;

 private:
  vantor::com::ComPtr<IUnknown> picture_;
};

// A board JPEG picture, the same way.
class JpegTimelineItem final : public TimelineItem {
 public:
  JpegTimelineItem(IUnknown* picture, LONG kinds, LONG frames)
      : TimelineItem(kinds, kinds == VntPlayJPEG ? 2 : kinds == VntPlayRLEAlpha ? 4 : 6, frames, kSourceJpeg),
        picture_(picture) {}
  HRESULT Fill(FifoPlayer& player, LONG first, double frameRate) override;

 private:
  vantor::com::ComPtr<IUnknown> picture_;
};

}  // namespace vnt::timeline
