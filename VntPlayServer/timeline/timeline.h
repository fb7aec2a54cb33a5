// The timeline (`VntPlayTimeline`): one board playback FIFO with a queue of
// data sources in front of it and a reading thread that copies the sources
// into the FIFO frame by frame. Clients append super-clips or pauses, prepare,
// start, pause and stop it, and read its times and state.
#pragma once

#include "VntPlayServer/include/VntPlayServer.h"

namespace vnt::timeline {

// A timeline on `board` (an IVntBoard) with audio and video parts of the FIFO
// in bytes, the least FIFO size the board may give and a VntPlayFifoType.
// S_FALSE with a timeline: the FIFO has no audio part for it.
HRESULT CreateTimeline(IUnknown* board, LONG audioSize, LONG videoSize, LONG minimumSize, LONG fifoType,
                       IVntPlayTimeline** timeline);

}  // namespace vnt::timeline
